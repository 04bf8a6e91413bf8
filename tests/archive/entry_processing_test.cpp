// Extract, test, show and print, end to end on the simulated MS-DOS: the
// messages, the files left behind with their dates, and the statuses.
#include <gtest/gtest.h>

#include "support/e2e.h"

namespace dunar::sim {
namespace {

// 44 is even, so the time fits the packed time's two-second steps. kTime - 1 in the newer-only
// cases is therefore exactly one step earlier.
const std::uint16_t kDate = packDate(1991, 6, 15);
const std::uint16_t kTime = packTime(12, 30, 44);

Entry dated(Entry e) { return e.dated(kDate, kTime); }

Bytes lines(int n, const std::string& prefix = "Line ") {
  std::string s;
  for (int i = 1; i <= n; ++i) s += prefix + std::to_string(i) + "\r\n";
  return bytesOf(s);
}

// One stored and one packed entry. The two methods give different messages, " Extracting:" and "
// un-Packing:", and B.DAT holds 303 bytes.
Bytes sampleArchive() {
  return ArchiveBuilder()
      .add(dated(Entry::stored("A.TXT", bytesOf("alpha\r\n"))))
      .add(dated(Entry::packed("B.DAT", bytesOf(std::string(300, 'b') + "end"))))
      .end()
      .programFile();
}

// Besides the contents and the stored date and time, every handle must be closed by the end of the
// run.
TEST(Extract, WritesEveryEntryWithItsDate) {
  SimDos dos;
  RunResult r = runOn(dos, sampleArchive(), {});
  EXPECT_EQ(afterStartup(r), unarcing() + " Extracting: A.TXT\r\n un-Packing: B.DAT\r\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(text(dos.file("A.TXT").data), "alpha\r\n");
  EXPECT_EQ(text(dos.file("B.DAT").data), std::string(300, 'b') + "end");
  EXPECT_EQ(dos.file("A.TXT").when.date, kDate);
  EXPECT_EQ(dos.file("B.DAT").when.time, kTime);
  EXPECT_EQ(dos.openHandleCount(), 0u);
}

// Three spellings of the same target directory: bare, lower case with a backslash, and with a
// drive and a slash. The file is removed after each pass, so every spelling must create it anew.
TEST(Extract, IntoATargetDirectory) {
  SimDos dos;
  dos.addDirectory("OUT");
  for (const char* target : {"OUT", "out\\", "C:OUT/"}) {
    RunResult r = runOn(dos, sampleArchive(), {"-R", target, "A.TXT"});
    EXPECT_EQ(r.status, 0) << target;
    EXPECT_TRUE(dos.hasFile("OUT/A.TXT")) << target;
    dos.remove("OUT/A.TXT");
  }
  // A name that is not an existing directory is a pattern.
  RunResult r = runOn(dos, sampleArchive(), {"ELSEWHERE"});
  EXPECT_EQ(afterStartup(r), searching() + "\r\nDUNAR: No file(s) found.\r\n");
}

// -T reads and checks the entries, but leaves the existing A.TXT as it is. It creates neither
// B.DAT nor a NUL file and reads no key, so no overwrite question is asked.
TEST(Extract, TestModeWritesNothingAndLooksAtNoFile) {
  SimDos dos;
  dos.addFile("A.TXT", bytesOf("existing"));
  RunResult r = runOn(dos, sampleArchive(), {"-T"});
  EXPECT_EQ(afterStartup(r), searching() + "Testing: A.TXT         Ok\r\nTesting: B.DAT         Ok\r\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(text(dos.file("A.TXT").data), "existing");
  EXPECT_FALSE(dos.hasFile("B.DAT"));
  EXPECT_FALSE(dos.hasFile("NUL"));
  EXPECT_EQ(dos.keysRead, 0);
}

// Keys other than y or n, such as 'x' and '1', are read and ignored until an answer comes. The
// echo is always the lower-case letter. The status is 0 whichever way the user answers.
TEST(Extract, OverwriteQuestion) {
  struct Case {
    std::vector<int> keys;
    std::string echo;
    bool replaced;
  };
  const std::string question = "Warning!  file A.TXT already exists!  overwrite (y/n)? ";
  for (const Case& c : {Case{{'Y'}, "y", true}, Case{{'y'}, "y", true}, Case{{'x', '1', 'N'}, "n", false},
                        Case{{'n'}, "n", false}, Case{{}, "n", false}}) {  // input ended: the safe answer
    SimDos dos;
    dos.addFile("A.TXT", bytesOf("old"));
    dos.keys.assign(c.keys.begin(), c.keys.end());
    RunResult r = runOn(dos, sampleArchive(), {"A.TXT"});
    std::string expected = searching() + question + c.echo + "\r\n" +
                           (c.replaced ? " Extracting: A.TXT\r\n" : "A.TXT not extracted.\r\n");
    EXPECT_EQ(afterStartup(r), expected) << c.echo;
    EXPECT_EQ(text(dos.file("A.TXT").data), c.replaced ? "alpha\r\n" : "old");
    EXPECT_EQ(r.status, 0);
  }
}

TEST(Extract, ReplaceWithoutAsking) {
  SimDos dos;
  dos.addFile("A.TXT", bytesOf("old"));
  RunResult r = runOn(dos, sampleArchive(), {"-R", "A.TXT"});
  EXPECT_EQ(afterStartup(r), searching() + " Extracting: A.TXT\r\n");
  EXPECT_EQ(text(dos.file("A.TXT").data), "alpha\r\n");
  EXPECT_EQ(dos.keysRead, 0);
}

// -N compares the date first and the time only on equal dates. An existing file a day later keeps
// its place even at time 0, and one a day earlier is replaced even at time 0xFFFF. A skipped entry
// prints no line and asks nothing.
TEST(Extract, NewerOnly) {
  struct Case {
    const char* what;
    PackedDateTime existing;
    bool replaced;
  };
  for (const Case& c : {Case{"same date and time", {kDate, kTime}, false},
                        Case{"one two-second step older", {kDate, static_cast<std::uint16_t>(kTime - 1)}, true},
                        Case{"a day later, earlier time", {static_cast<std::uint16_t>(kDate + 1), 0}, false},
                        Case{"a day earlier, later time", {static_cast<std::uint16_t>(kDate - 1), 0xFFFF}, true}}) {
    SimDos dos;
    dos.addFile("A.TXT", bytesOf("old"), c.existing);
    RunResult r = runOn(dos, sampleArchive(), {"-N", "A.TXT"});
    EXPECT_EQ(afterStartup(r), searching() + (c.replaced ? " Extracting: A.TXT\r\n" : "")) << c.what;
    EXPECT_EQ(text(dos.file("A.TXT").data), c.replaced ? "alpha\r\n" : "old") << c.what;
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(dos.keysRead, 0);
  }
}

// The missing directory fails each entry after its announcing line. The run goes on to B.DAT and
// ends with status 1.
TEST(Extract, CantCreateFailsTheEntryOnly) {
  SimDos dos;
  RunResult r = runOn(dos, sampleArchive(), {"NOSUCH/"});
  EXPECT_EQ(afterStartup(r), unarcing() + " Extracting: NOSUCH/A.TXT\r\nDUNAR: Can't create: NOSUCH/A.TXT\r\n" +
                                 " un-Packing: NOSUCH/B.DAT\r\nDUNAR: Can't create: NOSUCH/B.DAT\r\n");
  EXPECT_EQ(r.status, 1);
}

// Each unsafe name gets only the "Can't create" line, with no " Extracting:" line before it. The
// next entry is still extracted, so the disk gains exactly two files.
TEST(Extract, UnsafeNamesAreNeverCreated) {
  for (const char* name : {"../X", "/ETC", "C:X", "A\\B", ".", "..", "OUT/../X"}) {
    SimDos dos;
    dos.addDirectory("OUT");
    Bytes f = ArchiveBuilder()
                  .add(Entry::stored(name, bytesOf("evil")))
                  .add(Entry::stored("GOOD.TXT", bytesOf("good")))
                  .end()
                  .programFile();
    std::size_t filesBefore = dos.fileCount();
    RunResult r = runOn(dos, f, {"OUT/"});
    EXPECT_EQ(afterStartup(r), unarcing() + "DUNAR: Can't create: OUT/" + name + "\r\n Extracting: OUT/GOOD.TXT\r\n")
        << name;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(dos.fileCount(), filesBefore + 2);  // the program file and GOOD.TXT
  }
}

// Flipping one CRC bit makes the check fail after the data is written. The file stays with its
// contents and its date, the next entry is still processed, and the status becomes 1.
TEST(Extract, CrcMismatchKeepsTheFileWithItsDate) {
  Entry bad = dated(Entry::stored("BAD.TXT", bytesOf("damaged")));
  bad.crc ^= 1;
  SimDos dos;
  RunResult r = runOn(dos, ArchiveBuilder().add(bad).add(dated(Entry::stored("OK.TXT", bytesOf("ok")))).end().programFile(), {});
  EXPECT_EQ(afterStartup(r), unarcing() + " Extracting: BAD.TXT\r\nDUNAR:  Warning!  file BAD.TXT fails CRC check.\r\n" +
                                 " Extracting: OK.TXT\r\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(text(dos.file("BAD.TXT").data), "damaged");
  EXPECT_EQ(dos.file("BAD.TXT").when.date, kDate);
}

// An empty entry passes only when its CRC matches the empty data. With 0x1234 it fails like any
// other entry, yet the file is still created.
TEST(Extract, EmptyEntries) {
  Entry empty = dated(Entry::stored("EMPTY", {}));
  Entry emptyBadCrc = dated(Entry::stored("EMPTY2", {}));
  emptyBadCrc.crc = 0x1234;
  Bytes f = ArchiveBuilder().add(empty).add(emptyBadCrc).end().programFile();
  SimDos dos;
  RunResult r = runOn(dos, f, {});
  EXPECT_EQ(afterStartup(r), unarcing() + " Extracting: EMPTY\r\n Extracting: EMPTY2\r\n" +
                                 "DUNAR:  Warning!  file EMPTY2 fails CRC check.\r\n");
  EXPECT_TRUE(dos.file("EMPTY").data.empty());
  EXPECT_EQ(dos.file("EMPTY").when.date, kDate);
  SimDos test;
  r = runOn(test, f, {"-T", "EMPTY"});
  EXPECT_EQ(afterStartup(r), searching() + "Testing: EMPTY         Ok\r\n");
}

// Method 7 is rejected before A.TXT's existence is asked about, so no key is read even though the
// file is there.
TEST(Extract, UnknownMethodComesBeforeTheQuestion) {
  Entry odd = Entry::stored("A.TXT", bytesOf("x"));
  odd.method = 7;
  SimDos dos;
  dos.addFile("A.TXT", bytesOf("old"));
  RunResult r = runOn(dos, ArchiveBuilder().add(odd).end().programFile(), {});
  EXPECT_EQ(afterStartup(r), unarcing() + "DUNAR: Unknown compression method for: A.TXT\r\n");
  EXPECT_EQ(dos.keysRead, 0);
  EXPECT_EQ(r.status, 1);
}

// 10,000 bytes of room for a 20,000-byte entry. Under -R the partial file is deleted even when it
// replaced an existing one. The run stops before NEXT with status 7.
TEST(Extract, DiskFullDeletesThePartialFileAndEndsWithStatus7) {
  Bytes big(20000, 'z');
  for (bool existing : {false, true}) {
    SimDos dos;
    if (existing) dos.addFile("BIG.DAT", bytesOf("precious"));
    dos.writeBudget = 10000;
    RunResult r = runOn(dos, ArchiveBuilder().add(Entry::stored("BIG.DAT", big)).add(Entry::stored("NEXT", bytesOf("n"))).end().programFile(),
                        {"-R"});
    EXPECT_EQ(afterStartup(r), unarcing() + " Extracting: BIG.DAT\r\n\r\nDUNAR: Disk full file: BIG.DAT\r\n");
    EXPECT_EQ(r.status, 7);
    EXPECT_FALSE(dos.hasFile("BIG.DAT"));
    EXPECT_FALSE(dos.hasFile("NEXT"));
  }
}

// With no end marker, cutting 4 bytes off the file leaves 6 of CUT.TXT's 10 data bytes. Those six
// are written, the CRC warning follows, and then comes the archive error with status 5.
TEST(Extract, TruncatedArchiveLeavesWhatWasWrittenAndEndsWithStatus5) {
  Entry e = Entry::stored("CUT.TXT", bytesOf("0123456789"));
  Bytes f = ArchiveBuilder().add(e).programFile();
  f.resize(f.size() - 4);
  SimDos dos;
  RunResult r = runOn(dos, f, {});
  EXPECT_EQ(afterStartup(r), unarcing() + " Extracting: CUT.TXT\r\nDUNAR:  Warning!  file CUT.TXT fails CRC check.\r\n" +
                                 "\r\nDUNAR: C:/DUNAR.EXE - error in archive.\r\n");
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(text(dos.file("CUT.TXT").data), "012345");
}

// "-Tgsecret" carries T and the password G in one argument, and the password runs to the
// argument's end. Without it, TWO.TXT fails its CRC check.
TEST(Extract, PasswordDecodesEveryEntryFromTheKeyStart) {
  // The password is upper-cased; each entry starts again at its first byte.
  Bytes one(40000);
  for (std::size_t i = 0; i < one.size(); ++i) one[i] = static_cast<std::uint8_t>(i * 31 + (i >> 8));
  Bytes f = ArchiveBuilder()
                .add(Entry::stored("ONE.BIN", one).garbled("SeCreT"))
                .add(Entry::stored("EMPTY", {}).garbled("SECRET"))
                .add(Entry::packed("TWO.TXT", bytesOf("two two two two")).garbled("SECRET"))
                .end()
                .programFile();
  SimDos dos;
  RunResult r = runOn(dos, f, {"-Tgsecret"});
  EXPECT_EQ(afterStartup(r), searching() + "Testing: ONE.BIN       Ok\r\nTesting: EMPTY         Ok\r\n" +
                                 "Testing: TWO.TXT       Ok\r\n");
  SimDos noPassword;
  r = runOn(noPassword, f, {"-T", "TWO.TXT"});
  EXPECT_EQ(afterStartup(r), searching() + "Testing: TWO.TXT       DUNAR:  Warning!  file TWO.TXT fails CRC check.\r\n");
}

// -C prints the name line, a blank line, and the data as it is, its ctrl-Z included, then a line
// end.
TEST(Console, ShowsEachEntryAfterItsNameAndABlankLine) {
  Bytes data = bytesOf("text with \x1A ctrl-z\r\n");
  SimDos dos;
  RunResult r = runOn(dos, ArchiveBuilder().add(Entry::stored("READ.ME", data)).end().programFile(), {"-C"});
  EXPECT_EQ(afterStartup(r), unarcing() + " Extracting: <to console> READ.ME\r\n\r\n" + text(data) + "\r\n");
  EXPECT_EQ(r.status, 0);
}

// Five of the ten bytes reach the console before the CRC warning. The archive error and status 5
// follow.
TEST(Console, TruncatedEntryShowsWhatCameThenTheArchiveError) {
  Bytes f = ArchiveBuilder().add(Entry::stored("READ.ME", bytesOf("0123456789"))).programFile();
  f.resize(f.size() - 5);
  SimDos dos;
  RunResult r = runOn(dos, f, {"-C"});
  EXPECT_EQ(afterStartup(r), unarcing() + " Extracting: <to console> READ.ME\r\n\r\n01234" +
                                 "DUNAR:  Warning!  file READ.ME fails CRC check.\r\n\r\n" +
                                 "\r\nDUNAR: C:/DUNAR.EXE - error in archive.\r\n");
  EXPECT_EQ(r.status, 5);
}

// The pager's prompt starts with a carriage return. kWipe then blanks it with 64 spaces and
// returns to the line start, so the next text overwrites it.
const std::string kPrompt = "\rMore: Space for next screen, \x11\xC4\xD9 for next line, Esc to skip file";
const std::string kWipe = "\r" + std::string(64, ' ') + "\r";

// Runs one READ.ME entry under -CM and returns what follows the fixed head. The "<bad head>"
// prefix makes a wrong head fail the comparison visibly.
std::string pagedRun(const Bytes& data, std::vector<int> keys, int* status = nullptr) {
  SimDos dos;
  dos.keys.assign(keys.begin(), keys.end());
  RunResult r = runOn(dos, ArchiveBuilder().add(Entry::stored("READ.ME", data)).end().programFile(), {"-CM"});
  if (status) *status = r.status;
  std::string out = afterStartup(r);
  std::string head = unarcing() + " Extracting: <to console> READ.ME\r\n\r\n";
  return out.compare(0, head.size(), head) == 0 ? out.substr(head.size()) : "<bad head>" + out;
}

std::string linesText(int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i) s += "Line " + std::to_string(i) + "\r\n";
  return s;
}

TEST(Console, PagerStopsAfterTheScreenAndObeysItsKeys) {
  // 60 lines make 22 + 24 + 14. The first 'q' is no pager key and is skipped, and the final 'k'
  // ends the end-of-entry pause.
  Bytes data = lines(60);
  // Space: 22 lines fit under the two name lines, then 24 per screen.
  EXPECT_EQ(pagedRun(data, {'q', ' ', ' ', 'k'}),
            linesText(1, 22) + kPrompt + kWipe + linesText(23, 46) + kPrompt + kWipe + linesText(47, 60) + "\r\n" +
                "<EOF>\r     \r");
  // Enter: one more line, then the prompt again.
  EXPECT_EQ(pagedRun(lines(24), {'\r', '\r', ' '}),
            linesText(1, 22) + kPrompt + kWipe + linesText(23, 23) + kPrompt + kWipe + linesText(24, 24) + kPrompt +
                kWipe + "\r\n");
  // Esc: the rest is not shown, the verdict still comes, and no pause.
  int status = -1;
  EXPECT_EQ(pagedRun(data, {0x1B}, &status), linesText(1, 22) + kPrompt + kWipe + "\r\n");
  EXPECT_EQ(status, 0);
  // Input ended at the prompt: taken as Space, and nothing more is asked in
  // the run: the rest of every entry is shown, with no further prompt and no
  // pause at its end.
  EXPECT_EQ(pagedRun(data, {}), linesText(1, 22) + kPrompt + kWipe + linesText(23, 60) + "\r\n");
}

TEST(Console, PagerAsksNothingMoreOnceInputHasEnded) {
  // Input ends at the first entry's end-of-entry pause: the second entry,
  // longer than a screen, is shown whole without a prompt or a pause.
  Bytes f = ArchiveBuilder()
                .add(Entry::stored("A.TXT", bytesOf("short\r\n")))
                .add(Entry::stored("B.TXT", lines(60)))
                .end()
                .programFile();
  SimDos dos;
  RunResult r = runOn(dos, f, {"-CM"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(afterStartup(r), unarcing() + " Extracting: <to console> A.TXT\r\n\r\nshort\r\n\r\n<EOF>\r     \r" +
                                 " Extracting: <to console> B.TXT\r\n\r\n" + linesText(1, 60) + "\r\n");
  // Only the one read that found input ended is counted.
  EXPECT_EQ(dos.keysRead, 1);
}

TEST(Console, PagerNoPauseAfterSpaceWithNothingMoreShown) {
  // 22 lines exactly fill the first screen. Space then has nothing to show, so no "<EOF>" pause
  // follows.
  EXPECT_EQ(pagedRun(lines(22), {' '}), linesText(1, 22) + kPrompt + kWipe + "\r\n");
}

TEST(Console, PagerCountsWrappedLinesAndDropsCtrlZ) {
  // An 80-character line and its line end make two screen lines; a bare line
  // feed does not reset the column.
  std::string wide(80, 'w');
  std::string data;
  for (int i = 0; i < 11; ++i) data += wide + "\r\n";  // 22 screen lines
  // 11 lines of 80 characters count as 22 screen lines, so the prompt comes right after them. The
  // ctrl-Z is dropped before "after".
  EXPECT_EQ(pagedRun(bytesOf(data + "\x1A" "after"), {' ', 'k'}),
            data.substr(0, data.size() - 2) + "\r\n" + kPrompt + kWipe + "after\r\n<EOF>\r     \r");
}

// In plain -P each entry goes to the printer followed by "\f\r", the CRC-failing entry too, and
// that failure gives status 1. -PB sends the bytes with no page feed.
TEST(Printer, EntriesGoToThePrinterWithAPageFeed) {
  Entry bad = Entry::stored("BAD", bytesOf("bad"));
  bad.crc ^= 0xFFFF;
  Bytes f = ArchiveBuilder().add(Entry::stored("A.TXT", bytesOf("alpha"))).add(bad).end().programFile();
  SimDos dos;
  RunResult r = runOn(dos, f, {"-P"});
  EXPECT_EQ(afterStartup(r), unarcing() + " Extracting: <to printer> A.TXT\r\n Extracting: <to printer> BAD\r\n" +
                                 "DUNAR:  Warning!  file BAD fails CRC check.\r\n");
  EXPECT_EQ(dos.printed, "alpha\f\rbad\f\r");
  EXPECT_EQ(r.status, 1);
  SimDos binary;
  runOn(binary, f, {"-PB"});
  EXPECT_EQ(binary.printed, "alphabad");
}

}  // namespace
}  // namespace dunar::sim
