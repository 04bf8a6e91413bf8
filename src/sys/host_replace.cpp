#include "sys/host_replace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "sys/temp_name.h"

namespace dunar {

namespace {

constexpr int kMostTries = 64;  // names tried before giving up (all taken)

// A different suffix for every try of every process.
void fillSuffix(char* out, unsigned attempt) {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  timespec now{};
  (void)clock_gettime(CLOCK_REALTIME, &now);
  placeTempSuffix(out,
                  static_cast<std::uint64_t>(now.tv_nsec) ^ (static_cast<std::uint64_t>(getpid()) << 20) ^
                      (static_cast<std::uint64_t>(attempt) * 0x9E3779B97F4A7C15ULL),
                  kDigits);
}

}  // namespace

int beginReplacement(Replacement& r, const char* target, const struct stat& existing) {
  const std::size_t length = std::strlen(target);
  const char* slash = std::strrchr(target, '/');
  const std::size_t dir = slash == nullptr ? 0 : static_cast<std::size_t>(slash - target) + 1;
  if (length >= sizeof r.target || tempNameLength(length) >= sizeof r.temp) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(r.target, target, length + 1);
  char* p = placeTempName(r.temp, target, length, dir);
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
