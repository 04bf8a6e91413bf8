// The real executable never trades a good file for a bad one, never writes
// through a link and never lets a name reach a device. Each run is in a
// temporary directory; what it leaves there is compared with what stood
// before, byte for byte and date for date.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/e2e.h"
#include "support/squeeze_encoder.h"
#include "support/temp_dir_test.h"

namespace dunar::sim {
namespace {

namespace fs = std::filesystem;

const std::uint16_t kDate = packDate(1991, 6, 15);
const std::uint16_t kTime = packTime(12, 30, 44);
constexpr std::time_t kOldTime = 1000000000;  // 2001-09-09: the existing files' date
constexpr long kHeaderSize = 29;              // a long entry header on disk

// The local time of an entry's stored date and time.
std::time_t entryTime() {
  std::tm t{};
  t.tm_year = 91;
  t.tm_mon = 5;
  t.tm_mday = 15;
  t.tm_hour = 12;
  t.tm_min = 30;
  t.tm_sec = 44;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

Bytes varied(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i * 7) ^ (i >> 5));
  return b;
}

class Trust : public TempDirTest {
 protected:
  // Runs dunar on S.EXE with the options and, unless it is "", the target.
  HostRun runOn(std::vector<std::string> options, const std::string& target, const std::string& input = "") const {
    std::vector<std::string> args{"S.EXE"};
    args.insert(args.end(), options.begin(), options.end());
    if (!target.empty()) args.push_back(target);
    return run(args, input);
  }

  // Writes a file dated kOldTime with the given permission bits.
  void writeOld(const std::string& name, const std::string& text, mode_t mode = 0644) const {
    write(name, bytesOf(text));
    ASSERT_EQ(chmod(path(name).c_str(), mode), 0);
    setTime(name, kOldTime, 0);
  }

  // Sets the modification time of the path itself (a link's own).
  void setTime(const std::string& name, std::time_t t, int flags) const {
    timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path(name).c_str(), times, flags), 0);
  }

  struct stat lstatOf(const std::string& name) const {
    struct stat st {};
    EXPECT_EQ(lstat(path(name).c_str(), &st), 0) << name;
    return st;
  }

  std::set<std::string> namesIn() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.insert(e.path().filename().string());
    return names;
  }

  // No new copy is ever left behind.
  void expectNoNewCopyLeft() const {
    for (const auto& f : fs::recursive_directory_iterator(dir_))
      EXPECT_EQ(f.path().filename().string().find(".dunar-"), std::string::npos) << f.path();
  }
};

