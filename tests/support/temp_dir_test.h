// A test fixture that runs in a fresh temporary directory of the host,
// removed after the test, with helpers to write and read files in it.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/archive_builder.h"

namespace dunar::sim {

// How a run of the real executable ended.
struct HostRun {
  int status = -1;  // the exit status, when it exited
  int signal = 0;   // the signal that ended it, if one did
  std::string out;  // its standard output
  std::string err;  // its standard error
};

// How a run of the real executable starts.
struct HostLaunch {
  // Standard input: a pipe that gives `input` and then ends, /dev/null, or
  // closed. Never a terminal.
  enum class Stdin { Pipe, Null, Closed };
  // Standard output: a file of the directory (what the run's `out` holds),
  // /dev/full, or a pipe whose reading end is closed before the run starts.
  enum class Stdout { File, Full, ClosedPipe };

  std::vector<std::string> args;
  std::string input;
  Stdin in = Stdin::Pipe;
  Stdout out = Stdout::File;
  rlim_t fileSizeLimit = 0;                              // RLIMIT_FSIZE when above 0
  std::vector<std::pair<std::string, std::string>> env;  // set in the child
};

// A program file of two small entries: A.TXT stored, B.DAT packed.
inline Bytes twoEntries() {
  return ArchiveBuilder()
      .add(Entry::stored("A.TXT", bytesOf("alpha\r\n")))
      .add(Entry::packed("B.DAT", bytesOf(std::string(500, 'b'))))
      .end()
      .programFile();
}

class TempDirTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "dunar-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  void write(const std::string& name, const Bytes& b) const {
    std::ofstream f(path(name), std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }

  std::string read(const std::string& name) const {
    std::ifstream f(path(name), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }

  // Runs the dunar executable in the directory with `input` on standard input
  // (a pipe that then ends); fileSizeLimit > 0 sets RLIMIT_FSIZE. A run that
  // has not ended after a minute is ended by SIGALRM, which the caller sees.
  HostRun run(std::vector<std::string> args, const std::string& input = "", rlim_t fileSizeLimit = 0) const {
    HostLaunch l;
    l.args = std::move(args);
    l.input = input;
    l.fileSizeLimit = fileSizeLimit;
    return runWith(l);
  }

  // The same, for any launch: standard output and standard error are kept
  // apart, each in a file of the directory that is removed afterwards.
  HostRun runWith(HostLaunch l) const {
    const std::string outPath = path(".stdout");
    const std::string errPath = path(".stderr");
    int in[2];
    if (pipe(in) != 0) return {};
    int closedPipe[2] = {-1, -1};
    if (l.out == HostLaunch::Stdout::ClosedPipe) {
      if (pipe(closedPipe) != 0) return {};
      close(closedPipe[0]);
    }
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(120);
      switch (l.in) {
        case HostLaunch::Stdin::Pipe:
          dup2(in[0], 0);
          break;
        case HostLaunch::Stdin::Null: {
          int null = open("/dev/null", O_RDONLY);
          if (null < 0) _exit(122);
          dup2(null, 0);
          close(null);
          break;
        }
        case HostLaunch::Stdin::Closed:
          close(0);
          break;
      }
      close(in[0]);
      close(in[1]);
      int out = l.out == HostLaunch::Stdout::ClosedPipe ? closedPipe[1]
                : open(l.out == HostLaunch::Stdout::Full ? "/dev/full" : outPath.c_str(),
                       O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0 || err < 0) _exit(123);
      dup2(out, 1);
      dup2(err, 2);
      close(out);
      close(err);
      if (l.fileSizeLimit) {
        rlimit lim{l.fileSizeLimit, l.fileSizeLimit};
        setrlimit(RLIMIT_FSIZE, &lim);
      }
      for (const auto& [name, value] : l.env) setenv(name.c_str(), value.c_str(), 1);
      alarm(60);
      std::vector<char*> argv{const_cast<char*>(DUNAR_EXECUTABLE)};
      for (auto& a : l.args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(DUNAR_EXECUTABLE, argv.data());
      _exit(121);
    }
    close(in[0]);
    if (closedPipe[1] >= 0) close(closedPipe[1]);
    // The child may end before it reads its input: the write then fails
    // instead of ending the test by SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    if (!l.input.empty()) (void)!::write(in[1], l.input.data(), l.input.size());
    close(in[1]);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    HostRun r;
    if (WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) r.signal = WTERMSIG(wstatus);
    r.out = read(".stdout");
    r.err = read(".stderr");
    std::filesystem::remove(outPath);
    std::filesystem::remove(errPath);
    return r;
  }

  std::string dir_;
};

}  // namespace dunar::sim
