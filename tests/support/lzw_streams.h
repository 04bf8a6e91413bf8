// LZW streams for crunched (method 8) and squashed (method 9) entries.
//
// Real streams come from the classic Unix `compress` tool, an encoder the
// decoder did not grow up with: squashed data is `compress -b 13` output
// without its 3-byte header; crunched data is the byte 12 followed by
// `compress -b 12` output, without its header, of run-length encoded data.
// Hand-packed streams give the cases that tool never makes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "support/archive_builder.h"

namespace dunar::sim {

// True when `compress` can be run (Debian package ncompress).
bool haveCompressTool();

// `compress -b bits` output of plain, without the 3-byte header. Throws
// std::runtime_error when the tool cannot be run.
Bytes compressWith(const Bytes& plain, unsigned bits);

// Packed data of each method, and entries whose header fields agree with it.
Bytes squashedData(const Bytes& plain);
Bytes crunchedData(const Bytes& plain);
Entry squashedEntry(const std::string& name, const Bytes& plain);
Entry crunchedEntry(const std::string& name, const Bytes& plain);

// Codes of one width. Every segment starts a new group; the codes are packed
// least significant bit first, eight to a group of `width` bytes, and each
// group is padded with zero bits to its whole width, except the stream's last
// group, which ends with the byte that holds its last code's last bit.
struct CodeSegment {
  unsigned width;
  std::vector<unsigned> codes;
};
Bytes packCodes(const std::vector<CodeSegment>& segments);

// Packs codes at the widths a decoder of maxWidth reads them, assuming that
// every code after the first adds a table entry until the table is full, and
// that a clear code (256, not as the first code) starts over at 9 bits.
Bytes packScheduled(const std::vector<unsigned>& codes, unsigned maxWidth);

// What a code stream (without a crunched entry's leading byte) holds, read
// with the width schedule of a decoder of maxWidth: how many codes, how many
// clear codes, and whether the table became full. Lets a test check that its
// data really exercises what it is meant to.
struct StreamShape {
  std::size_t codes = 0;
  unsigned clears = 0;
  bool tableFilled = false;
};
StreamShape shapeOf(const Bytes& stream, unsigned maxWidth);

}  // namespace dunar::sim
