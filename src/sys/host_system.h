// The host (POSIX) system: the services of a real run, over file descriptors,
// the terminal and the print spooler.
//
// A handle is a file descriptor, with one exception kept by this layer:
// handle 4 is the standard printer (the spooler's pipe, started at the first
// printed byte). Descriptors 0 to 2 and 4 are kept occupied for the whole
// run, so a file opened by the program never gets a number that the logic
// reads as a standard handle.
//
// The host's own conventions: entry names become UTF-8 in file names
// (host_names.h), standard output on a UTF-8 terminal shows the code page's
// characters and never lets an archive's control bytes act (host_console.h),
// a drive prefix names a drive that is not there, and a file that cannot be
// created or a printout that fails is explained on standard error, one line
// each, prefixed "dunar: ".
//
// Files are never written through: every name is a file ("NUL" too; only the
// program's own null-device use reaches /dev/null), a new file is created
// exclusively without following a link, and an existing one (a link
// included) is replaced through a new copy beside it that takes its place
// only when the entry ends well (host_replace.h).
//
// The break handler is process-wide state: one HostSystem per process
// installs it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <csignal>
#include <cstddef>
#include <cstdint>

#include "sys/host_console.h"
#include "sys/host_names.h"
#include "sys/host_replace.h"
#include "sys/host_settings.h"
#include "sys/host_spooler.h"
#include "sys/host_view.h"
#include "sys/services.h"

namespace dunar {

class HostSystem : public Services {
 public:
  // programFile: the path the program's own file is found under; it must
  // outlive the object. Ignores SIGPIPE and SIGXFSZ, so that a closed pipe and
  // a file-size limit show as failed or short writes. Whether standard output
  // is converted is decided here, once: Utf8, or Auto with standard output a
  // terminal and a UTF-8 locale (LC_ALL, else LC_CTYPE, else LANG).
  explicit HostSystem(const char* programFile, HostSettings settings = {});
  // Closes the spooler's pipe and waits for it, as terminate does.
  ~HostSystem() override;
  HostSystem(const HostSystem&) = delete;
  HostSystem& operator=(const HostSystem&) = delete;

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
  // thrown away first: its entry never ended.
  [[noreturn]] void terminate(int status) override;

 private:
  // The file-system name of a path from the logic, or nullptr when there is
  // none: a drive prefix (said once on standard error) or a translation that
  // does not fit.
  const char* hostPath(const char* path);
  // The replacement being written to h, or nullptr.
  Replacement* pendingReplacement(Handle h);
  // Creates the new copy for an existing file at name; the handle or kNoHandle.
  Handle replaceExisting(const char* name, const struct stat& existing);
  // Throws a pending replacement away, saying once that the file was kept.
  void keepExisting(Replacement& r);
  // True when the path is an entry's (the target prefix is known): such a path
  // is looked at itself, a link not followed.
  bool isEntryPath() const { return names_.prefixKnown; }

  const char* programFile_;
  HostSettings settings_;
  // The printer's device-information byte; the break handler writes it too.
  volatile std::sig_atomic_t printerMode_ = 0x80;
  HostSpooler spooler_;
  ConsoleOutput console_;
  bool driveNoticed_ = false;   // standard error has said that drives mean nothing here
  bool awaitNoticed_ = false;   // standard error has said that a hidden question awaits a key
  int reservedPrinterFd_ = -1;  // /dev/null kept on descriptor 4, when this object put it there
  int testNul_ = -1;            // the null device a test writes to, kept open; its writes need no system call
  FileView view_;               // the program file, mapped at its first in-place read
  HostNames names_;
  Replacement replacements_[kMostReplacements];
  // The replacement thrown away (or refused its place) since the last create:
  // its target is the existing file that was kept.
  const Replacement* kept_ = nullptr;
};

}  // namespace dunar
