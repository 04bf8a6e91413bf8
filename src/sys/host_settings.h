// How a host front-end sets up the system layer it runs on (the POSIX host
// or Windows): the character-set choice and whether the program's standard
// output is kept.
#pragma once

#include <cstdint>

namespace dunar {

// How the host translates between the archive's PC character set (code page
// 437) and its own UTF-8: Auto converts entry names in file names always and
// standard output when it is a terminal with a UTF-8 locale; Utf8 converts
// standard output whatever it is; Raw converts nothing. On Windows, whose
// file names and console are characters, names and the console are
// converted whatever the choice; it decides the rest as on POSIX.
enum class Charset : std::uint8_t { Auto, Utf8, Raw };

struct HostSettings {
  Charset charset = Charset::Auto;
  // The program's own standard output is dropped (its texts and shown data),
  // for a front-end that writes a report there instead.
  bool discardStandardOutput = false;
  // Every key read finds standard input ended (the safe answer), for a
  // front-end whose user sees no question.
  bool keysEnded = false;
  // The program's quiet switch hides its questions: the first key read on a
  // terminal says on standard error that a key is awaited.
  bool questionsHidden = false;
};

}  // namespace dunar
