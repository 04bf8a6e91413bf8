#include "sys/host_console.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "sys/cp437.h"

namespace dunar {

namespace {

// Converted output goes to the descriptor in blocks of this size.
constexpr std::size_t kBlockSize = 4096;

// The program's picture of the Enter key, 0x11 0xC4 0xD9 ("◄─┘"). Its first
// byte is a control code, which a terminal would swallow; inside the picture
// it is shown as its glyph, U+25C4. Elsewhere 0x11 passes unchanged.
constexpr std::uint8_t kEnterPicture[] = {0x11, 0xC4, 0xD9};
constexpr char kLeftPointer[] = "\xE2\x97\x84";
static_assert(sizeof kLeftPointer - 1 <= kLongestCp437Utf8);

// The length of `path` when the write begins with it, else 0. With
// backslashIsSlash a "\" in the path also matches "/" (the program shows
// its own path with forward slashes).
std::size_t pathAtStart(const char* path, const std::uint8_t* from, std::size_t n, bool backslashIsSlash) {
  std::size_t i = 0;
  for (; path[i] != '\0'; ++i) {
    if (i == n) return 0;
    const auto p = static_cast<std::uint8_t>(path[i]);
    if (from[i] != p && !(backslashIsSlash && p == '\\' && from[i] == '/')) return 0;
  }
  return i;
}

std::size_t typedPathAtStart(const ConsoleOutput& console, const std::uint8_t* from, std::size_t n) {
  std::size_t k = pathAtStart(console.programFile, from, n, true);
  return k != 0 ? k : pathAtStart(console.targetPrefix, from, n, false);
}

bool enterPictureAt(const std::uint8_t* from, std::size_t n, std::size_t i) {
  return n - i >= sizeof kEnterPicture && std::memcmp(from + i, kEnterPicture, sizeof kEnterPicture) == 0;
}

// Writes how byte i of the write is shown into out; its length.
std::size_t shownForm(const std::uint8_t* from, std::size_t n, std::size_t i, std::size_t typed, char* out) {
  const std::uint8_t b = from[i];
  if (i >= typed) {
    if (b >= 0x80) return cp437ToUtf8(b, out);
    if (b == kEnterPicture[0] && enterPictureAt(from, n, i)) {
      std::memcpy(out, kLeftPointer, sizeof kLeftPointer - 1);
      return sizeof kLeftPointer - 1;
    }
  }
  out[0] = static_cast<char>(b);
  return 1;
}

bool needsConversion(const std::uint8_t* from, std::size_t n, std::size_t typed) {
  for (std::size_t i = typed; i < n; ++i) {
    if (from[i] >= 0x80 || (from[i] == kEnterPicture[0] && enterPictureAt(from, n, i))) return true;
  }
  return false;
}

// How many of the program's bytes from `first` on made it out when only
// `put` bytes of their shown forms were written.
std::size_t bytesShown(const std::uint8_t* from, std::size_t n, std::size_t first, std::size_t typed,
                       std::size_t put) {
  char scratch[kLongestCp437Utf8];
  std::size_t i = first;
  std::size_t shown = 0;
  for (; i < n; ++i) {
    std::size_t length = shownForm(from, n, i, typed, scratch);
    if (put - shown < length) break;
    shown += length;
  }
  return i;
}

}  // namespace

bool localeNamesUtf8(const char* locale) {
  const char* dot = std::strchr(locale, '.');
  if (dot == nullptr) return false;
  const char* codeset = dot + 1;
  std::size_t length = std::strcspn(codeset, "@");
  return (length == 5 && strncasecmp(codeset, "UTF-8", 5) == 0) ||
         (length == 4 && strncasecmp(codeset, "utf8", 4) == 0);
}

const char* characterLocale() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] != '\0') return value;
  }
  return nullptr;
}

long writeConsole(const ConsoleOutput& console, int fd, const std::uint8_t* from, std::size_t n) {
  if (console.discard) return static_cast<long>(n);
  if (!console.convert) return writeAll(fd, from, n);
  const std::size_t typed = typedPathAtStart(console, from, n);
  if (!needsConversion(from, n, typed)) return writeAll(fd, from, n);
  char block[kBlockSize];
  std::size_t used = 0;
  std::size_t first = 0;  // the first of the program's bytes in the block
  for (std::size_t i = 0;; ++i) {
    if (i == n || kBlockSize - used < kLongestCp437Utf8) {
      long put = writeAll(fd, reinterpret_cast<const std::uint8_t*>(block), used);
      if (put != static_cast<long>(used)) {
        if (put < 0) return first == 0 ? -1 : static_cast<long>(first);
        return static_cast<long>(bytesShown(from, n, first, typed, static_cast<std::size_t>(put)));
      }
      if (i == n) break;
      used = 0;
      first = i;
    }
    used += shownForm(from, n, i, typed, block + used);
  }
  return static_cast<long>(n);
}

}  // namespace dunar
