// The real executable on the host: files, dates, answers from a pipe, the
// safe-name refusal and a full disk, in a temporary directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/archive_builder.h"
#include "support/e2e.h"
#include "support/temp_dir_test.h"

namespace dunar::sim {
namespace {

namespace fs = std::filesystem;

using Cli = TempDirTest;

// Both sample entries carry this packed date and time, so the extracted files' modification times
// can be checked field by field below.
const std::uint16_t kDate = packDate(1991, 6, 15);
const std::uint16_t kTime = packTime(12, 30, 44);

// One stored and one packed entry, so a run covers both the plain copy and the packed decode; the
// second holds 500 bytes of 'b'.
Bytes sample() {
  return ArchiveBuilder()
      .add(Entry::stored("A.TXT", bytesOf("alpha\r\n")).dated(kDate, kTime))
      .add(Entry::packed("B.DAT", bytesOf(std::string(500, 'b'))).dated(kDate, kTime))
      .end()
      .programFile();
}

TEST_F(Cli, ExtractsWithDatesInLocalTime) {
  write("S.EXE", sample());
  HostRun r = run({"S.EXE"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(afterStartup(r.out), "\r\nUnarcing: S.EXE\r\n Extracting: A.TXT\r\n un-Packing: B.DAT\r\n");
  EXPECT_EQ(read("A.TXT"), "alpha\r\n");
  EXPECT_EQ(read("B.DAT"), std::string(500, 'b'));
  struct stat st {};
  ASSERT_EQ(stat(path("A.TXT").c_str(), &st), 0);
  std::tm local{};
  // The fields are read back in local time, so 12:30:44 on 15 June 1991 must come out as exactly
  // those values in the host's own zone.
  localtime_r(&st.st_mtime, &local);
  EXPECT_EQ(local.tm_year + 1900, 1991);
  EXPECT_EQ(local.tm_mon + 1, 6);
  EXPECT_EQ(local.tm_mday, 15);
  EXPECT_EQ(local.tm_hour, 12);
  EXPECT_EQ(local.tm_min, 30);
  EXPECT_EQ(local.tm_sec, 44);
}

// -t decodes and checks each entry without writing it; the NUL check makes sure nothing is created
// under that name either.
TEST_F(Cli, TestModeWritesNothing) {
  write("S.EXE", sample());
  HostRun r = run({"S.EXE", "-t"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(afterStartup(r.out), "\r\nSearching: S.EXE\r\nTesting: A.TXT         Ok\r\nTesting: B.DAT         Ok\r\n");
  EXPECT_FALSE(fs::exists(path("A.TXT")));
  EXPECT_FALSE(fs::exists(path("NUL")));
}

TEST_F(Cli, OverwriteQuestionAnsweredFromAPipe) {
  write("S.EXE", sample());
  write("A.TXT", bytesOf("old"));
  // The answer "n" comes from a pipe on standard input and is echoed after the question; the old
  // three bytes must stay.
  HostRun no = run({"S.EXE", "A.TXT"}, "n");
  EXPECT_EQ(no.status, 0);
  EXPECT_EQ(afterStartup(no.out), "\r\nSearching: S.EXE\r\nWarning!  file A.TXT already exists!  overwrite (y/n)? n\r\n"
                            "A.TXT not extracted.\r\n");
  EXPECT_EQ(read("A.TXT"), "old");
  HostRun ended = run({"S.EXE", "A.TXT"});  // no answer at all: nothing replaced
  EXPECT_EQ(read("A.TXT"), "old");
  EXPECT_EQ(ended.status, 0);
  // With "xy" the x is passed over and the y taken, as the echoed "y" shows; only then is A.TXT
  // replaced.
  HostRun yes = run({"S.EXE", "A.TXT"}, "xy");
  EXPECT_EQ(afterStartup(yes.out), "\r\nSearching: S.EXE\r\nWarning!  file A.TXT already exists!  overwrite (y/n)? y\r\n"
                             " Extracting: A.TXT\r\n");
  EXPECT_EQ(read("A.TXT"), "alpha\r\n");
}

// Each name that would leave the target is refused with "Can't create" and makes the status 1, yet
// the walk goes on to OK, which lands inside out.
TEST_F(Cli, NamesThatLeaveTheTargetAreRefused) {
  fs::create_directory(path("out"));
  Bytes f = ArchiveBuilder()
                .add(Entry::stored("../X", bytesOf("evil")))
                .add(Entry::stored("/tmp/Y", bytesOf("evil")))
                .add(Entry::stored("..", bytesOf("evil")))
                .add(Entry::stored("OK", bytesOf("ok")))
                .end()
                .programFile();
  write("S.EXE", f);
  HostRun r = run({"S.EXE", "out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(afterStartup(r.out), "\r\nUnarcing: S.EXE\r\nDUNAR: Can't create: out/../X\r\n"
                           "DUNAR: Can't create: out//tmp/Y\r\nDUNAR: Can't create: out/..\r\n Extracting: out/OK\r\n");
  // "../X" would have put X in the parent of out, which is the test directory itself.
  EXPECT_FALSE(fs::exists(path("X")));
  EXPECT_EQ(read("out/OK"), "ok");
}

TEST_F(Cli, FullDiskDeletesThePartialFileWithStatus7) {
  write("S.EXE", ArchiveBuilder().add(Entry::stored("BIG", Bytes(100000, 'q'))).end().programFile());
  // With 20000 as the third argument, the 100000-byte entry is expected to end in the disk-full
  // message, status 7 and no signal, and the partial BIG must be gone.
  HostRun r = run({"S.EXE"}, "", 20000);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 7);
  EXPECT_EQ(afterStartup(r.out), "\r\nUnarcing: S.EXE\r\n Extracting: BIG\r\n\r\nDUNAR: Disk full file: BIG\r\n");
  EXPECT_FALSE(fs::exists(path("BIG")));
}

// A program file that cannot be opened gives status 3; -L prints the stored -L text, then the
// usage tail, and gives status 1.
TEST_F(Cli, MissingProgramFileAndUsage) {
  HostRun missing = run({"MISSING.EXE"});
  EXPECT_EQ(missing.status, 3);
  EXPECT_EQ(afterStartup(missing.out), "\r\nDUNAR: Can't find: MISSING.EXE\r\n");
  write("S.EXE", sample());
  HostRun usage = run({"S.EXE", "-L"});
  EXPECT_EQ(usage.status, 1);
  EXPECT_EQ(afterStartup(usage.out), storedText(StoredText::LOption) + storedText(StoredText::UsageTail));
}

TEST_F(Cli, LongHostPathsWork) {
  std::string deep = "archives/1991/bbs-downloads/games/adventure/collection";
  fs::create_directories(path(deep));
  write(deep + "/GAMES.EXE", sample());
  fs::create_directories(path(deep + "/unpacked-into-this-rather-long-directory-name"));
  // Long paths for both the program file and the -R target are passed whole, and A.TXT must land
  // in the long target directory.
  HostRun r = run({path(deep + "/GAMES.EXE"), "-R", path(deep + "/unpacked-into-this-rather-long-directory-name")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read(deep + "/unpacked-into-this-rather-long-directory-name/A.TXT"), "alpha\r\n");
}

// -CM with standard input at its end (a pipe with nothing in it): the first
// prompt takes the end as Space, and nothing more is asked in the run; every
// line of every entry is shown.
TEST_F(Cli, PagerWithEndedInputShowsEverythingAndAsksOnce) {
  std::string many;
  // Sixty numbered lines per entry, so the last line of each can be counted in the output.
  for (int i = 1; i <= 60; ++i) many += "Line " + std::to_string(i) + "\r\n";
  write("S.EXE", ArchiveBuilder()
                     .add(Entry::stored("A.TXT", bytesOf(many)))
                     .add(Entry::stored("B.TXT", bytesOf(many)))
                     .end()
                     .programFile());
  HostRun r = run({"S.EXE", "-CM"});
  EXPECT_EQ(r.status, 0);
  // The prompt is matched by its exact bytes, including the leading carriage return; exactly one
  // must appear across both entries.
  const std::string prompt = "\rMore: Space for next screen, \x11\xC4\xD9 for next line, Esc to skip file";
  std::size_t prompts = 0;
  for (std::size_t at = r.out.find(prompt); at != std::string::npos; at = r.out.find(prompt, at + 1)) ++prompts;
  EXPECT_EQ(prompts, 1u);
  EXPECT_EQ(r.out.find("<EOF>"), std::string::npos);
  std::size_t shown = 0;
  for (std::size_t at = r.out.find("Line 60\r\n"); at != std::string::npos; at = r.out.find("Line 60\r\n", at + 1))
    ++shown;
  EXPECT_EQ(shown, 2u);
  // B.TXT is shown whole after its console heading, with a blank line before it and a line break
  // after it.
  EXPECT_NE(r.out.find(" Extracting: <to console> B.TXT\r\n\r\n" + many + "\r\n"), std::string::npos);
}

}  // namespace
}  // namespace dunar::sim
