#include "sys/host_notice.h"

#include <cstdint>
#include <cstring>

#include "sys/cp437.h"
#include "sys/host_console.h"
#include "sys/host_files.h"

namespace dunar {

namespace {

// The line is gathered here and written at once; a longer one goes out in
// pieces of this size.
constexpr std::size_t kLineBufferSize = 1024;

struct Line {
  char bytes[kLineBufferSize];
  std::size_t used = 0;
  bool terminal = false;  // standard error is a terminal: control bytes are shown, never acted on
  bool utf8 = false;      // ... and it shows UTF-8 as characters
};

void flush(Line& line) {
  if (line.used > 0) (void)writeAll(kStdErr, reinterpret_cast<const std::uint8_t*>(line.bytes), line.used);
  line.used = 0;
}

void put(Line& line, const char* bytes, std::size_t n) {
  if (kLineBufferSize - line.used < n) flush(line);
  std::memcpy(line.bytes + line.used, bytes, n);
  line.used += n;
}

// A part may hold a name from an archive: on a terminal its control bytes
// become their pictures, or "?".
void putPart(Line& line, const char* part) {
  for (const char* p = part; *p != '\0'; ++p) {
    const auto b = static_cast<std::uint8_t>(*p);
    if (line.terminal && isControlByte(b)) {
      char form[kLongestCp437Utf8];
      put(line, form, terminalControlForm(b, line.utf8, form));
    } else {
      put(line, p, 1);
    }
  }
}

}  // namespace

void notice(std::initializer_list<const char*> parts) {
  Line line;
  line.terminal = isTerminal(kStdErr);
  line.utf8 = line.terminal && terminalShowsUtf8(kStdErr);
  put(line, "dunar: ", 7);
  int count = 0;
  for (const char* part : parts) {
    if (count++ == kMostNoticeParts) break;
    putPart(line, part);
  }
  put(line, "\n", 1);
  flush(line);
}

}  // namespace dunar
