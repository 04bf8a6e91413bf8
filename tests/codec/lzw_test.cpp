#include "codec/lzw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/archive_builder.h"
#include "support/decoder_fixture.h"
#include "support/lzw_streams.h"

namespace dunar::sim {
namespace {

constexpr unsigned kCrunched = 12;
constexpr unsigned kSquashed = 13;
constexpr std::uint8_t kMarker = 0x90;

Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes repeat(std::size_t n, std::uint8_t b) { return Bytes(n, b); }

// A header's first bytes, as they stand behind an entry in an archive.
const Bytes kNextHeader = {0x1A, 0x08, 'N', 'E', 'X', 'T', 0x00};

// The packed data of an entry: crunched data starts with the packing width.
Bytes entryData(unsigned maxWidth, const Bytes& codes) { return maxWidth == kCrunched ? cat({12}, codes) : codes; }

struct Decoded {
  Bytes out;
  std::uint16_t crc = 0;
  std::size_t pending = 0;    // bytes left in the buffer for the final flush
  std::size_t delivered = 0;  // bytes of the file the reader has handed out
  bool afterMarker = false;
};

// Decodes one entry with a fresh decoder; `after` lies behind the entry in
// the file, and reads of the file return at most `chunk` bytes when it is not 0.
Decoded decode(const Bytes& packed, unsigned maxWidth, std::size_t chunk = 0, const Bytes& after = kNextHeader,
               long packedSize = -1) {
  DecoderFixture f;
  f.dos.readChunk = chunk;
  f.begin(packed, after, packedSize);
  decodeLzw(*f.lzw, maxWidth, *f.reader, *f.out, f.rle);
  Decoded d;
  d.pending = static_cast<std::size_t>(f.out->writePos - f.out->start);
  d.afterMarker = f.rle.afterMarker;
  d.out = f.finish();
  d.crc = f.crc();
  d.delivered = f.delivered();
  return d;
}

// ---------------------------------------------------------------------------
// The decoding rules as written, one step at a time, over plain containers:
// codes taken bit by bit, every string walked through a stack, every byte
// through its own run-length step. The decoder's fast paths (strings of known
// length written straight into the buffer, whole groups moved at once) must
// give exactly its bytes, for damaged data too. Its tables live as long as it
// does, as the program's do across entries.
class ReferenceLzw {
 public:
  Bytes decode(const Bytes& packed, unsigned maxWidth, std::uint8_t keptByte = 0) {
    const bool crunched = maxWidth == kCrunched;
    const unsigned capacity = 1u << maxWidth;
    const unsigned chainLimit = capacity - 2;
    Bytes out;
    bool afterMarker = false;
    auto put = [&](std::uint8_t b) {
      if (!crunched) {
        out.push_back(b);
      } else if (afterMarker) {
        afterMarker = false;
        if (b == 0) out.push_back(kMarker);
        for (unsigned i = 1; i < b; ++i) out.push_back(out.empty() ? keptByte : out.back());
      } else if (b == kMarker) {
        afterMarker = true;
      } else {
        out.push_back(b);
      }
    };

    std::size_t pos = crunched ? 1 : 0;  // the leading byte is skipped unseen
    Bytes group;
    unsigned bitPosition = 0;
    long bitLimit = 0;
    unsigned codeWidth = 9;
    unsigned widthLimit = 511;
    unsigned nextFree = 257;
    // A group holding no whole code can only be the data's last: it ends it.
    auto loadGroup = [&] {
      std::size_t from = std::min(pos, packed.size());
      std::size_t to = std::min(pos + codeWidth, packed.size());
      group.assign(packed.begin() + static_cast<long>(from), packed.begin() + static_cast<long>(to));
      pos = to;
      bitPosition = 0;
      bitLimit = 8 * static_cast<long>(group.size()) - static_cast<long>(codeWidth - 1);
      return bitLimit > 0;
    };
    auto take = [&] {
      unsigned code = 0;
      for (unsigned i = 0; i < codeWidth; ++i, ++bitPosition) {
        code |= static_cast<unsigned>((group[bitPosition / 8] >> (bitPosition % 8)) & 1) << i;
      }
      return code;
    };
    auto readCode = [&](unsigned& code) {
      if (nextFree > widthLimit) {
        ++codeWidth;
        widthLimit = codeWidth == maxWidth ? capacity : (1u << codeWidth) - 1;
        if (!loadGroup()) return false;
      } else if (static_cast<long>(bitPosition) >= bitLimit) {
        if (!loadGroup()) return false;
      }
      code = take();
      return true;
    };

    unsigned code = 0;
    if (!readCode(code)) return out;
    std::uint8_t firstByte = static_cast<std::uint8_t>(code);
    put(firstByte);
    unsigned previousCode = code;
    while (readCode(code)) {
      while (code == 256) {
        nextFree = 256;
        codeWidth = 9;
        widthLimit = 511;
        if (!loadGroup()) return out;
        code = take();
      }
      std::vector<std::uint8_t> stack;
      unsigned c = code;
      if (code >= nextFree) {
        if (previousCode >= nextFree) {
          if (!crunched) previousCode = code;
          continue;
        }
        stack.push_back(firstByte);
        c = previousCode;
      }
      if (c >= 256) {
        unsigned links = 0;
        do {
          stack.push_back(suffix_[c]);
          c = prefix_[c];
          ++links;
        } while (c >= 256 && links < chainLimit);
      }
      firstByte = static_cast<std::uint8_t>(c);
      put(firstByte);
      for (auto it = stack.rbegin(); it != stack.rend(); ++it) put(*it);
      if (nextFree < capacity) {
        suffix_[nextFree] = firstByte;
        prefix_[nextFree] = static_cast<std::uint16_t>(previousCode);
        ++nextFree;
      }
      previousCode = code;
    }
    return out;
  }

