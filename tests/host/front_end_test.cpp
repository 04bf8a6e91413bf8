// The host front-end on the real executable: host options and the program's
// switch and option before PROGRAM-FILE, --help and --version, patterns and
// passwords typed in UTF-8, the hints on standard error, and --json. Standard
// output stays the program's: where a case has an equivalent in the
// program's own argument order, the two outputs must be the same bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/e2e.h"
#include "support/squeeze_encoder.h"
#include "support/temp_dir_test.h"

namespace dunar::sim {
namespace {

namespace fs = std::filesystem;

using Args = std::vector<std::string>;

const std::uint16_t kDate = packDate(1991, 6, 15);
const std::uint16_t kTime = packTime(12, 30, 44);

// "grün" and "€ur" as the program compares them: the first in code page 437,
// the second as typed (the code page has no "€").
const std::string kCp437Password = "gr\x81n";
const std::string kForeignPassword = "\xE2\x82\xAC" "ur";

// The hints, as standard error shows them.
const std::string kPatternHint =
    "dunar: no entry matched the patterns; in DOS patterns \"*\" is a name without extension, "
    "\"*.*\" selects every entry\n";
const std::string kGarbledHint =
    "dunar: every entry failed its CRC check: the archive may be garbled; give its password with G "
    "(e.g. -TGpassword)\n";

Entry dated(Entry e) { return e.dated(kDate, kTime); }

// README.TXT, a name with a code-page byte (M\x9aLL.TXT: "MÜLL.TXT") and a
// name without extension.
Bytes games() {
  return ArchiveBuilder()
      .add(dated(Entry::stored("README.TXT", bytesOf("read me\r\n"))))
      .add(dated(Entry::packed("M\x9aLL.TXT", bytesOf(std::string(300, 'm')))))
      .add(dated(Entry::stored("NOTES", bytesOf("notes\r\n"))))
      .end()
      .programFile();
}

Bytes garbledWith(const std::string& password) {
  return ArchiveBuilder()
      .add(dated(Entry::stored("A.TXT", bytesOf("alpha\r\n")).garbled(password)))
      .add(dated(Entry::packed("B.DAT", bytesOf(std::string(500, 'b'))).garbled(password)))
      .end()
      .programFile();
}

class FrontEnd : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    write("G.EXE", games());
    write("-G.EXE", games());
    write("SECRET.EXE", garbledWith("secret"));
    write("GRUEN.EXE", garbledWith(kCp437Password));
    write("EURO.EXE", garbledWith(kForeignPassword));
  }

  std::string help() const { return run({"--help"}).out; }

  // A run's status, its standard output after the start-up text ("" when
  // not compared) and its standard error.
  struct Outcome {
    Args args;
    int status;
    std::string out;
    std::string err;
  };
  void expectOutcomes(const std::vector<Outcome>& cases) const {
    for (const Outcome& c : cases) {
      std::string label = testing::PrintToString(c.args);
      HostRun r = run(c.args);
      EXPECT_EQ(r.status, c.status) << label;
      if (!c.out.empty()) {
        EXPECT_EQ(afterStartup(r.out), c.out) << label;
      }
      EXPECT_EQ(r.err, c.err) << label;
    }
  }
};

// G.EXE cut short after its first entry, in the next header.
Bytes cutAfterFirstEntry() {
  Bytes cut = games();
  cut.resize(kProgramSize + 29 + 9 + 10);
  return cut;
}

// --- argument orders ---

