#include "codec/unsqueeze.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/decoder_fixture.h"
#include "support/squeeze_encoder.h"

namespace dunar::sim {
namespace {

Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A header's first bytes, as they stand behind an entry in an archive.
const Bytes kNextHeader = {0x1A, 0x02, 'N', 'E', 'X', 'T', 0x00};

struct Decoded {
  bool treeAccepted = false;
  Bytes out;
  std::uint16_t crc = 0;
  std::size_t delivered = 0;  // bytes of the file the reader has handed out
  bool afterMarker = false;
  std::size_t pending = 0;  // bytes left in the output buffer: where the last flush fell
};

// Decodes `packed` as a squeezed entry of packedSize bytes (default: all of
// it) with `after` lying behind it in the file; reads of the file return at
// most `chunk` bytes when it is not 0.
Decoded decode(const Bytes& packed, const Bytes& after = {}, std::size_t chunk = 0, long packedSize = -1) {
  DecoderFixture f;
  f.dos.readChunk = chunk;
  f.begin(packed, after, packedSize);
  Decoded d;
  d.treeAccepted = readSqueezeTree(*f.tree, *f.reader);
  if (d.treeAccepted) {
    buildFastTable(*f.tree);
    unsqueeze(*f.tree, *f.reader, *f.out, f.rle);
  }
  d.afterMarker = f.rle.afterMarker;
  d.pending = static_cast<std::size_t>(f.out->writePos - f.out->start);
  d.out = f.finish();
  d.crc = f.crc();
  d.delivered = f.delivered();
  return d;
}

// A Huffman tree over `symbols` and the end, followed by their codes.
Bytes squeezedSymbols(const std::vector<int>& symbols, bool withEnd = true) {
  std::vector<std::uint64_t> counts(kSqueezeEnd + 1, 0);
  for (int s : symbols) ++counts[static_cast<std::size_t>(s)];
  counts[kSqueezeEnd] = 1;
  SqueezeNodes nodes = huffmanTree(counts);
  return cat(squeezeTreeBytes(nodes), squeezeCodeStream(nodes, symbols, withEnd));
}

// 0x41 on bit 0, the end on bit 1.
const SqueezeNodes kOneNode = {{leaf('A'), leaf(kSqueezeEnd)}};

// A chain: node i has symbol 'a' + i on bit 0 and node i + 1 on bit 1; the
// last node ends in 'a' + length - 1 and the end. Code lengths run from 1 to
// `length` bits; the end's code is `length` ones.
SqueezeNodes chain(int length, int firstSymbol = 'a') {
  SqueezeNodes nodes;
  for (int i = 0; i + 1 < length; ++i) nodes.push_back({leaf(firstSymbol + i), static_cast<std::int16_t>(i + 1)});
  nodes.push_back({leaf(firstSymbol + length - 1), leaf(kSqueezeEnd)});
  return nodes;
}

std::vector<int> repeat(int symbol, int n) { return std::vector<int>(static_cast<std::size_t>(n), symbol); }

// ---------------------------------------------------------------------------
// The tree

struct TreeCase {
  const char* name;
  Bytes packed;
  bool accepted;
  std::size_t consumed;  // bytes the tree read took
};

TEST(SqueezeTreeRead, AcceptsUpTo256NodesAndTakesOnlyTheCountOfALargerOne) {
  const Bytes codes = {0x55, 0xAA, 0x01};
  const std::vector<TreeCase> cases = {
      {"count 0", cat({0x00, 0x00}, codes), true, 2},
      {"count 1", cat(squeezeTreeBytes(kOneNode), codes), true, 6},
      {"count 256", cat(squeezeTreeBytes(SqueezeNodes(256, {leaf(1), leaf(kSqueezeEnd)})), codes), true, 1026},
      {"count 257", cat({0x01, 0x01}, Bytes(1100, 0x00)), false, 2},
      {"count 0xFFFF", cat({0xFF, 0xFF}, Bytes(1100, 0x00)), false, 2},
  };
  for (const TreeCase& c : cases) {
    SCOPED_TRACE(c.name);
    DecoderFixture f;
    f.begin(c.packed, kNextHeader);
    EXPECT_EQ(readSqueezeTree(*f.tree, *f.reader), c.accepted);
    EXPECT_EQ(f.reader->readPos, c.consumed);
    // An accepted tree is charged to the budget at once; the caller of a
    // rejected one accounts for the two count bytes itself.
    EXPECT_EQ(f.reader->entryBudget, c.packed.size() - (c.accepted ? c.consumed : 0));
  }
}

TEST(SqueezeTreeRead, NodesAreSignedLittleEndianAndAnEmptyTreeEndsAtOnce) {
  DecoderFixture f;
  f.tree->child[0][0] = 7;
  f.tree->child[0][1] = 7;
  f.begin({0x00, 0x00});
  ASSERT_TRUE(readSqueezeTree(*f.tree, *f.reader));
  EXPECT_EQ(f.tree->child[0][0], -257);
  EXPECT_EQ(f.tree->child[0][1], -257);

  f.begin({0x02, 0x00, 0xBE, 0xFF, 0x01, 0x00, 0x00, 0x80, 0xFF, 0x7F});
  ASSERT_TRUE(readSqueezeTree(*f.tree, *f.reader));
  EXPECT_EQ(f.tree->child[0][0], -66);
  EXPECT_EQ(f.tree->child[0][1], 1);
  EXPECT_EQ(f.tree->child[1][0], -32768);
  EXPECT_EQ(f.tree->child[1][1], 32767);
}

TEST(SqueezeTreeRead, FileEndingInsideTheTreeIsTheArchiveError) {
  const std::vector<Bytes> cuts = {
      {0x01},
      {0x02, 0x00, 0xBE, 0xFF, 0xFE, 0xFE},
  };
  for (const Bytes& packed : cuts) {
    DecoderFixture f;
    f.begin(packed);
    try {
      readSqueezeTree(*f.tree, *f.reader);
      ADD_FAILURE() << "no archive error";
    } catch (const SimExit& e) {
      EXPECT_EQ(e.status, 5);
    }
    EXPECT_NE(f.dos.output.find("DUNAR: C:/DUNAR.EXE - error in archive."), std::string::npos);
  }
}

// ---------------------------------------------------------------------------
// Decoding

struct DecodeCase {
  const char* name;
  Bytes packed;
  Bytes expected;
};

TEST(Unsqueeze, DecodesCodesAndExpandsRuns) {
  const SqueezeNodes deep = chain(12);
  const SqueezeNodes longest = chain(256, 0);  // codes of 1 to 256 bits
  std::vector<int> allButMarker;
  for (int s = 0; s < 256; ++s) {
    if (s != 0x90) allButMarker.push_back(s);
  }
  Bytes allButMarkerBytes(allButMarker.begin(), allButMarker.end());
  const std::vector<int> deepSymbols = {'l', 'a', 'i', 'k', 'b', 'j', 'l', 'l', 'h', 'c'};

  const std::vector<DecodeCase> cases = {
      {"node count 0, code bytes behind it", {0x00, 0x00, 0x12, 0x34}, {}},
      {"one node, code byte 0x08", cat(squeezeTreeBytes(kOneNode), {0x08}), Bytes(3, 0x41)},
      {"end code first", cat(squeezeTreeBytes(kOneNode), {0x01}), {}},
      {"codes after the end code are not decoded", cat(squeezeTreeBytes(kOneNode), {0x02, 0x00}), {0x41}},
      {"leaf above the end ends too", cat(squeezeTreeBytes({{leaf('A'), leaf(300)}}), {0x04}), {0x41, 0x41}},
      {"leaf -32768 ends too", cat(squeezeTreeBytes({{leaf('A'), -32768}}), {0x02}), {0x41}},
      {"run of five", squeezedSymbols({0x41, 0x90, 0x05}), Bytes(5, 0x41)},
      {"run of two", squeezedSymbols({0x41, 0x90, 0x02}), Bytes(2, 0x41)},
      {"run of one", squeezedSymbols({0x41, 0x90, 0x01}), Bytes(1, 0x41)},
      {"run of 144", squeezedSymbols({0x41, 0x90, 0x90}), Bytes(144, 0x41)},
      {"run of 255 then more", squeezedSymbols({0x42, 0x90, 0xFF, 0x43}), cat(Bytes(255, 0x42), {0x43})},
      {"marker as a byte", squeezedSymbols({0x90, 0x00}), {0x90}},
      {"run of markers", squeezedSymbols({0x90, 0x00, 0x90, 0x03}), Bytes(3, 0x90)},
      {"run before any byte repeats 0", squeezedSymbols({0x90, 0x04}), Bytes(3, 0x00)},
      {"marker last writes nothing", squeezedSymbols({0x41, 0x90}), {0x41}},
      {"codes of 9 to 12 bits", cat(squeezeTreeBytes(deep), squeezeCodeStream(deep, deepSymbols)),
       bytesOf("laikbjllhc")},
      {"codes of up to 256 bits", cat(squeezeTreeBytes(longest), squeezeCodeStream(longest, allButMarker)),
       allButMarkerBytes},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Decoded d = decode(c.packed, kNextHeader);
    EXPECT_EQ(d.out, c.expected);
    EXPECT_EQ(d.crc, crcOf(c.expected));
  }
}

TEST(Unsqueeze, MarkerAtTheEndIsLeftPending) {
  EXPECT_TRUE(decode(squeezedSymbols({0x41, 0x90}), kNextHeader).afterMarker);
  EXPECT_FALSE(decode(squeezedSymbols({0x41, 0x90, 0x03}), kNextHeader).afterMarker);
}

// An entry without code bytes: the first window is 0xFF, the low byte of
// END, and decoding runs on into the bytes behind the entry. Here 0xFF is
// four 'B's (bits 1,1) and the byte behind the entry starts with the end (0).
TEST(Unsqueeze, EmptyCodeStreamStartsWithWindow0xFF) {
  const SqueezeNodes nodes = {{leaf(kSqueezeEnd), 1}, {leaf('C'), leaf('B')}};
  const Bytes packed = squeezeTreeBytes(nodes);
  Decoded d = decode(packed, {0x00, 0x1A});
  EXPECT_EQ(d.out, bytesOf("BBBB"));
}

// The end code's bits stay in the window (codes up to 8 bits) or are consumed
// (longer codes); either way the window reaches 8 bits past the consumed
// bits, and the reader has handed out exactly the bytes it reaches into: the
// byte holding the end code's last bit, or one more. That bound holds however
// the file's reads are cut.
TEST(Unsqueeze, ReadsAtMostOneByteBeyondTheEndCode) {
  struct Tree {
    const char* name;
    SqueezeNodes nodes;
    int filler;        // a one-bit code
    unsigned endBits;  // the end code's length
  };
  const std::vector<Tree> trees = {{"end code of 1 bit", kOneNode, 'A', 1}, {"end code of 12 bits", chain(12), 'a', 12}};
  for (const Tree& t : trees) {
    for (std::size_t chunk : {0u, 1u, 2u, 5u}) {
      for (unsigned p = 0; p < 30; ++p) {
        SCOPED_TRACE(std::string(t.name) + ", end code at bit " + std::to_string(p) + ", reads of " +
                     std::to_string(chunk));
        const Bytes tree = squeezeTreeBytes(t.nodes);
        const Bytes stream = squeezeCodeStream(t.nodes, repeat(t.filler, static_cast<int>(p)));
        Decoded d = decode(cat(tree, stream), kNextHeader, chunk);
        EXPECT_EQ(d.out, Bytes(p, static_cast<std::uint8_t>(t.filler)));
        const unsigned consumed = p + (t.endBits > 8 ? t.endBits : 0);
        const std::size_t windowEnd = (consumed + 8 + 7) / 8;
        const std::size_t lastBitByte = (p + t.endBits - 1) / 8;
        EXPECT_EQ(d.delivered, tree.size() + windowEnd);
        EXPECT_GE(d.delivered, tree.size() + lastBitByte + 1);
        EXPECT_LE(d.delivered, tree.size() + lastBitByte + 2);
      }
    }
  }
}

// Without an end code the decoder stops at the first byte it cannot get, even
// when the code it is decoding already lies in the window: a consumption of
// m bits needs the m bits and the 8 after them.
TEST(Unsqueeze, CodeStreamCutShortByTheEndOfTheFile) {
  const SqueezeNodes deep = chain(12);
  SqueezeBitWriter iOnly;
  iOnly.put(squeezeCodes(deep)['i']);
  // Seven 1-bit codes, then the 9-bit code ending 8 bits before the file does.
  SqueezeBitWriter iLate;
  for (int k = 0; k < 7; ++k) iLate.put(squeezeCodes(deep)['a']);
  iLate.put(squeezeCodes(deep)['i']);
  iLate.putBits(0, 8);
  const std::vector<DecodeCase> cases = {
      {"one code byte of 1-bit codes", cat(squeezeTreeBytes(kOneNode), {0x00}), {}},
      {"three code bytes of 1-bit codes", cat(squeezeTreeBytes(kOneNode), {0x00, 0x00, 0x00}), Bytes(16, 0x41)},
      {"a 9-bit code in two bytes", cat(squeezeTreeBytes(deep), iOnly.finish()), {}},
      {"a 9-bit code in three bytes", cat(squeezeTreeBytes(deep), cat(iOnly.finish(), {0x00})), bytesOf("iaaaaaaa")},
      {"a 9-bit code whose window ends with the file", cat(squeezeTreeBytes(deep), iLate.finish()), bytesOf("aaaaaaai")},
  };
  for (std::size_t chunk : {0u, 1u}) {
    for (const DecodeCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", reads of " + std::to_string(chunk));
      // The header claims more than the file holds.
      Decoded d = decode(c.packed, {}, chunk, static_cast<long>(c.packed.size()) + 100);
      EXPECT_EQ(d.out, c.expected);
      EXPECT_EQ(d.delivered, c.packed.size());
    }
  }
}

// ---------------------------------------------------------------------------
// Round trips through the encoder

Bytes textData(std::size_t size) {
  static const char* const words[] = {"the ",  "archive ", "of ",      "squeezed ", "files ",  "\r\n",
                                      "DUNAR ", "unpacks ", "every ",   "entry ",    "and ",    "checks ",
                                      "its ",   "CRC. ",    "        ", "--------",  "1991 ",   "MS-DOS "};
  std::mt19937 rng(12345);
  Bytes out;
  while (out.size() < size) {
    const char* w = words[rng() % (sizeof words / sizeof words[0])];
    out.insert(out.end(), w, w + std::char_traits<char>::length(w));
  }
  out.resize(size);
  return out;
}

// Every byte value, skewed towards small ones, with runs of all lengths.
Bytes binaryData(std::size_t size) {
  std::mt19937 rng(777);
  Bytes out;
  while (out.size() < size) {
    auto b = static_cast<std::uint8_t>((rng() % 256) & (rng() % 256));
    std::size_t run = rng() % 16 == 0 ? 1 + rng() % 400 : 1;
    out.insert(out.end(), run, b);
  }
  for (unsigned v = 0; v < 256; ++v) out[v * 97 % size] = static_cast<std::uint8_t>(v);
  out.resize(size);
  return out;
}

// Symbol i occurring fib(i) times gives codes of one to 20 bits and more.
Bytes fibonacciData() {
  Bytes out;
  std::size_t a = 1, b = 1;
  for (unsigned s = 0; s < 22; ++s) {
    out.insert(out.end(), a, static_cast<std::uint8_t>('A' + s));
    std::size_t next = a + b;
    a = b;
    b = next;
  }
  std::shuffle(out.begin(), out.end(), std::mt19937(99));
  return out;
}

// Output past 8,192 bytes, with a run that starts just below the flush
// threshold and so ends beyond it.
Bytes runAcrossLimit(std::size_t runStart) {
  Bytes out = textData(runStart);
  out.insert(out.end(), 250, 'x');
  Bytes tail = textData(3000);
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

TEST(Unsqueeze, RoundTripsThroughTheEncoder) {
  struct Data {
    const char* name;
    Bytes plain;
  };
  const std::vector<Data> data = {
      {"empty", {}},
      {"one byte", {0x90}},
      {"text", textData(120000)},
      {"binary, all byte values", binaryData(150000)},
      {"fibonacci counts", fibonacciData()},
      {"run from 8,100", runAcrossLimit(8100)},
      {"run from 8,191", runAcrossLimit(8191)},
  };
  for (const Data& d : data) {
    const Bytes packed = squeeze(d.plain);
    for (std::size_t chunk : {0u, 1u, 7u, 4099u}) {
      SCOPED_TRACE(std::string(d.name) + ", reads of " + std::to_string(chunk));
      Decoded r = decode(packed, kNextHeader, chunk);
      ASSERT_TRUE(r.treeAccepted);
      EXPECT_TRUE(r.out == d.plain);
      EXPECT_EQ(r.crc, crcOf(d.plain));
      EXPECT_GE(r.delivered, packed.size());
      EXPECT_LE(r.delivered, packed.size() + 1);
    }
  }
}

TEST(SqueezeEncoder, AllByteValuesGiveA256NodeTree) {
  const Bytes packed = squeeze(binaryData(150000));
  EXPECT_EQ(packed[0], 0x00);
  EXPECT_EQ(packed[1], 0x01);
  const Entry e = squeezedEntry("ALL.BIN", binaryData(150000));
  EXPECT_EQ(e.method, 4);
  EXPECT_EQ(e.data, packed);
  EXPECT_EQ(e.packedSize, packed.size());
  EXPECT_EQ(e.crc, crcOf(binaryData(150000)));
}

// ---------------------------------------------------------------------------
// The fast table. A long code stream is decoded through entries of several
// symbols (up to three), a short one a symbol at a time; the entry's stated size decides, nothing else. Both ways
// give the same bytes and leave the reader and the run-length state in the
// same place, for any tree and any bits: well-formed streams, deep codes, the
// comb tree, markers at every place, garbled codes and damaged trees.

Bytes noiseBytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (std::uint8_t& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

TEST(Unsqueeze, ManySymbolsPerLookupDecodeAsOneAtATime) {
  std::mt19937 rng(2024);
  const SqueezeNodes comb = chain(256, 0);     // codes of 1 to 256 bits
  // The marker and counts of every kind (0, 1, 2, runs) among short codes.
  const std::vector<int> markerAlphabet = {0x90, 0x90, 0x90, 0, 1, 2, 3, 4, 'a', 'b', 'c', 0xFF};
  std::vector<int> combSymbols, markerSymbols;
  for (int i = 0; i < 3000; ++i) combSymbols.push_back(static_cast<int>(rng() % 40 == 0 ? rng() % 255 : rng() % 14));
  for (int i = 0; i < 20000; ++i) markerSymbols.push_back(markerAlphabet[rng() % markerAlphabet.size()]);
  const SqueezeNodes markers = huffmanTree([&] {
    std::vector<std::uint64_t> counts(kSqueezeEnd + 1, 0);
    for (int m : markerSymbols) ++counts[static_cast<std::size_t>(m)];
    counts[kSqueezeEnd] = 1;
    return counts;
  }());
  const Bytes textTree = squeezeTreeBytes(huffmanTree([] {
    std::vector<std::uint64_t> counts(kSqueezeEnd + 1, 1);
    for (std::uint8_t b : textData(20000)) ++counts[b];
    return counts;
  }()));
  SqueezeNodes damaged;
  for (int i = 0; i < 256; ++i) {
    const int r = static_cast<int>(rng() % 8);
    damaged.push_back({r < 5 ? leaf(static_cast<int>(rng() % 260)) : static_cast<std::int16_t>(rng()),
                       r < 3 ? leaf(static_cast<int>(rng() % 256)) : static_cast<std::int16_t>(rng() % 300)});
  }
  const std::vector<std::pair<const char*, Bytes>> streams = {
      {"text", squeeze(textData(30000))},
      {"binary with runs", squeeze(binaryData(40000))},
      {"fibonacci counts, codes past the table", squeeze(fibonacciData())},
      {"comb tree", cat(squeezeTreeBytes(comb), squeezeCodeStream(comb, combSymbols))},
      {"markers and counts", cat(squeezeTreeBytes(markers), squeezeCodeStream(markers, markerSymbols))},
      {"marker last", cat(squeezeTreeBytes(markers), squeezeCodeStream(markers, {0x61, 0x62, 0x90}))},
      {"garbled codes", cat(textTree, noiseBytes(9000, 1))},
      {"damaged tree", cat(squeezeTreeBytes(damaged), noiseBytes(9000, 2))},
      {"no end code", cat(squeezeTreeBytes(markers), squeezeCodeStream(markers, markerSymbols, false))},
  };
  for (const auto& [name, packed] : streams) {
    for (std::size_t chunk : {0u, 1u, 5u, 4099u}) {
      SCOPED_TRACE(std::string(name) + ", reads of " + std::to_string(chunk));
      // Claims of the tree and 100 code bytes, and of all the codes and more.
      const long treeSize = 2 + 4 * (packed[0] | packed[1] << 8);
      const Decoded single = decode(packed, kNextHeader, chunk, treeSize + 100);
      const Decoded packedTable = decode(packed, kNextHeader, chunk, static_cast<long>(packed.size()) + 5000);
      ASSERT_TRUE(single.treeAccepted);
      EXPECT_TRUE(single.out == packedTable.out);
      EXPECT_EQ(single.delivered, packedTable.delivered);
      EXPECT_EQ(single.afterMarker, packedTable.afterMarker);
      EXPECT_EQ(single.pending, packedTable.pending);
      // A claim long enough for the wide table.
      const Decoded wideTable = decode(packed, kNextHeader, chunk, static_cast<long>(packed.size()) + (1L << 20));
      EXPECT_TRUE(single.out == wideTable.out);
      EXPECT_EQ(single.delivered, wideTable.delivered);
      EXPECT_EQ(single.afterMarker, wideTable.afterMarker);
      EXPECT_EQ(single.pending, wideTable.pending);
    }
  }
}

// A long fill is decoded from several places at once; a part's symbols count
// only from where the part before meets it on a code boundary. Whether they
// meet soon, late or never (codes of one length, out of step), and whether
// the symbols outgrow the buffers (one-bit codes), the bytes and the places
// the reader and the output stop at are those of one symbol at a time.
TEST(Unsqueeze, FillDecodedFromSeveralPlacesDecodesAsOneAtATime) {
  std::mt19937 rng(7);
  std::vector<int> skewed, uniform;
  for (int i = 0; i < 150000; ++i) skewed.push_back(rng() % 16 != 0 ? 'a' : static_cast<int>('b' + rng() % 4));
  for (int i = 0; i < 60000; ++i) uniform.push_back(static_cast<int>(rng() % 31));
  std::vector<std::uint64_t> equal(kSqueezeEnd + 1, 0);
  for (int s = 0; s < 31; ++s) equal[static_cast<std::size_t>(s)] = 1;
  equal[kSqueezeEnd] = 1;
  const SqueezeNodes fiveBits = huffmanTree(equal);  // 32 codes of five bits
  const std::vector<std::pair<const char*, Bytes>> streams = {
      {"text", squeeze(textData(200000))},
      {"binary with runs", squeeze(binaryData(200000))},
      {"one-bit codes", squeezedSymbols(skewed)},
      {"five-bit codes", cat(squeezeTreeBytes(fiveBits), squeezeCodeStream(fiveBits, uniform))},
  };
  for (const auto& [name, packed] : streams) {
    for (std::size_t chunk : {0u, 1500u, 6001u}) {
      SCOPED_TRACE(std::string(name) + ", reads of " + std::to_string(chunk));
      // The short claim decodes a symbol per lookup and the fill in one piece;
      // the longer ones split it (the 12-bit packed table, the wide one).
      const long treeSize = 2 + 4 * (packed[0] | packed[1] << 8);
      const Decoded single = decode(packed, kNextHeader, chunk, treeSize + 100);
      ASSERT_TRUE(single.treeAccepted);
      EXPECT_GT(single.out.size(), 50000u);
      for (long claim : {treeSize + 8192, static_cast<long>(packed.size()) + (1L << 20)}) {
        const Decoded split = decode(packed, kNextHeader, chunk, claim);
        EXPECT_TRUE(single.out == split.out);
        EXPECT_EQ(single.delivered, split.delivered);
        EXPECT_EQ(single.afterMarker, split.afterMarker);
        EXPECT_EQ(single.pending, split.pending);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Hostile trees: they decode to whatever they decode to, but the decoder
// reads only within the 256-node table and ends, at an end symbol or at the
// end of the file.

struct HostileCase {
  const char* name;
  std::uint16_t count;
  SqueezeNodes nodes;
  Bytes codes;
  bool endsAtEndOfFile;  // no end symbol is reachable
};

TEST(Unsqueeze, HostileTreesEndAndStayInTheTable) {
  Bytes noise(20000);
  std::mt19937 rng(4242);
  for (std::uint8_t& b : noise) b = static_cast<std::uint8_t>(rng());
  const std::vector<HostileCase> cases = {
      {"root loops to itself", 1, {{0, 0}}, noise, true},
      {"cycle of two nodes", 2, {{1, 1}, {0, 0}}, noise, true},
      {"cycle of 256 nodes", 256, [] {
         SqueezeNodes n;
         for (int i = 0; i < 256; ++i) n.push_back({static_cast<std::int16_t>((i + 1) % 256), static_cast<std::int16_t>((i + 7) % 256)});
         return n;
       }(), noise, true},
      {"child index beyond the count", 1, {{5, 200}}, noise, true},
      {"child index 0x7FFF", 1, {{0x7FFF, 0x7FFF}}, noise, true},
      {"child index 256 and up", 2, {{256, 0x1FF}, {0x0100, 0x4000}}, noise, true},
      {"count short of the nodes", 1, {{1, 1}, {leaf(kSqueezeEnd), leaf(kSqueezeEnd)}}, noise, true},
      {"beyond the count, then a leaf", 2, {{leaf('A'), 1}, {0x7FFF, leaf(kSqueezeEnd)}}, noise, false},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes packed = cat(squeezeTreeBytes(c.count, c.nodes), c.codes);
    Decoded d = decode(packed, {}, 0, 100);  // the entry claims less than the codes
    ASSERT_TRUE(d.treeAccepted);
    if (c.endsAtEndOfFile) {
      EXPECT_TRUE(d.out.empty());
      EXPECT_EQ(d.delivered, packed.size());
    }
  }
}

// A child index of 256 or more is taken by its low 8 bits; nodes past the
// count keep what an earlier entry left in them (zeros in a fresh table).
TEST(Unsqueeze, LargeChildIndexNamesTheNodeOfItsLowEightBits) {
  const SqueezeNodes nodes = {{0x0101, leaf(kSqueezeEnd)}, {leaf('A'), leaf('B')}};
  // bits 0,1 (node 0x0101 = node 1, then 'B'), then 1 (end)
  Decoded d = decode(cat(squeezeTreeBytes(nodes), {0x06}), kNextHeader);
  EXPECT_EQ(d.out, bytesOf("B"));
}

// Random trees over a table full of leftovers, with random code streams: every
// one ends, and the sanitizers see no access outside the tables and buffers.
TEST(Unsqueeze, RandomTreesOverLeftoverNodesEnd) {
  std::mt19937 rng(31337);
  DecoderFixture f;
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    for (auto& node : f.tree->child) {
      for (std::int16_t& c : node) c = static_cast<std::int16_t>(rng());
    }
    std::uint16_t count = static_cast<std::uint16_t>(rng() % 257);
    SqueezeNodes nodes(count);
    for (SqueezeNode& n : nodes) {
      for (std::int16_t& c : n) {
        switch (rng() % 4) {
          case 0: c = leaf(static_cast<int>(rng() % 256)); break;
          case 1: c = static_cast<std::int16_t>(rng() % 256); break;
          case 2: c = static_cast<std::int16_t>(rng() % 0x8000); break;
          default: c = static_cast<std::int16_t>(rng()); break;
        }
      }
    }
    Bytes codes(rng() % 3000);
    for (std::uint8_t& b : codes) b = static_cast<std::uint8_t>(rng());
    const Bytes packed = cat(squeezeTreeBytes(count, nodes), codes);
    f.dos.readChunk = rng() % 2 == 0 ? 0 : 1 + rng() % 64;
    f.begin(packed, {}, static_cast<long>(rng() % (packed.size() + 1)));
    ASSERT_TRUE(readSqueezeTree(*f.tree, *f.reader));
    buildFastTable(*f.tree);
    unsqueeze(*f.tree, *f.reader, *f.out, f.rle);
    f.finish();
  }
}

}  // namespace
}  // namespace dunar::sim