 private:
  std::vector<std::uint8_t> suffix_ = std::vector<std::uint8_t>(kLzwTableSize, 0);
  std::vector<std::uint16_t> prefix_ = std::vector<std::uint16_t>(kLzwTableSize, 0);
};

// ---------------------------------------------------------------------------
// Test data.

// A number below n.
unsigned below(std::mt19937& rng, unsigned n) { return static_cast<unsigned>(rng() % n); }

Bytes randomBytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

// Words, lines and indentation (runs of blanks, which run-length encoding
// turns into markers).
Bytes textBytes(std::size_t n, std::uint32_t seed) {
  static const char* const kWords[] = {"the",   "archive", "entry",  "of",   "decoder", "a",     "table",
                                       "code",  "string",  "and",    "with", "width",   "group", "clear",
                                       "bytes", "output",  "buffer", "is",   "to",      "in",    "MS-DOS"};
  std::mt19937 rng(seed);
  Bytes b;
  b.reserve(n + 16);
  while (b.size() < n) {
    b.insert(b.end(), rng() % 3 == 0 ? 8 : 0, ' ');
    for (unsigned w = 2 + below(rng, 10); w > 0; --w) {
      const char* word = kWords[rng() % std::size(kWords)];
      b.insert(b.end(), word, word + std::char_traits<char>::length(word));
      b.push_back(w > 1 ? ' ' : '.');
    }
    b.push_back('\r');
    b.push_back('\n');
  }
  b.resize(n);
  return b;
}

// Records of counters, small numbers, runs of zeros and of 0x90.
Bytes binaryBytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b;
  b.reserve(n + 512);
  std::uint32_t counter = 0;
  while (b.size() < n) {
    switch (rng() % 4) {
      case 0:
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(counter >> (8 * i)));
        counter += 3;
        break;
      case 1:
        b.insert(b.end(), rng() % 300, 0);
        break;
      case 2:
        b.insert(b.end(), 1 + rng() % 6, kMarker);
        break;
      default:
        b.push_back(static_cast<std::uint8_t>(rng() % 16));
        break;
    }
  }
  b.resize(n);
  return b;
}