TEST_F(FrontEnd, LeadingSwitchAndOptionActAsIfTheyFollowedTheProgramFile) {
  struct Case {
    Args args;
    Args programOrder;  // the same run in the program's own order
    int status;
    std::string moreErr = "";  // said besides the reference's standard error
  };
  const std::vector<Case> cases = {
      {{"-V", "G.EXE"}, {"G.EXE", "-V"}, 0},
      {{"-v", "G.EXE", "*.TXT"}, {"G.EXE", "-v", "*.TXT"}, 0},
      {{"-Q", "-TGsecret", "SECRET.EXE", "A.TXT"}, {"SECRET.EXE", "-Q", "-TGsecret", "A.TXT"}, 0},
      {{"-Q", "-TGwrong", "SECRET.EXE"}, {"SECRET.EXE", "-Q", "-TGwrong"}, 1},
      {{"-TGsecret", "SECRET.EXE"}, {"SECRET.EXE", "-TGsecret"}, 0},
      // -Q after the option is a name, as on the program's own command line.
      {{"-V", "-Q", "G.EXE"}, {"G.EXE", "-V", "-Q"}, 1},
      {{"-V", "G.EXE", "-Q"}, {"G.EXE", "-V", "-Q"}, 1},
      // "--" ends the leading arguments; a program file beginning with "-".
      {{"--", "G.EXE", "-V"}, {"G.EXE", "-V"}, 0},
      {{"-V", "--", "G.EXE"}, {"G.EXE", "-V"}, 0},
      {{"-V", "--", "-G.EXE"}, {"--", "-G.EXE", "-V"}, 0},
      // Host options anywhere before PROGRAM-FILE.
      {{"--charset=raw", "-V", "G.EXE"}, {"G.EXE", "-V"}, 0},
      {{"-V", "--charset=raw", "G.EXE"}, {"G.EXE", "-V"}, 0},
      {{"-V", "--charset=auto", "--", "G.EXE"}, {"G.EXE", "-V"}, 0},
      {{"--charset=utf8", "-Q", "--charset=raw", "-T", "G.EXE", "README.TXT"}, {"G.EXE", "-Q", "-T", "README.TXT"}, 0},
      {{"-T", "--charset=utf8", "G.EXE", "README.TXT"}, {"G.EXE", "-T", "README.TXT"}, 0},
      // After PROGRAM-FILE everything is the program's: here, not an option it knows.
      {{"G.EXE", "--json"}, {"G.EXE", "-H"}, 1,
       "dunar: host options come before PROGRAM-FILE: after G.EXE, --json is the program's own argument "
       "(dunar --json G.EXE ...)\n"},
      {{"G.EXE", "-h"}, {"G.EXE", "-H"}, 1,
       "dunar: host options come before PROGRAM-FILE: after G.EXE, -h is the program's own argument "
       "(dunar -h G.EXE ...)\n"},
  };
  for (const Case& c : cases) {
    std::string label = testing::PrintToString(c.args);
    HostRun typed = run(c.args);
    HostRun reference = run(c.programOrder);
    EXPECT_EQ(typed.status, c.status) << label;
    EXPECT_EQ(reference.status, c.status) << label;
    EXPECT_EQ(typed.out, reference.out) << label;
    EXPECT_EQ(typed.err, c.moreErr + reference.err) << label;
  }
  // The program's own usage text, for an argument it does not know.
  EXPECT_EQ(afterStartup(run({"G.EXE", "--json"}).out),
            storedText(StoredText::Usage) + storedText(StoredText::UsageTail));
}

TEST_F(FrontEnd, ProgramFileBeginningWithADash) {
  HostRun dotted = run({"./-G.EXE", "-V"});
  EXPECT_EQ(dotted.status, 0);
  EXPECT_NE(dotted.out.find("\r\nSearching: ./-G.EXE\r\n"), std::string::npos) << dotted.out;
  HostRun afterDashes = run({"--", "-G.EXE", "-V"});
  EXPECT_EQ(afterDashes.status, 0);
  EXPECT_NE(afterDashes.out.find("\r\nSearching: -G.EXE\r\n"), std::string::npos) << afterDashes.out;
  // Without either, "-G.EXE" is the program's option and no program file is left.
  HostRun bare = run({"-G.EXE"});
  EXPECT_EQ(bare.status, 1);
  EXPECT_EQ(bare.out, "");
  EXPECT_EQ(bare.err, help());
}

