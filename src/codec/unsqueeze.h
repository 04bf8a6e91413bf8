// Unsqueeze: Huffman-coded entries (method 4).
//
// Packed data: a 16-bit node count n (valid 0..256), n nodes of two signed
// 16-bit children (bit 0, bit 1), then the code stream, bits taken least
// significant first. A child >= 0 is a node index; a negative child is a leaf
// for symbol -child - 1; symbol 256 (or above) ends the stream. Decoded symbols
// are in run-length encoded form.
#pragma once

#include <cstdint>

#include "codec/run_length.h"
#include "io/archive_reader.h"
#include "io/output_buffer.h"

namespace dunar {

constexpr unsigned kMaxSqueezeNodes = 256;
constexpr int kEndOfData = 256;

// Codes of up to this many bits are decoded with one lookup; longer ones go
// on in the tree from the node the lookup reached. 4,096 entries of 4 bytes
// stay in the first-level cache.
constexpr unsigned kFastBits = 12;
constexpr unsigned kFastSize = 1u << kFastBits;

struct SqueezeFastEntry {
  std::uint16_t symbol;  // leaf reached within kFastBits bits, or kNoSymbol
  std::uint8_t node;     // with kNoSymbol: the node reached after kFastBits bits
  std::uint8_t bits;     // code length for a leaf; kFastBits otherwise
};

constexpr std::uint16_t kNoSymbol = 0xFFFF;

struct SqueezeTree {
  std::int16_t child[kMaxSqueezeNodes][2];  // [node][bit]; nodes past the count keep old values
  SqueezeFastEntry fast[kFastSize];         // indexed by the next kFastBits bits of the stream
};

// Reads the node count and the nodes with raw reads (the end of the file here
// is the archive error), charges them to the entry's budget. Returns false
// when the count is above 256; the caller then abandons the entry (only the two
// count bytes have been read).
bool readSqueezeTree(SqueezeTree& tree, ArchiveReader& in);

void buildFastTable(SqueezeTree& tree);

// Decodes the code stream until the end symbol or the end of the file. May
// read one byte beyond the byte holding the end code's last bit.
void unsqueeze(SqueezeTree& tree, ArchiveReader& in, OutputBuffer& out, RunLengthExpander& rle);

}  // namespace dunar
