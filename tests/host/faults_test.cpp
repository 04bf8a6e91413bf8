// The real executable when the system lets it down: a full disk, targets that
// cannot be written, standard output closed or a reader that goes away, and a
// print spooler that cannot be started. Each run is in a temporary directory,
// with its standard error kept apart from its standard output, and every wait
// for it is bounded: a run that hangs is killed and the test fails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/e2e.h"
#include "support/lzw_streams.h"
#include "support/squeeze_encoder.h"
#include "support/temp_dir_test.h"

namespace dunar::sim {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kRunBound = std::chrono::seconds(60);  // a run that takes longer is hung

// Where the child's standard output goes.
enum class Stdout { File, Closed, Pipe };

struct Launch {
  std::vector<std::string> args;
  Stdout out = Stdout::File;
  bool stdinClosed = false;                              // otherwise /dev/null
  rlim_t fileSizeLimit = 0;                              // RLIMIT_FSIZE when above 0
  std::vector<std::pair<std::string, std::string>> env;  // set in the child
};

Launch launch(std::vector<std::string> args, Stdout out = Stdout::File) {
  Launch l;
  l.args = std::move(args);
  l.out = out;
  return l;
}

struct Ended {
  bool exited = false;  // by exit, not by a signal
  int status = -1;
  int signal = 0;
  bool hung = false;  // killed at the bound
  std::string out;
  std::string err;
};

class Faults : public TempDirTest {
 protected:



  std::vector<std::string> listing() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Starts dunar in the directory; with Stdout::Pipe, *pipeRead receives the
  // read end of its standard output. Standard error goes to .stderr.
  pid_t spawn(Launch l, int* pipeRead = nullptr) const {
    int ends[2] = {-1, -1};
    if (l.out == Stdout::Pipe && pipe(ends) != 0) return -1;
    const std::string outPath = path(".stdout");
    const std::string errPath = path(".stderr");
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(120);
      int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int in = open("/dev/null", O_RDONLY);
      if (err < 0 || in < 0) _exit(121);
      dup2(err, 2);
      dup2(in, 0);
      switch (l.out) {
        case Stdout::File: {
          int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
          if (out < 0) _exit(122);
          dup2(out, 1);
          close(out);
          break;
        }
        case Stdout::Closed:
          close(1);
          break;
        case Stdout::Pipe:
          dup2(ends[1], 1);
          close(ends[0]);
          close(ends[1]);
          break;
      }
      if (l.stdinClosed) close(0);
      close(err);
      close(in);
      if (l.fileSizeLimit > 0) {
        rlimit lim{l.fileSizeLimit, l.fileSizeLimit};
        if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(123);
      }
      for (const auto& [name, value] : l.env) setenv(name.c_str(), value.c_str(), 1);
      std::vector<char*> argv{const_cast<char*>(DUNAR_EXECUTABLE)};
      for (auto& a : l.args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(DUNAR_EXECUTABLE, argv.data());
      _exit(124);
    }
    if (l.out == Stdout::Pipe) {
      close(ends[1]);
      if (pid < 0) {
        close(ends[0]);
      } else {
        *pipeRead = ends[0];
      }
    }
    return pid;
  }

  // Waits for the end of a run, killing it at the bound.
  Ended finish(pid_t pid) const {
    Ended e;
    const auto deadline = Clock::now() + kRunBound;
    int wstatus = 0;
    for (;;) {
      pid_t done = waitpid(pid, &wstatus, WNOHANG);
      if (done == pid) break;
      if (done < 0 && errno != EINTR) return e;
      if (Clock::now() >= deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &wstatus, 0);
        e.hung = true;
        break;
      }
      poll(nullptr, 0, 10);
    }
    e.exited = WIFEXITED(wstatus) && !e.hung;
    if (WIFEXITED(wstatus)) e.status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) e.signal = WTERMSIG(wstatus);
    e.out = read(".stdout");
    e.err = read(".stderr");
    fs::remove(path(".stdout"));
    fs::remove(path(".stderr"));
    return e;
  }

  Ended run(Launch l) const {
    pid_t pid = spawn(std::move(l));
    if (pid < 0) return {};
    return finish(pid);
  }


};

// Text that no run-length, squeeze or LZW coder shrinks to nothing, so each
// method really decodes it.
Bytes varied(std::size_t n) {
  Bytes b(n);
  std::uint32_t x = 12345;
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    b[i] = static_cast<std::uint8_t>(' ' + (x >> 16) % 64);
  }
  return b;
}

