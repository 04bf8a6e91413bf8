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

namespace {

// Fills every table entry whose low `depth` bits are `code`, walking down from
// `node`. Depth is bounded by kFastBits, so cycles in a damaged tree end here.
void fillFast(SqueezeTree& tree, unsigned node, unsigned depth, unsigned code) {
  for (unsigned bit = 0; bit < 2; ++bit) {
    const std::int16_t child = tree.child[node][bit];
    const unsigned c = code | (bit << depth);
    const unsigned d = depth + 1;
    if (child < 0) {
      const SqueezeFastEntry e{leafSymbol(child), 0, static_cast<std::uint8_t>(d)};
      for (unsigned i = c; i < kFastSize; i += 1u << d) tree.fast[i] = e;
    } else if (d == kFastBits) {
      tree.fast[c] = SqueezeFastEntry{kNoSymbol, static_cast<std::uint8_t>(nodeIndex(child)), kFastBits};
    } else {
      fillFast(tree, nodeIndex(child), d, c);
    }
  }
}

}  // namespace

void buildFastTable(SqueezeTree& tree) { fillFast(tree, 0, 0, 0); }

namespace {

// The bit reader: the window (the next 8 bits of the stream, the next one in
// bit 0) and the bits behind it in one 64-bit number; `held` counts the valid
// bits, never fewer than 8. Within one fill it reads ahead of what the codes
// need, up to 63 bits; it refills only when a consumption needs a bit that the
// whole fill no longer has, which is exactly when a reader taking one byte at
// a time would have needed a byte beyond the fill. At the end the whole bytes
// read ahead beyond the window and its 0..7 spare bits are handed back, so the
// reader stands after the last byte the window reaches into: the byte holding
// the end code's last bit, or the one after it.
//
// Bits of `bits` above `held` are zero or the very bits of the bytes at pos,
// pos + 1 (left there by an 8-byte load); OR-ing those bytes in again later
// leaves them unchanged.
struct BitInput {
  std::uint64_t bits;
  unsigned held;
  const std::uint8_t* pos;  // the rest of the fill taken over
  const std::uint8_t* end;
};

// Tops the bits up from the fill as far as it goes; never refills.
// REQUIRES: held < 32, so that at least four whole bytes fit behind them.
inline void topUp(BitInput& b) {
  if (b.end - b.pos >= 8) {
    b.bits |= load64(b.pos) << b.held;
    const unsigned k = (63 - b.held) >> 3;  // whole bytes that fit
    b.pos += k;
    b.held += 8 * k;
  } else {
    while (b.held <= 56 && b.pos != b.end) {
      b.bits |= static_cast<std::uint64_t>(*b.pos++) << b.held;
      b.held += 8;
    }
  }
}

// Makes `needed` (at most 32) bits valid, refilling as often as it takes (a
// fill can be a single byte). Passed and returned by value so that the hot
// loop's copy never has its address taken. Fewer bits come back only when the
// file has ended.
[[gnu::noinline]] BitInput refillBits(BitInput b, unsigned needed, ArchiveReader& in) {
  for (;;) {
    topUp(b);
    if (b.held >= needed) return b;
    // The fill is used up (topUp stops only there) and nothing is read ahead:
    // every bit held is still needed, so the whole fill may be charged.
    BufferSpan span{b.pos, 0};
    if (!refillForDecoder(in, span)) {
      b.pos = b.end = span.pos;
      return b;
    }
    b.pos = span.pos;
    b.end = span.pos + span.count;
  }
}

}  // namespace

void unsqueeze(SqueezeTree& tree, ArchiveReader& in, OutputBuffer& out, RunLengthExpander& rle) {
  const SqueezeFastEntry* const fast = tree.fast;
  std::uint8_t* const limit = out.limit;
  std::uint8_t* wp = out.writePos;
  bool afterMarker = rle.afterMarker;

  // The first byte is a whole window; an empty code stream gives the window
  // 0xFF, the low byte of END.
  BitInput b;
  b.bits = static_cast<std::uint8_t>(nextEntryByte(in));
  b.held = 8;
  const BufferSpan taken = attachDecoder(in);
  b.pos = taken.pos;
  b.end = taken.pos + taken.count;

  // A code is taken only when the window stays full behind it: a code of L
  // bits needs L + 8 valid bits, as a reader that keeps an 8-bit window full
  // byte by byte would need. An end code of up to 8 bits is not consumed; a
  // longer one is, as a walk of the tree would consume it.
  constexpr unsigned kWindow = 8;
  constexpr unsigned kAhead = kFastBits + kWindow;
  constexpr unsigned kFastMask = kFastSize - 1;
  for (;;) {
    if (b.held < kAhead) {
      topUp(b);
      if (b.held < kAhead) [[unlikely]] {
        // The fill has run dry: refill only when this code needs more.
        const SqueezeFastEntry& d = fast[b.bits & kFastMask];
        const unsigned needed = d.symbol == kNoSymbol ? kAhead
                                : d.symbol < 256 || d.bits > kWindow ? d.bits + kWindow
                                                                    : 0u;
        if (b.held < needed) {
          b = refillBits(b, needed, in);
          if (b.held < needed) break;
        }
      }
    }
    const SqueezeFastEntry e = fast[b.bits & kFastMask];
    unsigned symbol = e.symbol;
    if (symbol < 256) [[likely]] {
      b.bits >>= e.bits;
      b.held -= e.bits;
    } else if (symbol != kNoSymbol) {
      if (e.bits > kWindow) {
        b.bits >>= e.bits;
        b.held -= e.bits;
      }
      break;  // the end code
    } else {
      // A code longer than the table: the rest one bit at a time.
      b.bits >>= kFastBits;
      b.held -= kFastBits;
      unsigned node = e.node;
      for (;;) {
        if (b.held < kWindow + 1) {
          b = refillBits(b, kWindow + 1, in);
          if (b.held < kWindow + 1) {
            symbol = kNoSymbol;
            break;
          }
        }
        const std::int16_t child = tree.child[node][b.bits & 1];
        b.bits >>= 1;
        b.held -= 1;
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
      if (symbol != kRepeatMarker) [[likely]] {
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
    if (wp >= limit) [[unlikely]] {
      out.writePos = wp;
      flushOutput(out);
      wp = out.writePos;
    }
  }

  // Whole bytes read ahead go back to the fill they came from. A refill that
  // succeeded was followed by a code of at least kFastBits bits, which leaves
  // fewer whole bytes ahead than the new fill gave; after a refill that found
  // the end of the file there is nothing to give back to.
  std::size_t ahead = (b.held - kWindow) >> 3;
  const auto consumed = static_cast<std::size_t>(b.pos - in.buffer);
  if (ahead > consumed) ahead = consumed;
  BufferSpan rest;
  rest.pos = b.pos - ahead;
  rest.count = static_cast<std::int32_t>(b.end - rest.pos);
  detachDecoder(in, rest);
  out.writePos = wp;
  rle.afterMarker = afterMarker;
}

}  // namespace dunar
