// Finding the program's own file on every system version.
#include <gtest/gtest.h>

#include <cstring>

#include "support/e2e.h"

namespace dunar::sim {
namespace {

// A string literal with its embedded zero bytes.
template <std::size_t N>
std::string lit(const char (&s)[N]) {
  return std::string(s, N - 1);
}

Bytes program() { return ArchiveBuilder().add(Entry::stored("A.TXT", bytesOf("a"))).end().programFile(); }

void poke(SimDos& dos, std::uint32_t at, const std::string& bytes) {
  std::memcpy(dos.memory.data() + at, bytes.data(), bytes.size());
}

// Version 2 finds a path in the system's data area: a drive-number byte and
// the name, up to "EXE" and a zero, starting at the lower of two segments.
SimDos version2(const std::string& dataArea) {
  SimDos dos;
  dos.version = 2;
  dos.int20Segment = 0x0200;
  dos.listSegment = 0x0100;  // the lower one is searched
  poke(dos, 0x1000 + 40, dataArea);
  return dos;
}

const std::string kQuestion =
    "\r\nI'm sorry, you must be running MS-DOS version 2.\r\nEven though I tried, I can't find myself on the disk.\r\n"
    "Could you please enter my PATH & FILENAME ? ";

TEST(SelfLocate, Version3OpensTheSystemGivenPathFirst) {
  SimDos dos;
  poke(dos, 0x90000, lit("C:\\OTHER.EXE\0"));
  RunResult r = runOn(dos, program(), {"-V"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dos.openAttempts, std::vector<std::string>{"C:\\DUNAR.EXE"});
}

TEST(SelfLocate, Version3FallsBackToTheMemorySearch) {
  SimDos dos;
  dos.ownPathText = "C:\\GONE.EXE";
  dos.addFile("C:\\GAMES\\DUNAR.EXE", program());
  // Rejected first: no ":\" before it, then a lower-case drive letter.
  poke(dos, 0x90000 + 10, lit("XX.EXE\0 c:\\A.EXE\0 ..C:\\GAMES\\DUNAR.EXE\0"));
  RunResult r = runDunar(dos, {"-V"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dos.openAttempts, (std::vector<std::string>{"C:\\GONE.EXE", "C:\\GAMES\\DUNAR.EXE"}));
  EXPECT_NE(afterStartup(r).find("Searching: C:/GAMES/DUNAR.EXE\r\n"), std::string::npos);
}

TEST(SelfLocate, Version3WithNothingFoundShowsTheSystemPath) {
  SimDos dos;
  dos.ownPathText = "C:\\GONE.EXE";
  RunResult r = runDunar(dos, {});
  EXPECT_EQ(afterStartup(r), "\r\nDUNAR: Can't find: C:\\GONE.EXE\r\n");
  EXPECT_EQ(r.status, 3);
}

TEST(SelfLocate, Version2NameWithBlanksBeforeExe) {
  SimDos dos = version2(lit("\x03NAME    EXE\0"));
  dos.addFile("C:NAME.EXE", program());
  RunResult r = runDunar(dos, {"-V"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dos.openAttempts.front(), "C:NAME.EXE");
}

TEST(SelfLocate, Version2SearchesEachPathDirectory) {
  SimDos dos = version2(std::string("\x03" "DUNAREXE\0", 10));
  dos.env["PATH"] = "C:\\BIN;C:\\TOOLS";
  dos.addFile("C:\\TOOLS\\DUNAR.EXE", program());
  RunResult r = runDunar(dos, {"-V"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dos.openAttempts, (std::vector<std::string>{"C:DUNAR.EXE", "C:\\BIN\\DUNAR.EXE", "C:\\TOOLS\\DUNAR.EXE"}));
  EXPECT_NE(afterStartup(r).find("Searching: C:/TOOLS/DUNAR.EXE\r\n"), std::string::npos);
}

TEST(SelfLocate, Version2PathEndingInSemicolonTriesTheRoot) {
  SimDos dos = version2(std::string("\x03" "DUNAR.EXE\0", 11));
  dos.env["PATH"] = "C:\\BIN;";
  dos.currentDirectory = "WORK";
  dos.addFile("\\DUNAR.EXE", program());
  RunResult r = runDunar(dos, {"-V"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dos.openAttempts, (std::vector<std::string>{"C:DUNAR.EXE", "C:\\BIN\\DUNAR.EXE", "\\DUNAR.EXE"}));
}

TEST(SelfLocate, Version2AsksTheUserLast) {
  SimDos dos = version2("");  // nothing in memory
  dos.standardInput = "c:\\games\\dunar.exe\r\nmore";
  dos.addFile("C:\\GAMES\\DUNAR.EXE", program());
  RunResult r = runDunar(dos, {"-V"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dos.openAttempts.back(), "c:\\games\\dunar.exe");  // used as typed
  std::string out = afterStartup(r);
  EXPECT_EQ(out.substr(0, kQuestion.size()), kQuestion);
  EXPECT_NE(out.find("Searching: c:/games/dunar.exe\r\n"), std::string::npos);
}

TEST(SelfLocate, Version2WrongAnswerEndsWithStatus3) {
  SimDos dos = version2("");
  dos.standardInput = "A:\\NOPE.EXE";  // no carriage return: the bytes read are the answer
  RunResult r = runDunar(dos, {"-Q"});
  EXPECT_EQ(r.output, "");  // the question too is on the quiet channel
  EXPECT_EQ(r.status, 3);
  SimDos loud = version2("");
  loud.standardInput = "A:\\NOPE.EXE";
  r = runDunar(loud, {});
  EXPECT_EQ(afterStartup(r), kQuestion + "\r\nDUNAR: Can't find: A:\\NOPE.EXE\r\n");
  SimDos closed = version2("");  // standard input ended: an empty answer
  r = runDunar(closed, {});
  EXPECT_EQ(afterStartup(r), kQuestion + "\r\nDUNAR: Can't find: \r\n");
}

}  // namespace
}  // namespace dunar::sim
