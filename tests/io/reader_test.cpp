// The archive reader: budgets, raw reads, garble decoding across fills.
#include <gtest/gtest.h>

#include "support/archive_builder.h"
#include "support/decoder_fixture.h"
#include "support/e2e.h"
#include "support/lzw_streams.h"
#include "support/squeeze_encoder.h"

namespace dunar::sim {
namespace {

Bytes pattern(std::size_t n, unsigned seed = 1) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i * 131 + seed * 7 + (i >> 7)) & 0xFF);
  return b;
}

struct ReaderFixture {
  DecoderFixture f;
  ArchiveReader& r() { return *f.reader; }
  void place(const Bytes& file) {
    f.dos.addFile("R.BIN", file);
    initReader(*f.reader, &f.dos, &f.msg, f.dos.openForReading("R.BIN"));
  }
  void setKey(const char* key) {
    std::strcpy(r().garbleKey, key);
    r().garbleKeyLength = std::strlen(key);
  }
  Bytes readCounted() {
    Bytes out;
    for (int b = nextEntryByte(r()); b != END; b = nextEntryByte(r())) out.push_back(static_cast<std::uint8_t>(b));
    return out;
  }
};

TEST(Reader, CountedReadsStopAtTheBudgetAndLeaveTheNextByte) {
  ReaderFixture t;
  t.place(bytesOf("HEADdataNEXT"));
  Bytes head(4);
  readRawBytes(t.r(), head.data(), 4);
  beginEntry(t.r(), 4, false);
  EXPECT_EQ(text(t.readCounted()), "data");
  EXPECT_EQ(nextEntryByte(t.r()), END);  // again: still END, nothing consumed
  EXPECT_EQ(nextRawByte(t.r()), 'N');
}

TEST(Reader, BudgetLargerThanTheFileKeepsTheRest) {
  ReaderFixture t;
  t.place(bytesOf("abc"));
  beginEntry(t.r(), 10, false);
  EXPECT_EQ(text(t.readCounted()), "abc");
  EXPECT_EQ(t.r().entryBudget, 7u);
  EXPECT_EQ(nextRawByte(t.r()), END);
  EXPECT_EQ(t.r().bytesLeft, -1);
}

TEST(Reader, ShortBlockReadsAreUsedInFull) {
  ReaderFixture t;
  t.f.dos.readChunk = 3;
  Bytes data = pattern(50);
  t.place(data);
  beginEntry(t.r(), 50, false);
  EXPECT_EQ(t.readCounted(), data);
}

TEST(Reader, RawReadPastTheEndIsTheArchiveError) {
  ReaderFixture t;
  t.place(bytesOf("ab"));
  std::uint8_t into[4];
  try {
    readRawBytes(t.r(), into, 4);
    FAIL() << "no archive error";
  } catch (const SimExit& e) {
    EXPECT_EQ(e.status, 5);
  }
  EXPECT_EQ(t.f.dos.output, "\r\nDUNAR: C:/DUNAR.EXE - error in archive.\r\n");
}

TEST(Reader, TakeGroupNeedsTheWholeGroupInBufferAndBudget) {
  ReaderFixture t;
  t.place(bytesOf("0123456789"));
  beginEntry(t.r(), 7, false);
  std::uint8_t g[5];
  EXPECT_FALSE(takeGroup(t.r(), g, 5));  // nothing buffered yet
  EXPECT_EQ(nextEntryByte(t.r()), '0');
  EXPECT_TRUE(takeGroup(t.r(), g, 5));
  EXPECT_EQ(std::string(g, g + 5), "12345");
  EXPECT_FALSE(takeGroup(t.r(), g, 2));  // budget holds 1
  EXPECT_EQ(t.r().entryBudget, 1u);
  EXPECT_EQ(nextEntryByte(t.r()), '6');
}

TEST(Reader, UnreadByteStepsBackWithinTheBuffer) {
  ReaderFixture t;
  t.place(bytesOf("xyz"));
  EXPECT_EQ(nextRawByte(t.r()), 'x');
  unreadByte(t.r());
  EXPECT_EQ(nextRawByte(t.r()), 'x');
}

