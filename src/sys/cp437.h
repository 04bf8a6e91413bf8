// The PC character set (code page 437) beside UTF-8: the archive's names and
// texts are in the former, a Linux system's file names, arguments and
// terminals in the latter. Bytes below 0x80 are the same in both; only the
// upper half is translated, so line ends, tabs and escape sequences pass
// unchanged. Text that must not act on a terminal or become a file name's
// control bytes (an entry's name, the comment) takes the glyph forms: the
// PC showed its control bytes as pictures ("☺", "←"), and so do these.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dunar {

// The longest UTF-8 form of one code-page byte.
constexpr std::size_t kLongestCp437Utf8 = 3;

// The Unicode code point of a code-page byte.
char32_t cp437CodePoint(std::uint8_t b);

// Writes the UTF-8 form of one code-page byte into out; its length, 1 to 3.
std::size_t cp437ToUtf8(std::uint8_t b, char* out);

// The UTF-8 length of n code-page bytes.
std::size_t cp437Utf8Length(const std::uint8_t* bytes, std::size_t n);

// A control byte: below 0x20, or 0x7F. Such a byte in a name or comment from
// an archive would act on a terminal instead of being shown.
constexpr bool isControlByte(std::uint8_t b) { return b < 0x20 || b == 0x7F; }

// The character the PC shows for a byte: its picture for a control byte
// (0x01 "☺", 0x1B "←", 0x7F "⌂"; 0x00 a blank), else cp437CodePoint.
char32_t cp437Glyph(std::uint8_t b);

// Writes the UTF-8 form of a byte's glyph into out; its length, 1 to 3.
std::size_t cp437GlyphToUtf8(std::uint8_t b, char* out);

// The UTF-8 length of the glyphs of n code-page bytes.
std::size_t cp437GlyphUtf8Length(const std::uint8_t* bytes, std::size_t n);

// The length of the well-formed UTF-8 sequence at the start of s (n bytes
// left), or 0 when none starts there: a stray continuation byte, an overlong
// form, a surrogate, a value above U+10FFFF or a sequence cut short.
std::size_t utf8SequenceLength(const std::uint8_t* s, std::size_t n);

// Converts a zero-terminated UTF-8 text to the code page, into out (cap bytes
// with its zero). False, and out untouched, when the text is not UTF-8, holds
// a character the code page lacks, or does not fit; pure ASCII converts to
// itself. A control byte's picture converts to that byte ("☺" to 0x01).
bool utf8ToCp437(const char* text, char* out, std::size_t cap);

}  // namespace dunar