TEST_F(FrontEnd, WithoutProgramFileOrWithAWrongHostOption) {
  struct Case {
    Args args;
    std::string err;  // "" stands for the help text
  };
  const std::vector<Case> cases = {
      {{}, ""},
      {{"-V"}, ""},
      {{"-Q", "-T", "--charset=raw"}, ""},
      {{"--"}, ""},
      {{"--frob", "G.EXE"}, "dunar: unknown option --frob (dunar --help lists the options)\n"},
      {{"-V", "--frob", "G.EXE"}, "dunar: unknown option --frob (dunar --help lists the options)\n"},
      {{"--JSON", "G.EXE"}, "dunar: unknown option --JSON (dunar --help lists the options)\n"},
      {{"--charset=latin1", "G.EXE"},
       "dunar: unknown character set \"latin1\" in --charset=latin1 (auto, utf8 or raw)\n"},
      {{"--charset=", "G.EXE"}, "dunar: unknown character set \"\" in --charset= (auto, utf8 or raw)\n"},
      {{"--charset", "raw", "G.EXE"},
       "dunar: --charset needs a value: --charset=auto, --charset=utf8 or --charset=raw\n"},
  };
  const std::string usage = help();
  for (const Case& c : cases) {
    std::string label = testing::PrintToString(c.args);
    HostRun r = run(c.args);
    EXPECT_EQ(r.status, 1) << label;
    EXPECT_EQ(r.out, "") << label;
    EXPECT_EQ(r.err, c.err.empty() ? usage : c.err) << label;
  }
}

// --- help and version ---

TEST_F(FrontEnd, HelpAndVersionBeforeTheProgramFile) {
  const std::string version = std::string("dunar ") + DUNAR_VERSION + "\n";
  struct Case {
    Args args;
    bool wantsHelp;
  };
  const std::vector<Case> cases = {
      {{"--help"}, true},         {{"-h"}, true},           {{"-V", "--help", "G.EXE"}, true},
      {{"--json", "-h"}, true},   {{"--version"}, false},   {{"--charset=raw", "--version", "G.EXE"}, false},
      {{"-T", "--version"}, false},
  };
  const std::string text = help();
  for (const Case& c : cases) {
    std::string label = testing::PrintToString(c.args);
    HostRun r = run(c.args);
    EXPECT_EQ(r.status, 0) << label;
    EXPECT_EQ(r.out, c.wantsHelp ? text : version) << label;
    EXPECT_EQ(r.err, "") << label;
  }
  // Short, and it names every host option, the program's options, the
  // patterns' rules and the manual.
  EXPECT_LT(std::count(text.begin(), text.end(), '\n'), 60);
  for (const char* part : {"--charset=auto|utf8|raw", "--json", "-h, --help", "--version", "./-NAME", "-Q",
                           "-E, -X", "-N", "-R", "-T", "-C, -CM", "-P, -PA, -PB", "-V", "-L", "-Gtext", "\"*.*\"",
                           "man dunar"})
    EXPECT_NE(text.find(part), std::string::npos) << part;
}

TEST_F(FrontEnd, StartupTextShowsTheVersion) {
  HostRun r = run({"G.EXE", "-V"});
  EXPECT_EQ(r.out.rfind(std::string("DUNAR ") + DUNAR_VERSION + " - ", 0), 0u) << r.out;
}

// --- arguments typed in UTF-8 ---

