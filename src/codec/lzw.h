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
constexpr std::uint32_t kLzwNowhere = 0xFFFFFFFF;  // `where` of a string not in the history

struct LzwDecoder {
  // String table, sized for the larger variant, shared by both. Not cleared
  // per entry: well-formed data writes every entry before it refers to it.
  std::uint8_t suffix[kLzwTableSize];
  std::uint16_t prefix[kLzwTableSize];
  // For every code below nextFree: the length of its string when its prefix
  // chain runs through codes defined since the last clear, each below the one
  // that links to it, else 0. Such a string ends below 256 within that many
  // links, and no definition changes it until the next clear.
  std::uint16_t lengthOf[kLzwTableSize];
  // For a code of known length: where in `history` its string stands whole,
  // or kLzwNowhere. Codes of unknown length are never located: they are
  // resolved by the guarded walk through the stack. A code below 256 stands
  // at its own index, with length 1.
  std::uint32_t where[kLzwTableSize];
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