// A file-size limit stands in for the full disk: writes beyond it fall short
// (SIGXFSZ is ignored by the program). The run ends with status 7 and the next
// entry is never reached. An existing file was being replaced through a new
// copy beside it: the copy is removed and the old file stays as it was, which
// standard error says once; without one, the partial file is deleted.
TEST_F(Faults, FullDiskEndsWithStatus7AndKeepsTheFileThatExisted) {
  const Bytes big = varied(100000);
  struct Case {
    const char* what;
    Entry entry;
    std::string verb;
    std::string target;  // "" or a directory with its "/"
  };
  std::vector<Case> cases = {
      {"stored", Entry::stored("BIG", big), " Extracting: ", ""},
      {"packed", Entry::packed("BIG", big), " un-Packing: ", "out/"},
      {"squeezed", squeezedEntry("BIG", big), "unSqueezing: ", ""},
  };
  if (haveCompressTool()) {
    cases.push_back({"crunched", crunchedEntry("BIG", big), "unCrunching: ", "out/"});
    cases.push_back({"squashed", squashedEntry("BIG", big), "unSquashing: ", ""});
  }
  fs::create_directory(path("out"));
  for (const Case& c : cases) {
    for (bool existed : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (existed ? ", replacing" : ", new"));
      write("S.EXE", ArchiveBuilder().add(c.entry).add(Entry::stored("AFTER", bytesOf("x"))).end().programFile());
      const std::string name = c.target + "BIG";
      fs::remove(path(name));
      if (existed) {
        write(name, bytesOf("the old file"));
        fs::last_write_time(path(name), fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
      }
      const auto dated = existed ? fs::last_write_time(path(name)) : fs::file_time_type{};
      Launch l = launch({"S.EXE", "-R"});
      if (!c.target.empty()) l.args.push_back(c.target);
      l.fileSizeLimit = 20000;
      Ended e = run(l);
      EXPECT_TRUE(e.exited) << "signal " << e.signal;
      EXPECT_EQ(e.status, 7);
      EXPECT_EQ(afterStartup(e.out),
                "\r\nUnarcing: S.EXE\r\n" + c.verb + name + "\r\n\r\nDUNAR: Disk full file: " + name + "\r\n");
      EXPECT_FALSE(fs::exists(path(c.target + "AFTER")));
      if (existed) {
        EXPECT_EQ(e.err, "dunar: kept the existing " + name + ": its entry did not end well\n");
        EXPECT_EQ(read(name), "the old file");
        EXPECT_EQ(fs::last_write_time(path(name)), dated);
      } else {
        EXPECT_EQ(e.err, "");
        EXPECT_FALSE(fs::exists(path(name)));
      }
      for (const auto& f : fs::recursive_directory_iterator(dir_))
        EXPECT_EQ(f.path().filename().string().find(".dunar-"), std::string::npos) << f.path();
    }
  }
}

// A target the program cannot create files in, whoever runs it: the tests run
// as root, for whom permission bits do not stop a write, so the cases are ones
// the kernel refuses to everybody. Each entry fails on its own, standard error
// gives the system's reason for each, and the walk goes on.
TEST_F(Faults, TargetThatCannotBeWrittenFailsEachEntryWithStatus1) {
  const struct {
    const char* what;
    std::string target;
    std::string reason;  // the system's, on standard error
  } cases[] = {
      {"missing directory (ENOENT)", "nodir/", "No such file or directory"},
      {"a file used as a directory (ENOTDIR)", "afile/", "Not a directory"},
      {"a subdirectory of a missing one", "nodir/deeper/", "No such file or directory"},
      {"/proc, where no one creates files", "/proc/", "No such file or directory"},
  };
  write("S.EXE", twoEntries());
  write("afile", bytesOf("plain file"));
  const std::vector<std::string> before = listing();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Ended e = run(launch({"S.EXE", c.target}));
    EXPECT_TRUE(e.exited) << "signal " << e.signal;
    EXPECT_EQ(e.status, 1);
    const std::string& t = c.target;
    std::string expected = "\r\nUnarcing: S.EXE\r\n";
    expected += " Extracting: " + t + "A.TXT\r\nDUNAR: Can't create: " + t + "A.TXT\r\n";
    expected += " un-Packing: " + t + "B.DAT\r\nDUNAR: Can't create: " + t + "B.DAT\r\n";
    EXPECT_EQ(afterStartup(e.out), expected);
    EXPECT_EQ(e.err, "dunar: cannot create " + t + "A.TXT: " + c.reason + "\ndunar: cannot create " + t +
                         "B.DAT: " + c.reason + "\n");
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(read("afile"), "plain file");
  }
  EXPECT_FALSE(fs::exists("/proc/A.TXT"));
}