TEST_F(FrontEnd, PatternsAndPasswordsInUtf8ReachTheProgramInCodePage437) {
  struct Case {
    Args args;
    int status;
    std::string out;  // after the start-up text
  };
  const std::string listedMuell = "Testing: M\x9aLL.TXT      Ok\r\n";
  const std::vector<Case> cases = {
      {{"G.EXE", "-T", "MÜLL.TXT"}, 0, "\r\nSearching: G.EXE\r\n" + listedMuell},
      {{"G.EXE", "-T", "m?ll.txt"}, 0, "\r\nSearching: G.EXE\r\n" + listedMuell},
      {{"G.EXE", "-T", "mÜll.*"}, 0, "\r\nSearching: G.EXE\r\n" + listedMuell},
      // utf8 also converts standard output that is a file: the name comes out as "MÜLL.TXT"
      {{"-T", "--charset=utf8", "G.EXE", "m?ll.txt"}, 0, "\r\nSearching: G.EXE\r\nTesting: MÜLL.TXT      Ok\r\n"},
      // lower-case ü stays ü (0x81): upper-casing is the program's, a to z only
      {{"G.EXE", "-T", "Müll.txt"}, 1, "\r\nSearching: G.EXE\r\n\r\nDUNAR: No file(s) found.\r\n"},
      // raw: the UTF-8 bytes as typed, which no stored name has
      {{"--charset=raw", "G.EXE", "-T", "MÜLL.TXT"}, 1, "\r\nSearching: G.EXE\r\n\r\nDUNAR: No file(s) found.\r\n"},
      {{"GRUEN.EXE", "-TGgrün"}, 0, "\r\nSearching: GRUEN.EXE\r\nTesting: A.TXT         Ok\r\nTesting: B.DAT         Ok\r\n"},
      {{"-TGGRÜN", "GRUEN.EXE"}, 1,
       "\r\nSearching: GRUEN.EXE\r\nTesting: A.TXT         DUNAR:  Warning!  file A.TXT fails CRC check.\r\nTesting: B.DAT         DUNAR:  Warning!  file B.DAT fails CRC check.\r\n"},
      {{"--charset=raw", "GRUEN.EXE", "-TGgrün"}, 1,
       "\r\nSearching: GRUEN.EXE\r\nTesting: A.TXT         DUNAR:  Warning!  file A.TXT fails CRC check.\r\nTesting: B.DAT         DUNAR:  Warning!  file B.DAT fails CRC check.\r\n"},
      // "€" is not in the code page: the password passes as typed.
      {{"EURO.EXE", "-TG€ur"}, 0, "\r\nSearching: EURO.EXE\r\nTesting: A.TXT         Ok\r\nTesting: B.DAT         Ok\r\n"},
      {{"-Q", "-TG€ur", "EURO.EXE"}, 0, ""},
  };
  for (const Case& c : cases) {
    std::string label = testing::PrintToString(c.args);
    HostRun r = run(c.args);
    EXPECT_EQ(r.status, c.status) << label;
    if (c.out.empty()) {
      EXPECT_EQ(r.out, "") << label;
    } else {
      EXPECT_EQ(afterStartup(r.out), c.out) << label;
    }
  }
}

TEST_F(FrontEnd, TargetDirectoriesAndProgramPathStayAsTyped) {
  for (const char* dir : {"ziel-ü", "ziel-€", "ü"}) fs::create_directory(path(dir));
  struct Case {
    Args args;
    std::string file;  // where README.TXT must land
  };
  const std::vector<Case> cases = {
      {{"G.EXE", "-R", "ziel-ü", "README.TXT"}, "ziel-ü/README.TXT"},  // an existing directory
      {{"G.EXE", "ü", "README.TXT"}, "ü/README.TXT"},                  // one convertible character
      {{"-R", "G.EXE", "ziel-€/", "README.TXT"}, "ziel-€/README.TXT"},
      {{"G.EXE", "-R", "./ziel-ü", "readme.*"}, "ziel-ü/README.TXT"},
  };
  for (const Case& c : cases) {
    std::string label = testing::PrintToString(c.args);
    fs::remove(path(c.file));
    HostRun r = run(c.args);
    EXPECT_EQ(r.status, 0) << label << r.out;
    EXPECT_EQ(read(c.file), "read me\r\n") << label;
    std::string shown = c.args[c.args.size() - 2];
    if (shown.back() != '/') shown += '/';
    EXPECT_NE(r.out.find(" Extracting: " + shown + "README.TXT\r\n"), std::string::npos) << label << r.out;
  }
  write("spiel-ü€.exe", games());
  HostRun listed = run({"-V", "spiel-ü€.exe"});
  EXPECT_EQ(listed.status, 0);
  EXPECT_NE(listed.out.find("\r\nSearching: spiel-ü€.exe\r\n"), std::string::npos) << listed.out;
  EXPECT_EQ(listed.err, "");
}

// --- hints on standard error ---

