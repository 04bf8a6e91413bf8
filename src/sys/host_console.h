// Standard output as a person reads it.
//
// The program writes code page 437: the archive's names, comment and shown
// data, and its own texts (the pager's picture of the Enter key). On a
// terminal that expects UTF-8 these bytes are shown as their characters in
// UTF-8; bytes below 0x80 pass unchanged, so line ends, tabs and escape
// sequences keep working. Paths the user typed are already the host's own
// characters and pass as typed: the program writes each text with one write,
// so a typed path is recognised at the start of a write.
//
// Text from the archive (entry names, the comment) is written apart from the
// program's own. On a terminal its control bytes are shown as their pictures
// ("←" for ESC), or as "?" when the terminal does not take UTF-8, so that a
// name can neither move the cursor nor send the terminal a command; on a pipe
// or a file it is written as stored, like everything else.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sys/host_files.h"  // writeAll

namespace dunar {

// True when a locale name's character set is UTF-8: its codeset (after "."
// and before "@") is "UTF-8" or "utf8" in any case.
bool localeNamesUtf8(const char* locale);

// The locale that sets the character type: LC_ALL, else LC_CTYPE, else LANG,
// the first one set and not empty; nullptr when none is.
const char* characterLocale();

struct ConsoleOutput {
  bool convert = false;  // bytes of the code page's upper half become UTF-8
  bool discard = false;  // every write is dropped (and counts as done)
  bool terminal = false;  // the descriptor is a terminal: archive text keeps no control bytes
  // Typed paths that pass unchanged at the start of a write: the program file
  // as given ("\" also matching "/"), and the target prefix ("" until known).
  const char* programFile = "";
  const char* targetPrefix = "";
};

// Writes n bytes of the program's standard output to fd: the count of the
// program's bytes written (fewer than n when the device fills), or -1.
long writeConsole(const ConsoleOutput& console, int fd, const std::uint8_t* from, std::size_t n);

// The same for text from the archive: nothing in it counts as typed, and on a
// terminal its control bytes become their pictures, or "?" without convert.
long writeArchiveConsole(const ConsoleOutput& console, int fd, const std::uint8_t* from, std::size_t n);

// The form a control byte of archive text takes on a terminal: its picture in
// UTF-8 when utf8, else "?". Its length, 1 to kLongestCp437Utf8.
std::size_t terminalControlForm(std::uint8_t b, bool utf8, char* out);

}  // namespace dunar
