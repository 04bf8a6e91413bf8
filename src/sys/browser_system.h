// The browser's system: the services of a run inside a page, all in memory.
//
// The program file is the one file the user opened, under its own name (the
// program's path), its bytes wherever the page keeps them. Everything the run
// writes goes straight to the page (BrowserHost): standard output, and with it
// the message channel, as it is written; each created file when it is closed,
// with the date and time the run gave it. A closed file is then forgotten, so
// the folder a run writes into is always empty: two entries of one name are
// both written. Every name is a file, "NUL" too: only the program's own use
// of the null device (openNullDevice) discards. There is no terminal (every
// key read finds the input ended, the safe answer) and no printer.
//
// A run ends by throwing BrowserExit from terminate: the page's driver runs
// the program inside a try block and the stack unwinds through the logic,
// which holds no resources of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sys/services.h"

namespace dunar {

using ByteArray = std::vector<std::uint8_t>;

// Thrown by BrowserSystem::terminate.
struct BrowserExit {
  int status = 0;
};

// What receives a run's writes: the page around it.
class BrowserHost {
 public:
  virtual ~BrowserHost() = default;
  // Bytes written to standard output, in order.
  virtual void standardOutput(const std::uint8_t* bytes, std::size_t n) = 0;
  // A created file is closed: its name as the program composed it (code page
  // 437 bytes), its bytes (the host may take them) and date.
  virtual void fileClosed(const std::string& name, ByteArray& data, PackedDateTime when) = 0;
  // The run removed a file it had created and closed.
  virtual void fileRemoved(const char* name) = 0;
  // The program file was read up to this offset.
  virtual void programRead(std::uint32_t position) = 0;
  // For a program file whose bytes are not in memory: reads up to n bytes of
  // it from position on into `into`; the count read, 0 at its end, or -1.
  virtual long readProgram(std::uint32_t position, std::uint8_t* into, std::size_t n) = 0;
};

class BrowserSystem : public Services {
 public:
  // programName: the opened file's name, which is also the program's path;
  // program, size: its bytes, or nullptr and its size when the host reads
  // them on demand (BrowserHost::readProgram). All must outlive the object.
  BrowserSystem(const char* programName, const std::uint8_t* program, std::size_t size, BrowserHost& host);

  int systemVersion() override;
  std::size_t longestPath() override;
  bool ownPath(char* out, std::size_t cap) override;
  bool environment(const char* name, char* out, std::size_t cap) override;
  std::uint16_t terminateHandlerSegment() override;
  std::uint16_t listOfListsSegment() override;
  const std::uint8_t* memoryView(std::uint32_t linear, std::size_t n) override;
  Handle openForReading(const char* path) override;
  Handle create(const char* path) override;
  Handle openNullDevice(NullUse use) override;
  long read(Handle h, std::uint8_t* into, std::size_t n) override;
  const std::uint8_t* readInPlace(Handle h, std::size_t n) override;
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
    std::string name;        // the created file's key in files_
    std::uint32_t pos = 0;   // read or write position
  };
  struct MemoryFile {
    ByteArray data;
    PackedDateTime when{};
  };
  Open* handle(Handle h);
  Handle addHandle(const Open& o);

  const char* programName_;
  const std::uint8_t* program_;
  std::size_t programSize_;
  BrowserHost& host_;
  std::map<std::string, MemoryFile> files_;  // created files still open, by name
  // For a program file read on demand: a stretch of it read ahead with one
  // call to the host, from which one handle's whole blocks are handed over in
  // place (readInPlace).
  ByteArray stage_;
  Handle stageOwner_ = kNoHandle;
  std::size_t stageStart_ = 0;
  std::size_t stageLength_ = 0;
  const std::uint8_t* stagedBlock(Handle h, std::size_t position, std::size_t n);
  std::vector<Open> handles_;  // indexed by handle; 0 to 4 are the standard ones
};

}  // namespace dunar
