// A test fixture that runs in a fresh temporary directory of the host,
// removed after the test, with helpers to write and read files in it.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/archive_builder.h"

namespace dunar::sim {

// How a run of the real executable ended.
struct HostRun {
  int status = -1;  // the exit status, when it exited
  int signal = 0;   // the signal that ended it, if one did
  std::string out;  // its standard output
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
    std::string outPath = path(".stdout");
    int in[2];
    if (pipe(in) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(120);
      dup2(in[0], 0);
      close(in[0]);
      close(in[1]);
      int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
      close(out);
      if (fileSizeLimit) {
        rlimit lim{fileSizeLimit, fileSizeLimit};
        setrlimit(RLIMIT_FSIZE, &lim);
      }
      alarm(60);
      std::vector<char*> argv{const_cast<char*>(DUNAR_EXECUTABLE)};
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(DUNAR_EXECUTABLE, argv.data());
      _exit(121);
    }
    close(in[0]);
    if (!input.empty()) (void)!::write(in[1], input.data(), input.size());
    close(in[1]);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    HostRun r;
    if (WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) r.signal = WTERMSIG(wstatus);
    r.out = read(".stdout");
    std::filesystem::remove(outPath);
    return r;
  }

  std::string dir_;
};

}  // namespace dunar::sim
