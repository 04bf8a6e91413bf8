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
// stay in the first-level cache and are quickly built for every tree.
constexpr unsigned kFastBits = 12;
// A long code stream is decoded through a wider table, built again over the
// first: more codes fit an entry, so fewer lookups follow one another.
constexpr unsigned kWideBits = 15;
constexpr unsigned kFastSize = 1u << kWideBits;

// One entry of the fast table, for the next kFastBits (or kWideBits) bits of
// the stream:
//   bits 0..5    the bits the entry consumes (1..table bits; the code length of
//                an end code, which may or may not be consumed)
//   bits 6..7    the symbols it holds, 1 to 3; 0 for a lone symbol that needs
//                care: the end, or a longer code
//   bits 8..31   with symbols: the symbols (bytes of the run-length encoded
//                form, the repeat marker included), the first in bits 8..15;
//                otherwise bits 8..15 which lone symbol it is, bits 16..23
//                the node a longer code goes on from
// An entry holds more than one symbol only after unsqueeze has packed the
// table, which it does when the code stream is long enough to repay it.
using SqueezeFastEntry = std::uint32_t;

// Decoded symbols gather here before they go through the run-length stage.
// A long fill is decoded from kFillParts places at once (as many lookups in
// flight instead of one): a part's symbols wait in its buffer until the codes
// of the part before are seen to meet its code boundaries.
constexpr unsigned kFillParts = 3;
constexpr unsigned kSymbolRoom = 12288;
constexpr unsigned kSyncMarks = 64;  // a part's first entries, whose starts are kept

// Where an entry of a part starts: its first bit (counted from the fill's
// start) and its first symbol in the part's buffer.
struct SqueezeSyncMark {
  std::uint32_t bit;
  std::uint32_t symbol;
};

struct SqueezeTree {
  std::int16_t child[kMaxSqueezeNodes][2];  // [node][bit]; nodes past the count keep old values
  SqueezeFastEntry fast[kFastSize];         // indexed by the next table bits of the stream
  std::uint8_t parts[kFillParts][kSymbolRoom];          // symbols decoded many at a time, in run-length form
  SqueezeSyncMark marks[kFillParts - 1][kSyncMarks];  // those of the parts after the first
};

// Reads the node count and the nodes with raw reads (the end of the file here
// is the archive error), charges them to the entry's budget. Returns false
// when the count is above 256; the caller then abandons the entry (only the two
// count bytes have been read).
bool readSqueezeTree(SqueezeTree& tree, ArchiveReader& in);

// Fills the fast table (its first kFastBits bits' worth) with one symbol per
// entry from the tree read last.
void buildFastTable(SqueezeTree& tree);

// Decodes the code stream until the end symbol or the end of the file. May
// read one byte beyond the byte holding the end code's last bit.
void unsqueeze(SqueezeTree& tree, ArchiveReader& in, OutputBuffer& out, RunLengthExpander& rle);

}  // namespace dunar
