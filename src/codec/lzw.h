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

struct LzwDecoder {
  // String table, sized for the larger variant, shared by both. Not cleared
  // per entry: well-formed data writes every entry before it refers to it.
  std::uint8_t suffix[kLzwTableSize];
  std::uint16_t prefix[kLzwTableSize];
  // Strings are gathered back to front here; the chain limit keeps every
  // string within it.
  std::uint8_t stack[kLzwTableSize];
};

// Clears the tables once, when the decoder is created.
void initLzwDecoder(LzwDecoder& lzw);

// Decodes the current entry's packed data completely. maxWidth is 12
// (crunched) or 13 (squashed).
void decodeLzw(LzwDecoder& lzw, unsigned maxWidth, ArchiveReader& in, OutputBuffer& out, RunLengthExpander& rle);

}  // namespace dunar
