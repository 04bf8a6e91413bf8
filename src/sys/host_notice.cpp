#include "sys/host_notice.h"

#include <cstdint>
#include <cstring>

#include "sys/host_files.h"

namespace dunar {

namespace {

// The line is gathered here and written at once; a longer one goes out in
// pieces of this size.
constexpr std::size_t kLineBufferSize = 1024;

struct Line {
  char bytes[kLineBufferSize];
  std::size_t used = 0;
};

void flush(Line& line) {
  if (line.used > 0) (void)writeAll(kStdErr, reinterpret_cast<const std::uint8_t*>(line.bytes), line.used);
  line.used = 0;
}

void put(Line& line, const char* text) {
  std::size_t n = std::strlen(text);
  while (n > 0) {
    if (line.used == kLineBufferSize) flush(line);
    std::size_t room = kLineBufferSize - line.used;
    std::size_t k = n < room ? n : room;
    std::memcpy(line.bytes + line.used, text, k);
    line.used += k;
    text += k;
    n -= k;
  }
}

}  // namespace

void notice(std::initializer_list<const char*> parts) {
  Line line;
  put(line, "dunar: ");
  int count = 0;
  for (const char* part : parts) {
    if (count++ == kMostNoticeParts) break;
    put(line, part);
  }
  put(line, "\n");
  flush(line);
}

}  // namespace dunar
