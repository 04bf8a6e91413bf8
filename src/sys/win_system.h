// The Windows system: the services of a real run of dunar.exe, over
// wide-character Win32 files, the console and the Windows print spooler.
//
// Handles follow MS-DOS: 0 to 4 are the standard ones (4 the printer), and
// a file opened by the program takes the lowest free number from 5 on
// (handle_table.h); the program's own null device is a handle of this layer
// that reads nothing and takes every write.
//
// Windows' own conventions: paths arrive as UTF-8 (the front-end's text) and
// reach the system as UTF-16, an entry's code page 437 name as the same
// characters (win_names.h), drive letters are real, names that Windows would
// turn into a device or another file are refused, and the console shows the
// program's bytes as their characters (an archive's control bytes as their
// pictures). Standard output that is not a console gets the program's bytes
// exactly (binary, no CR added). A file that cannot be created or a printout
// that fails is explained on standard error.
//
// Files are never written through: a new file is created exclusively, and an
// existing one (a link included) is replaced through a new copy beside it
// that takes its place only when the entry ends well (win_replace.h); a
// directory, a device or a read-only file is not replaced.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sys/host_console.h"
#include "sys/host_settings.h"
#include "sys/services.h"
#include "sys/win_names.h"
#include "sys/win_replace.h"
#include "sys/win_spooler.h"

namespace dunar {

class WinSystem : public Services {
 public:
  // programFile: the path the program's own file is found under (UTF-8, as
  // typed); it must outlive the object. Whether standard output is converted
  // is decided here: a console shows characters unless the character set is
  // Raw; anything else is converted (to UTF-8) only for Utf8.
  explicit WinSystem(const char* programFile, HostSettings settings = {});
  // Ends the print job or the printer command, as terminate does.
  ~WinSystem() override;
  WinSystem(const WinSystem&) = delete;
  WinSystem& operator=(const WinSystem&) = delete;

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
  long write(Handle h, const std::uint8_t* from, std::size_t n) override;
  long writeArchiveText(Handle h, const std::uint8_t* from, std::size_t n) override;
  bool seek(Handle h, std::int64_t offset, SeekFrom from, std::uint32_t* newPosition) override;
  void close(Handle h) override;
  void remove(const char* path) override;
  void closeOutput(Handle h, bool decodedWell) override;
  void discardOutput(Handle h, const char* path) override;
  const char* outputFileName(const char* path) override;
  bool keptExistingFile(const char* path) override;
  int fileAttributes(const char* path) override;
  bool findFile(const char* path, PackedDateTime* found) override;
  void setFileDateTime(Handle h, PackedDateTime when) override;
  void targetPrefixTyped(const char* prefix) override;
  char switchCharacter() override;
  bool printerMode(std::uint8_t* mode) override;
  void setPrinterMode(std::uint8_t mode) override;
  void printerChar(std::uint8_t c) override;
  int readKey() override;
  void installBreakHandler(std::uint8_t savedPrinterMode) override;
  // Ends the printout; a failed one raises 0 to 1.
  int exitStatus(int status) override;
  // Ends the process with exitStatus(status). A replacement still pending is
  // thrown away: its entry never ended.
  [[noreturn]] void terminate(int status) override;

 private:
  struct Open {
    enum class Kind : std::uint8_t { Free, File, Nul };
    Kind kind = Kind::Free;
    HANDLE file = INVALID_HANDLE_VALUE;
    WinReplacement* replacing = nullptr;  // the replacement this handle writes, if any
  };

  Handle add(HANDLE file, WinReplacement* replacing = nullptr);
  Open* find(Handle h);
  // Creates the new copy for the existing file at wide; the handle or kNoHandle.
  Handle replaceExisting(const char* name, const wchar_t* wide);
  // Throws a pending replacement away, saying once that the file was kept.
  void keepExisting(Open& o);

  const char* programFile_;
  HostSettings settings_;
  bool awaitNoticed_ = false;  // standard error has said that a hidden question awaits a key
  // The printer's device-information byte; the break handler writes it too.
  volatile LONG printerMode_ = 0x80;
  std::vector<Open> open_;
  WinSpooler spooler_;
  ConsoleOutput console_;
  WinNames names_;
  WinReplacement replacements_[kMostWinReplacements];
  // The replacement thrown away (or refused its place) since the last create:
  // its target is the existing file that was kept.
  const WinReplacement* kept_ = nullptr;
};

}  // namespace dunar
