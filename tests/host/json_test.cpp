// `dunar --json` on the real executable: no question waits, the report's
// status is the process's, entries reach the reader one by one, a report
// that cannot be written ends the run, and an entry cut off is in it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/json_reader.h"
#include "support/squeeze_encoder.h"
#include "support/temp_dir_test.h"

namespace dunar::sim {
namespace {

namespace fs = std::filesystem;

using JsonRun = TempDirTest;

// README.TXT, and NOTES of a few lines.
Bytes games() {
  std::string lines;
  for (int i = 1; i <= 6; ++i) lines += "Line " + std::to_string(i) + "\r\n";
  return ArchiveBuilder()
      .add(Entry::stored("README.TXT", bytesOf("read me\r\n")))
      .add(Entry::packed("NOTES", bytesOf(lines)))
      .end()
      .programFile();
}

struct Verdicts {
  int status = -1;
  std::string message;  // "null" for null
  std::vector<std::string> verdicts;
};

Verdicts verdictsOf(const std::string& json) {
  JsonValue doc;
  std::string error;
  Verdicts v;
  EXPECT_TRUE(parseJson(json, doc, &error)) << error << "\n" << json;
  if (doc.kind != JsonValue::Kind::Object) return v;
  v.status = static_cast<int>(doc["status"].integer());
  v.message = doc["message"].isNull() ? "null" : doc["message"].str();
  for (const JsonValue& e : doc["entries"].items) v.verdicts.push_back(e["verdict"].str());
  return v;
}

TEST_F(JsonRun, NoQuestionWaitsAndTheStatusIsTheProcesss) {
  write("G.EXE", games());
  write("BIG.EXE", ArchiveBuilder()
                       .add(Entry::stored("A.TXT", bytesOf("a")))
                       .add(Entry::stored("BIG", Bytes(100000, 'q')))
                       .end()
                       .programFile());
  write("sink.sh", bytesOf("#!/bin/sh\ncat >/dev/null\n"));  // a printer that takes everything
  ASSERT_EQ(chmod(path("sink.sh").c_str(), 0755), 0);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string input;  // on standard input, a pipe
    std::vector<std::pair<std::string, std::string>> env;
    rlim_t fileSizeLimit;
    int status;
    std::string message;
    std::vector<std::string> verdicts;
    std::string err;
  };
  const std::string spoolerFailed =
      "dunar: the print spooler (false) failed with exit status 1; the printout may be incomplete\n";
  const std::vector<Case> cases = {
      // The overwrite question is not asked of the keys: "y" waits unread.
      {"existing file", {"--json", "G.EXE"}, "yy", {}, 0, 0, "null", {"kept", "ok"}, ""},
      {"existing file, -R", {"--json", "G.EXE", "-R"}, "", {}, 0, 0, "null", {"ok", "ok"}, ""},
      {"existing file, -N", {"--json", "G.EXE", "-N"}, "", {}, 0, 0, "null", {"skipped", "ok"}, ""},
      // A printout that fails: the process ends with 1, and so says the report.
      {"spooler fails", {"--json", "G.EXE", "-P"}, "", {{"DUNAR_PRINTER_COMMAND", "false"}}, 0, 1, "null",
       {"ok", "ok"}, spoolerFailed},
      {"spooler fails, -Q", {"--json", "-Q", "-PB", "G.EXE"}, "", {{"DUNAR_PRINTER_COMMAND", "false"}}, 0, 1,
       "null", {"ok", "ok"}, spoolerFailed},
      {"spooler works", {"--json", "G.EXE", "-P"}, "", {{"DUNAR_PRINTER_COMMAND", "./sink.sh"}}, 0, 0, "null",
       {"ok", "ok"}, ""},
      // The entry that the full disk cut off is in the report.
      {"disk full", {"--json", "BIG.EXE"}, "", {}, 20000, 7, "Disk full file: BIG", {"ok", "damaged"}, ""},
      {"usage", {"--json", "G.EXE", "-Z"}, "", {}, 0, 1, "usage text shown", {}, ""},
      {"-L", {"--json", "-L", "G.EXE"}, "", {}, 0, 1, "-L text shown", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write("README.TXT", bytesOf("mine"));
    fs::remove(path("NOTES"));
    fs::remove(path("A.TXT"));
    fs::remove(path("BIG"));
    HostLaunch l;
    l.args = c.args;
    l.input = c.input;
    l.env = c.env;
    l.fileSizeLimit = c.fileSizeLimit;
    HostRun r = runWith(l);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, c.status);
    Verdicts v = verdictsOf(r.out);
    EXPECT_EQ(v.status, c.status);
    EXPECT_EQ(v.message, c.message);
    EXPECT_EQ(v.verdicts, c.verdicts);
    EXPECT_EQ(r.err, c.err);
  }
  // The question's safe answer kept the file.
  HostRun kept = run({"--json", "G.EXE", "README.TXT"}, "y");
  EXPECT_EQ(read("README.TXT"), "mine");
  EXPECT_EQ(verdictsOf(kept.out).verdicts, std::vector<std::string>{"kept"});
}

// A report that cannot be written ends the run at its first part: nothing
// more is extracted, standard error says why, and the status is not 0.
TEST_F(JsonRun, AReportThatCannotBeWrittenEndsTheRun) {
  write("G.EXE", games());
  struct Case {
    HostLaunch::Stdout out;
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const std::string full = "dunar: cannot write the JSON report: No space left on device\n";
  const std::string closed = "dunar: cannot write the JSON report: Broken pipe\n";
  const std::vector<Case> cases = {
      {HostLaunch::Stdout::Full, {"--json", "G.EXE", "-T"}, 1, full},
      {HostLaunch::Stdout::Full, {"--json", "G.EXE"}, 1, full},
      {HostLaunch::Stdout::ClosedPipe, {"--json", "G.EXE", "-T"}, 1, closed},
      {HostLaunch::Stdout::ClosedPipe, {"--json", "G.EXE"}, 1, closed},
      // A run that fails anyway keeps its own status.
      {HostLaunch::Stdout::Full, {"--json", "MISSING.EXE"}, 3,
       "dunar: cannot open the program file MISSING.EXE: No such file or directory\n" + full},
      // Without --json the program's own output to a full disk is as it always was.
      {HostLaunch::Stdout::Full, {"G.EXE", "-T"}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    fs::remove(path("README.TXT"));
    HostLaunch l;
    l.args = c.args;
    l.out = c.out;
    HostRun r = runWith(l);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(fs::exists(path("README.TXT")));
  }
}

// Each entry reaches the reader when it is done. The printer here is a
// script that reads nothing until the report holds the first entry; the
// second entry, larger than the printer's pipe, cannot end before that. The
// script's copy of the report shows what had arrived then.
TEST_F(JsonRun, EachEntryIsWrittenOutWhenItIsDone) {
  write("P.EXE", ArchiveBuilder()
                     .add(Entry::stored("FIRST.TXT", bytesOf("first\r\n")))
                     .add(Entry::stored("SECOND.TXT", Bytes(1 << 20, 's')))
                     .end()
                     .programFile());
  // The wait is bounded: a report that never shows the first entry gives up
  // after 30 seconds, and the copy then lacks it.
  write("printer.sh", bytesOf("#!/bin/sh\n"
                              "i=0\n"
                              "while ! grep -q FIRST.TXT .stdout && [ $i -lt 3000 ]; do sleep 0.01; i=$((i+1)); done\n"
                              "cp .stdout seen.json\n"
                              "cat >/dev/null\n"));
  ASSERT_EQ(chmod(path("printer.sh").c_str(), 0755), 0);
  HostLaunch l;
  l.args = {"--json", "-P", "P.EXE"};
  l.env = {{"DUNAR_PRINTER_COMMAND", "./printer.sh"}};
  HostRun r = runWith(l);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(verdictsOf(r.out).verdicts, (std::vector<std::string>{"ok", "ok"}));
  const std::string seen = read("seen.json");
  EXPECT_NE(seen.find("\"name\": \"FIRST.TXT\""), std::string::npos) << seen;
  EXPECT_NE(seen.find("\"verdict\": \"ok\""), std::string::npos) << seen;
  EXPECT_EQ(seen.find("SECOND.TXT"), std::string::npos) << seen;
}

// `output` names the file as the host named it: the typed target as typed,
// then the entry's name with its control bytes as their pictures, or as
// stored with --charset=raw (a byte that is no UTF-8 then reads as code page
// 437, as in every host text of the report).
TEST_F(JsonRun, OutputNamesTheFileTheHostWrote) {
  const struct {
    const char* what;
    std::string stored;  // the entry's name
    std::vector<std::string> hostOptions;
    std::string target;
    std::string output;  // the report's
    std::string file;    // the file written, in the directory
  } cases[] = {
      {"a control byte", "A\x01" "B.TXT", {}, "", "A\u263AB.TXT", "A\u263AB.TXT"},
      {"an escape sequence, in a target", "\x1B]0;T\x07.TXT", {}, "out/", "out/\u2190]0;T\u2022.TXT",
       "out/\u2190]0;T\u2022.TXT"},
      {"a code-page byte, in a UTF-8 target", "M\x9A" "LL.TXT", {}, "d\u00E9/", "d\u00E9/M\u00DCLL.TXT",
       "d\u00E9/M\u00DCLL.TXT"},
      {"plain", "PLAIN.TXT", {}, "out/", "out/PLAIN.TXT", "out/PLAIN.TXT"},
      {"raw: a control byte", "R\x01" "W.TXT", {"--charset=raw"}, "out/", "out/R\x01W.TXT", "out/R\x01W.TXT"},
      {"raw: a code-page byte", "R\x9A" "W.TXT", {"--charset=raw"}, "", "R\u00DCW.TXT", "R\x9AW.TXT"},
      {"utf8 standard output", "U\x01" "8.TXT", {"--charset=utf8"}, "", "U\u263A8.TXT", "U\u263A8.TXT"},
  };
  fs::create_directory(path("out"));
  fs::create_directory(path("d\u00E9"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write("N.EXE", ArchiveBuilder().add(Entry::stored(c.stored, bytesOf("data"))).end().programFile());
    std::vector<std::string> args{"--json"};
    args.insert(args.end(), c.hostOptions.begin(), c.hostOptions.end());
    args.push_back("N.EXE");
    if (!c.target.empty()) args.push_back(c.target);
    HostRun r = run(args);
    EXPECT_EQ(r.status, 0);
    JsonValue doc;
    ASSERT_TRUE(parseJson(r.out, doc)) << r.out;
    const JsonValue& e = doc["entries"][0];
    EXPECT_EQ(e["verdict"].str(), "ok");
    EXPECT_EQ(e["output"].str(), c.output);
    EXPECT_FALSE(e.has("kept"));
    EXPECT_EQ(read(c.file), "data");
    fs::remove(path(c.file));
  }
}

// An entry that did not end well where a file existed leaves that file as it
// was: `output` is null (the path holds no decoded bytes of the entry) and
// `kept` says so, whatever the verdict. Where nothing existed the failed
// file stays, and `output` names it.
TEST_F(JsonRun, AKeptExistingFileIsNoOutput) {
  std::string text;
  for (int i = 0; i < 4000; ++i) text += "line " + std::to_string(i) + "\r\n";
  const Bytes data = bytesOf(text);
  Entry badCrc = Entry::stored("F.TXT", data);
  badCrc.crc ^= 1;
  const Bytes whole = ArchiveBuilder().add(Entry::stored("F.TXT", data)).end().programFile();
  const Bytes squeezed = ArchiveBuilder().add(squeezedEntry("F.TXT", data)).end().programFile();
  const struct {
    const char* what;
    Bytes file;
    std::string target;
    rlim_t fileSizeLimit;
    int status;
    std::string verdict;
    bool freshOutput;  // where nothing existed, `output` names F.TXT
  } cases[] = {
      {"CRC failure", ArchiveBuilder().add(badCrc).end().programFile(), "", 0, 1, "crc", true},
      {"garbled, in a target", ArchiveBuilder().add(Entry::stored("F.TXT", data).garbled("x")).end().programFile(),
       "out/", 0, 1, "crc", true},
      {"invalid decode tree", ArchiveBuilder().add(invalidTreeEntry("F.TXT")).end().programFile(), "", 0, 1,
       "invalid-tree", false},
      {"archive ends in mid-entry", Bytes(whole.begin(), whole.end() - 2 - 1000), "", 0, 5, "crc", true},
      {"archive ends in the decode tree", Bytes(squeezed.begin(), squeezed.begin() + kProgramSize + 29 + 3), "", 0,
       5, "damaged", false},
      {"disk full", whole, "", 10000, 7, "damaged", false},
  };
  fs::create_directory(path("out"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write("S.EXE", c.file);
    const std::string f = c.target + "F.TXT";
    std::vector<std::string> args{"--json", "S.EXE", "-R"};
    if (!c.target.empty()) args.push_back(c.target);
    for (bool existing : {false, true}) {
      SCOPED_TRACE(existing ? "an existing file" : "no file");
      fs::remove(path(f));
      if (existing) write(f, bytesOf("the old file"));
      HostLaunch l;
      l.args = args;
      l.fileSizeLimit = c.fileSizeLimit;
      HostRun r = runWith(l);
      EXPECT_EQ(r.status, c.status);
      JsonValue doc;
      ASSERT_TRUE(parseJson(r.out, doc)) << r.out;
      ASSERT_EQ(doc["entries"].items.size(), 1u);
      const JsonValue& e = doc["entries"][0];
      EXPECT_EQ(e["verdict"].str(), c.verdict);
      if (existing) {
        EXPECT_TRUE(e["output"].isNull());
        EXPECT_TRUE(e["kept"].boolean);
        EXPECT_EQ(e.names.back(), "kept");
        EXPECT_EQ(read(f), "the old file");
      } else {
        EXPECT_FALSE(e.has("kept"));
        if (c.freshOutput) {
          EXPECT_EQ(e["output"].str(), f);
        } else {
          EXPECT_TRUE(e["output"].isNull());
        }
      }
    }
  }
  // The same entry, good, replaces the file and names it.
  write("S.EXE", whole);
  write("F.TXT", bytesOf("the old file"));
  HostRun good = run({"--json", "S.EXE", "-R"});
  JsonValue doc;
  ASSERT_TRUE(parseJson(good.out, doc)) << good.out;
  EXPECT_EQ(doc["entries"][0]["output"].str(), "F.TXT");
  EXPECT_FALSE(doc["entries"][0].has("kept"));
  EXPECT_EQ(read("F.TXT"), text);
}

}  // namespace
}  // namespace dunar::sim
