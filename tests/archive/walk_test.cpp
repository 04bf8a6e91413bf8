// The walk over the archive: header reading with resynchronisation, skipping,
// selection, and the archive errors.
#include <gtest/gtest.h>

#include "support/e2e.h"

namespace dunar::sim {
namespace {

std::string noneFound() { return "\r\nDUNAR: No file(s) found.\r\n"; }
std::string archiveError() { return "\r\nDUNAR: C:/DUNAR.EXE - error in archive.\r\n"; }

Entry entryA() { return Entry::stored("A.TXT", bytesOf("alpha")); }

struct WalkCase {
  const char* what;
  Bytes archive;
  std::string output;  // after the naming line, in test mode
  int status;
};

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

Bytes prefixOf(Bytes b, std::size_t n) {
  b.resize(n);
  return b;
}

// Method 1: the short header without a length; read as stored.
Entry methodOneEntry() {
  Entry e = Entry::stored("A.TXT", bytesOf("alpha"));
  e.method = 1;
  return e;
}

class Walk : public testing::TestWithParam<WalkCase> {};

TEST_P(Walk, TestsEveryEntryItFinds) {
  const WalkCase& c = GetParam();
  SimDos dos;
  Bytes file = programImage();
  file.insert(file.end(), c.archive.begin(), c.archive.end());
  RunResult r = runOn(dos, file, {"-T"});
  EXPECT_EQ(afterStartup(r), searching() + c.output) << c.what;
  EXPECT_EQ(r.status, c.status) << c.what;
}

const Bytes kEnd{0x1A, 0x00};
const std::string kOkA = "Testing: A.TXT         Ok\r\n";

INSTANTIATE_TEST_SUITE_P(
    Archives, Walk,
    testing::Values(
        WalkCase{"end marker alone", kEnd, noneFound(), 1},
        WalkCase{"one entry", cat({entryA().bytes(), kEnd}), kOkA, 0},
        WalkCase{"garbage before and between entries", cat({bytesOf("junk"), entryA().bytes(), {0, 1, 2}, kEnd}),
                 kOkA, 0},
        // 0x1A 0x1A 0x08: the second 0x1A is the marker.
        WalkCase{"doubled marker", cat({{0x1A}, entryA().bytes(), kEnd}), kOkA, 0},
        // 0x1A 0xFF is not a header: the scan goes on.
        WalkCase{"marker with a method above 11", cat({{0x1A, 0xFF}, entryA().bytes(), kEnd}), kOkA, 0},
        WalkCase{"method 1 short header", cat({methodOneEntry().bytes(), kEnd}), kOkA, 0},
        WalkCase{"no end marker", entryA().bytes(), kOkA + archiveError(), 5},
        WalkCase{"empty archive", {}, archiveError(), 5},
        WalkCase{"truncated inside a header", prefixOf(entryA().bytes(), 12), archiveError(), 5},
        WalkCase{"truncated after the marker", {0x1A}, archiveError(), 5},
        WalkCase{"only garbage", bytesOf("this is not an archive at all"), archiveError(), 5}));

TEST(Walk, ThirteenByteNameIsCutToTwelve) {
  Entry e = Entry::stored("", bytesOf("x"));
  std::memcpy(e.nameField, "ABCDEFGHIJKLM", 13);
  SimDos dos;
  RunResult r = runOn(dos, ArchiveBuilder().add(e).end().programFile(), {});
  EXPECT_EQ(afterStartup(r), unarcing() + " Extracting: ABCDEFGHIJKL\r\n");
  EXPECT_TRUE(dos.hasFile("ABCDEFGHIJKL"));
}

TEST(Walk, ProgramFileShorterThanTheProgramIsAnArchiveError) {
  SimDos dos;
  RunResult r = runOn(dos, Bytes(100, 0x1A), {"-V"});
  EXPECT_EQ(afterStartup(r), searching() + archiveError());
  EXPECT_EQ(r.status, 5);
}

TEST(Walk, UnselectedEntriesAreSkippedInsideTheBufferAndBySeek) {
  // A large unselected entry lies beyond the 16 KB buffer: the next header is
  // found by a seek; small ones are passed over within the buffer.
  Bytes big(100000);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7 + (i >> 9));
  ArchiveBuilder b;
  b.add(Entry::stored("SMALL.DAT", bytesOf("s"))).add(Entry::stored("BIG.DAT", big));
  b.add(Entry::stored("SMALL2.DAT", bytesOf("t"))).add(Entry::stored("WANTED.TXT", bytesOf("yes"))).end();
  for (std::size_t chunk : {std::size_t{0}, std::size_t{1000}}) {
    SimDos dos;
    dos.readChunk = chunk;  // short reads must not change anything
    RunResult r = runOn(dos, b.programFile(), {"*.TXT"});
    EXPECT_EQ(afterStartup(r), searching() + " Extracting: WANTED.TXT\r\n");
    EXPECT_EQ(text(dos.file("WANTED.TXT").data), "yes");
    EXPECT_EQ(r.status, 0);
  }
}

TEST(Walk, PatternsAreTriedAndAnEntryIsProcessedOnce) {
  ArchiveBuilder b;
  b.add(Entry::stored("ONE.TXT", bytesOf("1"))).add(Entry::stored("TWO.DOC", bytesOf("2"))).end();
  SimDos dos;
  RunResult r = runOn(dos, b.programFile(), {"-T", "NONE", "*.*", "TWO.DOC"});
  EXPECT_EQ(afterStartup(r), searching() + "Testing: ONE.TXT       Ok\r\nTesting: TWO.DOC       Ok\r\n");
}

TEST(Walk, LowerCasePatternsAndNamesMatch) {
  ArchiveBuilder b;
  b.add(Entry::stored("read.me", bytesOf("1"))).add(Entry::stored("other", bytesOf("2"))).end();
  SimDos dos;
  RunResult r = runOn(dos, b.programFile(), {"-T", "Read.Me"});
  EXPECT_EQ(afterStartup(r), searching() + "Testing: read.me       Ok\r\n");
}

TEST(Walk, OnlyTheFirst24PatternsCount) {
  ArchiveBuilder b;
  b.add(Entry::stored("P24", bytesOf("1"))).add(Entry::stored("P25", bytesOf("2"))).end();
  std::vector<std::string> args{"-T"};
  for (int i = 1; i <= 25; ++i) args.push_back("P" + std::to_string(i));
  SimDos dos;
  RunResult r = runOn(dos, b.programFile(), args);
  EXPECT_EQ(afterStartup(r), searching() + "Testing: P24           Ok\r\n");
}

TEST(Walk, UnknownMethodsAreReportedAndTheWalkGoesOn) {
  for (std::uint8_t method : {std::uint8_t{5}, std::uint8_t{6}, std::uint8_t{7}, std::uint8_t{10}, std::uint8_t{11}}) {
    Entry odd = Entry::stored("ODD.BIN", bytesOf("whatever"));
    odd.method = method;
    SimDos dos;
    dos.addFile("ODD.BIN", bytesOf("keep"));
    RunResult r = runOn(dos, ArchiveBuilder().add(odd).add(entryA()).end().programFile(), {});
    EXPECT_EQ(afterStartup(r),
              unarcing() + "DUNAR: Unknown compression method for: ODD.BIN\r\n Extracting: A.TXT\r\n")
        << int(method);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(text(dos.file("ODD.BIN").data), "keep");  // no question, nothing replaced
  }
}

}  // namespace
}  // namespace dunar::sim

namespace dunar::sim {
namespace {

// Packed sizes that reach past the end of the file, up to ones whose 32-bit
// sum with the header's offset would wrap round to the header itself, end the
// walk with the archive error instead of reading the archive again.
TEST(Walk, PackedSizeBeyondTheFileEndsTheWalk) {
  const std::uint32_t header = 13160 + 29;  // the first entry's data offset
  for (std::uint32_t size : {0x7FFFFFFFu, 0xFFFFFFFFu, static_cast<std::uint32_t>(0 - header + 13160)}) {
    Entry e = Entry::stored("HUGE.DAT", bytesOf("tiny"));
    e.packedSize = size;
    for (const char* mode : {"-V", "-T", "NOMATCH"}) {
      SimDos dos;
      RunResult r = runOn(dos, ArchiveBuilder().add(e).add(Entry::stored("NEXT", bytesOf("n"))).end().programFile(),
                          {mode});
      EXPECT_EQ(r.status, 5) << size << " " << mode;
      EXPECT_NE(afterStartup(r).find("DUNAR: C:/DUNAR.EXE - error in archive.\r\n"), std::string::npos)
          << size << " " << mode;
    }
  }
}

}  // namespace
}  // namespace dunar::sim
