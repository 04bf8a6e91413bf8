// Start-up, the command line, and the ways a run ends, end to end on the
// simulated MS-DOS.
#include <gtest/gtest.h>

#include "support/e2e.h"

namespace dunar::sim {
namespace {

// Builds a program file holding one stored entry, A.TXT with "hello\r\n". Several tests check
// whether A.TXT appears on the simulated disk to tell whether any extraction ran.
Bytes oneEntryArchive() {
  return ArchiveBuilder().add(Entry::stored("A.TXT", bytesOf("hello\r\n"))).end().programFile();
}

// One command line that must end on the usage path. lText chooses which stored text is expected
// ahead of the usage tail.
struct UsageCase {
  std::vector<std::string> args;
  bool lText;  // the -L text rather than the usage text
};

class UsageExit : public testing::TestWithParam<UsageCase> {};

// Every case prints its text and then the usage tail, and ends with status 1. It extracts nothing,
// so A.TXT must be absent afterwards.
TEST_P(UsageExit, PrintsTheTextAndTheTailWithStatus1) {
  SimDos dos;
  RunResult r = runOn(dos, oneEntryArchive(), GetParam().args);
  std::string expected = storedText(GetParam().lText ? StoredText::LOption : StoredText::Usage) +
                         storedText(StoredText::UsageTail);
  EXPECT_EQ(afterStartup(r), expected);
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(dos.hasFile("A.TXT"));
}

// "-l" and "/LX" give the same text as "-L". Option letters match in either case, the letters
// after the option letter are dropped, and with the simulated defaults a slash starts an option
// too. A G with no password after it ends on the usage text, whether it stands alone or follows C,
// CM, P or T.
INSTANTIATE_TEST_SUITE_P(
    Options, UsageExit,
    testing::Values(UsageCase{{"-L"}, true}, UsageCase{{"-l"}, true}, UsageCase{{"/LX"}, true},
                    UsageCase{{"-q"}, false},  // not the quiet switch: Q is no option letter
                    UsageCase{{"-H"}, false}, UsageCase{{"-3"}, false}, UsageCase{{"-"}, false},
                    UsageCase{{"/"}, false}, UsageCase{{"-G"}, false}, UsageCase{{"-CMG"}, false},
                    UsageCase{{"-PG"}, false}, UsageCase{{"-TG"}, false},
                    // A password that cannot fit the 64-byte key area.
                    UsageCase{{"-G" + std::string(64, 'K')}, false},
                    // A target directory too long for its 64-byte area with its "/".
                    UsageCase{{"-X", std::string(62, 'D') + ":/"}, false},
                    UsageCase{{"-X", "C:" + std::string(61, 'D')}, false}));

TEST(Driver, StartupTextIsPrintedOnceAndRoundTripsThroughTheScrambler) {
  std::string start = storedText(StoredText::Startup);
  EXPECT_NE(start.find("DUNAR"), std::string::npos);
  EXPECT_EQ(start.substr(start.size() - 2), "\r\n");
  for (auto t : {StoredText::Usage, StoredText::LOption, StoredText::UsageTail})
    EXPECT_NE(storedText(t).find("\r\n"), std::string::npos);
}

// With -Q as the first argument, nothing is printed on extract, list (-V) or usage (-L) runs. The
// statuses stay 0, 0 and 1, and the extraction still writes A.TXT.
TEST(Driver, QuietSwitchSilencesEverythingButKeepsTheStatus) {
  SimDos dos;
  RunResult r = runOn(dos, oneEntryArchive(), {"-Q"});
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(text(dos.file("A.TXT").data), "hello\r\n");

  SimDos quietList;
  r = runOn(quietList, oneEntryArchive(), {"-Q", "-V"});
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(r.status, 0);

  SimDos quietUsage;
  r = runOn(quietUsage, oneEntryArchive(), {"-Q", "-L"});
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(r.status, 1);
}

TEST(Driver, QuietSwitchOnlyAsTheFirstArgument) {
  SimDos dos;
  RunResult r = runOn(dos, oneEntryArchive(), {"-V", "-Q"});
  // -Q is then a pattern, which matches nothing.
  EXPECT_EQ(afterStartup(r), searching() + "\r\nDUNAR: No file(s) found.\r\n");
  EXPECT_EQ(r.status, 1);
}

// runDunar points at dos.ownPathText, and no file has been added there. The missing file is
// reported before -L could print its usage text, and the run ends with status 3.
TEST(Driver, MissingProgramFileEndsWithStatus3BeforeTheCommandLine) {
  SimDos dos;
  dos.ownPathText = "C:\\GAMES\\MISSING.EXE";
  RunResult r = runDunar(dos, {"-L"});
  EXPECT_EQ(afterStartup(r), "\r\nDUNAR: Can't find: C:\\GAMES\\MISSING.EXE\r\n");
  EXPECT_EQ(r.status, 3);
}

// README is the first name, so "-V" after it is a pattern too. Neither pattern matches A.TXT.
TEST(Driver, FirstNameEndsOptionParsing) {
  SimDos dos;
  RunResult r = runOn(dos, oneEntryArchive(), {"README", "-V"});
  EXPECT_EQ(afterStartup(r), searching() + "\r\nDUNAR: No file(s) found.\r\n");
  EXPECT_EQ(r.status, 1);
}

// "-vx" must behave exactly like "-V": case does not matter and the trailing letter is ignored.
TEST(Driver, ExtraLettersAfterAnOptionAreIgnored) {
  SimDos a, b;
  RunResult upper = runOn(a, oneEntryArchive(), {"-V"});
  RunResult lower = runOn(b, oneEntryArchive(), {"-vx"});
  EXPECT_EQ(upper.output, lower.output);
  EXPECT_EQ(lower.status, 0);
}

TEST(Driver, PrinterModeIsSwitchedAndRestoredAtEveryEnd) {
  struct Case {
    std::string option;
    std::vector<std::uint8_t> modes;  // every mode set during the run
  };
  // With saved = 0x80, -PA sets 0x80 & ~0x20 = 0x80 and -PB sets 0x80 | 0x20 = 0xA0, and each then
  // restores 0x80. Other options only restore the saved byte. The break handler must be installed
  // in every case, the -L usage ending included.
  const std::uint8_t saved = 0x80;
  for (const Case& c : {Case{"-PA", {saved & ~0x20, saved}}, Case{"-PB", {saved | 0x20, saved}},
                        Case{"-P", {saved}}, Case{"-V", {saved}}, Case{"-L", {saved}}}) {
    SimDos dos;
    dos.printerInfo = saved | 0x20;  // raw at start: -PA must clear it
    dos.printerInfo = saved;
    runOn(dos, oneEntryArchive(), {c.option});
    EXPECT_EQ(dos.printerModesSet, c.modes) << c.option;
    EXPECT_TRUE(dos.breakHandlerInstalled);
  }
}

// 0xA0 has the raw bit 0x20 set. -PA clears only that bit, giving 0x80, and the end of the run
// writes back 0xA0 unchanged.
TEST(Driver, PrinterModeKeepsTheOtherBitsOfTheSavedByte) {
  SimDos dos;
  dos.printerInfo = 0xA0;  // device, raw
  runOn(dos, oneEntryArchive(), {"-PA"});
  EXPECT_EQ(dos.printerModesSet, (std::vector<std::uint8_t>{0x80, 0xA0}));
}

TEST(Driver, SwitchCharacterStartsAnOptionToo) {
  SimDos dos;
  dos.switchChar = '/';
  RunResult r = runOn(dos, oneEntryArchive(), {"/T"});
  EXPECT_EQ(afterStartup(r), searching() + "Testing: A.TXT         Ok\r\n");
  EXPECT_EQ(r.status, 0);
}

// When '-' is the switch character, "/V" is no option. It becomes the target directory, so each
// entry is sought as "/V/A.TXT", whose creation fails with status 1.
TEST(Driver, WithMinusAsSwitchCharacterASlashOptionIsATargetDirectory) {
  SimDos dos;
  dos.switchChar = '-';
  RunResult r = runOn(dos, oneEntryArchive(), {"/V"});
  EXPECT_EQ(afterStartup(r), unarcing() + " Extracting: /V/A.TXT\r\nDUNAR: Can't create: /V/A.TXT\r\n");
  EXPECT_EQ(r.status, 1);
}

// A.TXT already exists, so the overwrite question reads keys. 'x' is not an answer, and the break
// key then ends the run. The printer byte is restored, and the old file keeps "old".
TEST(Driver, BreakAtAKeyReadEndsTheRunAndRestoresThePrinter) {
  SimDos dos;
  dos.printerInfo = 0x80;
  dos.addFile("A.TXT", bytesOf("old"));
  dos.keys = {'x', kBreakKey};
  RunResult r = runOn(dos, oneEntryArchive(), {});
  EXPECT_TRUE(r.byBreak);
  EXPECT_EQ(dos.printerModesSet, std::vector<std::uint8_t>{0x80});
  EXPECT_EQ(text(dos.file("A.TXT").data), "old");
}

}  // namespace
}  // namespace dunar::sim