// An entry that fails leaves an existing file exactly as it was, and standard
// error says so once; where no file existed, the program's own results stand:
// a file that failed its CRC check stays and is dated, one with an invalid
// decode tree is deleted, the partial file of a run that ended stays, and an
// unknown method creates nothing. Standard output and status are the same
// either way, and a good entry after a failed one still replaces its file.
TEST_F(Trust, AFailedEntryNeverReplacesAnExistingFile) {
  enum class Fresh { KeptAndDated, Deleted, Partial, None };
  const Bytes data = varied(20000);
  Entry badCrc = Entry::stored("F.TXT", data).dated(kDate, kTime);
  badCrc.crc ^= 0x0101;
  const Bytes full =
      ArchiveBuilder().add(Entry::stored("F.TXT", data).dated(kDate, kTime)).end().programFile();
  const struct {
    const char* what;
    Bytes file;
    std::string target;
    int status;
    Fresh fresh;
    bool notice;   // an existing file gets a line on standard error
    bool goodToo;  // a good entry G.TXT follows
  } cases[] = {
      {"CRC failure", ArchiveBuilder().add(badCrc).add(Entry::stored("G.TXT", bytesOf("new g"))).end().programFile(),
       "", 1, Fresh::KeptAndDated, true, true},
      {"garbled, no password",
       ArchiveBuilder()
           .add(Entry::stored("F.TXT", data).dated(kDate, kTime).garbled("secret"))
           .add(Entry::stored("G.TXT", bytesOf("new g")))
           .end()
           .programFile(),
       "out/", 1, Fresh::KeptAndDated, true, true},
      {"invalid decode tree",
       ArchiveBuilder()
           .add(invalidTreeEntry("F.TXT"))
           .add(Entry::stored("G.TXT", bytesOf("new g")))
           .end()
           .programFile(),
       "", 1, Fresh::Deleted, true, true},
      {"unknown method",
       ArchiveBuilder()
           .add(Entry::make(10, "F.TXT", data, data))
           .add(Entry::stored("G.TXT", bytesOf("new g")))
           .end()
           .programFile(),
       "out/", 1, Fresh::None, false, true},
      {"archive ends in mid-entry", Bytes(full.begin(), full.begin() + kProgramSize + kHeaderSize + 10000), "", 5,
       Fresh::Partial, true, false},
  };
  fs::create_directory(path("out"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write("S.EXE", c.file);
    const std::string f = c.target + "F.TXT";
    const std::string g = c.target + "G.TXT";
    fs::remove(path(f));
    fs::remove(path(g));
    HostRun fresh = runOn({"-R"}, c.target);
    EXPECT_EQ(fresh.status, c.status);
    EXPECT_EQ(fresh.err.find("kept"), std::string::npos) << fresh.err;
    // Where nothing existed, the program's own results.
    switch (c.fresh) {
      case Fresh::KeptAndDated:
        ASSERT_TRUE(fs::exists(path(f)));
        EXPECT_EQ(fs::file_size(path(f)), data.size());
        EXPECT_EQ(lstatOf(f).st_mtime, entryTime());
        break;
      case Fresh::Deleted:
      case Fresh::None:
        EXPECT_FALSE(fs::exists(path(f)));
        break;
      case Fresh::Partial: {
        ASSERT_TRUE(fs::exists(path(f)));
        const std::string partial = read(f);
        EXPECT_LT(partial.size(), data.size());
        EXPECT_EQ(partial, text(data).substr(0, partial.size()));
        break;
      }
    }

    writeOld(f, "the old file", 0600);
    writeOld(g, "old g");
    HostRun replacing = runOn({"-R"}, c.target);
    EXPECT_EQ(replacing.out, fresh.out);
    EXPECT_EQ(replacing.status, c.status);
    // One line for the kept file; the other hints are the front-end's.
    const std::string kept = "dunar: kept the existing " + f + ": its entry did not end well\n";
    EXPECT_EQ(replacing.err.find(kept), c.notice ? 0 : std::string::npos) << replacing.err;
    EXPECT_EQ(replacing.err.find("kept", kept.size()), std::string::npos) << replacing.err;
    // The existing file: bytes, date and mode as they were.
    EXPECT_EQ(read(f), "the old file");
    EXPECT_EQ(lstatOf(f).st_mtime, kOldTime);
    EXPECT_EQ(lstatOf(f).st_mode & 0777, 0600u);
    if (c.goodToo) {
      EXPECT_EQ(read(g), "new g");
    }
    expectNoNewCopyLeft();
  }
}

// A good entry replaces the file in one step: a new file with the entry's
// bytes and date, the old one's permission bits, and nothing left behind. A
// hard link to the old file keeps the old bytes.
TEST_F(Trust, AGoodEntryReplacesTheFileWhole) {
  write("S.EXE", ArchiveBuilder()
                     .add(Entry::packed("A.TXT", bytesOf(std::string(3000, 'a'))).dated(kDate, kTime))
                     .end()
                     .programFile());
  fs::create_directory(path("out"));
  for (const std::string& target : {std::string(""), std::string("out/")}) {
    SCOPED_TRACE(target);
    const std::string a = target + "A.TXT";
    writeOld(a, "old", 0640);
    ASSERT_EQ(link(path(a).c_str(), path(target + "SAME").c_str()), 0);
    HostRun r = runOn({}, target, "y");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(afterStartup(r.out), "\r\nUnarcing: S.EXE\r\nWarning!  file " + a +
                                       " already exists!  overwrite (y/n)? y\r\n un-Packing: " + a + "\r\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read(a), std::string(3000, 'a'));
    EXPECT_EQ(lstatOf(a).st_mtime, entryTime());
    EXPECT_EQ(lstatOf(a).st_mode & 0777, 0640u);
    EXPECT_EQ(read(target + "SAME"), "old");
    expectNoNewCopyLeft();
  }
}

// A link at an entry's path is an existing file to the overwrite question, -N
// and -R, and replacing it replaces the link itself with a regular file: what
// it points to (a file outside the target, nothing, a directory) is never
// written, and a failed entry leaves the link as it was.
TEST_F(Trust, ALinkIsReplacedNeverWrittenThrough) {
  enum class Points { ToFile, Nowhere, ToDirectory };
  enum class Left { Link, File };
  Entry bad = Entry::stored("README.TXT", bytesOf("bad\r\n")).dated(kDate, kTime);
  bad.crc ^= 1;
  const Bytes good =
      ArchiveBuilder().add(Entry::stored("README.TXT", bytesOf("new\r\n")).dated(kDate, kTime)).end().programFile();
  const std::string question = "Warning!  file out/README.TXT already exists!  overwrite (y/n)? ";
  const struct {
    const char* what;
    Bytes file;
    std::vector<std::string> options;
    std::string input;
    Points points;
    std::time_t linkTime;  // the link's own modification time
    Left left;
    std::string shown;  // after the naming line
  } cases[] = {
      {"-R", good, {"-R"}, "", Points::ToFile, kOldTime, Left::File, " Extracting: out/README.TXT\r\n"},
      {"question, n", good, {}, "n", Points::ToFile, kOldTime, Left::Link,
       question + "n\r\nout/README.TXT not extracted.\r\n"},
      {"question, y", good, {}, "y", Points::ToFile, kOldTime, Left::File,
       question + "y\r\n Extracting: out/README.TXT\r\n"},
      {"-N, link newer", good, {"-N"}, "", Points::ToFile, entryTime() + 2, Left::Link, ""},
      {"-N, link older", good, {"-N"}, "", Points::ToFile, entryTime() - 2, Left::File,
       " Extracting: out/README.TXT\r\n"},
      {"dangling, -R", good, {"-R"}, "", Points::Nowhere, kOldTime, Left::File, " Extracting: out/README.TXT\r\n"},
      {"to a directory, -R", good, {"-R"}, "", Points::ToDirectory, kOldTime, Left::File,
       " Extracting: out/README.TXT\r\n"},
      {"CRC failure, -R", ArchiveBuilder().add(bad).end().programFile(), {"-R"}, "", Points::ToFile, kOldTime,
       Left::Link, " Extracting: out/README.TXT\r\nDUNAR:  Warning!  file README.TXT fails CRC check.\r\n"},
  };
  fs::create_directory(path("out"));
  fs::create_directory(path("home"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write("S.EXE", c.file);
    writeOld("home/notes.txt", "my notes");
    fs::remove_all(path("home/dir"));
    fs::create_directory(path("home/dir"));
    const std::string pointsAt = c.points == Points::ToFile      ? "../home/notes.txt"
                                 : c.points == Points::Nowhere ? "../home/missing"
                                                               : "../home/dir";
    fs::remove(path("out/README.TXT"));
    fs::create_symlink(pointsAt, path("out/README.TXT"));
    setTime("out/README.TXT", c.linkTime, AT_SYMLINK_NOFOLLOW);
    HostRun r = runOn(c.options, "out/", c.input);
    EXPECT_EQ(afterStartup(r.out), "\r\nUnarcing: S.EXE\r\n" + c.shown) << r.err;
    // What the link pointed to is untouched.
    EXPECT_EQ(read("home/notes.txt"), "my notes");
    EXPECT_EQ(lstatOf("home/notes.txt").st_mtime, kOldTime);
    EXPECT_FALSE(fs::exists(path("home/missing")));
    EXPECT_TRUE(fs::is_empty(path("home/dir")));
    if (c.left == Left::Link) {
      ASSERT_TRUE(fs::is_symlink(path("out/README.TXT")));
      EXPECT_EQ(fs::read_symlink(path("out/README.TXT")).string(), pointsAt);
    } else {
      EXPECT_TRUE(S_ISREG(lstatOf("out/README.TXT").st_mode));
      EXPECT_EQ(read("out/README.TXT"), "new\r\n");
    }
    expectNoNewCopyLeft();
  }
}

// MS-DOS device names are ordinary names here: each entry becomes a file of
// that name, in any case and with an extension. Only the program's own use of
// its null device (test mode's output, the quiet switch's channel) reaches
// /dev/null, and a program file named "nul" is read as the file it is.
TEST_F(Trust, DeviceNamesAreOrdinaryFiles) {
  const std::vector<std::string> names = {"NUL", "CON", "PRN", "AUX", "COM1", "LPT1", "nul.txt", "Con.Dat", "LPT1.DOC"};
  ArchiveBuilder b;
  for (const auto& n : names) b.add(Entry::stored(n, bytesOf("in " + n)));
  write("S.EXE", b.end().programFile());
  fs::create_directory(path("out"));
  for (const std::string& target : {std::string(""), std::string("out/")}) {
    SCOPED_TRACE(target);
    HostRun r = runOn({}, target);
    EXPECT_EQ(r.status, 0);
    for (const auto& n : names) EXPECT_EQ(read(target + n), "in " + n) << n;
  }
  fs::remove_all(path("out"));
  for (const auto& n : names) fs::remove(path(n));

  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string shownStart;  // "" when nothing is shown at all
  } own[] = {
      {"test mode", {"S.EXE", "-T"}, "\r\nSearching: S.EXE\r\nTesting: NUL           Ok\r\n"},
      {"quiet switch", {"S.EXE", "-Q", "-T"}, ""},
  };
  for (const auto& c : own) {
    SCOPED_TRACE(c.what);
    HostRun r = run(c.args);
    EXPECT_EQ(r.status, 0);
    if (c.shownStart.empty()) {
      EXPECT_EQ(r.out, "");
    } else {
      EXPECT_EQ(afterStartup(r.out).substr(0, c.shownStart.size()), c.shownStart);
    }
    EXPECT_EQ(namesIn(), (std::set<std::string>{"S.EXE"}));
  }

  fs::rename(path("S.EXE"), path("nul"));
  HostRun listed = run({"nul", "-V"});
  EXPECT_EQ(listed.status, 0);
  EXPECT_NE(listed.out.find("LPT1.DOC"), std::string::npos);
  EXPECT_EQ(namesIn(), (std::set<std::string>{"nul"}));
}

// Ctrl-C in mid-entry ends the run at once, as the break key did, and the new
// copy of an existing file goes with it: the old file stays. The run is held
// in mid-entry by its standard output, a pipe with no room left for the CRC
// warning that comes before the entry's end; it is interrupted once its new
// copy stands beside the old file.
TEST_F(Trust, ABreakInMidEntryKeepsTheExistingFile) {
  Entry failing = Entry::stored("F.TXT", varied(30000));
  failing.crc ^= 1;
  write("S.EXE", ArchiveBuilder().add(failing).end().programFile());
  const std::string before = afterStartup(run({"S.EXE", "-R"}).out);
  const std::string warning = "DUNAR:  Warning!  file F.TXT fails CRC check.";
  ASSERT_NE(before.find(warning), std::string::npos) << before;
  const std::string all = run({"S.EXE", "-R"}).out;
  const std::size_t shownFirst = all.find(warning);  // bytes written before the warning
  writeOld("F.TXT", "the old file");

  int out[2];
  ASSERT_EQ(pipe(out), 0);
  ASSERT_GT(fcntl(out[1], F_SETPIPE_SZ, 4096), 0);
  const int room = fcntl(out[1], F_GETPIPE_SZ);
  ASSERT_GT(room, static_cast<int>(shownFirst) + 16);
  const std::string filler(static_cast<std::size_t>(room) - shownFirst - 8, 'x');  // 8 bytes left: too few
  ASSERT_EQ(::write(out[1], filler.data(), filler.size()), static_cast<ssize_t>(filler.size()));
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir_.c_str()) != 0) _exit(120);
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    alarm(60);
    char* argv[] = {const_cast<char*>(DUNAR_EXECUTABLE), const_cast<char*>("S.EXE"), const_cast<char*>("-R"),
                    nullptr};
    execv(DUNAR_EXECUTABLE, argv);
    _exit(121);
  }
  close(out[1]);
  ASSERT_GT(pid, 0);
  // Wait for the new copy; the run cannot end before it is read from.
  auto newCopy = [&] {
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path().filename().string().find(".dunar-") != std::string::npos) return true;
    return false;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!newCopy() && std::chrono::steady_clock::now() < deadline) usleep(1000);
  EXPECT_TRUE(newCopy());
  kill(pid, SIGINT);
  int status = 0;
  waitpid(pid, &status, 0);
  close(out[0]);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  EXPECT_EQ(read("F.TXT"), "the old file");
  EXPECT_EQ(lstatOf("F.TXT").st_mtime, kOldTime);
  expectNoNewCopyLeft();
}