// With descriptor 1 closed at the start, every message is lost, but nothing
// else may take its place: a file the program opens must not become its
// standard output, or a message printed while that file is open (the CRC
// warning) would land in it. A closed standard input is an input that has
// ended: the overwrite question gets the safe answer.
TEST_F(Faults, ClosedStandardOutputLosesOnlyTheMessages) {
  const struct {
    const char* what;
    std::vector<std::string> args;
    bool stdinClosed;
    bool badCrc;           // A.TXT's header CRC is off by one bit
    std::string existing;  // A.TXT before the run, "" for none
    std::string left;      // A.TXT after
    int status;
    std::string err = "";  // the hints on standard error
  } cases[] = {
      {"extract", {"S.EXE"}, false, false, "", "alpha\r\n", 0},
      {"replace", {"S.EXE", "-R"}, false, false, "old", "alpha\r\n", 0},
      {"question, input closed too", {"S.EXE"}, true, false, "old", "old", 0},
      {"CRC warning, input closed too", {"S.EXE"}, true, true, "", "alpha\r\n", 1},
      {"console", {"S.EXE", "-C"}, false, false, "", "", 0},
      {"listing", {"S.EXE", "-V"}, false, false, "", "", 0},
      {"nothing selected", {"S.EXE", "NONE"}, false, false, "", "", 1,
       "dunar: no entry in S.EXE is named NONE (names after PROGRAM-FILE select entries in it; one program file is "
       "opened per run)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Entry a = Entry::stored("A.TXT", bytesOf("alpha\r\n"));
    if (c.badCrc) a.crc ^= 1;
    const Bytes program =
        ArchiveBuilder().add(a).add(Entry::packed("B.DAT", bytesOf(std::string(500, 'b')))).end().programFile();
    write("S.EXE", program);
    fs::remove(path("A.TXT"));
    fs::remove(path("B.DAT"));
    if (!c.existing.empty()) write("A.TXT", bytesOf(c.existing));
    Launch l = launch(c.args, Stdout::Closed);
    l.stdinClosed = c.stdinClosed;
    Ended e = run(l);
    EXPECT_TRUE(e.exited) << "signal " << e.signal;
    EXPECT_EQ(e.status, c.status);
    EXPECT_EQ(e.err, c.err);
    EXPECT_EQ(read("A.TXT"), c.left);
    const bool extracts = c.args.size() == 1 || c.args[1] == "-R";
    EXPECT_EQ(read("B.DAT"), extracts ? std::string(500, 'b') : "");
    EXPECT_EQ(read("S.EXE"), text(program));
  }
}

// A reader that takes one line and goes away: every later write to standard
// output fails. The program ignores that (SIGPIPE included) and runs to its
// normal end, decoding the whole entry without a word on standard error.
TEST_F(Faults, BrokenPipeInConsoleModeEndsTheRunQuietly) {
  write("S.EXE", ArchiveBuilder()
                     .add(Entry::stored("HUGE.TXT", varied(5 << 20)))
                     .add(Entry::packed("B.DAT", bytesOf(std::string(500, 'b'))))
                     .end()
                     .programFile());
  for (const char* option : {"-C", "-CM"}) {
    SCOPED_TRACE(option);
    int reader = -1;
    pid_t pid = spawn(launch({"S.EXE", option}, Stdout::Pipe), &reader);
    ASSERT_GT(pid, 0);
    const auto deadline = Clock::now() + kRunBound;
    std::string line;
    pollfd p{reader, POLLIN, 0};
    char c = 0;
    while (line.find('\n') == std::string::npos && Clock::now() < deadline) {
      if (poll(&p, 1, 100) != 1) continue;
      if (::read(reader, &c, 1) != 1) break;  // the output ended before a line
      line += c;
    }
    close(reader);
    EXPECT_NE(line.find('\n'), std::string::npos) << "no first line";
    Ended e = finish(pid);
    EXPECT_FALSE(e.hung);
    EXPECT_TRUE(e.exited) << "signal " << e.signal;
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.err, "");
  }
}

