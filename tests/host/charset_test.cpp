// The PC character set on a UTF-8 host, and the host's answers where its
// conventions differ from MS-DOS: entry names become UTF-8 file names, shown
// bytes become UTF-8 only where asked for, drive prefixes name no drive, and a
// file that cannot be created is explained on standard error.
//
// The real executable runs in a temporary directory with its standard output
// in a file or a pipe (the terminal's own cases are in terminal_test.cpp);
// the host's console writer and name translation are also checked on their
// own, in-process or in a forked child.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/e2e.h"
#include "support/temp_dir_test.h"
#include "sys/cp437.h"
#include "sys/host_console.h"
#include "sys/host_names.h"
#include "sys/host_system.h"

namespace dunar::sim {
namespace {

namespace fs = std::filesystem;

const std::string kMull = "M\x9aLL.TXT";      // "MÜLL.TXT" as the archive stores it
const std::string kStrasse = "STRA\xE1" "E";  // "STRAßE"
const std::uint16_t kDate = packDate(1991, 6, 15);
const std::uint16_t kTime = packTime(12, 30, 44);

// The UTF-8 form of code-page text: what a UTF-8 display shows for it.
std::string shown(const std::string& stored) {
  std::string s;
  for (char c : stored) {
    char out[kLongestCp437Utf8];
    s.append(out, cp437ToUtf8(static_cast<std::uint8_t>(c), out));
  }
  return s;
}

Bytes twoHighNames() {
  return ArchiveBuilder()
      .add(Entry::stored(kMull, bytesOf("m\x81ll\r\n")).dated(kDate, kTime))
      .add(Entry::packed(kStrasse, bytesOf(std::string(300, '\xDB'))).dated(kDate, kTime))
      .end()
      .programFile();
}

class HostCharset : public TempDirTest {
 protected:
  HostRun runEnv(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env,
                 const std::string& input = "") const {
    HostLaunch l;
    l.args = std::move(args);
    l.env = std::move(env);
    l.input = input;
    return runWith(l);
  }

  // Runs dunar with its standard output a pipe (read here) and standard
  // error dropped; the output, or "<failed>".
  std::string runPiped(const std::vector<std::string>& args) const {
    std::string command = "cd '" + dir_ + "' && exec '" DUNAR_EXECUTABLE "'";
    for (const auto& a : args) command += " '" + a + "'";
    command += " 2>/dev/null </dev/null";
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return "<failed>";
    std::string out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
  }

  std::set<std::string> namesIn(const std::string& sub) const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(path(sub))) names.insert(e.path().filename().string());
    return names;
  }

  void setWriteTime(const std::string& name, std::time_t t) const {
    utimbuf times{t, t};
    ASSERT_EQ(utime(path(name).c_str(), &times), 0);
  }
};

// --- file names ---

// The target and the program file are used as typed, whatever their
// characters; only the entry's name is translated. Standard output (a file)
// keeps the stored bytes.
TEST_F(HostCharset, EntryNamesBecomeUtf8FileNamesBesideTypedPaths) {
  const struct {
    std::string program;
    std::string target;  // as typed; "" for none
    std::string prefix;  // the prefix the program builds from it
  } cases[] = {
      {"S.EXE", "", ""},
      {"S.EXE", "out/", "out/"},
      {"dür/S.EXE", "ü/", "ü/"},
      {"€/S.EXE", "€/", "€/"},
      {"ü€.EXE", "ü€", "ü€/"},  // an existing directory named without "/"
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program + " " + c.target);
    const std::string home = c.prefix.empty() ? "sub" : c.prefix;
    fs::remove_all(path(home));
    fs::create_directories(path(home));
    fs::create_directories(fs::path(path(c.program)).parent_path());
    write(c.program, twoHighNames());
    std::vector<std::string> args{c.program};
    if (!c.target.empty()) args.push_back(c.target);
    HostRun r = run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(afterStartup(r.out), "\r\nUnarcing: " + c.program + "\r\n Extracting: " + c.prefix + kMull +
                                       "\r\n un-Packing: " + c.prefix + kStrasse + "\r\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read(c.prefix + "MÜLL.TXT"), "m\x81ll\r\n");
    EXPECT_EQ(read(c.prefix + "STRAßE"), std::string(300, '\xDB'));
    EXPECT_FALSE(fs::exists(path(c.prefix + kMull)));
    if (!c.prefix.empty()) {
      std::set<std::string> names = namesIn(c.prefix);
      names.erase("S.EXE");  // the program file, when it stands there too
      EXPECT_EQ(names, (std::set<std::string>{"MÜLL.TXT", "STRAßE"}));
    }
    fs::remove(path("MÜLL.TXT"));
    fs::remove(path("STRAßE"));
  }
}

