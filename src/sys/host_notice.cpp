#include "sys/host_notice.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "sys/cp437.h"
#include "sys/host_console.h"

namespace dunar {

namespace {

// Room for the parts that must be rewritten for a terminal; what does not fit
// is cut off.
constexpr std::size_t kRewrittenSize = 4 * 4096;

bool hasControlByte(const char* part) {
  for (const char* p = part; *p != '\0'; ++p)
    if (isControlByte(static_cast<std::uint8_t>(*p))) return true;
  return false;
}

}  // namespace

void notice(std::initializer_list<const char*> parts) {
  char head[] = "dunar: ";
  char newline[] = "\n";
  iovec pieces[kMostNoticeParts + 2];
  int count = 0;
  pieces[count++] = {head, sizeof head - 1};
  // A part may hold a name from an archive: on a terminal its control bytes
  // are shown, never acted on.
  const bool terminal = isatty(STDERR_FILENO) != 0;
  bool utf8 = false;
  if (terminal) {
    const char* locale = characterLocale();
    utf8 = locale != nullptr && localeNamesUtf8(locale);
  }
  char rewritten[kRewrittenSize];
  std::size_t used = 0;
  for (const char* part : parts) {
    if (count == kMostNoticeParts + 1) break;
    if (!terminal || !hasControlByte(part)) {
      pieces[count++] = {const_cast<char*>(part), std::strlen(part)};
      continue;
    }
    char* start = rewritten + used;
    for (const char* p = part; *p != '\0' && kRewrittenSize - used >= kLongestCp437Utf8; ++p) {
      const auto b = static_cast<std::uint8_t>(*p);
      if (isControlByte(b)) {
        used += terminalControlForm(b, utf8, rewritten + used);
      } else {
        rewritten[used++] = *p;
      }
    }
    pieces[count++] = {start, static_cast<std::size_t>(rewritten + used - start)};
  }
  pieces[count++] = {newline, sizeof newline - 1};
  (void)writev(STDERR_FILENO, pieces, count);
}

}  // namespace dunar
