#include "sys/host_view.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace dunar {

bool mapView(FileView& v, int fd) {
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
  return true;
}

const std::uint8_t* viewTake(FileView& v, std::size_t n) {
  if (v.pos > v.size || v.size - v.pos < n) return nullptr;
  const std::uint8_t* at = v.base + v.pos;
  v.pos += n;
  return at;
}

long viewRead(FileView& v, std::uint8_t* into, std::size_t n) {
  if (v.pos >= v.size) return 0;
  const std::uint64_t left = v.size - v.pos;
  const std::size_t k = left < n ? static_cast<std::size_t>(left) : n;
  std::memcpy(into, v.base + v.pos, k);
  v.pos += k;
  return static_cast<long>(k);
}

std::int64_t viewSeek(FileView& v, std::int64_t offset, bool fromEnd) {
  const std::int64_t at = (fromEnd ? static_cast<std::int64_t>(v.size) : 0) + offset;
  if (at < 0) return -1;
  v.pos = static_cast<std::uint64_t>(at);
  return at;
}

void unmapView(FileView& v) {
  if (v.base != nullptr) (void)munmap(const_cast<std::uint8_t*>(v.base), static_cast<std::size_t>(v.size));
  v = FileView{};
}

}  // namespace dunar
