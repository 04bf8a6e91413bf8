// The browser's system: the services of a run inside a page, all in memory.
//
// The program file is the one file the user opened, under its own name (the
// program's path). Files the run creates are kept as byte arrays by name,
// with the date and time the run gives them; "NUL" discards. Standard output,
// and with it the message channel, is captured. There is no terminal (every
// key read finds the input ended, the safe answer) and no printer.
//
// A run ends by throwing BrowserExit from terminate: the caller runs the
// program inside a try block (see runInBrowser) and the stack unwinds through
// the logic, which holds no resources of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sys/services.h"

namespace dunar {

class Report;

using ByteArray = std::vector<std::uint8_t>;

// Thrown by BrowserSystem::terminate.
struct BrowserExit {
  int status = 0;
};

// A file the run created.
struct MemoryFile {
  ByteArray data;
  PackedDateTime when{};
};

class BrowserSystem : public Services {
 public:
  // programName: the opened file's name, which is also the program's path;
  // programFile: its bytes. Both must outlive the object.
  BrowserSystem(const char* programName, const ByteArray& programFile);

  // --- what a run leaves ---
  ByteArray output;  // everything written to standard output
  // Every file created, by its name as the program composed it (code page
  // 437 bytes), in name order.
  std::map<std::string, MemoryFile> files;

  int systemVersion() override;
  std::size_t longestPath() override;
  bool ownPath(char* out, std::size_t cap) override;
  bool environment(const char* name, char* out, std::size_t cap) override;
  std::uint16_t terminateHandlerSegment() override;
  std::uint16_t listOfListsSegment() override;
  const std::uint8_t* memoryView(std::uint32_t linear, std::size_t n) override;
  Handle openForReading(const char* path) override;
  Handle create(const char* path) override;
  long read(Handle h, std::uint8_t* into, std::size_t n) override;
  long write(Handle h, const std::uint8_t* from, std::size_t n) override;
  bool seek(Handle h, std::int64_t offset, SeekFrom from, std::uint32_t* newPosition) override;
  void close(Handle h) override;
  void remove(const char* path) override;
  int fileAttributes(const char* path) override;
  bool findFile(const char* path, PackedDateTime* found) override;
  void setFileDateTime(Handle h, PackedDateTime when) override;
  char switchCharacter() override;
  bool printerMode(std::uint8_t* mode) override;
  void setPrinterMode(std::uint8_t mode) override;
  void printerChar(std::uint8_t c) override;
  int readKey() override;
  void installBreakHandler(std::uint8_t savedPrinterMode) override;
  [[noreturn]] void terminate(int status) override;

 private:
  enum class Kind : std::uint8_t { Free, Program, Created, Nul };
  struct Open {
    Kind kind = Kind::Free;
    std::string name;        // the created file's key in files
    std::uint32_t pos = 0;   // read or write position
  };
  Open* handle(Handle h);
  Handle addHandle(const Open& o);

  const char* programName_;
  const ByteArray& programFile_;
  std::vector<Open> handles_;  // indexed by handle; 0 to 4 are the standard ones
};

// Runs the program over the system with its own arguments (code page 437
// bytes, modified in place), telling report (may be nullptr), and gives the
// run's exit status.
int runInBrowser(BrowserSystem& sys, Report* report, int argc, char** args);

}  // namespace dunar