// -N compares with the file under its UTF-8 name, and the overwrite question
// is asked for it; a translation missed there would replace the file.
TEST_F(HostCharset, ExistingFilesAreFoundUnderTheirUtf8Names) {
  const std::time_t older = 481000000;  // 1985
  const struct {
    const char* what;
    std::string option;  // "" or "-N"
    std::string target;
    bool existingIsOlder;
    std::string input;
    std::string after;  // standard output after the naming line
    bool replaced;
  } cases[] = {
      {"-N, existing file newer", "-N", "", false, "", "", false},
      {"-N, existing file older", "-N", "", true, "", " Extracting: " + kMull + "\r\n", true},
      {"-N under a UTF-8 target", "-N", "ü/", false, "", "", false},
      {"question, n",
       "",
       "",
       false,
       "n",
       "Warning!  file " + kMull + " already exists!  overwrite (y/n)? n\r\n" + kMull + " not extracted.\r\n",
       false},
      {"question, y",
       "",
       "",
       false,
       "y",
       "Warning!  file " + kMull + " already exists!  overwrite (y/n)? y\r\n Extracting: " + kMull + "\r\n",
       true},
      {"question under a UTF-8 target",
       "",
       "ü/",
       false,
       "n",
       "Warning!  file ü/" + kMull + " already exists!  overwrite (y/n)? n\r\nü/" + kMull + " not extracted.\r\n",
       false},
  };
  write("S.EXE", ArchiveBuilder().add(Entry::stored(kMull, bytesOf("new")).dated(kDate, kTime)).end().programFile());
  fs::create_directory(path("ü"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = c.target + "MÜLL.TXT";
    write(file, bytesOf("old"));
    if (c.existingIsOlder) setWriteTime(file, older);
    std::vector<std::string> args{"S.EXE"};
    if (!c.option.empty()) args.push_back(c.option);
    if (!c.target.empty()) args.push_back(c.target);
    HostRun r = run(args, c.input);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(afterStartup(r.out), "\r\nUnarcing: S.EXE\r\n" + c.after);
    EXPECT_EQ(read(file), c.replaced ? "new" : "old");
    EXPECT_FALSE(fs::exists(path(c.target + kMull)));
  }
}

// --charset=raw is the program as it was: names keep their stored bytes.
TEST_F(HostCharset, RawCharsetKeepsTheStoredBytesInFileNames) {
  write("S.EXE", twoHighNames());
  HostRun r = run({"--charset=raw", "S.EXE"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(afterStartup(r.out),
            "\r\nUnarcing: S.EXE\r\n Extracting: " + kMull + "\r\n un-Packing: " + kStrasse + "\r\n");
  EXPECT_EQ(read(kMull), "m\x81ll\r\n");
  EXPECT_EQ(read(kStrasse), std::string(300, '\xDB'));
  EXPECT_FALSE(fs::exists(path("MÜLL.TXT")));
  // The raw name is the one found again.
  HostRun again = run({"--charset=raw", "S.EXE", "-N"});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(afterStartup(again.out), "\r\nUnarcing: S.EXE\r\n");
}

// --- what a person reads ---

// Standard output that is not a terminal gets the program's bytes, whatever
// the locale: the listing, shown data and messages, piped or in a file.
TEST_F(HostCharset, PipedOrFiledOutputIsTheProgramsBytes) {
  write("S.EXE", twoHighNames());
  fs::create_directory(path("ü"));
  const std::vector<std::vector<std::string>> runs = {
      {"S.EXE", "-V"}, {"S.EXE", "-C"}, {"S.EXE", "-CM"}, {"S.EXE", "-T"}, {"S.EXE", "ü/"}};
  for (const auto& args : runs) {
    SCOPED_TRACE(args[1]);
    fs::remove_all(path("ü"));
    fs::create_directory(path("ü"));
    std::vector<std::string> raw = args;
    raw.insert(raw.begin(), "--charset=raw");
    HostRun rawRun = run(raw);
    ASSERT_EQ(rawRun.status, 0);
    EXPECT_NE(rawRun.out.find(kMull), std::string::npos);
    fs::remove_all(path("ü"));
    fs::create_directory(path("ü"));
    EXPECT_EQ(runPiped(args), rawRun.out);
    fs::remove_all(path("ü"));
    fs::create_directory(path("ü"));
    HostRun utf8Locale = runEnv(args, {{"LC_ALL", "C.UTF-8"}, {"LANG", "C.UTF-8"}});
    EXPECT_EQ(utf8Locale.out, rawRun.out);
  }
}

// --charset=utf8 converts standard output wherever it goes; the paths the
// user typed pass as typed (the program shows its own path with "/").
TEST_F(HostCharset, Utf8CharsetShowsTheCodePageButTypedPathsAsTyped) {
  fs::create_directory(path("ü"));
  fs::create_directory(path("€"));
  const struct {
    std::string program;  // the file, in the directory
    std::vector<std::string> args;
    std::string after;  // standard output after the start-up text
  } cases[] = {
      {"€/S.EXE",
       {"€/S.EXE", "ü/"},
       "\r\nUnarcing: €/S.EXE\r\n Extracting: ü/MÜLL.TXT\r\n un-Packing: ü/STRAßE\r\n"},
      {"ü\\S.EXE", {"ü\\S.EXE", "-T"}, "\r\nSearching: ü/S.EXE\r\nTesting: MÜLL.TXT      Ok\r\nTesting: STRAßE        Ok\r\n"},
      {"S.EXE",
       {"S.EXE", "-C", kMull},
       "\r\nSearching: S.EXE\r\n Extracting: <to console> MÜLL.TXT\r\n\r\nmüll\r\n\r\n"},
      {"S.EXE",
       {"S.EXE", "-C", "STRA?E"},
       "\r\nSearching: S.EXE\r\n un-Packing: <to console> STRAßE\r\n\r\n" + shown(std::string(300, '\xDB')) + "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    write(c.program, twoHighNames());
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "--charset=utf8");
    HostRun r = run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(afterStartup(r.out), c.after);
    EXPECT_EQ(r.err, "");
  }
  // The listing: the same columns, counted on the stored bytes, each stored
  // byte shown as its character.
  write("S.EXE", twoHighNames());
  HostRun raw = run({"--charset=raw", "S.EXE", "-V"});
  HostRun utf8 = run({"--charset=utf8", "S.EXE", "-V"});
  EXPECT_EQ(utf8.out, shown(raw.out));
  EXPECT_NE(utf8.out.find("MÜLL.TXT"), std::string::npos);
}

// --- drives ---

// A target whose text before its first "/" holds ":" names a drive, which is
// not there: nothing is found or created, each entry takes the program's
// route for a file it cannot create, and standard error says once why.
TEST_F(HostCharset, DrivePrefixesNameNoDriveOnThisSystem) {
  const struct {
    std::vector<std::string> args;
    std::string prefix;
    std::string input;
  } cases[] = {
      {{"S.EXE", "A:"}, "A:", "y"},  // an existing "A:A.TXT" asks no question
      {{"S.EXE", "z:"}, "z:", ""},
      {{"S.EXE", "-N", "C:out"}, "C:out/", ""},
      {{"S.EXE", "-R", "D:\\GAMES\\"}, "D:/GAMES/", ""},
      {{"S.EXE", "AB:"}, "AB:", ""},
      {{"S.EXE", "-R", "out:"}, "out:", ""},
      {{"S.EXE", "-N", "out:x/"}, "out:x/", ""},
  };
  write("S.EXE", twoEntries());
  write("A:A.TXT", bytesOf("old"));
  write("out:A.TXT", bytesOf("old"));
  fs::create_directory(path("out"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefix);
    const std::set<std::string> before = namesIn(".");
    HostRun r = run(c.args, c.input);
    EXPECT_EQ(r.status, 1);
    const std::string& t = c.prefix;
    EXPECT_EQ(afterStartup(r.out), "\r\nUnarcing: S.EXE\r\n Extracting: " + t + "A.TXT\r\nDUNAR: Can't create: " + t +
                                       "A.TXT\r\n un-Packing: " + t + "B.DAT\r\nDUNAR: Can't create: " + t +
                                       "B.DAT\r\n");
    EXPECT_EQ(r.err, "dunar: drive names have no meaning on this system (" + t.substr(0, t.find(':') + 1) +
                         "); give a directory path as the target instead\n");
    EXPECT_EQ(namesIn("."), before);
    EXPECT_TRUE(namesIn("out").empty());
    EXPECT_EQ(read("A:A.TXT"), "old");
    EXPECT_EQ(read("out:A.TXT"), "old");
  }
  // Testing and listing create nothing: the drive is never asked for.
  for (const char* option : {"-T", "-V"}) {
    HostRun r = run({"S.EXE", option, "A:"});
    EXPECT_EQ(r.status, 0) << option;
    EXPECT_EQ(r.err, "") << option;
  }
}

// A colon after the first "/" is part of a name: "./AB:" is the prefix of
// files named "AB:A.TXT" here (a target ending in ":" gets no "/"). The
// program file is read as typed, whatever it looks like.
TEST_F(HostCharset, AColonAfterTheFirstSlashAndTheProgramFileAreNoDrive) {
  write("A:S.EXE", twoEntries());
  HostRun r = run({"A:S.EXE", "./AB:"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(afterStartup(r.out), "\r\nUnarcing: A:S.EXE\r\n Extracting: ./AB:A.TXT\r\n un-Packing: ./AB:B.DAT\r\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read("AB:A.TXT"), "alpha\r\n");
  EXPECT_EQ(read("AB:B.DAT"), std::string(500, 'b'));
}

// --- reasons ---

// The system's reason for a file that could not be created, for the path the
// file system was given. Standard output is the program's, unchanged.
TEST_F(HostCharset, CantCreateGetsTheSystemsReason) {
  write("S.EXE", ArchiveBuilder()
                     .add(Entry::stored("A.TXT", bytesOf("alpha\r\n")))
                     .add(Entry::stored(kMull, bytesOf("m")))
                     .end()
                     .programFile());
  write("afile", bytesOf("plain"));
  fs::create_directories(path("full/A.TXT"));  // a directory where the file would go
  fs::create_directory(path("locked"));
  chmod(path("locked").c_str(), 0555);
  // Whether this process may create there: root may write into "locked".
  auto reasonFor = [&](const std::string& file) {
    const std::string full = file[0] == '/' ? file : path(file);
    int fd = open(full.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd >= 0) {
      close(fd);
      fs::remove(full);
      return std::string();
    }
    return std::string(std::strerror(errno));
  };
  const struct {
    const char* what;
    std::string target;
    std::string reasonA;  // for A.TXT; "" when it is created
    std::string reasonM;  // for MÜLL.TXT
  } cases[] = {
      {"missing directory", "nodir/", "No such file or directory", "No such file or directory"},
      {"a file used as a directory", "afile/", "Not a directory", "Not a directory"},
      {"a directory in the file's place", "full/", "Is a directory", ""},
      {"read-only directory", "locked/", reasonFor("locked/A.TXT"), reasonFor("locked/A.TXT")},
      {"a system directory no one creates in", "/sys/", reasonFor("/sys/A.TXT"), reasonFor("/sys/A.TXT")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string& t = c.target;
    HostRun r = run({"S.EXE", t});
    std::string out = "\r\nUnarcing: S.EXE\r\n Extracting: " + t + "A.TXT\r\n";
    std::string err;
    if (!c.reasonA.empty()) {
      out += "DUNAR: Can't create: " + t + "A.TXT\r\n";
      err += "dunar: cannot create " + t + "A.TXT: " + c.reasonA + "\n";
    }
    out += " Extracting: " + t + kMull + "\r\n";
    if (!c.reasonM.empty()) {
      out += "DUNAR: Can't create: " + t + kMull + "\r\n";
      err += "dunar: cannot create " + t + "MÜLL.TXT: " + c.reasonM + "\n";
    }
    EXPECT_EQ(r.status, c.reasonA.empty() && c.reasonM.empty() ? 0 : 1);
    EXPECT_EQ(afterStartup(r.out), out);
    EXPECT_EQ(r.err, err);
  }
  chmod(path("locked").c_str(), 0755);
  EXPECT_FALSE(fs::exists("/sys/A.TXT"));
}

// --- the host's parts on their own ---

TEST(HostLocale, Utf8IsTheCodesetOfTheLocaleName) {
  const struct {
    const char* locale;
    bool utf8;
  } cases[] = {
      {"C.UTF-8", true},         {"en_US.UTF-8", true},   {"de_DE.utf8", true}, {"de_DE.Utf-8", true},
      {"sr_RS.UTF-8@latin", true}, {"C", false},          {"POSIX", false},     {"en_US", false},
      {"en_US.ISO-8859-1", false}, {"de_DE@euro", false}, {"x.UTF-16", false},  {"x.UTF-8x", false},
      {"x.utf", false},          {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(localeNamesUtf8(c.locale), c.utf8) << c.locale;
}

// Runs body in a forked child; its result, or 1000 plus the signal that
// ended it.
int inChild(const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFSIGNALED(status) ? 1000 + WTERMSIG(status) : WEXITSTATUS(status);
}

TEST(HostLocale, LcAllThenLcCtypeThenLangTheFirstSetAndNotEmpty) {
  const struct {
    const char* lcAll;  // nullptr: unset
    const char* lcCtype;
    const char* lang;
    const char* chosen;  // nullptr: none
  } cases[] = {
      {"C", "C.UTF-8", "C.UTF-8", "C"},
      {"", "C.UTF-8", "C", "C.UTF-8"},
      {nullptr, "", "en_US.UTF-8", "en_US.UTF-8"},
      {nullptr, nullptr, "C", "C"},
      {"", "", "", nullptr},
      {nullptr, nullptr, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    int outcome = inChild([&] {
      const std::pair<const char*, const char*> vars[] = {{"LC_ALL", c.lcAll}, {"LC_CTYPE", c.lcCtype}, {"LANG", c.lang}};
      for (const auto& [name, value] : vars) {
        if (value == nullptr) {
          unsetenv(name);
        } else {
          setenv(name, value, 1);
        }
      }
      const char* chosen = characterLocale();
      if (c.chosen == nullptr) return chosen == nullptr ? 0 : 1;
      return chosen != nullptr && std::strcmp(chosen, c.chosen) == 0 ? 0 : 2;
    });
    EXPECT_EQ(outcome, 0) << (c.lcAll ? c.lcAll : "-") << "|" << (c.lcCtype ? c.lcCtype : "-") << "|"
                          << (c.lang ? c.lang : "-");
  }
}

class HostConsole : public TempDirTest {
 protected:
  using Writer = long (*)(const ConsoleOutput&, int, const std::uint8_t*, std::size_t);

  // One write of `in` through a console and what it must put out.
  struct Case {
    const char* what;
    const ConsoleOutput* console;
    std::string in;
    std::string out;
  };

  // What a writer (writeConsole unless said) puts in a file for one write;
  // the count it returned.
  std::string written(const ConsoleOutput& console, const std::string& bytes, long* count,
                      Writer writer = writeConsole) const {
    const std::string file = path("console");
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    *count = writer(console, fd, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    close(fd);
    return read("console");
  }

  // Each case's output, and a count of all its bytes.
  void expectWritten(const std::vector<Case>& cases, Writer writer) const {
    for (const Case& c : cases) {
      long count = 0;
      EXPECT_EQ(written(*c.console, c.in, &count, writer), c.out) << c.what;
      EXPECT_EQ(count, static_cast<long>(c.in.size())) << c.what;
    }
  }
};

TEST_F(HostConsole, ConvertsTheUpperHalfAndTheEnterPictureButNotTypedPaths) {
  ConsoleOutput on;
  on.convert = true;
  on.programFile = "D\xFCR\\S.EXE";  // typed in Latin-1: no UTF-8 at all
  on.targetPrefix = "\x81/";
  ConsoleOutput off = on;
  off.convert = false;
  const std::vector<Case> cases = {
      {"ASCII", &on, "Extracting: \r\n\t\x1b[0m", "Extracting: \r\n\t\x1b[0m"},
      {"names", &on, "M\x9aLL STRA\xE1" "E", "MÜLL STRAßE"},
      {"every upper-half byte", &on, "\x80\xB0\xC4\xFF", "Ç░─\xC2\xA0"},
      {"off", &off, "M\x9aLL \x11\xC4\xD9", "M\x9aLL \x11\xC4\xD9"},
      {"the Enter picture", &on, "\rMore: \x11\xC4\xD9 for next line", "\rMore: ◄─┘ for next line"},
      {"0x11 on its own", &on, "a\x11\xC4" "b\x11", "a\x11─b\x11"},
      {"program path as given", &on, "D\xFCR\\S.EXE\x9A", "D\xFCR\\S.EXE" "Ü"},
      {"program path with forward slashes", &on, "D\xFCR/S.EXE - error", "D\xFCR/S.EXE - error"},
      {"program path only at the start", &on, "x D\xFCR/S.EXE", "x DⁿR/S.EXE"},
      {"target prefix, then the name", &on, "\x81/M\x9aLL.TXT", "\x81/MÜLL.TXT"},
      {"prefix elsewhere is shown", &on, "<\x81/", "<ü/"},
      {"a write shorter than the path", &on, "D\xFC", "Dⁿ"},
  };
  expectWritten(cases, writeConsole);
  // More than one block of converted output.
  long count = 0;
  std::string blocks(10000, '\xDB');
  EXPECT_EQ(written(on, blocks, &count), shown(blocks));
  EXPECT_EQ(count, 10000);
  // Dropped, and counted as written.
  ConsoleOutput dropped = on;
  dropped.discard = true;
  EXPECT_EQ(written(dropped, "M\x9aLL", &count), "");
  EXPECT_EQ(count, 4);
}

// Archive text (names, the comment) on a terminal: control bytes become their
// pictures where the upper half is converted, "?" where it is not; nothing in
// it counts as typed. Anywhere else it is written like any other text.
TEST_F(HostConsole, ArchiveTextOnATerminalShowsControlBytes) {
  ConsoleOutput utf8Terminal;
  utf8Terminal.convert = true;
  utf8Terminal.terminal = true;
  utf8Terminal.targetPrefix = "\x1B/";
  ConsoleOutput plainTerminal = utf8Terminal;
  plainTerminal.convert = false;
  ConsoleOutput utf8File = utf8Terminal;
  utf8File.terminal = false;
  ConsoleOutput plainFile = plainTerminal;
  plainFile.terminal = false;
  const std::vector<Case> cases = {
      {"UTF-8 terminal", &utf8Terminal, "A\x1B]0;X\x07\r\n\x9A\x7F", "A←]0;X•♪◙Ü⌂"},
      {"other terminal", &plainTerminal, "A\x1B]0;X\x07\r\n\x9A\x7F", "A?]0;X???\x9A?"},
      {"a typed prefix is no exception", &utf8Terminal, "\x1B/A", "←/A"},
      {"the Enter picture is three characters", &utf8Terminal, "\x11\xC4\xD9", "◄─┘"},
      {"UTF-8 file", &utf8File, "A\x1B\x9A", "A\x1BÜ"},
      {"file", &plainFile, "A\x1B\x9A", "A\x1B\x9A"},
  };
  expectWritten(cases, writeArchiveConsole);
}

// A full device cuts converted output short: the count says how many of the
// program's bytes went out whole, as for unconverted output.
TEST_F(HostConsole, AShortWriteCountsTheProgramsBytesThatWentOutWhole) {
  const std::string file = path("limited");
  int outcome = inChild([&] {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{5000, 5000};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ConsoleOutput console;
    console.convert = true;
    const std::string full(3000, '\xDB');  // 3 bytes each when shown
    long count = writeConsole(console, fd, reinterpret_cast<const std::uint8_t*>(full.data()), full.size());
    close(fd);
    // 5000 bytes hold 1666 whole characters.
    return count == 1666 ? 0 : 11;
  });
  EXPECT_EQ(outcome, 0);
  EXPECT_EQ(fs::file_size(file), 5000u);
}

// The host system's standard output follows its settings; other handles
// never convert.
TEST_F(HostConsole, HostSystemConvertsOnlyStandardOutputAndOnlyWhenAsked) {
  const struct {
    const char* what;
    HostSettings settings;
    std::string stdoutGets;
  } cases[] = {
      {"auto, not a terminal", {Charset::Auto, false}, "\x81/M\x9aLL"},
      {"utf8", {Charset::Utf8, false}, "\x81/MÜLL"},
      {"raw", {Charset::Raw, false}, "\x81/M\x9aLL"},
      {"discarded", {Charset::Utf8, true}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int outcome = inChild([&] {
      int out = open(path("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0 || dup2(out, STDOUT_FILENO) != STDOUT_FILENO) return 10;
      close(out);
      HostSystem host("PROG.EXE", c.settings);
      host.targetPrefixTyped("\x81/");
      const std::uint8_t text[] = {0x81, '/', 'M', 0x9A, 'L', 'L'};
      if (host.write(kStdOut, text, sizeof text) != 6) return 11;
      Handle file = open(path("other").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (file < 0) return 12;
      if (host.write(file, text, sizeof text) != 6) return 13;
      host.close(file);
      return 0;
    });
    EXPECT_EQ(outcome, 0);
    EXPECT_EQ(read("stdout"), c.stdoutGets);
    EXPECT_EQ(read("other"), "\x81/M\x9aLL");
  }
}

TEST(HostNamesTest, OnlyTheNameAfterTheToldPrefixIsTranslated) {
  auto names = std::make_unique<HostNames>();
  EXPECT_STREQ(fileSystemPath(*names, "M\x9aLL"), "M\x9aLL") << "no prefix told yet";
  setTargetPrefix(*names, "\x81/");
  const struct {
    const char* path;
    const char* fileSystem;
  } cases[] = {
      {"\x81/M\x9aLL.TXT", "\x81/MÜLL.TXT"},
      {"\x81/STRA\xE1" "E", "\x81/STRAßE"},
      {"\x81/PLAIN", "\x81/PLAIN"},
      {"\x81/", "\x81/"},
      {"other/M\x9aLL", "other/M\x9aLL"},  // does not begin with the prefix
      {"\x81", "\x81"},
  };
  for (const auto& c : cases) EXPECT_STREQ(fileSystemPath(*names, c.path), c.fileSystem) << c.path;

  setTargetPrefix(*names, "");
  EXPECT_STREQ(fileSystemPath(*names, "\xE1\xE1"), "ßß");
  // The longest path the logic builds, all upper half, still fits.
  std::string longest(kPathAreaSize - 1, '\x9A');
  const char* translated = fileSystemPath(*names, longest.c_str());
  ASSERT_NE(translated, nullptr);
  EXPECT_EQ(std::strlen(translated), 2 * longest.size());

  auto raw = std::make_unique<HostNames>();
  raw->translate = false;
  setTargetPrefix(*raw, "");
  EXPECT_STREQ(fileSystemPath(*raw, "M\x9aLL"), "M\x9aLL");
}

TEST(HostNamesTest, AColonBeforeTheFirstSlashIsADrive) {
  const struct {
    const char* path;
    bool drive;
  } cases[] = {
      {"A:", true},    {"a:X", true},    {"Z:/x", true},  {"AB:", true},    {"1:", true},
      {":", true},     {"out:", true},   {"C:GAMES/", true}, {"\xC3:", true}, {"", false},
      {"A", false},    {"/A:", false},   {"./out:", false}, {"x/y:z", false}, {"x\\y:", false},
  };
  for (const auto& c : cases) EXPECT_EQ(namesDrive(c.path), c.drive) << c.path;
}

}  // namespace
}  // namespace dunar::sim
