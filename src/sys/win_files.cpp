// The Windows host's answers to host_files.h, and its writes to handles.
#include "sys/win_files.h"

#include <io.h>

#include <cerrno>
#include <cstring>

#include "sys/host_files.h"
#include "sys/win_text.h"

namespace dunar {

namespace {

// Console output is converted in blocks of this many bytes.
constexpr std::size_t kConsoleBlock = 2048;

// UTF-8 continuation bytes have the top bits 10; a console block is never ended just before one,
// so no character is split between blocks.
bool isContinuationByte(std::uint8_t b) { return (b & 0xC0) == 0x80; }

}  // namespace

HANDLE handleOf(int fd) {
  switch (fd) {
    case 0:
      return GetStdHandle(STD_INPUT_HANDLE);
    case 1:
      return GetStdHandle(STD_OUTPUT_HANDLE);
    case 2:
      return GetStdHandle(STD_ERROR_HANDLE);
    default:
      return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  }
}

bool isConsole(HANDLE h) {
  DWORD mode = 0;
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

long writeHandleAll(HANDLE h, const std::uint8_t* from, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    const std::size_t left = n - done;
    // WriteFile takes a DWORD count, so each call is capped at 0x40000000 bytes: 3 GiB goes out in
    // three calls.
    const DWORD chunk = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
    DWORD put = 0;
    // A call that reports zero bytes put counts as a failure, so the loop cannot spin without
    // progress.
    if (WriteFile(h, from + done, chunk, &put, nullptr) && put > 0) {
      done += put;
      continue;
    }
    const DWORD error = GetLastError();
    // A disk counts as full only when this call put nothing and the system named a full disk.
    const bool full = put == 0 && (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL);
    // errno as on POSIX, for a caller that names the reason.
    errno = full ? ENOSPC : (error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE) ? EPIPE : EIO;
    // Once bytes are out, any failure returns the partial count; a full disk before the first byte
    // returns 0, fewer than n.
    if (done == 0 && !full) return -1;
    break;
  }
  return static_cast<long>(done);
}

long writeConsoleUtf8(HANDLE console, const std::uint8_t* from, std::size_t n) {
  wchar_t wide[kConsoleBlock];
  std::size_t done = 0;
  while (done < n) {
    // Example: n = 3000, done = 0 gives end = 2048; if from[2048] is a continuation byte and
    // from[2047] its lead byte, cut stops at 2047, which ends the block. At the end of the data
    // there is nothing to back up over.
    std::size_t end = n - done > kConsoleBlock ? done + kConsoleBlock : n;
    // A block ends between characters, unless one character fills it.
    std::size_t cut = end;
    while (cut < n && cut > done && isContinuationByte(from[cut])) --cut;
    if (cut > done) end = cut;
    // Each UTF-8 byte yields at most one UTF-16 unit, so a block of at most kConsoleBlock bytes
    // fits in wide.
    const int units = MultiByteToWideChar(CP_UTF8, 0, reinterpret_cast<const char*>(from + done),
                                          static_cast<int>(end - done), wide, static_cast<int>(kConsoleBlock));
    DWORD written = 0;
    if (units > 0 && !WriteConsoleW(console, wide, static_cast<DWORD>(units), &written, nullptr))
      return done == 0 ? -1 : static_cast<long>(done);
    done = end;
  }
  // Every byte counts as shown once all blocks are written.
  return static_cast<long>(n);
}

long writeAll(int fd, const std::uint8_t* from, std::size_t n) {
  HANDLE h = handleOf(fd);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return -1;
  // Consoles get the bytes as characters; files and pipes get them unchanged.
  if (isConsole(h)) return writeConsoleUtf8(h, from, n);
  return writeHandleAll(h, from, n);
}

char hostSwitchCharacter() { return '/'; }

bool isTerminal(int fd) { return isConsole(handleOf(fd)); }

bool terminalShowsUtf8(int fd) {
  (void)fd;
  return true;
}

const char* unreadableReason(const char* path) {
  // Being static, the text outlives the return; the next call overwrites it.
  static std::string reason;  // the front-end's one question, before the run
  wchar_t wide[kWidePathSize];
  if (!widen(path, wide, kWidePathSize)) {
    reason = systemReason(ERROR_INVALID_NAME);
    return reason.c_str();
  }
  DWORD attributes = GetFileAttributesW(wide);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    reason = systemReason(GetLastError());
    return reason.c_str();
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return "Is a directory";
  // Opening the file, beyond reading its attributes, finds a file that exists but cannot be read;
  // the share flags ask for no exclusive use.
  HANDLE h = CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    reason = systemReason(GetLastError());
    return reason.c_str();
  }
  CloseHandle(h);
  return nullptr;
}

bool isDirectory(const char* path) {
  wchar_t wide[kWidePathSize];
  if (!widen(path, wide, kWidePathSize)) return false;
  DWORD attributes = GetFileAttributesW(wide);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace dunar
