/*
 * Builds squeezed (method 4) data from plain bytes. squeeze run-length encodes the input, counts
 * each resulting byte plus one end symbol, and builds a Huffman tree from those counts with
 * huffmanTree. It then writes the tree with squeezeTreeBytes and appends the code stream.
 * squeezeCodeStream gets each symbol's code from squeezeCodes, walking the tree from node 0, and
 * packs the bits least significant first through SqueezeBitWriter. The lower-level functions also
 * accept hand-made or inconsistent trees.
 */
#include "support/squeeze_encoder.h"

#include <queue>
#include <stdexcept>
#include <tuple>

namespace dunar::sim {

Bytes squeezeTreeBytes(const SqueezeNodes& nodes) {
  // The count is the node count cut to 16 bits.
  return squeezeTreeBytes(static_cast<std::uint16_t>(nodes.size()), nodes);
}

Bytes squeezeTreeBytes(std::uint16_t count, const SqueezeNodes& nodes) {
  // The count and every child are stored low byte first, so leaf(0) = -1 is written as FF FF.
  Bytes b{static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8)};
  for (const SqueezeNode& n : nodes) {
    for (std::int16_t c : n) {
      auto u = static_cast<std::uint16_t>(c);
      b.push_back(static_cast<std::uint8_t>(u));
      b.push_back(static_cast<std::uint8_t>(u >> 8));
    }
  }
  return b;
}

// Example: 'a', 'b' and the end symbol, each with a count of 1, get ages 0, 1 and 2. 'a' and 'b'
// merge into built[0], which has weight 2. The end leaf and built[0] then form the root built[1].
// After renumbering, the nodes are {end, 1} and {a, b}, so the codes are end "0", a "10" and b
// "11".
SqueezeNodes huffmanTree(const std::vector<std::uint64_t>& counts) {
  // Items: a leaf child (< 0) or an index into `built` (>= 0). Ties go to the
  // older item, so the tree depends on the counts alone.
  using Item = std::tuple<std::uint64_t, std::uint32_t, int>;  // weight, age, child
  std::priority_queue<Item, std::vector<Item>, std::greater<>> queue;
  std::uint32_t age = 0;
  for (std::size_t s = 0; s < counts.size(); ++s) {
    if (counts[s] != 0) queue.emplace(counts[s], age++, leaf(static_cast<int>(s)));
  }
  if (queue.empty()) throw std::invalid_argument("huffmanTree: no symbols");
  // The lone leaf sits on both bits, so its code is one bit long; squeezeCodes keeps the bit-0
  // path it finds first.
  if (queue.size() == 1) {
    std::int16_t only = static_cast<std::int16_t>(std::get<2>(queue.top()));
    return {SqueezeNode{only, only}};
  }
  SqueezeNodes built;
  // Each merge removes two items and adds one, so n leaves give n - 1 nodes. The item popped first
  // becomes the bit-0 child.
  while (queue.size() > 1) {
    Item a = queue.top();
    queue.pop();
    Item b = queue.top();
    queue.pop();
    built.push_back(SqueezeNode{static_cast<std::int16_t>(std::get<2>(a)), static_cast<std::int16_t>(std::get<2>(b))});
    queue.emplace(std::get<0>(a) + std::get<0>(b), age++, static_cast<int>(built.size() - 1));
  }
  // Renumber breadth first from the root, which was built last.
  std::vector<int> newIndex(built.size(), -1);
  // The root is the last merge. A breadth-first walk gives it index 0 and numbers the other nodes
  // level by level; each node is reached once because built is a tree.
  std::vector<int> order{static_cast<int>(built.size() - 1)};
  newIndex[built.size() - 1] = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    for (std::int16_t c : built[static_cast<std::size_t>(order[i])]) {
      if (c >= 0) {
        newIndex[static_cast<std::size_t>(c)] = static_cast<int>(order.size());
        order.push_back(c);
      }
    }
  }
  SqueezeNodes nodes;
  // Node children are mapped through newIndex, and leaves are left as they are.
  for (int old : order) {
    SqueezeNode n = built[static_cast<std::size_t>(old)];
    for (std::int16_t& c : n) {
      if (c >= 0) c = static_cast<std::int16_t>(newIndex[static_cast<std::size_t>(c)]);
    }
    nodes.push_back(n);
  }
  return nodes;
}

