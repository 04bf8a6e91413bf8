#include "sys/host_view.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace dunar {

namespace {

// The pages behind the position are let go in steps of this much, so that the
// file's pages add little to the memory in use whatever its size.
constexpr std::uint64_t kReleaseStep = std::uint64_t{1} << 18;

}  // namespace

bool takeOverFile(FileView& v, int fd) {
  if (fd == v.refusedFd) return false;
  v.refusedFd = fd;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return false;
  const off_t at = lseek(fd, 0, SEEK_CUR);
  if (at < 0) return false;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if constexpr (sizeof(std::size_t) < sizeof(std::uint64_t)) {
    if (size > SIZE_MAX) return false;
  }
  void* p = mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE, fd, 0);
  if (p == MAP_FAILED) return false;
  (void)posix_madvise(p, static_cast<std::size_t>(size), POSIX_MADV_SEQUENTIAL);
  v.refusedFd = -1;
  v.fd = fd;
  v.base = static_cast<const std::uint8_t*>(p);
  v.size = size;
  v.pos = static_cast<std::uint64_t>(at);
  v.released = v.pos - v.pos % kReleaseStep;
  return true;
}

const std::uint8_t* viewTake(FileView& v, std::size_t n) {
  if (v.pos > v.size || v.size - v.pos < n) return nullptr;
#ifdef MADV_DONTNEED
  // The pages of the last whole steps behind the position go out of this
  // process's memory (they stay in the system's cache, and come back if read
  // again).
  if (v.pos >= v.released + kReleaseStep) {
    const std::uint64_t upTo = v.pos - v.pos % kReleaseStep;
    (void)madvise(const_cast<std::uint8_t*>(v.base + v.released), static_cast<std::size_t>(upTo - v.released),
                  MADV_DONTNEED);
    v.released = upTo;
  } else if (v.pos < v.released) {
    v.released = v.pos - v.pos % kReleaseStep;
  }
#endif
  const std::uint8_t* at = v.base + v.pos;
  v.pos += n;
  return at;
}

long viewRead(FileView& v, std::uint8_t* into, std::size_t n) {
  for (;;) {
    const ssize_t got = pread(v.fd, into, n, static_cast<off_t>(v.pos));
    if (got >= 0) {
      v.pos += static_cast<std::uint64_t>(got);
      return static_cast<long>(got);
    }
    if (errno != EINTR) return -1;
  }
}

std::int64_t viewSeek(FileView& v, std::int64_t offset, bool fromEnd) {
  const std::int64_t at = (fromEnd ? static_cast<std::int64_t>(v.size) : 0) + offset;
  if (at < 0) return -1;
  v.pos = static_cast<std::uint64_t>(at);
  return at;
}

void releaseView(FileView& v) {
  if (v.base != nullptr) (void)munmap(const_cast<std::uint8_t*>(v.base), static_cast<std::size_t>(v.size));
  v = FileView{};
}

}  // namespace dunar
