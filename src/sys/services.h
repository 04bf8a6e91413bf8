// The operating-system services that all of DUNAR's logic runs on.
//
// The logic calls these per block, per message and per key, never per decoded
// byte. Two implementations exist: the host system (POSIX) for real runs, and a
// simulated MS-DOS for tests and fuzzing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dunar {

using Handle = int;  // a system file handle; kNoHandle when an open fails

constexpr Handle kNoHandle = -1;
constexpr Handle kStdIn = 0;
constexpr Handle kStdOut = 1;
constexpr Handle kStdPrinter = 4;

// Result of readKey when standard input has ended (a pipe, not a keyboard).
// Every caller treats it as the safe answer.
constexpr int kKeyEnd = -1;

// The most bytes a path area may ever need on any implementation. The length a
// run actually allows comes from Services::longestPath().
constexpr std::size_t kPathAreaSize = 4096;

// Bit 5 of a device-information byte: raw mode.
constexpr std::uint8_t kRawModeBit = 0x20;

// Attribute bit of a directory.
constexpr int kDirectoryAttribute = 0x10;

// A packed MS-DOS date and time (see EntryHeader for the bit layout).
struct PackedDateTime {
  std::uint16_t date = 0;
  std::uint16_t time = 0;
};

enum class SeekFrom { Start, End };

// The program's own uses of the null device: the quiet switch's message
// channel (opened for reading, then written to) and test mode's output.
enum class NullUse { QuietChannel, TestOutput };

class Services {
 public:
  virtual ~Services() = default;

  // Major version number; below 3 selects the version-2 ways of finding the
  // program file.
  virtual int systemVersion() = 0;
  // Size of a path text area: the longest path plus its terminating zero.
  // 64 on MS-DOS; at most kPathAreaSize.
  virtual std::size_t longestPath() = 0;
  // Copies the running program's full path (zero-terminated) into out.
  // False when the system gives none or it does not fit in cap bytes.
  virtual bool ownPath(char* out, std::size_t cap) = 0;
  // Copies the value of an environment variable; false when it is not set or
  // does not fit.
  virtual bool environment(const char* name, char* out, std::size_t cap) = 0;

  // Segments (paragraph numbers) of the program-terminate handler (vector 20h)
  // and of the system's list of lists.
  virtual std::uint16_t terminateHandlerSegment() = 0;
  virtual std::uint16_t listOfListsSegment() = 0;
  // A read-only view of n bytes of conventional memory at a linear address, or
  // nullptr when that memory cannot be read (always on the host).
  virtual const std::uint8_t* memoryView(std::uint32_t linear, std::size_t n) = 0;

