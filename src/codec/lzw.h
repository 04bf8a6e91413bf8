// Dynamic LZW for crunched (method 8, up to 12-bit codes, run-length expanded
// afterwards, one leading byte) and squashed (method 9, up to 13-bit codes)
// entries.
//
// Codes start 9 bits wide and grow to maxWidth; code 256 clears the table.
// Codes are packed least significant bit first in groups of eight codes of one
// width; a width change or a clear starts a new group.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/run_length.h"
#include "io/archive_reader.h"
#include "io/output_buffer.h"

namespace dunar {

constexpr unsigned kLzwMaxWidth = 13;
constexpr unsigned kLzwTableSize = 1u << kLzwMaxWidth;  // codes of the larger variant
constexpr std::uint16_t kClearCode = 256;

// The history: first the one-byte strings of the codes below 256 (byte c at
// index c) with room for a block copy from the last of them, then a window of
// recent output of the LZW stage (before run-length expansion for crunched
// entries), from which the strings of codes are copied whole. When the window
// is full it slides down to its last kLzwWindowKeep bytes; strings that fall
// out of it are walked through the table again.
constexpr std::size_t kLzwWindowStart = 256 + 16;
constexpr std::size_t kLzwWindowSize = std::size_t{1} << 18;
constexpr std::size_t kLzwWindowKeep = std::size_t{1} << 16;
// Room behind the window for the string that crosses its end: the longest
// string, and the 16 bytes a block copy may run past a string's end.
constexpr std::size_t kLzwWindowSlack = kLzwTableSize + 64;
constexpr std::size_t kLzwHistorySize = kLzwWindowStart + kLzwWindowSize + kLzwWindowSlack;

// A string's place: where in `history` it stands whole, shifted left by
// kLzwLengthBits, and its length in the low bits (0: unknown). One word, so
// that a code costs one table load.
constexpr unsigned kLzwLengthBits = 13;
constexpr std::uint32_t kLzwLengthMask = (1u << kLzwLengthBits) - 1;
constexpr std::uint32_t kLzwNowhere = 0xFFFFFFFF >> kLzwLengthBits;  // where of a string not in the history
// Every place at or above this one stands nowhere; a located place is below it.
constexpr std::uint32_t kLzwUnplaced = kLzwNowhere << kLzwLengthBits;
static_assert(kLzwHistorySize < kLzwNowhere, "every history index fits the place's position bits");

struct LzwDecoder {
  // String table, sized for the larger variant, shared by both: for each code
  // its prefix code (low 16 bits) and its last byte (bits 16 to 23). Not
  // cleared per entry: well-formed data writes every entry before it refers
  // to it.
  std::uint32_t link[kLzwTableSize];
  // For every code below nextFree, its place. The length is known when the
  // code's prefix chain runs through codes defined since the last clear, each
  // below the one that links to it, else 0. Such a string ends below 256
  // within that many links, and no definition changes it until the next
  // clear. Only a code of known length is located; codes of unknown length
  // are resolved by the guarded walk through the stack. A code below 256
  // has length 1 and stands at its own index or at a copy in the window.
  std::uint32_t place[kLzwTableSize];
  // Strings of unknown length are gathered back to front here; the chain
  // limit keeps every string within it.
  std::uint8_t stack[kLzwTableSize];
  std::uint8_t history[kLzwHistorySize];
};

// Clears the tables once, when the decoder is created. Each entry sets up
// what it relies on; the rest is never read before the entry writes it,
// except by damaged data, which reads what earlier entries left.
void initLzwDecoder(LzwDecoder& lzw);

// Decodes the current entry's packed data completely. maxWidth is 12
// (crunched) or 13 (squashed).
void decodeLzw(LzwDecoder& lzw, unsigned maxWidth, ArchiveReader& in, OutputBuffer& out, RunLengthExpander& rle);

}  // namespace dunar