// The program file is read where the system holds it; when another program
// cuts it short in mid-run, the run ends as a damaged archive with one line
// on standard error, and the existing file it was replacing stays as it was.
// The run is held at the overwrite question while the file is cut.
TEST_F(Trust, AProgramFileCutShortInMidRunEndsItAndKeepsTheExistingFile) {
  write("S.EXE", ArchiveBuilder().add(Entry::stored("F.TXT", varied(200000))).end().programFile());
  writeOld("F.TXT", "the old file");
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  const std::string errPath = dir_ + "/../dunar-cut-" + std::to_string(getpid()) + ".err";
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir_.c_str()) != 0) _exit(120);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err, 2);
    close(in[1]);
    close(out[0]);
    alarm(60);
    char* argv[] = {const_cast<char*>(DUNAR_EXECUTABLE), const_cast<char*>("S.EXE"), nullptr};
    execv(DUNAR_EXECUTABLE, argv);
    _exit(121);
  }
  ASSERT_GT(pid, 0);
  close(in[0]);
  close(out[1]);
  std::string shown;
  char chunk[512];
  while (shown.find("overwrite (y/n)? ") == std::string::npos) {
    ssize_t got = ::read(out[0], chunk, sizeof chunk);
    if (got <= 0) break;
    shown.append(chunk, static_cast<std::size_t>(got));
  }
  ASSERT_NE(shown.find("overwrite (y/n)? "), std::string::npos) << shown;
  ASSERT_EQ(truncate(path("S.EXE").c_str(), 20000), 0);
  ASSERT_EQ(::write(in[1], "y", 1), 1);
  close(in[1]);
  while (::read(out[0], chunk, sizeof chunk) > 0) {
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 5) << status;
  std::string err;
  {
    std::ifstream f(errPath);
    err.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  std::remove(errPath.c_str());
  EXPECT_EQ(err, "dunar: the program file was cut short while it was read\n");
  EXPECT_EQ(read("F.TXT"), "the old file");
  EXPECT_EQ(lstatOf("F.TXT").st_mtime, kOldTime);
  expectNoNewCopyLeft();
}

}  // namespace
}  // namespace dunar::sim