// More than a megabyte whose character changes midway (random bytes between
// two stretches of data), so that the tool's table fills and it clears it.
Bytes mixedText() { return cat(cat(textBytes(600000, 1), randomBytes(150000, 2)), textBytes(600000, 3)); }
Bytes mixedBinary() { return cat(cat(binaryBytes(600000, 4), randomBytes(150000, 5)), binaryBytes(600000, 6)); }

// Each data set and the tool's output for it, made once per run.
struct ToolData {
  Bytes plain;
  Bytes packed;
};

const ToolData& toolData(const std::string& name, unsigned maxWidth, Bytes (*make)()) {
  static std::map<std::pair<std::string, unsigned>, ToolData> cache;
  ToolData& slot = cache[{name, maxWidth}];
  if (slot.plain.empty()) {
    slot.plain = make();
    slot.packed = maxWidth == kCrunched ? crunchedData(slot.plain) : squashedData(slot.plain);
  }
  return slot;
}

#define REQUIRE_COMPRESS()                                                     \
  do {                                                                         \
    if (!haveCompressTool()) GTEST_SKIP() << "compress (ncompress) not found"; \
  } while (0)

// ---------------------------------------------------------------------------
// Hand-packed streams: cases of the format the tool never makes, with the
// bytes each must give.

// Codes that are all literals give their own values as bytes; each adds an
// entry (code 257 + k is literal k followed by literal k + 1).
std::vector<unsigned> literals(const Bytes& bytes) { return std::vector<unsigned>(bytes.begin(), bytes.end()); }

// n printable bytes without the repeat marker, so they mean the same to both
// methods.
Bytes printable(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(0x21 + rng() % 0x5E);
  return b;
}

// Explicit widths by the schedule of the format: codes 1-256 of 9 bits, up to
// 768 of 10, up to 1792 of 11, then 12, and for squashed 13 from 3841 on.
std::vector<CodeSegment> byWidth(const std::vector<unsigned>& codes, unsigned maxWidth) {
  const std::size_t ends[] = {256, 768, 1792, maxWidth == kSquashed ? 3840u : ~0u, ~0u};
  std::vector<CodeSegment> segs;
  std::size_t i = 0;
  for (unsigned w = 9; i < codes.size(); ++w) {
    std::size_t end = std::min(codes.size(), ends[w - 9]);
    segs.push_back(
        {w, std::vector<unsigned>(codes.begin() + static_cast<long>(i), codes.begin() + static_cast<long>(end))});
    i = end;
  }
  return segs;
}

struct HandCase {
  std::string name;
  unsigned maxWidth;
  Bytes packed;  // the whole entry, leading byte included
  Bytes expected;
  long pending = -1;  // when not -1: bytes left for the final flush
};

void PrintTo(const HandCase& c, std::ostream* os) { *os << c.name; }

