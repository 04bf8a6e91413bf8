#include "sys/host_view.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace dunar {

namespace {

// The span mapped at a time: large enough that mapping costs little per byte,
// small enough that the mapped pages add little to the memory in use, however
// large the pieces the system keeps the file's pages in.
constexpr std::size_t kWindowSize = std::size_t{1} << 19;

void unmapWindow(FileView& v) {
  if (v.window != nullptr) (void)munmap(const_cast<std::uint8_t*>(v.window), v.windowLength);
  v.window = nullptr;
  v.windowLength = 0;
}

// Maps the window that holds [pos, pos + n); false when mapping fails.
bool mapWindow(FileView& v, std::size_t n) {
  unmapWindow(v);
  const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  const std::uint64_t start = v.pos - v.pos % page;
  std::uint64_t length = kWindowSize;
  if (length < v.pos - start + n) length = v.pos - start + n;
  if (length > v.size - start) length = v.size - start;
  void* p = mmap(nullptr, static_cast<std::size_t>(length), PROT_READ, MAP_PRIVATE, v.fd, static_cast<off_t>(start));
  if (p == MAP_FAILED) return false;
  v.window = static_cast<const std::uint8_t*>(p);
  v.windowStart = start;
  v.windowLength = static_cast<std::size_t>(length);
  return true;
}

}  // namespace

bool takeOverFile(FileView& v, int fd) {
  if (fd == v.refusedFd) return false;
  v.refusedFd = fd;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return false;
  const off_t at = lseek(fd, 0, SEEK_CUR);
  if (at < 0) return false;
  v.refusedFd = -1;
  v.fd = fd;
  v.size = static_cast<std::uint64_t>(st.st_size);
  v.pos = static_cast<std::uint64_t>(at);
  return true;
}

const std::uint8_t* viewTake(FileView& v, std::size_t n) {
  if (v.pos > v.size || v.size - v.pos < n) return nullptr;
  if (v.window == nullptr || v.pos < v.windowStart || v.pos + n > v.windowStart + v.windowLength) {
    if (!mapWindow(v, n)) return nullptr;
  }
  const std::uint8_t* at = v.window + (v.pos - v.windowStart);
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
  unmapWindow(v);
  v = FileView{};
}

}  // namespace dunar
