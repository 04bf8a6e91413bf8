// A squeeze (method 4) encoder for tests: a Huffman tree over the run-length
// form of the data and the end symbol, written as the node count and nodes,
// then the codes least significant bit first, the end code and zero padding.
// The lower-level pieces build streams that no encoder would make: trees given
// node by node, node counts that disagree with the nodes, codes bit by bit.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "support/archive_builder.h"

namespace dunar::sim {

constexpr int kSqueezeEnd = 256;  // the end-of-data symbol

// A node's children: [0] for bit 0, [1] for bit 1. A child >= 0 is a node
// index; a negative child is the leaf of symbol -child - 1.
using SqueezeNode = std::array<std::int16_t, 2>;
using SqueezeNodes = std::vector<SqueezeNode>;

constexpr std::int16_t leaf(int symbol) { return static_cast<std::int16_t>(-(symbol + 1)); }

// The node count and the nodes as stored, little-endian. The second form
// writes `count` as given, whatever the number of nodes.
Bytes squeezeTreeBytes(const SqueezeNodes& nodes);
Bytes squeezeTreeBytes(std::uint16_t count, const SqueezeNodes& nodes);

// A Huffman tree for counts[s] occurrences of symbol s (0..256), root at node
// 0. Symbols with a count of 0 get no leaf. One symbol alone gets a node with
// that leaf on both bits.
SqueezeNodes huffmanTree(const std::vector<std::uint64_t>& counts);

// A code: its bits in stream order, from the root.
using SqueezeCode = std::vector<bool>;
// The code of every symbol 0..256 that the tree reaches (empty for the
// others). Indices outside the nodes and cycles are not followed.
std::vector<SqueezeCode> squeezeCodes(const SqueezeNodes& nodes);

// Bits into bytes, least significant bit first.
class SqueezeBitWriter {
 public:
  void put(bool bit);
  void put(const SqueezeCode& code);
  void putBits(unsigned value, unsigned n);  // n bits of value, bit 0 first
  std::size_t bitCount() const { return bitCount_; }
  Bytes finish() const;  // the last byte padded with zero bits

 private:
  Bytes bytes_;
  std::size_t bitCount_ = 0;
};

// The codes of `symbols` (0..256; an end code in the middle is written like
// any other), then the end code when withEnd, padded to a byte.
Bytes squeezeCodeStream(const SqueezeNodes& nodes, const std::vector<int>& symbols, bool withEnd = true);
std::vector<int> symbolsOf(const Bytes& b);

// The whole packed data of a squeezed entry for `plain`.
Bytes squeeze(const Bytes& plain);
// An entry of method 4 whose header agrees with its data.
Entry squeezedEntry(const std::string& name, const Bytes& plain);
// A squeezed entry whose decode tree is invalid: its node count (257) is
// above 256, and 598 bytes follow.
Entry invalidTreeEntry(const std::string& name);

}  // namespace dunar::sim