// No spooler to be started: one notice on standard error for the whole run,
// the printed bytes dropped, every entry still decoded and checked, and the
// run's status at least 1: nothing was printed.
TEST_F(Faults, MissingSpoolerIsNoticedOnceAndTheRunGoesOn) {
  write("S.EXE", ArchiveBuilder()
                     .add(Entry::stored("A.TXT", bytesOf("alpha\r\n")))
                     .add(Entry::packed("B.DAT", bytesOf(std::string(500, 'b'))))
                     .add(Entry::stored("C.TXT", bytesOf("gamma\r\n")))
                     .end()
                     .programFile());
  const std::string spooler = path("no-such-spooler");
  const std::string notice = "dunar: cannot start the print spooler (" + spooler + "); printer output is dropped\n";
  for (const char* option : {"-P", "-PA", "-PB"}) {
    SCOPED_TRACE(option);
    Launch l = launch({"S.EXE", option});
    l.env = {{"DUNAR_PRINTER_COMMAND", spooler}};
    Ended e = run(l);
    EXPECT_TRUE(e.exited) << "signal " << e.signal;
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(afterStartup(e.out),
              "\r\nUnarcing: S.EXE\r\n Extracting: <to printer> A.TXT\r\n"
              " un-Packing: <to printer> B.DAT\r\n Extracting: <to printer> C.TXT\r\n");
    EXPECT_EQ(e.err, notice);
  }
  // The same run with a damaged entry: the CRC verdict still comes, status 1.
  // The spooler's notice comes first and once; the front-end may add its own
  // hint about the failed check behind it.
  Entry bad = Entry::stored("BAD.TXT", bytesOf("data\r\n"));
  bad.crc ^= 1;
  write("S.EXE", ArchiveBuilder().add(bad).end().programFile());
  Launch l = launch({"S.EXE", "-P"});
  l.env = {{"DUNAR_PRINTER_COMMAND", spooler}};
  Ended e = run(l);
  EXPECT_EQ(e.status, 1);
  EXPECT_EQ(afterStartup(e.out),
            "\r\nUnarcing: S.EXE\r\n Extracting: <to printer> BAD.TXT\r\n"
            "DUNAR:  Warning!  file BAD.TXT fails CRC check.\r\n");
  EXPECT_EQ(e.err.substr(0, notice.size()), notice);
  EXPECT_EQ(e.err.find("print spooler", notice.size()), std::string::npos);
}

// A spooler that fails in any way: each failure is told once on standard
// error, standard output shows every entry as printed, the run ends normally
// (a closed pipe does not kill it) and its status is 1. A spooler that takes
// everything and ends well leaves the status alone.
TEST_F(Faults, FailingSpoolerMakesTheRunFailAndSaysWhyOnce) {
  auto script = [&](const std::string& name, const std::string& body) {
    write(name, bytesOf("#!/bin/sh\n" + body + "\n"));
    chmod(path(name).c_str(), 0755);
    return path(name);
  };
  const std::string small = "\r\nUnarcing: S.EXE\r\n Extracting: <to printer> A.TXT\r\n"
                            " un-Packing: <to printer> B.DAT\r\n";
  const std::string big = "\r\nUnarcing: S.EXE\r\n Extracting: <to printer> BIG.TXT\r\n"
                          " Extracting: <to printer> C.TXT\r\n";
  const struct {
    const char* what;
    std::string spooler;
    bool bigPrintout;  // more than a pipe holds
    std::string err;   // after "dunar: " and before the newline
    int status;
  } cases[] = {
      {"good spooler", script("good.sh", "cat > '" + path("printed") + "'"), false, "", 0},
      {"false", "false", false, "the print spooler (false) failed with exit status 1; the printout may be incomplete", 1},
      {"exit status 3 after reading", script("three.sh", "cat > /dev/null; exit 3"), false,
       "the print spooler (" + path("three.sh") + ") failed with exit status 3; the printout may be incomplete", 1},
      {"killed", script("killed.sh", "cat > /dev/null; kill -KILL $$"), false,
       "the print spooler (" + path("killed.sh") + ") was ended by signal 9; the printout may be incomplete", 1},
      {"ends at once, a small printout", script("quits.sh", "exit 0"), false,
       "the print spooler (" + path("quits.sh") + ") ended without reading all of its input; the printout is incomplete",
       1},
      {"ends at once, a big printout", path("quits.sh"), true,
       "the print spooler (" + path("quits.sh") + ") stopped reading; printer output is dropped", 1},
  };
  const Bytes smallProgram = twoEntries();
  const Bytes bigProgram = ArchiveBuilder()
                               .add(Entry::stored("BIG.TXT", bytesOf(std::string(1 << 20, 'p'))))
                               .add(Entry::stored("C.TXT", bytesOf("gamma\r\n")))
                               .end()
                               .programFile();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write("S.EXE", c.bigPrintout ? bigProgram : smallProgram);
    Launch l = launch({"S.EXE", "-P"});
    l.env = {{"DUNAR_PRINTER_COMMAND", c.spooler}};
    Ended e = run(l);
    EXPECT_TRUE(e.exited) << "signal " << e.signal;
    EXPECT_EQ(e.status, c.status);
    EXPECT_EQ(afterStartup(e.out), c.bigPrintout ? big : small);
    EXPECT_EQ(e.err, c.err.empty() ? "" : "dunar: " + c.err + "\n");
  }
  EXPECT_EQ(read("printed"), "alpha\r\n\f\r" + std::string(500, 'b') + "\f\r");
}

}  // namespace
}  // namespace dunar::sim
