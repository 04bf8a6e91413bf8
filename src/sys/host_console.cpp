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

// One write as the console shows it: the bytes, how many of them the user
// typed (they pass as they are), and whether the rest is archive text.
struct Shown {
  const ConsoleOutput& console;
  const std::uint8_t* from;
  std::size_t n;
  std::size_t typed;
  bool archive;
};

// Writes how byte i of the write is shown into out; its length.
std::size_t shownForm(const Shown& s, std::size_t i, char* out) {
  const std::uint8_t b = s.from[i];
  if (i >= s.typed) {
    if (s.archive && s.console.terminal && isControlByte(b)) return terminalControlForm(b, s.console.convert, out);
    if (s.console.convert && b >= 0x80) return cp437ToUtf8(b, out);
    if (s.console.convert && !s.archive && b == kEnterPicture[0] && enterPictureAt(s.from, s.n, i)) {
      std::memcpy(out, kLeftPointer, sizeof kLeftPointer - 1);
      return sizeof kLeftPointer - 1;
    }
  }
  out[0] = static_cast<char>(b);
  return 1;
}

bool needsConversion(const Shown& s) {
  char scratch[kLongestCp437Utf8];
  for (std::size_t i = s.typed; i < s.n; ++i) {
    if (shownForm(s, i, scratch) != 1 || scratch[0] != static_cast<char>(s.from[i])) return true;
  }
  return false;
}

// How many of the program's bytes from `first` on made it out when only
// `put` bytes of their shown forms were written.
std::size_t bytesShown(const Shown& s, std::size_t first, std::size_t put) {
  char scratch[kLongestCp437Utf8];
  std::size_t i = first;
  std::size_t shown = 0;
  for (; i < s.n; ++i) {
    std::size_t length = shownForm(s, i, scratch);
    if (put - shown < length) break;
    shown += length;
  }
  return i;
}

long writeShown(const Shown& s, int fd) {
  if (!needsConversion(s)) return writeAll(fd, s.from, s.n);
  char block[kBlockSize];
  std::size_t used = 0;
  std::size_t first = 0;  // the first of the program's bytes in the block
  for (std::size_t i = 0;; ++i) {
    if (i == s.n || kBlockSize - used < kLongestCp437Utf8) {
      long put = writeAll(fd, reinterpret_cast<const std::uint8_t*>(block), used);
      if (put != static_cast<long>(used)) {
        if (put < 0) return first == 0 ? -1 : static_cast<long>(first);
        return static_cast<long>(bytesShown(s, first, static_cast<std::size_t>(put)));
      }
      if (i == s.n) break;
      used = 0;
      first = i;
    }
    used += shownForm(s, i, block + used);
  }
  return static_cast<long>(s.n);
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
  return writeShown(Shown{console, from, n, typedPathAtStart(console, from, n), false}, fd);
}

long writeArchiveConsole(const ConsoleOutput& console, int fd, const std::uint8_t* from, std::size_t n) {
  if (console.discard) return static_cast<long>(n);
  if (!console.convert && !console.terminal) return writeAll(fd, from, n);
  return writeShown(Shown{console, from, n, 0, true}, fd);
}

std::size_t terminalControlForm(std::uint8_t b, bool utf8, char* out) {
  if (utf8) return cp437GlyphToUtf8(b, out);
  out[0] = '?';
  return 1;
}

}  // namespace dunar
