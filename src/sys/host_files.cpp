// The POSIX host's answers to host_files.h.
#include "sys/host_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sys/host_console.h"

namespace dunar {

long writeAll(int fd, const std::uint8_t* from, std::size_t n) {
  std::size_t done = 0;
  // A short write is resumed where it stopped, so a pipe or terminal that takes only part of the
  // buffer still receives all n bytes.
  while (done < n) {
    ssize_t put = ::write(fd, from + done, n - done);
    if (put > 0) {
      done += static_cast<std::size_t>(put);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    // A full device: ENOSPC, EFBIG, EDQUOT, or a write of nothing.
    bool full = put == 0 || errno == ENOSPC || errno == EFBIG || errno == EDQUOT;
    // Once some bytes are out, or the device is full, the count so far is returned instead of -1,
    // so the caller learns how far the write got; a full device before any byte returns 0.
    if (done == 0 && !full) return -1;
    break;
  }
  return static_cast<long>(done);
}

char hostSwitchCharacter() { return '-'; }

bool isTerminal(int fd) { return isatty(fd) != 0; }

bool terminalShowsUtf8(int fd) {
  (void)fd;
  const char* locale = characterLocale();
  return locale != nullptr && localeNamesUtf8(locale);
}

const char* unreadableReason(const char* path) {
  struct stat st {};
  int reason = 0;
  // The checks run in order: a missing path gives stat's errno, then a directory gives EISDIR, and
  // only then does access test read permission.
  if (stat(path, &st) != 0) {
    reason = errno;
  } else if (S_ISDIR(st.st_mode)) {
    reason = EISDIR;
  } else if (access(path, R_OK) != 0) {
    reason = errno;
  }
  return reason != 0 ? std::strerror(reason) : nullptr;
}

bool isDirectory(const char* path) {
  struct stat st {};
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace dunar