std::vector<HandCase> handCases() {
  std::vector<HandCase> cases;
  // Adds a case for both methods when their bytes agree.
  auto bothRaw = [&](const std::string& name, const Bytes& stream, const Bytes& expected) {
    cases.push_back({name + "Crunched", kCrunched, entryData(kCrunched, stream), expected});
    cases.push_back({name + "Squashed", kSquashed, entryData(kSquashed, stream), expected});
  };
  auto both = [&](const std::string& name, const std::vector<CodeSegment>& segs, const Bytes& expected) {
    bothRaw(name, packCodes(segs), expected);
  };
  auto each = [&](const std::string& name, const std::vector<CodeSegment>& segs, const Bytes& crunched,
                  const Bytes& squashed) {
    cases.push_back({name + "Crunched", kCrunched, entryData(kCrunched, packCodes(segs)), crunched});
    cases.push_back({name + "Squashed", kSquashed, entryData(kSquashed, packCodes(segs)), squashed});
  };

  // Code 257 is not yet defined: it is 97's string and its first byte.
  both("NotYetDefinedCode", {{9, {97, 257}}}, bytesOf("aaa"));
  both("FirstCodeOnly", {{9, {65}}}, bytesOf("A"));
  // Not examined: not a clear, only its low eight bits are written.
  both("FirstCodeAbove255", {{9, {256 + 'B', 'A'}}}, bytesOf("BA"));
  both("FirstCodeIsClearCode", {{9, {256, 'A'}}}, Bytes{0, 'A'});
  each("FirstCodeIsMarker", {{9, {kMarker}}}, {}, {kMarker});
  cases.push_back({"CrunchedLeadingByteOnly", kCrunched, {12}, {}});
  cases.push_back({"CrunchedNoByteAtAll", kCrunched, {}, {}});
  cases.push_back(
      {"CrunchedLeadingByteNotExamined", kCrunched, cat({0xFF}, packCodes({{9, {97, 257}}})), bytesOf("aaa")});

  // After the clear: 300 and 301 are abandoned with the rest of the group;
  // 'C' defines 256 from 'B'; 257 is then 'C' and its first byte.
  both("ClearMidGroup", {{9, {'A', 'B', 256, 300, 301}}, {9, {'C', 257}}}, bytesOf("ABCCC"));
  both("ClearAfterClear", {{9, {'A', 256}}, {9, {256}}, {9, {'B', 257}}}, bytesOf("ABBB"));
  both("ClearIsLastCode", {{9, {'A', 'B', 256}}}, bytesOf("AB"));
  both("ClearThenDataEnds", {{9, {'A', 'B', 256, 'C'}}}, bytesOf("AB"));

  // 300 is above nextFree (258) and decodes as 258 would, then stays the
  // previous code as read: entry 259 is 300's (unwritten, zero) string and 'C'.
  both("CodeAboveNextFree", {{9, {'A', 'B', 300, 'C', 259}}}, cat(bytesOf("ABBBC"), {0, 0, 'C'}));
  // 259 is above nextFree while the previous code (258) is too: nothing is
  // written. Crunched keeps 258 as the previous code, so 'B' makes 258 link to
  // itself, a cycle cut at 4,094 links; squashed takes 259, whose string is
  // unwritten.
  each("PreviousCodeAboveNextFree", {{9, {'A', 258, 259, 'B', 258}}},
       cat(cat(bytesOf("AAAB"), {0x02}), repeat(4094, 'B')), cat(bytesOf("AAAB"), {0, 0, 'B'}));
  // 'B' gives 258 the prefix 258: the walk stops at the chain limit and the
  // low eight bits of 258 are the first byte.
  each("CycleCutAtChainLimit", {{9, {'A', 258, 'B', 258}}}, cat(cat(bytesOf("AAAB"), {0x02}), repeat(4094, 'B')),
       cat(cat(bytesOf("AAAB"), {0x02}), repeat(8190, 'B')));
  // The longest string: a not-yet-defined code over the cycle, 4,096 or
  // 8,192 bytes (a whole stack).
  each("CycleUnderNotYetDefinedCode", {{9, {'A', 258, 'B', 258, 260}}},
       cat(cat(cat(cat(bytesOf("AAAB"), {0x02}), repeat(4094, 'B')), {0x02}), cat(repeat(4094, 'B'), {0x02})),
       cat(cat(cat(cat(bytesOf("AAAB"), {0x02}), repeat(8190, 'B')), {0x02}), cat(repeat(8190, 'B'), {0x02})));

  // Groups shorter than their width, only ever at the end of the data.
  bothRaw("LastGroupOfOneByte", cat(packCodes({{9, {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}}}), {0x7F}),
          bytesOf("ABCDEFGH"));
  bothRaw("OnlyGroupOfOneByte", {0x41}, {});
  // The 7 bits after the code are ignored.
  bothRaw("LastGroupOfTwoBytesHoldsOneCode", {0x41, 0xFE}, bytesOf("A"));

  // The width schedule, with explicit widths: the 256th code is the last of
  // 9 bits, the 257th the first of 10, and so on.
  const Bytes lits = printable(9000, 7);
  {
    Bytes plain(lits.begin(), lits.begin() + 1800);
    both("WidthsGrowOnSchedule", byWidth(literals(plain), kCrunched), plain);
  }
  {
    // 3,840 codes fill a crunched table (nextFree 4,096); the width stays 12
    // and nothing more is added: code 4,095 still is literals 3,838 and 3,839.
    Bytes plain(lits.begin(), lits.begin() + 4500);
    std::vector<unsigned> codes = literals(plain);
    codes.push_back(4095);
    plain.push_back(lits[3838]);
    plain.push_back(lits[3839]);
    cases.push_back(
        {"CrunchedTableFullWidthStays12", kCrunched, entryData(kCrunched, packCodes(byWidth(codes, 12))), plain});
  }
  {
    // Squashed reaches 13 bits with the 3,841st code, fills its table with the
    // 7,936th, and then adds nothing: 8,191 still is literals 7,934 and 7,935.
    Bytes plain(lits.begin(), lits.begin() + 8500);
    std::vector<unsigned> codes = literals(plain);
    codes.push_back(8191);
    plain.push_back(lits[7934]);
    plain.push_back(lits[7935]);
    cases.push_back(
        {"SquashedTableFullWidth13", kSquashed, entryData(kSquashed, packCodes(byWidth(codes, 13))), plain});
  }
  {
    // 768 codes take the widths to 11; a last group of 3 bytes at 11 bits
    // holds two codes (bits 0-10 and 11-21); its last two bits are ignored.
    Bytes plain(lits.begin(), lits.begin() + 770);
    for (unsigned w : {kCrunched, kSquashed}) {
      Bytes packed = entryData(w, packCodes(byWidth(literals(plain), w)));
      packed.back() |= 0xC0;
      cases.push_back({"LastGroupOfThreeBytesAt11Bits" + std::to_string(w), w, packed, plain});
    }
  }

  // Squashed strings at the limit: every flush during decoding is 8,192 bytes.
  for (std::size_t fill : {8190u, 8191u}) {
    // Code 257 is the two bytes of literals 0 and 1; it ends exactly at the
    // limit after 8,190 bytes, and is split after 8,191.
    Bytes plain(lits.begin(), lits.begin() + static_cast<long>(fill));
    std::vector<unsigned> codes = literals(plain);
    codes.push_back(257);
    codes.push_back('Z');
    plain.push_back(lits[0]);
    plain.push_back(lits[1]);
    plain.push_back('Z');
    cases.push_back({"SquashedStringAt" + std::to_string(fill), kSquashed, packScheduled(codes, kSquashed), plain,
                     static_cast<long>(plain.size() - 8192)});
  }
  {
    // Strings of 'Q' of length 2, 3, ... 129: 8,385 bytes; one string spans
    // the limit and is split across the flush.
    std::vector<unsigned> codes{'Q'};
    for (unsigned c = 257; c < 257 + 128; ++c) codes.push_back(c);
    cases.push_back(
        {"SquashedLongStringSplit", kSquashed, packScheduled(codes, kSquashed), repeat(8385, 'Q'), 8385 - 8192});
  }

  {
    // 257 ("ab") is defined first, then strings of 'c' of length 2, 3, ...
    // 800 (about 320 KB) pass by before 257 comes again: its string is long
    // gone from the recent output and is rebuilt from the table.
    std::vector<unsigned> codes{'a', 'b', 'c'};
    Bytes plain = bytesOf("abc");
    for (unsigned k = 2; k <= 800; ++k) {
      codes.push_back(257 + k);  // not yet defined: the last string and its first byte
      plain.insert(plain.end(), k, 'c');
    }
    codes.push_back(257);
    plain.push_back('a');
    plain.push_back('b');
    for (unsigned w : {kCrunched, kSquashed}) {
      cases.push_back(
          {"OldStringAfterLongOutput" + std::to_string(w), w, entryData(w, packScheduled(codes, w)), plain});
    }
  }

  // Crunched: run-length expansion carried across strings. Entries: 257 is
  // "A" 0x90, 258 is 0x90 5, 259 is 5 "B". 257's marker takes its count from
  // 259's first byte.
  each("MarkerAndCountAcrossStrings", {{9, {'A', kMarker, 5, 'B', 257, 259}}}, bytesOf("AAAAABAAAAAB"),
       {'A', kMarker, 5, 'B', 'A', kMarker, 5, 'B'});
  each("MarkerEndsEntry", {{9, {'A', kMarker}}}, bytesOf("A"), {'A', kMarker});
  each("MarkerThenZeroIsMarkerByte", {{9, {kMarker, 0, kMarker, 3}}}, {kMarker, kMarker, kMarker},
       {kMarker, 0, kMarker, 3});
  // A run before any byte repeats the byte kept from earlier output: 0 here.
  each("RunFirst", {{9, {kMarker, 4, 'A'}}}, {0, 0, 0, 'A'}, {kMarker, 4, 'A'});
  {
    // The 8,192nd byte 'Z' is flushed; the run after it repeats the kept byte.
    Bytes codes = cat(repeat(8191, 'x'), {'Z', kMarker, 6});
    cases.push_back({"CrunchedRunAfterFlush", kCrunched,
                     entryData(kCrunched, packScheduled(literals(codes), kCrunched)),
                     cat(repeat(8191, 'x'), repeat(6, 'Z')), 5});
  }
  {
    // A run from 8,181 to 8,280 is written whole; the flush after it hands
    // over 8,280 bytes, so only the last 'E' waits for the final flush.
    Bytes codes = cat(repeat(8180, 'x'), {'Z', kMarker, 100, 'E'});
    cases.push_back({"CrunchedRunCrossesLimit", kCrunched,
                     entryData(kCrunched, packScheduled(literals(codes), kCrunched)),
                     cat(cat(repeat(8180, 'x'), repeat(100, 'Z')), {'E'}), 1});
  }
  return cases;
}

