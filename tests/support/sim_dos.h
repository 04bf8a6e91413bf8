// A simulated MS-DOS, in memory: files and directories with packed dates, the
// version number, PATH, a 1 MB image of conventional memory, standard input
// and a key queue, the printer, the NUL device, and everything written to
// standard output. It is as unpleasant as the real one on request: short
// reads, writes that fall short, keys that never come.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/run.h"
#include "sys/services.h"

namespace dunar::sim {

using Bytes = std::vector<std::uint8_t>;

// Thrown by terminate (and by a break) so that a test can catch the end of a
// run. Only the simulated system throws.
struct SimExit {
  int status = 0;
  bool byBreak = false;
};

// A key in the queue that acts as Ctrl-C typed at a key read.
constexpr int kBreakKey = -2;

struct SimFile {
  Bytes data;
  PackedDateTime when{};
  bool readOnly = false;
};

class SimDos : public Services {
 public:
  SimDos();

  // --- what a test sets up ---
  int version = 5;
  std::string ownPathText = "C:\\DUNAR.EXE";  // what version 3+ tells the program
  bool givesOwnPath = true;
  std::map<std::string, std::string> env;
  std::vector<std::uint8_t> memory;  // 1 MB
  std::uint16_t int20Segment = 0x0070;
  std::uint16_t listSegment = 0x00C0;
  std::string standardInput;  // bytes for reads of handle 0
  std::deque<int> keys;       // readKey answers; empty means input has ended
  char switchChar = '/';
  std::uint8_t printerInfo = 0x80;  // device bit set, cooked
  long writeBudget = -1;            // bytes file writes may still take; -1: no limit
  std::size_t readChunk = 0;        // when set, reads return at most this many bytes
  bool inPlaceReads = true;         // whole blocks of a file are handed over where they lie
  PackedDateTime createdWhen{};     // date of a newly created file

  // --- what a run leaves ---
  std::string output;   // everything written to standard output (handle 1)
  std::string printed;  // everything sent to the printer
  std::vector<std::string> openAttempts;  // paths tried by openForReading
  std::vector<std::uint8_t> printerModesSet;  // every setPrinterMode value
  int keysRead = 0;
  bool breakHandlerInstalled = false;

  // Filesystem helpers (names are case-insensitive; "\" and "/" alike; a
  // leading drive "X:" is ignored).
  void addFile(const std::string& path, const Bytes& data, PackedDateTime when = {});
  void addDirectory(const std::string& path);
  bool hasFile(const std::string& path) const;
  const SimFile& file(const std::string& path) const;
  std::size_t fileCount() const { return files_.size(); }
  std::string normalize(const std::string& path) const;
  std::string currentDirectory;  // relative names start here (upper case, "/" separators)

  // --- Services ---
  int systemVersion() override { return version; }
  std::size_t longestPath() override { return 64; }
  bool ownPath(char* out, std::size_t cap) override;
  bool environment(const char* name, char* out, std::size_t cap) override;
  std::uint16_t terminateHandlerSegment() override { return int20Segment; }
  std::uint16_t listOfListsSegment() override { return listSegment; }
  const std::uint8_t* memoryView(std::uint32_t linear, std::size_t n) override;
  Handle openForReading(const char* path) override;
  Handle create(const char* path) override;
  long read(Handle h, std::uint8_t* into, std::size_t n) override;
  const std::uint8_t* readInPlace(Handle h, std::size_t n) override;
  long write(Handle h, const std::uint8_t* from, std::size_t n) override;
  bool seek(Handle h, std::int64_t offset, SeekFrom from, std::uint32_t* newPosition) override;
  void close(Handle h) override;
  void remove(const char* path) override;
  int fileAttributes(const char* path) override;
  bool findFile(const char* path, PackedDateTime* found) override;
  void setFileDateTime(Handle h, PackedDateTime when) override;
  char switchCharacter() override { return switchChar; }
  bool printerMode(std::uint8_t* mode) override;
  void setPrinterMode(std::uint8_t mode) override;
  void printerChar(std::uint8_t c) override { printed.push_back(static_cast<char>(c)); }
  int readKey() override;
  void installBreakHandler(std::uint8_t savedPrinterMode) override;
  [[noreturn]] void terminate(int status) override;

  std::size_t openHandleCount() const;

 private:
  enum class Kind { Free, File, Nul };
  struct Open {
    Kind kind = Kind::Free;
    std::string path;
    std::uint32_t pos = 0;
    bool writable = false;
  };
  Open* handle(Handle h);
  Handle addHandle(const Open& o);  // the lowest free handle
  std::map<std::string, SimFile> files_;
  std::set<std::string> dirs_;
  std::vector<Open> handles_;
  std::size_t stdinPos_ = 0;
  std::uint8_t breakPrinterMode_ = 0;
};

struct RunResult {
  int status = -1;
  bool byBreak = false;
  std::string output;  // standard output of the run
};

// Runs the program with a fresh run state on the system; the program file
// must already be in place (SimDos::ownPathText). Output is what the run
// added to standard output. A report, when given, listens to the run
// (run.msg.report).
RunResult runDunar(SimDos& dos, const std::vector<std::string>& args, Report* report = nullptr);

// Puts a program file in place at the system-given path and runs it.
RunResult runOn(SimDos& dos, const Bytes& programFile, const std::vector<std::string>& args, Report* report = nullptr);

}  // namespace dunar::sim
