// dunar.exe on Windows (under Wine in CI): the sample as on the simulated
// MS-DOS, code page 437 names as UTF-16 names, dates in local time, exact
// bytes through a pipe, the JSON report, drive letters, names Windows would
// turn into devices, keys from a pipe, wide-character arguments and the
// printer command.
#include <windows.h>
#include <winspool.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "support/archive_builder.h"
#include "support/e2e.h"
#include "support/json_reader.h"
#include "support/sim_dos.h"
#include "win/win_temp_dir_test.h"

namespace dunar::sim {
namespace {

using WindowsHost = WinTempDirTest;

const std::uint16_t kDate = packDate(1991, 6, 15);
const std::uint16_t kTime = packTime(12, 30, 44);

Bytes sampleFile() {
  std::ifstream f(fs::path(DUNAR_SOURCE_DIR) / "examples" / "SAMPLE.EXE", std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

Bytes twoDated() {
  return ArchiveBuilder()
      .add(Entry::stored("A.TXT", bytesOf("alpha\r\n")).dated(kDate, kTime))
      .add(Entry::packed("B.DAT", bytesOf(std::string(500, 'b'))).dated(kDate, kTime))
      .end()
      .programFile();
}

// Standard output after the line that names the program file.
std::string afterNamingLine(const std::string& out) {
  std::string rest = afterStartup(out);
  std::size_t end = rest.find("\r\n", 2);
  return end == std::string::npos ? "<no naming line> " + rest : rest.substr(end + 2);
}

// Every name in a directory, as UTF-8.
std::set<std::string> names(const fs::path& dir) {
  std::set<std::string> found;
  for (const auto& e : fs::directory_iterator(dir)) found.insert(utf8Of(e.path().filename()));
  return found;
}

// A file's last-write time in local time, packed as MS-DOS keeps it.
PackedDateTime localWriteTime(const fs::path& p) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  SYSTEMTIME universal{};
  SYSTEMTIME local{};
  if (!GetFileAttributesExW(p.c_str(), GetFileExInfoStandard, &data) ||
      !FileTimeToSystemTime(&data.ftLastWriteTime, &universal) ||
      !SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local))
    return {};
  return {packDate(local.wYear, local.wMonth, local.wDay), packTime(local.wHour, local.wMinute, local.wSecond)};
}

TEST_F(WindowsHost, TheSampleListsTestsAndExtractsAsOnMsDos) {
  const Bytes sample = sampleFile();
  ASSERT_GT(sample.size(), kProgramSize);
  write("SAMPLE.EXE", sample);
  for (const char* option : {"-V", "-T"}) {
    SimDos dos;
    RunResult expected = runOn(dos, sample, {option});
    WinRun r = run({"SAMPLE.EXE", option});
    EXPECT_EQ(r.status, static_cast<DWORD>(expected.status)) << option;
    EXPECT_EQ(afterNamingLine(r.out), afterNamingLine(expected.output)) << option;
    EXPECT_EQ(r.err, "") << option;
  }
  SimDos dos;
  dos.addDirectory("OUT");
  RunResult expected = runOn(dos, sample, {"OUT\\"});
  fs::create_directory(path("OUT"));
  WinRun r = run({"SAMPLE.EXE", "OUT\\"});
  EXPECT_EQ(r.status, static_cast<DWORD>(expected.status));
  EXPECT_EQ(afterNamingLine(r.out), afterNamingLine(expected.output));
  std::set<std::string> files = names(path("OUT"));
  EXPECT_EQ(files.size(), 5u);
  for (const std::string& name : files) {
    ASSERT_TRUE(dos.hasFile("OUT\\" + name)) << name;
    const SimFile& want = dos.file("OUT\\" + name);
    EXPECT_EQ(read("OUT/" + name), text(want.data)) << name;
    PackedDateTime when = localWriteTime(path("OUT/" + name));
    EXPECT_EQ(when.date, want.when.date) << name;
    EXPECT_EQ(when.time, want.when.time) << name;
  }
}

TEST_F(WindowsHost, ExtractsWithDatesInLocalTime) {
  write("S.EXE", twoDated());
  WinRun r = run({"S.EXE"});
  EXPECT_EQ(r.status, 0u);
  EXPECT_EQ(afterStartup(r.out), "\r\nUnarcing: S.EXE\r\n Extracting: A.TXT\r\n un-Packing: B.DAT\r\n");
  EXPECT_EQ(read("A.TXT"), "alpha\r\n");
  EXPECT_EQ(read("B.DAT"), std::string(500, 'b'));
  PackedDateTime when = localWriteTime(path("A.TXT"));
  EXPECT_EQ(when.date, kDate);
  EXPECT_EQ(when.time, kTime);
}

// The entry's PC characters become the same characters in UTF-16; the
// listing on a pipe keeps the archive's bytes.
TEST_F(WindowsHost, CodePage437NamesBecomeTheirCharacters) {
  const std::string stored = "\x80\x9A\xE1\xFD.TXT";  // Ç Ü ß ²
  write("S.EXE", ArchiveBuilder().add(Entry::stored(stored, bytesOf("pc"))).end().programFile());
  fs::create_directory(path("out"));
  WinRun r = run({"S.EXE", "out\\"});
  EXPECT_EQ(r.status, 0u) << r.err;
  EXPECT_EQ(names(path("out")), std::set<std::string>{"\u00C7\u00DC\u00DF\u00B2.TXT"});
  EXPECT_TRUE(fs::exists(dir_ / L"out" / L"\u00C7\u00DC\u00DF\u00B2.TXT"));
  EXPECT_EQ(read("out/\u00C7\u00DC\u00DF\u00B2.TXT"), "pc");
  WinRun listed = run({"S.EXE", "-V"});
  EXPECT_NE(listed.out.find(stored), std::string::npos);
}

// Typed in UTF-16: the program file's name as it is, a pattern in the code
// page, a target directory as typed.
TEST_F(WindowsHost, WideArgumentsReachTheProgram) {
  write("\u00DCber \u263A.EXE", ArchiveBuilder()
                                     .add(Entry::stored("\x9A" "BER.TXT", bytesOf("u")))
                                     .add(Entry::stored("OTHER.TXT", bytesOf("o")))
                                     .end()
                                     .programFile());
  fs::create_directory(path("\u00E9t\u00E9"));
  WinRun r = run({"\u00DCber \u263A.EXE", "\u00E9t\u00E9\\", "\u00DC*.*"});
  EXPECT_EQ(r.status, 0u) << r.err;
  EXPECT_EQ(names(path("\u00E9t\u00E9")), std::set<std::string>{"\u00DCBER.TXT"});
  EXPECT_NE(r.out.find("Searching: \u00DCber \u263A.EXE\r\n"), std::string::npos);
}

// A password typed in UTF-16 reaches the program in code page 437, after
// "/" as after "-".
TEST_F(WindowsHost, APasswordIsTypedInTheCodePage) {
  write("S.EXE", ArchiveBuilder()
                     .add(Entry::stored("A.TXT", bytesOf("secret text\r\n")).garbled("P\x8ESS"))
                     .end()
                     .programFile());
  for (const char* option : {"/TGP\u00C4SS", "-TGP\u00C4SS"}) {
    WinRun r = run({"S.EXE", option});
    EXPECT_EQ(r.status, 0u) << option << r.err;
    EXPECT_NE(r.out.find("Testing: A.TXT         Ok\r\n"), std::string::npos) << option << r.out;
  }
}

// Redirected output is the program's bytes: no CR added, no translation.
TEST_F(WindowsHost, APipeGetsTheExactBytes) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  all += "\n\n\r\n";
  write("S.EXE", ArchiveBuilder().add(Entry::stored("ALL.BIN", bytesOf(all))).end().programFile());
  WinRun r = run({"S.EXE", "-C"});
  EXPECT_EQ(r.status, 0u);
  EXPECT_NE(r.out.find(all), std::string::npos);
  WinRun version = run({"--version"});
  EXPECT_EQ(version.out, "dunar " DUNAR_VERSION "\n");
}

TEST_F(WindowsHost, JsonReport) {
  write("S.EXE", twoDated());
  WinRun r = run({"--json", "S.EXE", "-T"});
  EXPECT_EQ(r.status, 0u);
  JsonValue doc;
  std::string error;
  ASSERT_TRUE(parseJson(r.out, doc, &error)) << error << "\n" << r.out;
  EXPECT_EQ(doc["file"].str(), "S.EXE");
  EXPECT_EQ(doc["status"].integer(), 0);
  ASSERT_EQ(doc["entries"].items.size(), 2u);
  EXPECT_EQ(doc["entries"][0]["name"].str(), "A.TXT");
  EXPECT_EQ(doc["entries"][1]["verdict"].str(), "ok");
  EXPECT_EQ(doc["entries"][0]["modified"].str(), "1991-06-15T12:30:44");
}

// The report names each file as Windows holds it, and an existing file kept
// in a failed entry's place.
TEST_F(WindowsHost, JsonReportNamesTheFilesWritten) {
  Entry bad = Entry::stored("BAD.TXT", bytesOf("new"));
  bad.crc ^= 0x0101;
  write("S.EXE", ArchiveBuilder().add(Entry::stored("\x9A.TXT", bytesOf("u"))).add(bad).end().programFile());
  fs::create_directory(path("out"));
  write("out/BAD.TXT", bytesOf("old"));
  WinRun r = run({"--json", "S.EXE", "-R", "out\\"});
  EXPECT_EQ(r.status, 1u);
  JsonValue doc;
  std::string error;
  ASSERT_TRUE(parseJson(r.out, doc, &error)) << error << "\n" << r.out;
  ASSERT_EQ(doc["entries"].items.size(), 2u);
  EXPECT_EQ(doc["entries"][0]["output"].str(), "out/\u00DC.TXT");
  EXPECT_EQ(doc["entries"][1]["verdict"].str(), "crc");
  EXPECT_TRUE(doc["entries"][1]["output"].isNull());
  EXPECT_TRUE(doc["entries"][1]["kept"].boolean);
  EXPECT_EQ(read("out/BAD.TXT"), "old");
}

// Drive letters are real: an absolute path with its drive, and a path
// relative to the drive's current directory.
TEST_F(WindowsHost, DriveLettersAreWindowsOwn) {
  write("S.EXE", twoDated());
  fs::create_directory(path("abs"));
  fs::create_directory(path("rel"));
  const std::string absolute = utf8Of(path("abs")) + "\\";
  ASSERT_EQ(absolute[1], ':');
  WinRun a = run({"S.EXE", absolute, "A.TXT"});
  EXPECT_EQ(a.status, 0u) << a.err;
  EXPECT_EQ(read("abs/A.TXT"), "alpha\r\n");
  const std::string driveRelative = absolute.substr(0, 2) + "rel\\";
  WinRun d = run({"S.EXE", driveRelative, "B.DAT"});
  EXPECT_EQ(d.status, 0u) << d.err;
  EXPECT_EQ(read("rel/B.DAT"), std::string(500, 'b'));
}

// Names that Windows would send to a device, or store as another name, are
// refused with a reason; the other entries are extracted.
TEST_F(WindowsHost, DeviceNamesAndNamesWindowsCannotHoldAreRefused) {
  fs::create_directory(path("out"));
  ArchiveBuilder b;
  const char* refused[] = {"CON", "aux.txt", "Nul.Dat", "COM1", "lpt9.x", "PRN ", "TRAIL.", "A|B", "Q?", "LESS<"};
  for (const char* name : refused) b.add(Entry::stored(name, bytesOf("evil")));
  b.add(Entry::stored("COM10", bytesOf("fine"))).add(Entry::stored("GOOD", bytesOf("good"))).end();
  write("S.EXE", b.programFile());
  WinRun r = run({"S.EXE", "-R", "out\\"});
  EXPECT_EQ(r.status, 1u);
  EXPECT_EQ(names(path("out")), (std::set<std::string>{"COM10", "GOOD"}));
  EXPECT_NE(r.err.find("dunar: cannot create out/CON: this name is a device on Windows\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("dunar: cannot create out/TRAIL.: Windows drops a dot or blank at the end of a file name\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("dunar: cannot create out/A|B: Windows file names cannot hold this character\n"),
            std::string::npos)
      << r.err;
}

TEST_F(WindowsHost, OverwriteQuestionAnsweredFromAPipe) {
  write("S.EXE", twoDated());
  write("A.TXT", bytesOf("old"));
  WinRun no = run({"S.EXE", "A.TXT"}, "n");
  EXPECT_EQ(afterStartup(no.out), "\r\nSearching: S.EXE\r\nWarning!  file A.TXT already exists!  overwrite (y/n)? n\r\n"
                                  "A.TXT not extracted.\r\n");
  EXPECT_EQ(read("A.TXT"), "old");
  WinRun ended = run({"S.EXE", "A.TXT"});  // no answer at all: nothing replaced
  EXPECT_EQ(ended.status, 0u);
  EXPECT_EQ(read("A.TXT"), "old");
  WinRun yes = run({"S.EXE", "A.TXT"}, "xy");
  EXPECT_EQ(read("A.TXT"), "alpha\r\n");
}

TEST_F(WindowsHost, PrintingGoesToThePrinterCommand) {
  write("S.EXE", twoDated());
  const std::wstring sink = (buildDirectory() / L"print_sink.exe").wstring();
  WinLaunch l;
  l.args = {"S.EXE", "-PB", "A.TXT"};
  l.env = {{L"DUNAR_PRINTER_COMMAND", sink}, {L"DUNAR_SINK_FILE", (dir_ / L"printed").wstring()}};
  WinRun ok = runWith(l);
  EXPECT_EQ(ok.status, 0u) << ok.err;
  EXPECT_EQ(read("printed"), "alpha\r\n");

  l.env.push_back({L"DUNAR_SINK_STATUS", L"3"});
  WinRun failed = runWith(l);
  EXPECT_EQ(failed.status, 1u);
  EXPECT_EQ(failed.err, "dunar: the printer command failed with exit status 3; the printout may be incomplete\n");

  l.env = {{L"DUNAR_PRINTER_COMMAND", (dir_ / L"no-such-printer.exe").wstring()}};
  WinRun missing = runWith(l);
  EXPECT_EQ(missing.status, 1u);
  EXPECT_EQ(missing.err.rfind("dunar: cannot start the printer command (", 0), 0u) << missing.err;
}

// Without a default printer (Wine has none), printing fails with status 1.
TEST_F(WindowsHost, NoDefaultPrinterIsReported) {
  DWORD n = 0;
  GetDefaultPrinterW(nullptr, &n);
  if (n > 0) GTEST_SKIP() << "this machine has a default printer; nothing is printed by the tests";
  write("S.EXE", twoDated());
  WinRun r = run({"S.EXE", "-P", "A.TXT"});
  EXPECT_EQ(r.status, 1u);
  EXPECT_EQ(r.err, "dunar: there is no default printer; printer output is dropped\n");
}

}  // namespace
}  // namespace dunar::sim
