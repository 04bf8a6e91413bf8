#include "codec/unsqueeze.h"

#include <bit>
#include <cstring>

namespace dunar {

namespace {

// A child index names one of the table's 256 nodes by its low 8 bits. Well-formed
// trees never hold an index of 256 or more; a damaged one that does (up to
// 0x7FFF) thus lands on some node of the table instead of outside it, the same
// node that the fast table's 8-bit node field would hold. Whatever that node
// holds, every step down the tree consumes a bit, so decoding still ends.
inline unsigned nodeIndex(std::int16_t child) { return static_cast<unsigned>(child) & (kMaxSqueezeNodes - 1); }
static_assert(kMaxSqueezeNodes == 256, "node indices are masked to the fast table's 8-bit node field");

// The symbol of a leaf child (child < 0): -child - 1, 0..32767.
inline std::uint16_t leafSymbol(std::int16_t child) { return static_cast<std::uint16_t>(~child); }

std::int16_t child16(const std::uint8_t* p) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

// Eight stream bytes as one number, the first byte in the low bits.
inline std::uint64_t load64(const std::uint8_t* p) {
  std::uint64_t v;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&v, p, sizeof v);
  } else {
    v = 0;
    for (unsigned i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  }
  return v;
}

}  // namespace

bool readSqueezeTree(SqueezeTree& tree, ArchiveReader& in) {
  std::uint8_t countBytes[2];
  readRawBytes(in, countBytes, sizeof countBytes);
  const unsigned n = static_cast<unsigned>(countBytes[0] | (countBytes[1] << 8));
  if (n > kMaxSqueezeNodes) return false;
  // An empty tree decodes every code as the end.
  tree.child[0][0] = -(kEndOfData + 1);
  tree.child[0][1] = -(kEndOfData + 1);
  std::uint8_t nodeBytes[4];
  for (unsigned i = 0; i < n; ++i) {
    readRawBytes(in, nodeBytes, sizeof nodeBytes);
    tree.child[i][0] = child16(nodeBytes);
    tree.child[i][1] = child16(nodeBytes + 2);
  }
  chargeBudget(in, 2 + 4 * n);
  return true;
}

void buildFastTable(SqueezeTree& tree) {
  for (unsigned w = 0; w < 256; ++w) {
    SqueezeFastEntry& e = tree.fast[w];
    unsigned node = 0;
    unsigned rest = w;
    for (unsigned taken = 1;; ++taken, rest >>= 1) {
      const std::int16_t child = tree.child[node][rest & 1];
      if (child < 0) {
        e.symbol = leafSymbol(child);
        e.node = 0;
        e.bits = static_cast<std::uint8_t>(taken);
        break;
      }
      node = nodeIndex(child);
      if (taken == 8) {
        e.symbol = kNoSymbol;
        e.node = static_cast<std::uint8_t>(node);
        e.bits = 8;
        break;
      }
    }
  }
}

// The bit reader holds the window (the next 8 bits, the next one in bit 0) and
// the bits behind it in one 64-bit number; `held` counts the valid bits, never
// fewer than 8. Within one fill it reads ahead of what the codes need, up to
// 63 bits; it refills only when a consumption needs a bit that the whole fill
// no longer has, which is exactly when a decoder reading one byte at a time
// would have needed a byte beyond the fill. At the end the whole bytes read
// ahead beyond the window and its 0..7 spare bits are handed back, so the
// reader ends on the byte after the last byte the window reaches into: the
// byte holding the end code's last bit, or the one after it.
//
// Bits of `bits` above `held` are either zero or the very bits of the bytes
// at pos, pos + 1 (from an 8-byte load); OR-ing those bytes in again later
// leaves them unchanged.
void unsqueeze(SqueezeTree& tree, ArchiveReader& in, OutputBuffer& out, RunLengthExpander& rle) {
  const SqueezeFastEntry* const fast = tree.fast;
  std::uint8_t* const limit = out.limit;
  std::uint8_t* wp = out.writePos;
  bool afterMarker = rle.afterMarker;

  // The first byte is a whole window; an empty code stream gives the window
  // 0xFF, the low byte of END.
  std::uint64_t bits = static_cast<std::uint8_t>(nextEntryByte(in));
  unsigned held = 8;
  BufferSpan span = attachDecoder(in);
  const std::uint8_t* pos = span.pos;
  const std::uint8_t* end = pos + span.count;

  // Tops the bits up from the fill as far as it goes; never refills.
  auto topUp = [&] {
    if (end - pos >= 8) {
      bits |= load64(pos) << held;
      pos += (63 - held) >> 3;
      held |= 56;
    } else {
      while (held <= 56 && pos != end) {
        bits |= static_cast<std::uint64_t>(*pos++) << held;
        held += 8;
      }
    }
  };
  // Makes 8 + m bits valid, m <= 8: the window stays full after consuming m.
  // False when the file has ended first.
  auto need = [&](unsigned m) {
    for (;;) {
      if (held >= 8 + m) return true;
      topUp();
      if (held >= 8 + m) return true;
      // The fill is used up (topUp stops only there), and nothing is read
      // ahead: every bit held is still needed.
      span.pos = pos;
      span.count = 0;
      if (!refillForDecoder(in, span)) {
        pos = end = span.pos;
        return false;
      }
      pos = span.pos;
      end = pos + span.count;
    }
  };

  unsigned symbol;
  for (;;) {
    if (held < 16) topUp();
    const SqueezeFastEntry e = fast[bits & 0xFF];
    if (e.symbol < 256) {
      // A code of up to 8 bits. Ahead of the refill check: unless the fill
      // has run dry, topUp has left at least 16 bits.
      if (held < 8u + e.bits && !need(e.bits)) break;
      bits >>= e.bits;
      held -= e.bits;
      symbol = e.symbol;
    } else if (e.symbol != kNoSymbol) {
      break;  // the end code, left in the window
    } else {
      // A code longer than 8 bits: the table resolved the first 8, the tree
      // does the rest one bit at a time.
      if (!need(8)) break;
      bits >>= 8;
      held -= 8;
      unsigned node = e.node;
      for (;;) {
        if (held < 9 && !need(1)) {
          symbol = kNoSymbol;
          break;
        }
        const std::int16_t child = tree.child[node][bits & 1];
        bits >>= 1;
        held -= 1;
        if (child < 0) {
          symbol = leafSymbol(child);
          break;
        }
        node = nodeIndex(child);
      }
      if (symbol >= 256) break;  // the end code, consumed, or the end of the file
    }

    // The symbol in run-length form: a marker waits for its count; a count
    // writes one marker (0), nothing (1) or the run. A run starts below the
    // limit and is at most 254 bytes, so it ends inside the margin.
    if (!afterMarker) {
      if (symbol != kRepeatMarker) {
        *wp++ = static_cast<std::uint8_t>(symbol);
      } else {
        afterMarker = true;
        continue;
      }
    } else {
      afterMarker = false;
      if (symbol == 0) {
        *wp++ = kRepeatMarker;
      } else if (symbol > 1) {
        wp = writeRun(wp, symbol);
      }
    }
    if (wp >= limit) {
      out.writePos = wp;
      flushOutput(out);
      wp = out.writePos;
    }
  }

  // Whole bytes read ahead beyond the window and its spare bits go back to
  // the fill they came from: read-ahead never crosses a refill.
  const unsigned ahead = (held - 8) >> 3;
  pos -= ahead;
  span.pos = pos;
  span.count = static_cast<std::int32_t>(end - pos);
  detachDecoder(in, span);
  out.writePos = wp;
  rle.afterMarker = afterMarker;
}

}  // namespace dunar