// With a password, every byte of an entry is decoded once, whatever path
// reads it, and the key restarts with each entry. Entries that span several
// fills, fills that hold an entry's end and the next header, and empty
// entries are covered by the layout below.
TEST(Reader, GarbleDecodesExactlyTheEntryBytes) {
  const char* key = "KEY";
  Bytes first = pattern(40000, 1), second = pattern(100, 2);
  Bytes file = bytesOf("HDR1");
  Bytes g1 = garbleWith(first, key), g2 = garbleWith(second, key);
  file.insert(file.end(), g1.begin(), g1.end());
  Bytes hdr2 = bytesOf("HDR2");
  file.insert(file.end(), hdr2.begin(), hdr2.end());
  file.insert(file.end(), g2.begin(), g2.end());
  Bytes tail = bytesOf("TAIL");
  file.insert(file.end(), tail.begin(), tail.end());

  ReaderFixture t;
  t.setKey("KEYKEYKEYKEYKEYKEYKEYKEYKEYKEYKEYKEYKEYKEYKEYKEYKEYKEYKEYKEYKEY");
  t.place(file);
  Bytes h(4);
  readRawBytes(t.r(), h.data(), 4);
  EXPECT_EQ(text(h), "HDR1");
  beginEntry(t.r(), 0, true);  // an empty entry reads and decodes nothing
  endEntry(t.r());
  beginEntry(t.r(), static_cast<std::uint32_t>(first.size()), true);
  EXPECT_EQ(t.readCounted(), first);
  endEntry(t.r());
  readRawBytes(t.r(), h.data(), 4);
  EXPECT_EQ(text(h), "HDR2");
  beginEntry(t.r(), static_cast<std::uint32_t>(second.size()), true);
  EXPECT_EQ(t.readCounted(), second);
  endEntry(t.r());
  readRawBytes(t.r(), h.data(), 4);
  EXPECT_EQ(text(h), "TAIL");
}

TEST(Reader, GarbleAppliesToRawReadsAndDecoderFillsOfAnEntry) {
  Bytes data = pattern(50000, 3);
  ReaderFixture t;
  t.setKey("Z");
  Bytes file = garbleWith(data, "Z");
  Bytes after = bytesOf("NEXT");
  file.insert(file.end(), after.begin(), after.end());
  t.place(file);
  beginEntry(t.r(), static_cast<std::uint32_t>(data.size()), true);
  Bytes got(10);
  readRawBytes(t.r(), got.data(), 10);  // a squeeze tree is read raw
  chargeBudget(t.r(), 10);
  BufferSpan span = attachDecoder(t.r());
  for (;;) {
    got.insert(got.end(), span.pos, span.pos + span.count);
    span.pos += span.count;
    span.count = 0;
    if (got.size() >= data.size() || !refillForDecoder(t.r(), span)) break;
  }
  got.resize(data.size() + 4 <= got.size() ? data.size() + 4 : got.size());
  EXPECT_EQ(Bytes(got.begin(), got.begin() + static_cast<long>(data.size())), data);
  // The bytes behind the entry in the last fill stay as stored.
  EXPECT_EQ(text(Bytes(got.begin() + static_cast<long>(data.size()), got.end())), "NEXT");
}

// A run reads the same whether the system hands whole blocks over where they
// lie or copies them: every decoder over many blocks, garbled entries whose
// data begins inside a block held in place, a cut-off last entry, and the
// file's last, partial block.
TEST(Reader, BlocksHeldInPlaceAndCopiedBlocksGiveTheSameRun) {
  const Bytes big = pattern(70000, 5);
  std::vector<unsigned> literals(big.begin(), big.end());
  Bytes archive = ArchiveBuilder()
                      .add(Entry::stored("S.DAT", big))
                      .add(Entry::packed("P.DAT", big))
                      .add(squeezedEntry("Q.DAT", big))
                      .add(Entry::make(9, "H.DAT", big, packScheduled(literals, 13)))
                      .add(Entry::stored("G.DAT", big).garbled("KEY"))
                      .add(squeezedEntry("GQ.DAT", big).garbled("KEY"))
                      .add(Entry::stored("CUT.DAT", big))
                      .programFile();
  archive.resize(archive.size() - 1000);
  // Without the password the plain entries pass; with it, the garbled ones.
  for (const char* options : {"-T", "-Tgkey", "-gkey", "-R"}) {
    SimDos copied, inPlace;
    copied.inPlaceReads = false;
    RunResult a = runOn(copied, archive, {options});
    RunResult b = runOn(inPlace, archive, {options});
    EXPECT_EQ(b.output, a.output) << options;
    EXPECT_EQ(b.status, a.status);
    const bool password = std::string(options).find('g') != std::string::npos;
    if (options[1] == 'T') {
      EXPECT_NE(a.output.find(password ? "GQ.DAT        Ok" : "Q.DAT         Ok"), std::string::npos) << a.output;
    }
    for (const char* name : {"S.DAT", "P.DAT", "Q.DAT", "H.DAT", "G.DAT", "GQ.DAT", "CUT.DAT"}) {
      ASSERT_EQ(inPlace.hasFile(name), copied.hasFile(name)) << name;
      if (copied.hasFile(name)) {
        EXPECT_EQ(inPlace.file(name).data, copied.file(name).data) << name;
      }
    }
  }
}

}  // namespace
}  // namespace dunar::sim