TEST_F(FrontEnd, HintsExplainWhatTheProgramsMessageLeavesOpen) {
  fs::create_directory(path("ARCHIVES"));
  write("EMPTY.EXE", ArchiveBuilder().end().programFile());
  write("NOTARC.BIN", bytesOf(std::string(20000, 'x')));
  write("SHORT.BIN", bytesOf("just text\n"));
  write("MIXED.EXE", ArchiveBuilder()
                         .add(dated(Entry::stored("A.TXT", bytesOf("alpha\r\n")).garbled("secret")))
                         .add(dated(Entry::stored("OK.TXT", bytesOf("fine\r\n"))))
                         .end()
                         .programFile());
  // A recognised archive cut short after its first entry.
  write("CUT.EXE", cutAfterFirstEntry());
  // Archives whose end cuts the last entry's data in half: that entry fails
  // its CRC check because the archive is damaged, not garbled.
  const auto cutInData = [](const std::vector<Entry>& entries) {
    ArchiveBuilder b;
    for (const Entry& e : entries) b.add(e);
    Bytes file = b.end().programFile();
    file.resize(file.size() - 2 - entries.back().data.size() / 2);  // the end marker, half the data
    return file;
  };
  std::string lines;
  for (int i = 0; i < 300; ++i) lines += "line " + std::to_string(i) + "\r\n";
  const Bytes plain = bytesOf(lines);
  write("CUTSTORE.EXE", cutInData({Entry::stored("Z.TXT", plain)}));
  write("CUTPACK.EXE", cutInData({Entry::packed("Z.TXT", plain)}));
  write("CUTSQZ.EXE", cutInData({squeezedEntry("Z.TXT", plain)}));
  // A garbled entry that failed whole still says garbled.
  write("CUTSECRT.EXE", cutInData({Entry::stored("A.TXT", bytesOf("alpha\r\n")).garbled("secret"),
                                   Entry::stored("Z.TXT", plain).garbled("secret")}));

  const std::string notFound = "\r\nDUNAR: Can't find: ";
  const auto cutShortTest = [](const std::string& file) {
    return "\r\nSearching: " + file + "\r\nTesting: Z.TXT         DUNAR:  Warning!  file Z.TXT fails CRC check.\r\n" +
           "\r\nDUNAR: " + file + " - error in archive.\r\n";
  };
  const std::vector<Outcome> cases = {
      {{"MISSING.EXE"}, 3, notFound + "MISSING.EXE\r\n",
       "dunar: cannot open the program file MISSING.EXE: No such file or directory\n"},
      {{"-V", "ARCHIVES"}, 3, notFound + "ARCHIVES\r\n", "dunar: cannot open the program file ARCHIVES: Is a directory\n"},
      {{"G.EXE/X", "-T"}, 3, notFound + "G.EXE/X\r\n", "dunar: cannot open the program file G.EXE/X: Not a directory\n"},
      // "*" selects names without extension only: none here, one (NOTES) in G.EXE
      {{"SECRET.EXE", "*"}, 1, "\r\nSearching: SECRET.EXE\r\n\r\nDUNAR: No file(s) found.\r\n", kPatternHint},
      {{"-T", "SECRET.EXE", "*", "X*.*"}, 1, "\r\nSearching: SECRET.EXE\r\n\r\nDUNAR: No file(s) found.\r\n",
       kPatternHint},
      {{"-T", "G.EXE", "*"}, 0, "\r\nSearching: G.EXE\r\nTesting: NOTES         Ok\r\n", ""},
      {{"-T", "G.EXE", "README"}, 1, "\r\nSearching: G.EXE\r\n\r\nDUNAR: No file(s) found.\r\n",
       "dunar: no entry in G.EXE is named README (names after PROGRAM-FILE select entries in it; one program file "
       "is opened per run)\n"},  // no wildcard
      {{"-T", "G.EXE", "READ?E"}, 1, "\r\nSearching: G.EXE\r\n\r\nDUNAR: No file(s) found.\r\n", kPatternHint},
      {{"G.EXE", "-V", "*.*"}, 0, "", ""},  // every entry listed (the listing is not compared here)
      {{"EMPTY.EXE"}, 1, "\r\nUnarcing: EMPTY.EXE\r\n\r\nDUNAR: No file(s) found.\r\n", ""},  // no patterns given
      {{"SECRET.EXE", "-T"}, 1,
       "\r\nSearching: SECRET.EXE\r\nTesting: A.TXT         DUNAR:  Warning!  file A.TXT fails CRC check.\r\nTesting: B.DAT         DUNAR:  Warning!  file B.DAT fails CRC check.\r\n",
       kGarbledHint},
      {{"-T", "SECRET.EXE", "B.DAT"}, 1, "\r\nSearching: SECRET.EXE\r\nTesting: B.DAT         DUNAR:  Warning!  file B.DAT fails CRC check.\r\n",
       kGarbledHint},
      {{"SECRET.EXE", "-TGwrong"}, 1,
       "\r\nSearching: SECRET.EXE\r\nTesting: A.TXT         DUNAR:  Warning!  file A.TXT fails CRC check.\r\nTesting: B.DAT         DUNAR:  Warning!  file B.DAT fails CRC check.\r\n",
       ""},  // a password was given
      {{"MIXED.EXE", "-T"}, 1, "\r\nSearching: MIXED.EXE\r\nTesting: A.TXT         DUNAR:  Warning!  file A.TXT fails CRC check.\r\nTesting: OK.TXT        Ok\r\n",
       ""},  // one entry is fine
      {{"SECRET.EXE", "-V"}, 0, "", ""},  // listed, not decoded
      // The end of the file cut the only decoded entry short: damaged, not garbled.
      {{"CUTSTORE.EXE", "-T"}, 5, cutShortTest("CUTSTORE.EXE"), ""},
      {{"CUTPACK.EXE", "-T"}, 5, cutShortTest("CUTPACK.EXE"), ""},
      {{"CUTSQZ.EXE", "-T"}, 5, cutShortTest("CUTSQZ.EXE"), ""},
      {{"CUTSQZ.EXE"}, 5, "", ""},
      {{"CUTSECRT.EXE", "-T"}, 5, "", kGarbledHint},
      {{"NOTARC.BIN", "-V"}, 5, "\r\nSearching: NOTARC.BIN\r\n\r\nDUNAR: NOTARC.BIN - error in archive.\r\n",
       "dunar: NOTARC.BIN holds no ARC archive\n"},
      {{"SHORT.BIN"}, 5, "\r\nUnarcing: SHORT.BIN\r\n\r\nDUNAR: SHORT.BIN - error in archive.\r\n",
       "dunar: SHORT.BIN holds no ARC archive\n"},
  };
  expectOutcomes(cases);
  // A damaged archive that was recognised is not "no archive".
  HostRun damaged = run({"CUT.EXE", "-T"});
  EXPECT_EQ(damaged.status, 5);
  EXPECT_EQ(damaged.err, "");
}

