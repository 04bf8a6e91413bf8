// Dynamic LZW for crunched (method 8, up to 12-bit codes, run-length expanded
// afterwards, one leading byte) and squashed (method 9, up to 13-bit codes)
// entries.
//
// Codes start 9 bits wide and grow to maxWidth; code 256 clears the table.
// Codes are packed least significant bit first in groups of eight codes of one
// width; a width change or a clear starts a new group.
#pragma once

#include <cstdint>

#include "codec/run_length.h"
#include "io/archive_reader.h"
#include "io/output_buffer.h"

namespace dunar {

constexpr unsigned kLzwMaxWidth = 13;
constexpr unsigned kLzwTableSize = 1u << kLzwMaxWidth;  // codes of the larger variant
constexpr std::uint16_t kClearCode = 256;

// lengthOf: the string's length, with this bit set when the string holds the
// repeat marker 0x90 (which sends a crunched string through run-length
// expansion). Lengths stay below 8,192, clear of the bit.
constexpr std::uint16_t kHoldsMarker = 0x8000;
constexpr std::uint16_t kLengthBits = 0x7FFF;

struct LzwDecoder {
  // String table, sized for the larger variant, shared by both. Not cleared
  // per entry: well-formed data writes every entry before it refers to it.
  std::uint8_t suffix[kLzwTableSize];
  std::uint16_t prefix[kLzwTableSize];
  // For every code below nextFree: the length of its string when its prefix
  // chain runs through codes defined since the last clear, each below the one
  // that links to it (so the chain ends below 256 within that many links and
  // no later definition changes it), else 0. A known length lets the string
  // be written back to front straight into the output; a code of length 0 is
  // resolved by the guarded walk through the stack.
  std::uint16_t lengthOf[kLzwTableSize];
  // Strings are gathered back to front here when they cannot go straight to
  // the output; the chain limit keeps every string within it.
  std::uint8_t stack[kLzwTableSize];
};

// Clears the tables once, when the decoder is created.
void initLzwDecoder(LzwDecoder& lzw);

// Decodes the current entry's packed data completely. maxWidth is 12
// (crunched) or 13 (squashed).
void decodeLzw(LzwDecoder& lzw, unsigned maxWidth, ArchiveReader& in, OutputBuffer& out, RunLengthExpander& rle);

}  // namespace dunar