std::vector<SqueezeCode> squeezeCodes(const SqueezeNodes& nodes) {
  std::vector<SqueezeCode> codes(kSqueezeEnd + 1);
  // seen stops the walk from entering a node twice, so cycles and shared nodes in hand-made trees
  // end.
  std::vector<bool> seen(nodes.size(), false);
  // Depth first, the path so far in `path`.
  struct Frame {
    std::size_t node;
    int nextBit;
  };
  // An empty tree yields 257 empty codes.
  if (nodes.empty()) return codes;
  std::vector<Frame> stack{{0, 0}};
  SqueezeCode path;
  seen[0] = true;
  while (!stack.empty()) {
    Frame& f = stack.back();
    // Both children are done, so this step drops the bit that led into the node. The root has no
    // such bit, which is why the pop is guarded.
    if (f.nextBit == 2) {
      stack.pop_back();
      if (!path.empty()) path.pop_back();
      continue;
    }
    int bit = f.nextBit++;
    std::int16_t c = nodes[f.node][static_cast<std::size_t>(bit)];
    if (c < 0) {
      int symbol = -c - 1;
      path.push_back(bit != 0);
      // Children decoding above 256, such as -32768, are skipped. A symbol reached twice keeps its
      // first, shallower-or-earlier path.
      if (symbol <= kSqueezeEnd && codes[static_cast<std::size_t>(symbol)].empty()) codes[static_cast<std::size_t>(symbol)] = path;
      path.pop_back();
    } else if (static_cast<std::size_t>(c) < nodes.size() && !seen[static_cast<std::size_t>(c)]) {
      seen[static_cast<std::size_t>(c)] = true;
      path.push_back(bit != 0);
      stack.push_back({static_cast<std::size_t>(c), 0});
    }
  }
  return codes;
}

void SqueezeBitWriter::put(bool bit) {
  // A new byte starts at zero every eight bits, so unused high bits are zero padding. For example,
  // the bits 1, 0, 1 give 0x05.
  if (bitCount_ % 8 == 0) bytes_.push_back(0);
  if (bit) bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | (1u << (bitCount_ % 8)));
  ++bitCount_;
}

void SqueezeBitWriter::put(const SqueezeCode& code) {
  for (bool bit : code) put(bit);
}

void SqueezeBitWriter::putBits(unsigned value, unsigned n) {
  for (unsigned i = 0; i < n; ++i) put(((value >> i) & 1) != 0);
}

Bytes SqueezeBitWriter::finish() const { return bytes_; }

Bytes squeezeCodeStream(const SqueezeNodes& nodes, const std::vector<int>& symbols, bool withEnd) {
  std::vector<SqueezeCode> codes = squeezeCodes(nodes);
  SqueezeBitWriter w;
  auto emit = [&](int symbol) {
    // at() throws std::out_of_range for a symbol outside 0..256. A symbol with an empty code
    // throws invalid_argument.
    const SqueezeCode& code = codes.at(static_cast<std::size_t>(symbol));
    if (code.empty()) throw std::invalid_argument("squeezeCodeStream: symbol not in the tree");
    w.put(code);
  };
  for (int s : symbols) emit(s);
  if (withEnd) emit(kSqueezeEnd);
  return w.finish();
}

std::vector<int> symbolsOf(const Bytes& b) { return std::vector<int>(b.begin(), b.end()); }

Bytes squeeze(const Bytes& plain) {
  Bytes rle = runLengthEncode(plain);
  std::vector<std::uint64_t> counts(kSqueezeEnd + 1, 0);
  for (std::uint8_t b : rle) ++counts[b];
  // The end symbol always gets a leaf, so huffmanTree never sees an empty table here.
  counts[kSqueezeEnd] = 1;
  SqueezeNodes nodes = huffmanTree(counts);
  Bytes packed = squeezeTreeBytes(nodes);
  Bytes stream = squeezeCodeStream(nodes, symbolsOf(rle));
  packed.insert(packed.end(), stream.begin(), stream.end());
  return packed;
}

Entry squeezedEntry(const std::string& name, const Bytes& plain) { return Entry::make(4, name, plain, squeeze(plain)); }

Entry invalidTreeEntry(const std::string& name) {
  // The count bytes 01 01 read as 257. The data is padded to 600 bytes, so 598 bytes follow the
  // count.
  Bytes data{0x01, 0x01};
  data.resize(600, 0x55);
  return Entry::make(4, name, bytesOf("whatever"), data);
}

}  // namespace dunar::sim
