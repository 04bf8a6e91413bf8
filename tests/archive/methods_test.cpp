// Squeezed, crunched and squashed entries through the whole program: every
// method in every mode, the decode-tree failure, and entries after them.
#include <gtest/gtest.h>

#include "support/e2e.h"
#include "support/lzw_streams.h"
#include "support/squeeze_encoder.h"

namespace dunar::sim {
namespace {

// Builds n bytes of repeatable, text-like data from a 32-bit multiply-and-add step seeded with
// seed. About one step in sixteen (top four bits zero) inserts a run of up to 299 copies of one
// byte; every other step appends one of the seven words. The resize cuts the last piece, so the
// size is exactly n.
Bytes mixed(std::size_t n, unsigned seed) {
  Bytes b;
  std::string words[] = {"archive ", "entry ", "\r\n", "DUNAR ", "byte ", "        ", "1991 "};
  std::uint32_t x = seed;
  while (b.size() < n) {
    x = x * 1103515245 + 12345;
    if ((x >> 28) == 0) {
      b.insert(b.end(), (x >> 8) % 300, static_cast<std::uint8_t>(x >> 16));  // runs, 0x90 among them
    } else {
      const std::string& w = words[(x >> 16) % 7];
      b.insert(b.end(), w.begin(), w.end());
    }
  }
  b.resize(n);
  return b;
}

TEST(Methods, EveryMethodInEveryMode) {
  // Skips instead of failing when haveCompressTool reports that the tool is missing.
  if (!haveCompressTool()) GTEST_SKIP() << "compress (ncompress) is not installed";
  Bytes a = mixed(30000, 1), b = mixed(20000, 2), c = mixed(25000, 3), d = mixed(9000, 4);
  // One entry per method, two squeezed entries back to back, and the same data packed last; all
  // five must come out unchanged.
  Bytes f = ArchiveBuilder()
                .add(squeezedEntry("SQ.TXT", a))
                .add(crunchedEntry("CR.TXT", b))
                .add(squashedEntry("SH.TXT", c))
                .add(squeezedEntry("SQ2.TXT", d))  // right behind a squeezed entry: the give-back
                .add(Entry::packed("PK.TXT", d))
                .end()
                .programFile();
  SimDos dos;
  // With no options every entry is extracted and announced with its method's verb, and the run
  // ends with status 0.
  RunResult r = runOn(dos, f, {});
  EXPECT_EQ(afterStartup(r), unarcing() + "unSqueezing: SQ.TXT\r\nunCrunching: CR.TXT\r\nunSquashing: SH.TXT\r\n" +
                                 "unSqueezing: SQ2.TXT\r\n un-Packing: PK.TXT\r\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dos.file("SQ.TXT").data, a);
  EXPECT_EQ(dos.file("CR.TXT").data, b);
  EXPECT_EQ(dos.file("SH.TXT").data, c);
  EXPECT_EQ(dos.file("SQ2.TXT").data, d);
  EXPECT_EQ(dos.file("PK.TXT").data, d);

  SimDos test;
  r = runOn(test, f, {"-T"});
  EXPECT_EQ(afterStartup(r), searching() + "Testing: SQ.TXT        Ok\r\nTesting: CR.TXT        Ok\r\n" +
                                 "Testing: SH.TXT        Ok\r\nTesting: SQ2.TXT       Ok\r\nTesting: PK.TXT        Ok\r\n");

  SimDos console;
  // Only the named entries go to the console, each after a header line and a blank line, and each
  // followed by CR LF.
  r = runOn(console, f, {"-C", "CR.TXT", "SQ2.TXT"});
  EXPECT_EQ(afterStartup(r), searching() + "unCrunching: <to console> CR.TXT\r\n\r\n" + text(b) + "\r\n" +
                                 "unSqueezing: <to console> SQ2.TXT\r\n\r\n" + text(d) + "\r\n");

  SimDos printer;
  // SH.TXT is named first yet printed after SQ.TXT, because output follows archive order, not
  // argument order.
  r = runOn(printer, f, {"-PB", "SH.TXT", "SQ.TXT"});
  EXPECT_EQ(printer.printed, text(a) + text(c));

  SimDos garbled;
  // The same three methods, garbled with a password; under -TGPW each must still decode and pass
  // its CRC.
  Bytes g = ArchiveBuilder()
                .add(squeezedEntry("SQ.TXT", a).garbled("pw"))
                .add(crunchedEntry("CR.TXT", b).garbled("pw"))
                .add(squashedEntry("SH.TXT", c).garbled("pw"))
                .end()
                .programFile();
  r = runOn(garbled, g, {"-TGPW"});
  EXPECT_EQ(afterStartup(r), searching() + "Testing: SQ.TXT        Ok\r\nTesting: CR.TXT        Ok\r\n" +
                                 "Testing: SH.TXT        Ok\r\n");
}

// A squeezed entry whose node count is above 256.
Entry invalidTree(const std::string& name) {
  Bytes data{0x01, 0x01};  // 257
  Bytes rest(600, 0x55);
  data.insert(data.end(), rest.begin(), rest.end());
  // Method 4 is the squeezed method; the plain text given does not matter, since decoding stops at
  // the node count.
  Entry e = Entry::make(4, name, bytesOf("whatever"), data);
  return e;
}

TEST(Methods, InvalidDecodeTree) {
  Bytes f = ArchiveBuilder()
                .add(invalidTree("BAD.TXT"))
                .add(Entry::stored("NEXT.TXT", bytesOf("next")))
                .end()
                .programFile();
  const std::string message = "DUNAR: BAD.TXT has an invalid decode tree.\r\n";

  SimDos extract;
  extract.addFile("BAD.TXT", bytesOf("old"));
  // Under -R an existing BAD.TXT is replaced, so after the failure neither its old bytes nor any
  // partial output remain. The walk still goes on to NEXT.TXT, but the status becomes 1.
  RunResult r = runOn(extract, f, {"-R"});
  EXPECT_EQ(afterStartup(r), unarcing() + "unSqueezing: BAD.TXT\r\n" + message + " Extracting: NEXT.TXT\r\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(extract.hasFile("BAD.TXT"));  // created, then closed and deleted
  EXPECT_EQ(text(extract.file("NEXT.TXT").data), "next");

  SimDos test;
  r = runOn(test, f, {"-T"});
  EXPECT_EQ(afterStartup(r), searching() + "Testing: BAD.TXT       " + message + "Testing: NEXT.TXT      Ok\r\n");
  EXPECT_EQ(r.status, 1);

  SimDos console;
  // One key is queued, for the single pause that follows NEXT.TXT's output.
  console.keys = {'k'};
  r = runOn(console, f, {"-CM"});
  EXPECT_EQ(afterStartup(r), unarcing() + "unSqueezing: <to console> BAD.TXT\r\n\r\n" + message +
                                 " Extracting: <to console> NEXT.TXT\r\n\r\nnext\r\n<EOF>\r     \r");
  EXPECT_EQ(console.keysRead, 1);  // no pause for the failed entry
  EXPECT_EQ(r.status, 1);
}

TEST(Methods, TreeCutShortIsAnArchiveError) {
  // The node count says 5, but the data ends after one more byte and no end marker follows.
  // Running out of archive bytes ends the whole run with status 5, unlike the invalid tree, which
  // gives status 1 and goes on.
  Entry e = Entry::make(4, "CUT.TXT", bytesOf("x"), {0x05, 0x00, 0x01});
  Bytes f = ArchiveBuilder().add(e).programFile();
  SimDos dos;
  RunResult r = runOn(dos, f, {"-T"});
  EXPECT_EQ(afterStartup(r), searching() + "Testing: CUT.TXT       \r\nDUNAR: C:/DUNAR.EXE - error in archive.\r\n");
  EXPECT_EQ(r.status, 5);
}

TEST(Methods, DamagedDataEndsInACrcVerdict) {
  if (!haveCompressTool()) GTEST_SKIP() << "compress (ncompress) is not installed";
  Bytes plain = mixed(20000, 9);
  for (Entry e : {crunchedEntry("X", plain), squashedEntry("X", plain)}) {
    // Damage near the start, in the middle and at the last byte of each entry's data.
    for (std::size_t at : {std::size_t{3}, e.data.size() / 2, e.data.size() - 1}) {
      Entry bad = e;
      // XOR with 0x5A flips four bits of that byte.
      bad.data[at] ^= 0x5A;
      SimDos dos;
      RunResult r = runOn(dos, ArchiveBuilder().add(bad).add(Entry::stored("OK", bytesOf("ok"))).end().programFile(),
                          {"-T"});
      // Whatever the damage, the entry fails its CRC with status 1, and the stored entry after it
      // still tests Ok.
      EXPECT_EQ(r.status, 1) << int(e.method) << " at " << at;
      EXPECT_NE(afterStartup(r).find("fails CRC check.\r\nTesting: OK            Ok\r\n"), std::string::npos)
          << int(e.method) << " at " << at;
    }
  }
}

TEST(Methods, DamagedSqueezedDataMayRunOnButEnds) {
  // Without its end code a squeezed stream runs on over whatever follows,
  // as the format has it: the verdict or, once the file ends, the archive
  // error. A flipped high byte of a child index can also change nothing.
  Bytes plain = mixed(20000, 9);
  Entry e = squeezedEntry("X", plain);
  // Every 97th byte from index 2 on, which leaves the two-byte node count intact.
  for (std::size_t at = 2; at < e.data.size(); at += 97) {
    Entry bad = e;
    bad.data[at] ^= 0x5A;
    SimDos dos;
    RunResult r = runOn(dos, ArchiveBuilder().add(bad).add(Entry::stored("OK", bytesOf("ok"))).end().programFile(),
                        {"-T"});
    // 0 when the flip changed nothing that was decoded, 1 for a CRC failure, 5 when decoding ran
    // past the file's end.
    EXPECT_TRUE(r.status == 0 || r.status == 1 || r.status == 5) << at;
  }
}

}  // namespace
}  // namespace dunar::sim