// What ends looking like success, or says nothing useful, is said on
// standard error; standard output stays the program's.
TEST_F(FrontEnd, NamesThatSelectNothingAndNamesBeyondTheProgramsCount) {
  write("S.EXE", games());
  fs::create_directory(path("out"));
  write("CUT.EXE", cutAfterFirstEntry());
  Args many = {"G.EXE", "-T", "README.TXT"};
  for (int i = 1; i <= 23; ++i) many.push_back("X" + std::to_string(i) + "*");
  Args manyWithTarget = many;
  many.insert(many.end(), {"NOTES", "*.TXT"});
  manyWithTarget[1] = "-R";
  manyWithTarget.insert(manyWithTarget.end(), {"NOTES", "out/"});
  const std::string tested = "Testing: README.TXT    Ok\r\n";
  auto unmatched = [](const std::string& names) {
    return "dunar: no entry in G.EXE is named " + names +
           " (names after PROGRAM-FILE select entries in it; one program file is opened per run)\n";
  };
  const std::vector<Outcome> cases = {
      // A second program file is a name inside the first.
      {{"-V", "G.EXE", "S.EXE"}, 1, "\r\nSearching: G.EXE\r\n\r\nDUNAR: No file(s) found.\r\n", unmatched("S.EXE")},
      {{"G.EXE", "-T", "README.TXT", "NOPE.TXT", "NO.*"}, 0, "\r\nSearching: G.EXE\r\n" + tested,
       unmatched("NOPE.TXT")},
      {{"G.EXE", "-T", "nope", "readme.txt", "Nix"}, 0, "\r\nSearching: G.EXE\r\n" + tested, unmatched("nope, Nix")},
      {{"G.EXE", "-T", "readme.txt", "README.*"}, 0, "\r\nSearching: G.EXE\r\n" + tested, ""},
      // A walk cut short has not seen every entry.
      {{"CUT.EXE", "-T", "NOPE.TXT"}, 5, "", ""},
      // The program takes 24 names: NOTES and *.TXT select nothing.
      {many, 0, "\r\nSearching: G.EXE\r\n" + tested,
       "dunar: the program takes 24 names; these were ignored: NOTES *.TXT\n"},
      // A target directory still counts beyond them.
      {manyWithTarget, 0, "\r\nSearching: G.EXE\r\n Extracting: out/README.TXT\r\n",
       "dunar: the program takes 24 names; these were ignored: NOTES\n"},
      // A host option after PROGRAM-FILE is the program's argument there.
      {{"G.EXE", "--charset=utf8", "-V"}, 1, storedText(StoredText::Usage) + storedText(StoredText::UsageTail),
       "dunar: host options come before PROGRAM-FILE: after G.EXE, --charset=utf8 is the program's own argument "
       "(dunar --charset=utf8 G.EXE ...)\n"},
      {{"G.EXE", "-V", "--json"}, 1, "\r\nSearching: G.EXE\r\n\r\nDUNAR: No file(s) found.\r\n",
       "dunar: host options come before PROGRAM-FILE: after G.EXE, --json is the program's own argument "
       "(dunar --json G.EXE ...)\n" +
           unmatched("--json")},
  };
  expectOutcomes(cases);
  EXPECT_EQ(read("out/README.TXT"), "read me\r\n");
}