  virtual Handle openForReading(const char* path) = 0;
  // Creates or truncates a file, or opens the device "NUL". A system whose
  // names are not MS-DOS's may take every name for a file (dos_names.h), and
  // may write the data for an existing file apart from it, to replace the
  // file only when the entry ends well (closeOutput).
  virtual Handle create(const char* path) = 0;
  // The null device, for the program's own use of it. On MS-DOS that is the
  // name "NUL"; a system where an entry could be named NUL gives its device
  // here, so that only the program's own use ever reaches it.
  virtual Handle openNullDevice(NullUse use) {
    return use == NullUse::QuietChannel ? openForReading("NUL") : create("NUL");
  }
  // Count read, 0 at the end of the file, -1 on error.
  virtual long read(Handle h, std::uint8_t* into, std::size_t n) = 0;
  // The next n bytes of a file opened for reading, where the system already
  // holds them, when all n are there: the position moves on as a read of n
  // would move it, and the bytes stay valid until the next read, seek or
  // in-place read of the handle, or its close.
  // nullptr when the system cannot (nothing moves); the caller then reads.
  virtual const std::uint8_t* readInPlace(Handle h, std::size_t n) {
    (void)h;
    (void)n;
    return nullptr;
  }
  // Count written; fewer than n means the device is full. -1 on error.
  virtual long write(Handle h, const std::uint8_t* from, std::size_t n) = 0;
  // The same for text that comes from the archive (an entry's name, the
  // comment) and is shown to the user: a system whose display would act on
  // its control bytes shows them as their pictures instead. Stored bytes
  // everywhere else.
  virtual long writeArchiveText(Handle h, const std::uint8_t* from, std::size_t n) { return write(h, from, n); }
  // New position from the start, or false when the system refuses.
  virtual bool seek(Handle h, std::int64_t offset, SeekFrom from, std::uint32_t* newPosition) = 0;
  virtual void close(Handle h) = 0;
  virtual void remove(const char* path) = 0;
  // The end of an entry's output file: decodedWell when its data passed the
  // CRC check; false also when the run ends in mid-entry. Closes the handle;
  // a file written apart from an existing one takes that file's place only
  // when decodedWell, and is thrown away otherwise: the existing file is never
  // traded for a bad one. A plain close counts as decodedWell.
  virtual void closeOutput(Handle h, bool decodedWell) {
    (void)decodedWell;
    close(h);
  }
  // An entry's output file that is thrown away (a short write, an invalid
  // decode tree): closes the handle and deletes the file at path, or only the
  // data written apart from an existing file, which then stays as it was.
  virtual void discardOutput(Handle h, const char* path) {
    close(h);
    remove(path);
  }

  // For a report of the run, once an entry's output file has ended (or the
  // run is ending): the name the file at an output path has on this system,
  // in the system's own characters and valid until the next call; nullptr
  // when the system names it as the logic composed it (the target prefix,
  // then the stored name in code page 437).
  virtual const char* outputFileName(const char* path) {
    (void)path;
    return nullptr;
  }
  // For the same report: true when the output written for path was written
  // apart from an existing file that keeps its place (the entry did not end
  // well, or the run ends before it did), so that path names the old file.
  virtual bool keptExistingFile(const char* path) {
    (void)path;
    return false;
  }

  // Attribute byte of a name, or -1 when it cannot be read.
  virtual int fileAttributes(const char* path) = 0;
  // Finds a normal, read-only, hidden or system file (not a directory or
  // device) and gives its last-write date and time.
  virtual bool findFile(const char* path, PackedDateTime* found) = 0;
  virtual void setFileDateTime(Handle h, PackedDateTime when) = 0;

  // The target prefix the user typed ("" for none), told once after the
  // command line is read. Every later path that begins with it is that prefix
  // followed by an entry's stored name; a system whose file names use another
  // character set than the archive's keeps the prefix as typed and converts
  // the name. Nothing to do on MS-DOS.
  virtual void targetPrefixTyped(const char* prefix) { (void)prefix; }

  // The character that starts an option besides "-".
  virtual char switchCharacter() = 0;

  // Device information of the standard printer handle (low byte).
  virtual bool printerMode(std::uint8_t* mode) = 0;
  virtual void setPrinterMode(std::uint8_t mode) = 0;
  // One character to the printer, outside any handle buffering.
  virtual void printerChar(std::uint8_t c) = 0;

  // Clears the type-ahead and reads one key without echo: 0..255, or kKeyEnd
  // when standard input has ended. A break typed here ends the run through the
  // break handler.
  virtual int readKey() = 0;

  // Installs the break handler: on Ctrl-C or Ctrl-Break the printer mode is set
  // back to savedPrinterMode and the program ends at once, without the exit
  // sequence.
  virtual void installBreakHandler(std::uint8_t savedPrinterMode) = 0;

  // The status a run that ends with `status` ends the process with: a
  // system may raise it for a failure of its own that the logic does not see
  // (a printout that failed), finishing first what it must to know (the
  // spooler). Asked once, just before terminate.
  virtual int exitStatus(int status) { return status; }

  // Ends the run with an exit status; every handle still open is closed by
  // the system.
  [[noreturn]] virtual void terminate(int status) = 0;
};

}  // namespace dunar