class LzwHandPacked : public ::testing::TestWithParam<HandCase> {};

TEST_P(LzwHandPacked, DecodesToExpectedBytes) {
  const HandCase& c = GetParam();
  Decoded d = decode(c.packed, c.maxWidth);
  EXPECT_EQ(d.out, c.expected);
  EXPECT_EQ(d.crc, crcOf(c.expected));
  EXPECT_EQ(d.delivered, c.packed.size()) << "the decoder reads its own entry and no further";
  if (c.pending >= 0) {
    EXPECT_EQ(d.pending, static_cast<std::size_t>(c.pending));
  }
  EXPECT_EQ(d.out, ReferenceLzw().decode(c.packed, c.maxWidth));
}

TEST_P(LzwHandPacked, SameBytesFromShortReads) {
  // Groups that cross the reader's fills are assembled byte by byte.
  const HandCase& c = GetParam();
  for (std::size_t chunk : {1u, 5u, 11u}) {
    SCOPED_TRACE(chunk);
    EXPECT_EQ(decode(c.packed, c.maxWidth, chunk).out, c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LzwHandPacked, ::testing::ValuesIn(handCases()),
                         [](const ::testing::TestParamInfo<HandCase>& i) { return i.param.name; });

TEST(LzwDecoder, MarkerPendingAtEndStaysSet) {
  // The expander's state is left as the data left it; entry processing
  // clears it for the next entry.
  EXPECT_TRUE(decode(entryData(kCrunched, packCodes({{9, {'A', kMarker}}})), kCrunched).afterMarker);
  EXPECT_FALSE(decode(entryData(kCrunched, packCodes({{9, {'A', kMarker, 3}}})), kCrunched).afterMarker);
}

TEST(LzwDecoder, StopsAtTheEntryBudget) {
  // The budget ends the data mid-stream: the decoder stops there and leaves
  // the reader on the next byte, which the walk reads as the next header.
  Bytes codes = packCodes({{9, {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}}, {9, {'I', 'J'}}});
  for (long size : {4L, 9L, 10L, 12L}) {
    SCOPED_TRACE(size);
    Bytes entry(codes.begin(), codes.begin() + size);
    for (std::size_t chunk : {0u, 3u}) {
      Decoded d = decode(codes, kSquashed, chunk, {}, size);
      EXPECT_EQ(d.out, ReferenceLzw().decode(entry, kSquashed));
      EXPECT_EQ(d.delivered, static_cast<std::size_t>(size));
    }
  }
}

// ---------------------------------------------------------------------------
// Round trips against the real tool.

struct RoundTrip {
  const char* name;
  unsigned maxWidth;
  Bytes (*make)();
};

void PrintTo(const RoundTrip& r, std::ostream* os) { *os << r.name; }

class LzwRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(LzwRoundTrip, MatchesTheToolByteForByte) {
  REQUIRE_COMPRESS();
  const RoundTrip& r = GetParam();
  const ToolData& data = toolData(r.name, r.maxWidth, r.make);
  const Bytes& plain = data.plain;
  const Bytes& packed = data.packed;
  ASSERT_GE(plain.size(), 1000000u);

  // The data holds what the test is about: full tables and clear codes.
  StreamShape shape = shapeOf(r.maxWidth == kCrunched ? Bytes(packed.begin() + 1, packed.end()) : packed, r.maxWidth);
  EXPECT_TRUE(shape.tableFilled);
  EXPECT_GE(shape.clears, 1u);

  for (std::size_t chunk : {0u, 1000u}) {
    SCOPED_TRACE(chunk);
    Decoded d = decode(packed, r.maxWidth, chunk);
    ASSERT_EQ(d.out.size(), plain.size());
    EXPECT_TRUE(d.out == plain);
    EXPECT_EQ(d.crc, crcOf(plain));
    EXPECT_EQ(d.delivered, packed.size());
  }
}

INSTANTIATE_TEST_SUITE_P(Tool, LzwRoundTrip,
                         ::testing::Values(RoundTrip{"CrunchedText", kCrunched, mixedText},
                                           RoundTrip{"CrunchedBinary", kCrunched, mixedBinary},
                                           RoundTrip{"SquashedText", kSquashed, mixedText},
                                           RoundTrip{"SquashedBinary", kSquashed, mixedBinary}),
                         [](const ::testing::TestParamInfo<RoundTrip>& i) { return std::string(i.param.name); });

TEST(LzwRoundTripSmall, ShortInputs) {
  // Tiny inputs: empty, one byte, a marker, a run, every byte value.
  REQUIRE_COMPRESS();
  Bytes all(256);
  for (unsigned i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  for (const Bytes& plain : {Bytes{}, Bytes{'x'}, Bytes{kMarker}, repeat(1000, 'r'), repeat(300, kMarker), all}) {
    SCOPED_TRACE(plain.size());
    for (unsigned w : {kCrunched, kSquashed}) {
      Bytes packed = w == kCrunched ? crunchedData(plain) : squashedData(plain);
      Decoded d = decode(packed, w);
      EXPECT_EQ(d.out, plain);
      EXPECT_EQ(d.crc, crcOf(plain));
    }
  }
}

// ---------------------------------------------------------------------------
// Damaged data: always ends, never leaves its tables or its bytes (the
// sanitizers watch), and writes exactly the bytes the rules give, whose CRC
// then differs from the entry's.

// Long enough that its decoding passes through several slides of the
// decoder's window of recent output.
Bytes damageBase() { return cat(cat(textBytes(150000, 11), randomBytes(30000, 12)), binaryBytes(150000, 13)); }

Decoded expectDamageHandled(const Bytes& packed, unsigned maxWidth, const Bytes& plain) {
  Decoded d = decode(packed, maxWidth);
  EXPECT_EQ(d.out, ReferenceLzw().decode(packed, maxWidth));
  EXPECT_EQ(d.crc, crcOf(d.out));
  if (d.out != plain) {
    EXPECT_NE(d.crc, crcOf(plain));
  }
  EXPECT_EQ(d.delivered, packed.size());
  return d;
}

class LzwDamaged : public ::testing::TestWithParam<unsigned> {};

TEST_P(LzwDamaged, FlippedBytes) {
  REQUIRE_COMPRESS();
  const unsigned w = GetParam();
  const Bytes plain = damageBase();
  const Bytes packed = w == kCrunched ? crunchedData(plain) : squashedData(plain);
  std::mt19937 rng(w);
  for (int trial = 0; trial < 16; ++trial) {
    SCOPED_TRACE(trial);
    Bytes bad = packed;
    for (int flips = 1 + trial % 3; flips > 0; --flips) {
      bad[rng() % bad.size()] ^= static_cast<std::uint8_t>(1 + rng() % 255);
    }
    expectDamageHandled(bad, w, plain);
  }
}

TEST_P(LzwDamaged, Truncated) {
  REQUIRE_COMPRESS();
  const unsigned w = GetParam();
  const Bytes plain = damageBase();
  const Bytes packed = w == kCrunched ? crunchedData(plain) : squashedData(plain);
  std::mt19937 rng(w + 100);
  std::vector<std::size_t> sizes{0, 1, 2, 3, 12, 13, 14, packed.size() - 1};
  for (int i = 0; i < 10; ++i) sizes.push_back(rng() % packed.size());
  for (std::size_t n : sizes) {
    SCOPED_TRACE(n);
    Bytes cut(packed.begin(), packed.begin() + static_cast<long>(n));
    EXPECT_NE(expectDamageHandled(cut, w, plain).out, plain);
  }
}

TEST_P(LzwDamaged, RandomGarbage) {
  const unsigned w = GetParam();
  std::mt19937 rng(w + 200);
  for (int trial = 0; trial < 60; ++trial) {
    SCOPED_TRACE(trial);
    std::size_t n = trial < 20 ? below(rng, 64) : below(rng, 20000);
    Bytes junk = randomBytes(n, static_cast<std::uint32_t>(trial + 1000 * w));
    Decoded d = decode(junk, w);
    EXPECT_EQ(d.out, ReferenceLzw().decode(junk, w));
    EXPECT_EQ(d.crc, crcOf(d.out));
  }
}

TEST_P(LzwDamaged, CodesNearNextFree) {
  // Random codes close to the growing table's end: not-yet-defined codes,
  // codes above nextFree, previous codes above it, cycles, clears.
  const unsigned w = GetParam();
  std::mt19937 rng(w + 300);
  for (int trial = 0; trial < 30; ++trial) {
    SCOPED_TRACE(trial);
    std::vector<unsigned> codes;
    unsigned nextFree = 257;
    for (int i = 0; i < 6000; ++i) {
      unsigned r = below(rng, 100);
      unsigned code = r < 40   ? below(rng, 256)
                      : r < 75 ? nextFree + below(rng, 3)
                      : r < 98 ? 256 + below(rng, nextFree - 255)
                               : 256;
      codes.push_back(std::min(code, (1u << w) - 1));
      nextFree = code == 256 ? 256 : std::min(nextFree + 1, 1u << w);
    }
    Bytes packed = entryData(w, packScheduled(codes, w));
    Decoded d = decode(packed, w);
    EXPECT_EQ(d.out, ReferenceLzw().decode(packed, w));
  }
}

TEST_P(LzwDamaged, TablesLeftByEarlierEntries) {
  // The tables are not cleared between entries: damaged data that reaches
  // entries it never wrote finds what the earlier entry left, the same for
  // the decoder and the rules.
  const unsigned w = GetParam();
  DecoderFixture f;
  ReferenceLzw ref;
  std::uint8_t kept = 0;
  for (int entry = 0; entry < 12; ++entry) {
    SCOPED_TRACE(entry);
    Bytes packed = entry % 2 == 0
                       ? randomBytes(20000, static_cast<std::uint32_t>(entry))
                       : entryData(w, packScheduled(literals(printable(5000, static_cast<std::uint32_t>(entry))), w));
    unsigned width = entry % 4 < 2 ? w : (w == kCrunched ? kSquashed : kCrunched);
    f.begin(packed);
    decodeLzw(*f.lzw, width, *f.reader, *f.out, f.rle);
    Bytes got = f.finish();
    Bytes expected = ref.decode(packed, width, kept);
    EXPECT_EQ(got, expected);
    if (!got.empty()) kept = got.back();
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, LzwDamaged, ::testing::Values(kCrunched, kSquashed),
                         [](const ::testing::TestParamInfo<unsigned>& i) {
                           return std::string(i.param == kCrunched ? "Crunched" : "Squashed");
                         });

}  // namespace
}  // namespace dunar::sim