// Under -Q a question is not shown; answered from a pipe, nothing more is said.
TEST_F(FrontEnd, QuietQuestionAnsweredFromAPipeSaysNothing) {
  write("README.TXT", bytesOf("mine"));
  HostRun r = run({"-Q", "G.EXE", "README.TXT"}, "y");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read("README.TXT"), "read me\r\n");
}

TEST_F(FrontEnd, UnreadableProgramFile) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  write("LOCKED.EXE", games());
  ASSERT_EQ(chmod(path("LOCKED.EXE").c_str(), 0), 0);
  HostRun r = run({"LOCKED.EXE"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(afterStartup(r.out), "\r\nDUNAR: Can't find: LOCKED.EXE\r\n");
  EXPECT_EQ(r.err, "dunar: cannot open the program file LOCKED.EXE: Permission denied\n");
}

// Hints go to standard error whatever standard input is, and the program's
// quiet switch keeps standard output empty but not the hints.
TEST_F(FrontEnd, HintsWithAnyStandardInputAndUnderTheQuietSwitch) {
  for (HostLaunch::Stdin in : {HostLaunch::Stdin::Pipe, HostLaunch::Stdin::Null, HostLaunch::Stdin::Closed}) {
    HostLaunch l;
    l.args = {"-Q", "-T", "SECRET.EXE"};
    l.in = in;
    HostRun r = runWith(l);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, kGarbledHint);
  }
}

// --- the JSON report ---

TEST_F(FrontEnd, JsonReportTakesStandardOutput) {
  HostRun r = run({"--json", "-V", "G.EXE"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  ASSERT_FALSE(r.out.empty());
  EXPECT_EQ(r.out.front(), '{') << r.out;
  EXPECT_EQ(r.out.find("DUNAR"), std::string::npos) << r.out;  // none of the program's texts
  EXPECT_NE(r.out.find("\"nameBytes\": \"4D9A4C4C2E545854\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"status\": 0"), std::string::npos) << r.out;

  // More than the front-end's buffer holds: written out as it fills, all of it.
  ArchiveBuilder many;
  for (int i = 0; i < 300; ++i) many.add(Entry::stored("F" + std::to_string(i) + ".TXT", bytesOf("x")));
  write("MANY.EXE", many.end().programFile());
  HostRun big = run({"MANY.EXE", "--json", "-T"});  // after PROGRAM-FILE: the program's
  EXPECT_EQ(big.status, 1);
  HostRun report = run({"-T", "--json", "MANY.EXE"});
  EXPECT_EQ(report.status, 0);
  std::size_t names = 0;
  for (std::size_t at = 0; (at = report.out.find("\"verdict\": \"ok\"", at)) != std::string::npos; ++at) ++names;
  EXPECT_EQ(names, 300u);
  EXPECT_NE(report.out.find("\"name\": \"F299.TXT\""), std::string::npos);
  EXPECT_NE(report.out.find("\"status\": 0"), std::string::npos);

  // Hints still come on standard error.
  HostRun hinted = run({"--json", "SECRET.EXE", "-T"});
  EXPECT_EQ(hinted.status, 1);
  EXPECT_EQ(hinted.err, kGarbledHint);
  EXPECT_NE(hinted.out.find("\"verdict\": \"crc\""), std::string::npos) << hinted.out;
}

}  // namespace
}  // namespace dunar::sim
