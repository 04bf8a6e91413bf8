#include "sys/host_replace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace dunar {

namespace {

constexpr int kMostTries = 64;           // names tried before giving up (all taken)
constexpr char kTempMark[] = ".dunar-";  // ".NAME.dunar-XXXXXX" beside NAME
constexpr std::size_t kSuffixLength = 6;

// A different suffix for every try of every process.
void fillSuffix(char* out, unsigned attempt) {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  timespec now{};
  (void)clock_gettime(CLOCK_REALTIME, &now);
  std::uint64_t v = static_cast<std::uint64_t>(now.tv_nsec) ^ (static_cast<std::uint64_t>(getpid()) << 20) ^
                    (static_cast<std::uint64_t>(attempt) * 0x9E3779B97F4A7C15ULL);
  for (std::size_t i = 0; i < kSuffixLength; ++i) {
    out[i] = kDigits[v % (sizeof kDigits - 1)];
    v /= sizeof kDigits - 1;
  }
}

}  // namespace

int beginReplacement(Replacement& r, const char* target, const struct stat& existing) {
  const std::size_t length = std::strlen(target);
  const char* slash = std::strrchr(target, '/');
  const std::size_t dir = slash == nullptr ? 0 : static_cast<std::size_t>(slash - target) + 1;
  const std::size_t tempLength = dir + 1 + (length - dir) + sizeof kTempMark - 1 + kSuffixLength;
  if (length >= sizeof r.target || tempLength >= sizeof r.temp) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(r.target, target, length + 1);
  char* p = r.temp;
  std::memcpy(p, target, dir);
  p += dir;
  *p++ = '.';
  std::memcpy(p, target + dir, length - dir);
  p += length - dir;
  std::memcpy(p, kTempMark, sizeof kTempMark - 1);
  p += sizeof kTempMark - 1;
  p[kSuffixLength] = '\0';
  for (unsigned attempt = 0; attempt < kMostTries; ++attempt) {
    fillSuffix(p, attempt);
    int fd = ::open(r.temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    // The owner too where the system allows it (run by root, say): the file
    // is replaced, not handed to someone else.
    if (S_ISREG(existing.st_mode)) {
      (void)fchown(fd, existing.st_uid, existing.st_gid);
      (void)fchmod(fd, existing.st_mode & 0777);
    }
    r.fd = fd;
    return fd;
  }
  errno = EEXIST;
  return -1;
}

bool commitReplacement(Replacement& r) {
  ::close(r.fd);
  r.fd = -1;
  if (std::rename(r.temp, r.target) == 0) return true;
  const int reason = errno;
  (void)unlink(r.temp);
  errno = reason;
  return false;
}

void abandonReplacement(Replacement& r) {
  ::close(r.fd);
  r.fd = -1;
  (void)unlink(r.temp);
}

}  // namespace dunar
