// A test fixture for the Windows host tests: runs dunar.exe (beside the test
// program) in a fresh temporary directory, removed after the test, with a
// pipe or nothing as its standard input and files as its standard output
// and error. Arguments and file names are UTF-8 here and UTF-16 at Windows.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/archive_builder.h"

namespace dunar::sim {

namespace fs = std::filesystem;

struct WinRun {
  DWORD status = 0xFFFFFFFF;  // the exit code
  std::string out;            // standard output, every byte
  std::string err;            // standard error
};

struct WinLaunch {
  std::vector<std::string> args;  // UTF-8
  std::string input;              // the bytes of standard input, a pipe that then ends
  bool noInput = false;           // standard input is the NUL device instead
  std::vector<std::pair<std::wstring, std::wstring>> env;  // set for the run
  std::string cwd;                // the directory to run in, below the test's; "" for the test's own
};

// UTF-8 text as a path, and back.
inline fs::path pathOf(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }
inline std::string utf8Of(const fs::path& p) {
  const std::u8string u = p.u8string();
  return std::string(u.begin(), u.end());
}
inline std::wstring wide(const std::string& utf8) { return pathOf(utf8).wstring(); }

// The test program's own directory, where the build puts dunar.exe too.
inline fs::path buildDirectory() {
  wchar_t self[MAX_PATH * 4];
  DWORD n = GetModuleFileNameW(nullptr, self, sizeof self / sizeof self[0]);
  return fs::path(std::wstring(self, n)).parent_path();
}

// One argument quoted as the C runtime's command-line parser reads it back.
inline std::wstring quoted(const std::wstring& arg) {
  std::wstring q = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    q.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    q.push_back(c);
  }
  q.append(2 * backslashes, L'\\');
  q.push_back(L'"');
  return q;
}

class WinTempDirTest : public testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<unsigned> serial{0};
    dir_ = fs::temp_directory_path() /
           (L"dunar-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(serial++));
    fs::remove_all(dir_);
    ASSERT_TRUE(fs::create_directories(dir_));
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  fs::path path(const std::string& name) const { return dir_ / pathOf(name); }

  void write(const std::string& name, const Bytes& b) const {
    std::ofstream f(path(name), std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }

  std::string read(const std::string& name) const { return readPath(path(name)); }

  static std::string readPath(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }

  WinRun run(std::vector<std::string> args, const std::string& input = "") const {
    WinLaunch l;
    l.args = std::move(args);
    l.input = input;
    return runWith(l);
  }

  // A run that has not ended after a minute is ended with status 0xDEAD.
  WinRun runWith(const WinLaunch& l) const {
    const fs::path outPath = dir_ / L".stdout";
    const fs::path errPath = dir_ / L".stderr";
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileW(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE err = CreateFileW(errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE inRead = nullptr;
    HANDLE inWrite = nullptr;
    if (l.noInput) {
      inRead = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                           nullptr);
    } else {
      CreatePipe(&inRead, &inWrite, &inherit, static_cast<DWORD>(l.input.size() + 4096));
      SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
    }
    std::wstring line = quoted((buildDirectory() / L"dunar.exe").wstring());
    for (const std::string& a : l.args) line += L" " + quoted(wide(a));
    std::vector<wchar_t> commandLine(line.begin(), line.end());
    commandLine.push_back(L'\0');
    std::vector<std::pair<std::wstring, std::wstring>> saved;
    for (const auto& [name, value] : l.env) {
      wchar_t old[4096];
      DWORD n = GetEnvironmentVariableW(name.c_str(), old, 4096);
      saved.emplace_back(name, n > 0 && n < 4096 ? std::wstring(old, n) : std::wstring(1, L'\0'));
      SetEnvironmentVariableW(name.c_str(), value.c_str());
    }
    const fs::path cwd = l.cwd.empty() ? dir_ : dir_ / pathOf(l.cwd);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inRead;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, cwd.c_str(),
                                  &startup, &process);
    for (const auto& [name, value] : saved)
      SetEnvironmentVariableW(name.c_str(), value == std::wstring(1, L'\0') ? nullptr : value.c_str());
    CloseHandle(inRead);
    CloseHandle(out);
    CloseHandle(err);
    WinRun r;
    if (inWrite != nullptr) {
      DWORD put = 0;
      if (started && !l.input.empty())
        WriteFile(inWrite, l.input.data(), static_cast<DWORD>(l.input.size()), &put, nullptr);
      CloseHandle(inWrite);
    }
    if (started) {
      if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 0xDEAD);
      WaitForSingleObject(process.hProcess, INFINITE);
      GetExitCodeProcess(process.hProcess, &r.status);
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
    }
    r.out = readPath(outPath);
    r.err = readPath(errPath);
    fs::remove(outPath);
    fs::remove(errPath);
    return r;
  }

  fs::path dir_;
};

}  // namespace dunar::sim
