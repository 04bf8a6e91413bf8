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

constexpr std::uint32_t kUsedMask = 0x3F;
constexpr unsigned kCountShift = 6;
constexpr std::uint32_t kCountMask = 3u << kCountShift;
constexpr std::uint32_t kSymbolsShift = 8;
constexpr unsigned kMaxSymbols = 3;
static_assert(kFastBits <= kWideBits && kWideBits <= kUsedMask, "an entry's bit count fits its field");

// Which lone symbol an entry without symbols stands for (bits 8..15).
constexpr std::uint32_t kLoneEnd = 1;
constexpr std::uint32_t kLoneDeeper = 2;

constexpr unsigned kNoSymbol = 0xFFFF;  // a decoded code longer than the table

inline unsigned usedBits(SqueezeFastEntry e) { return e & kUsedMask; }
inline unsigned symbolCount(SqueezeFastEntry e) { return (e & kCountMask) >> kCountShift; }

// The entry for a leaf of symbol s at depth d.
SqueezeFastEntry leafEntry(std::uint16_t s, unsigned d) {
  if (s >= 256) return d | kLoneEnd << kSymbolsShift;
  return d | 1u << kCountShift | std::uint32_t{s} << kSymbolsShift;
}

// Fills every entry of a table of kBits bits whose low `depth` bits are
// `code`, walking down from `node`. Depth is bounded by kBits, so cycles in a
// damaged tree end here.
template <unsigned kBits>
void fillFast(SqueezeTree& tree, unsigned node, unsigned depth, unsigned code) {
  for (unsigned bit = 0; bit < 2; ++bit) {
    const std::int16_t child = tree.child[node][bit];
    const unsigned c = code | (bit << depth);
    const unsigned d = depth + 1;
    if (child < 0) {
      const SqueezeFastEntry e = leafEntry(leafSymbol(child), d);
      for (unsigned i = c; i < 1u << kBits; i += 1u << d) tree.fast[i] = e;
    } else if (d == kBits) {
      tree.fast[c] = kBits | kLoneDeeper << kSymbolsShift | nodeIndex(child) << 16;
    } else {
      fillFast<kBits>(tree, nodeIndex(child), d, c);
    }
  }
}

// Turns the one-symbol entries into entries of up to three symbols: those
// whose codes follow one another within the entry's kBits bits. Entries are
// packed from the last down; an entry reads only entries of smaller indices
// (its bits shifted right by a code length), which are still of one symbol
// each.
template <unsigned kBits>
void packFastTable(SqueezeTree& tree) {
  SqueezeFastEntry* const fast = tree.fast;
  for (unsigned i = 1u << kBits; i-- > 0;) {
    SqueezeFastEntry e = fast[i];
    if (symbolCount(e) != 1) continue;
    unsigned used = usedBits(e);
    for (unsigned k = 1; k < kMaxSymbols && used < kBits; ++k) {
      const SqueezeFastEntry next = fast[i >> used];
      const unsigned n = usedBits(next);
      if (symbolCount(next) != 1 || used + n > kBits) break;
      e += n + (1u << kCountShift);
      e |= (next >> kSymbolsShift & 0xFF) << (kSymbolsShift + 8 * k);
      used += n;
    }
    fast[i] = e;
  }
}

// Code streams shorter than this decode with the table of one symbol per
// entry, each fill in one piece: packing costs about as much as decoding a few
// thousand bytes gains.
constexpr std::uint32_t kPackWorthIt = 4096;

}  // namespace

void buildFastTable(SqueezeTree& tree) { fillFast<kFastBits>(tree, 0, 0, 0); }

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

// Eight more bytes of the fill, as many as fit: afterwards 56 to 63 bits are
// held. REQUIRES: end - pos >= 8 and held < 64.
inline void topUpWhole(BitInput& b) {
  b.bits |= load64(b.pos) << b.held;
  b.pos += (63 - b.held) >> 3;  // whole bytes that fit
  b.held |= 56;                 // held + 8 * those bytes
}

// Tops the bits up from the fill as far as it goes; never refills.
// REQUIRES: held < 32, so that at least four whole bytes fit behind them.
inline void topUp(BitInput& b) {
  if (b.end - b.pos >= 8) {
    topUpWhole(b);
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

// The first code of the bits: a symbol of the run-length form (its byte), the
// end (kEndOfData) or a code longer than the table (kNoSymbol, with the node
// that the table's bits lead to), and its length (kBits for a longer code).
struct FirstCode {
  unsigned symbol;
  unsigned node;
  unsigned bits;
};

template <unsigned kBits>
FirstCode firstCode(const SqueezeTree& tree, std::uint64_t bits) {
  const SqueezeFastEntry e = tree.fast[bits & ((1u << kBits) - 1)];
  const unsigned count = symbolCount(e);
  const unsigned value = e >> kSymbolsShift & 0xFF;
  if (count == 1) return {value, 0, usedBits(e)};
  if (count == 0) {
    if (value == kLoneEnd) return {static_cast<unsigned>(kEndOfData), 0, usedBits(e)};
    return {kNoSymbol, e >> 16 & 0xFF, kBits};
  }
  // Several symbols: the first one is a leaf within kBits levels of the tree.
  unsigned node = 0;
  for (unsigned d = 0; d < kBits; ++d) {
    const std::int16_t child = tree.child[node][(bits >> d) & 1];
    if (child < 0) return {value, 0, d + 1};
    node = nodeIndex(child);
  }
  return {value, 0, usedBits(e)};  // not reached: the entry was made by this walk
}

// Stores an entry's symbols (and a spare byte) at p. REQUIRES: four bytes of
// room at p.
inline void putSymbols(std::uint8_t* p, SqueezeFastEntry e) {
  const std::uint32_t v = e >> kSymbolsShift;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &v, sizeof v);
  } else {
    for (unsigned i = 0; i < kMaxSymbols; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
}

// Takes an entry that holds symbols: they go to wp, its bits leave the reader.
inline void takeEntry(BitInput& b, std::uint8_t*& wp, SqueezeFastEntry e) {
  putSymbols(wp, e);
  wp += symbolCount(e);
  b.bits >>= usedBits(e);
  b.held -= usedBits(e);
}

// As many entries per top-up as 56 bits cover with the window behind them:
// four of 12 bits, three of 15.
constexpr unsigned kWindow = 8;
template <unsigned kBits>
constexpr unsigned kRounds = (56 - kWindow) / kBits;

// A round: kRounds entries of one reader, their symbols stored at wp. The
// top-up for the next round goes in after the lookup of the last entry and
// before it is taken (the 64 bits a top-up leaves are all the stream's own, so
// at least kBits of them are still there for that lookup): the top-up's shift
// waits only for the entries before, and the lookups follow one another as
// fast as between top-ups. Stops before a lone entry (the end, a longer
// code): false. A round moves the reader at most kRoundBytes bytes on and
// writes at most kRoundSymbols symbols (and a spare byte after them).
// REQUIRES: the fill holds eight bytes.
constexpr std::ptrdiff_t kRoundBytes = 7;
template <unsigned kBits>
constexpr std::ptrdiff_t kRoundSymbols = 3 * kRounds<kBits>;

template <unsigned kBits>
inline bool roundOfOne(const SqueezeFastEntry* fast, BitInput& b, std::uint8_t*& wp) {
  constexpr unsigned kFastMask = (1u << kBits) - 1;
  static_assert(kRounds<kBits> >= 1 && kRounds<kBits> * kBits + kWindow <= 56);
  static_assert((kRounds<kBits> + 1) * kBits <= 64);
  for (unsigned r = 0; r < kRounds<kBits>; ++r) {
    const SqueezeFastEntry e = fast[b.bits & kFastMask];
    if (r == kRounds<kBits> - 1) topUpWhole(b);
    if ((e & kCountMask) == 0) [[unlikely]] return false;
    takeEntry(b, wp, e);
  }
  return true;
}

// How many rounds a reader at pos may take with eight bytes before `until`
// at the start of each, writing at wp below `stop`: at least one, when the
// first may be taken. The loops count them down instead of testing the bounds
// every round.
template <unsigned kBits>
inline std::ptrdiff_t roundsAllowed(const std::uint8_t* pos, const std::uint8_t* until, const std::uint8_t* wp,
                                    const std::uint8_t* stop) {
  if (until - pos < 8 || wp >= stop) return 0;
  const std::ptrdiff_t byBytes = (until - 8 - pos) / kRoundBytes;
  const std::ptrdiff_t bySymbols = (stop - 1 - wp) / kRoundSymbols<kBits>;
  return (byBytes < bySymbols ? byBytes : bySymbols) + 1;
}

// Symbols into `wp`, many per lookup, in rounds while the fill holds eight
// bytes before `until` and `wp` is below `stop`; a lone entry stops the
// stretch before it.
//
// A function of its own, entered once per stretch: a WebAssembly engine
// replaces a function's quickly compiled code with optimised code only from
// its next call on, which comes after a few kilobytes here.
// REQUIRES: end - pos >= 8, until <= end, room for a round at stop.
template <unsigned kBits>
[[gnu::noinline]] std::uint8_t* decodeSymbols(const SqueezeFastEntry* fast, BitInput& input, std::uint8_t* wp,
                                              const std::uint8_t* stop, const std::uint8_t* until) {
  BitInput b = input;
  topUpWhole(b);
  for (;;) {
    std::ptrdiff_t n = roundsAllowed<kBits>(b.pos, until, wp, stop);
    if (n == 0) break;
    for (; n > 0; --n) {
      if (!roundOfOne<kBits>(fast, b, wp)) {
        input = b;
        return wp;
      }
    }
  }
  input = b;
  return wp;
}

// The bit of the stream that a reader stands at, counted from 64 bits before
// `origin` (a reader's bits never reach further back than that).
inline std::uint32_t bitAt(const BitInput& b, const std::uint8_t* origin) {
  return static_cast<std::uint32_t>((b.pos - origin) * 8 + 64 - b.held);
}

// One round of kRounds entries in each of the readers, the lookups of all in
// flight together, the entry starts of every reader but the first kept. Stops
// before the first lone entry of any (false).
// REQUIRES: every reader's fill holds eight bytes, room for a round at every w.
template <unsigned kBits>
inline bool markedRound(const SqueezeFastEntry* fast, BitInput (&r)[kFillParts], std::uint8_t* (&w)[kFillParts],
                         SqueezeSyncMark* (&mark)[kFillParts], const std::uint8_t* origin,
                         std::uint8_t (&buffers)[kFillParts][kSymbolRoom]) {
  constexpr unsigned kFastMask = (1u << kBits) - 1;
  for (unsigned k = 0; k < kRounds<kBits>; ++k) {
    SqueezeFastEntry e[kFillParts];
    for (unsigned i = 0; i < kFillParts; ++i) e[i] = fast[r[i].bits & kFastMask];
    if (k == kRounds<kBits> - 1) {
      for (unsigned i = 0; i < kFillParts; ++i) topUpWhole(r[i]);
    }
    bool lone = false;
    for (unsigned i = 0; i < kFillParts; ++i) lone |= (e[i] & kCountMask) == 0;
    if (lone) [[unlikely]] return false;
    for (unsigned i = 0; i < kFillParts; ++i) {
      if (i != 0) *mark[i]++ = {bitAt(r[i], origin), static_cast<std::uint32_t>(w[i] - buffers[i])};
      takeEntry(r[i], w[i], e[i]);
    }
  }
  return true;
}

// Up to n rounds of the three readers, fewer when a lone entry comes (false):
// the main loop of decodeParts, in a function of its own with the readers in
// plain variables, so that they stay in registers.
template <unsigned kBits>
[[gnu::noinline]] bool roundsOfThree(const SqueezeFastEntry* fast, BitInput (&r)[kFillParts],
                                     std::uint8_t* (&w)[kFillParts], std::ptrdiff_t n) {
  static_assert(kFillParts == 3);
  constexpr unsigned kFastMask = (1u << kBits) - 1;
  BitInput a{r[0].bits, r[0].held, r[0].pos, nullptr};
  BitInput b{r[1].bits, r[1].held, r[1].pos, nullptr};
  BitInput c{r[2].bits, r[2].held, r[2].pos, nullptr};
  std::uint8_t* wa = w[0];
  std::uint8_t* wb = w[1];
  std::uint8_t* wc = w[2];
  bool going = true;
  for (; n > 0; --n) {
    for (unsigned k = 0; k < kRounds<kBits>; ++k) {
      const SqueezeFastEntry ea = fast[a.bits & kFastMask];
      const SqueezeFastEntry eb = fast[b.bits & kFastMask];
      const SqueezeFastEntry ec = fast[c.bits & kFastMask];
      if (k == kRounds<kBits> - 1) {
        topUpWhole(a);
        topUpWhole(b);
        topUpWhole(c);
      }
      if ((ea & kCountMask) == 0 || (eb & kCountMask) == 0 || (ec & kCountMask) == 0) [[unlikely]] {
        going = false;
        break;
      }
      takeEntry(a, wa, ea);
      takeEntry(b, wb, eb);
      takeEntry(c, wc, ec);
    }
    if (!going) break;
  }
  r[0].bits = a.bits;
  r[0].held = a.held;
  r[0].pos = a.pos;
  r[1].bits = b.bits;
  r[1].held = b.held;
  r[1].pos = b.pos;
  r[2].bits = c.bits;
  r[2].held = c.held;
  r[2].pos = c.pos;
  w[0] = wa;
  w[1] = wb;
  w[2] = wc;
  return going;
}

// What decodeParts leaves: its symbols in order, piece after piece.
struct SymbolPiece {
  const std::uint8_t* begin;
  const std::uint8_t* end;
};
struct Parts {
  SymbolPiece piece[kFillParts];  // empty pieces at the end when parts did not count
};

// Decodes the fill from the reader's place (the first part) and from
// kFillParts - 1 bytes evenly spread across it (the other parts) at once,
// each as decodeSymbols would. A part other than the first starts at a guess:
// its codes are the stream's own only from the first bit where a code of the
// part before starts too. Huffman codes fall into step within a few codes, so
// each part, once past the start of the next, goes on a code at a time until
// it starts a code where one of the next part's first entries started; from
// there on both decode alike, and the next part's symbols count from that
// entry on. When a part does not meet the next (or cannot reach its start: a
// lone entry, a full buffer), the parts after it do not count, and the reader
// goes on from where that part stopped.
//
// Entered once per fill, like decodeSymbols (see there).
// REQUIRES: end - pos >= kPartsFrom.
template <unsigned kBits>
[[gnu::noinline]] Parts decodeParts(SqueezeTree& tree, BitInput& input) {
  const SqueezeFastEntry* const fast = tree.fast;
  const std::uint8_t* const origin = input.pos;
  const std::ptrdiff_t partBytes = (input.end - origin) / kFillParts;
  BitInput r[kFillParts];
  std::uint8_t* w[kFillParts];
  const std::uint8_t* stop[kFillParts];
  const std::uint8_t* until[kFillParts];  // a part stops once past the next one's start
  SqueezeSyncMark* mark[kFillParts];
  for (unsigned i = 0; i < kFillParts; ++i) {
    r[i] = i == 0 ? input : BitInput{0, 0, origin + partBytes * i, input.end};
    topUpWhole(r[i]);
    w[i] = tree.parts[i];
    stop[i] = tree.parts[i] + kSymbolRoom - 4 * kRounds<kBits>;
    until[i] = i + 1 < kFillParts ? origin + partBytes * (i + 1) + 8 : input.end;
    mark[i] = i == 0 ? nullptr : tree.marks[i - 1];
  }
  const SqueezeSyncMark* const marksFull = tree.marks[0] + kSyncMarks - kRounds<kBits>;

  // All parts, the entry starts kept for their first rounds, then as many
  // rounds at a time as the bounds allow.
  const auto allowed = [&] {
    std::ptrdiff_t n = roundsAllowed<kBits>(r[0].pos, until[0], w[0], stop[0]);
    for (unsigned i = 1; i < kFillParts; ++i) {
      const std::ptrdiff_t m = roundsAllowed<kBits>(r[i].pos, until[i], w[i], stop[i]);
      if (m < n) n = m;
    }
    return n;
  };
  bool going = true;
  while (going && mark[1] < marksFull && allowed() != 0) {
    going = markedRound<kBits>(fast, r, w, mark, origin, tree.parts);
  }
  while (going) {
    std::ptrdiff_t n = allowed();
    if (n == 0) break;
    going = roundsOfThree<kBits>(fast, r, w, n);
  }

  // Each part alone up to the next one's start, then a code at a time until
  // they meet. (The readers passed on are copies, so that the ones here never
  // have their addresses taken.)
  Parts out;
  for (unsigned i = 0; i < kFillParts; ++i) out.piece[i] = {tree.parts[i], tree.parts[i]};
  const std::uint8_t* begin = tree.parts[0];
  constexpr unsigned kAhead = kBits + kWindow;
  for (unsigned i = 0;; ++i) {
    BitInput a = r[i];
    std::uint8_t* wa = w[i];
    if (i + 1 == kFillParts) {
      // The last part goes on to the fill's end.
      if (wa < stop[i] && a.end - a.pos >= 8) wa = decodeSymbols<kBits>(fast, a, wa, stop[i], a.end);
      out.piece[i] = {begin, wa};
      input = a;
      return out;
    }
    const std::uint8_t* const next = until[i] - 8;
    bool met = false;
    const SqueezeSyncMark* m = tree.marks[i];
    if (a.pos <= next && wa < stop[i]) wa = decodeSymbols<kBits>(fast, a, wa, stop[i], until[i]);
    if (a.pos > next) {
      for (;;) {
        if (a.held < 32) topUp(a);
        const std::uint32_t at = bitAt(a, origin);
        while (m != mark[i + 1] && m->bit < at) ++m;
        if (m == mark[i + 1] || a.held < kAhead || wa >= stop[i]) break;
        if (m->bit == at) {
          met = true;
          break;
        }
        const FirstCode c = firstCode<kBits>(tree, a.bits);
        if (c.symbol >= 256) break;
        *wa++ = static_cast<std::uint8_t>(c.symbol);
        a.bits >>= c.bits;
        a.held -= c.bits;
      }
    }
    out.piece[i] = {begin, wa};
    if (!met) {
      input = a;
      return out;
    }
    begin = tree.parts[i + 1] + m->symbol;
  }
}

// Fills at least this long are decoded in parts.
constexpr std::ptrdiff_t kPartsFrom = 1024;

// The decoding loop over a table of kBits bits; with kSplit, long fills are
// decoded in parts (decodeParts).
template <unsigned kBits, bool kSplit>
void decodeCodes(SqueezeTree& tree, ArchiveReader& in, OutputBuffer& out, RunLengthExpander& rle) {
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
  constexpr unsigned kAhead = kBits + kWindow;
  std::uint8_t* const symbols = tree.parts[0];
  const std::uint8_t* const stop = symbols + kSymbolRoom - 4 * kRounds<kBits>;
  for (;;) {
    // Whole stretches of symbols, through the run-length stage, which flushes
    // the output at the same bytes as a symbol at a time would.
    while (b.end - b.pos >= 8) {
      out.writePos = wp;
      rle.afterMarker = afterMarker;
      if (kSplit && b.end - b.pos >= kPartsFrom) {
        const Parts parts = decodeParts<kBits>(tree, b);
        bool any = false;
        for (const SymbolPiece& piece : parts.piece) {
          if (piece.begin == piece.end) continue;
          expandSpan(rle, out, piece.begin, static_cast<std::size_t>(piece.end - piece.begin));
          any = true;
        }
        if (!any) break;  // a lone entry is next
        wp = out.writePos;
        afterMarker = rle.afterMarker;
        continue;
      }
      const std::uint8_t* const s = decodeSymbols<kBits>(fast, b, symbols, stop, b.end);
      if (s == symbols) break;
      expandSpan(rle, out, symbols, static_cast<std::size_t>(s - symbols));
      wp = out.writePos;
      afterMarker = rle.afterMarker;
      if (s < stop) break;
    }

    // One symbol at a time, with every care.
    if (b.held < kAhead) {
      topUp(b);
      if (b.held < kAhead) [[unlikely]] {
        // The fill has run dry: refill only when this code needs more.
        const FirstCode d = firstCode<kBits>(tree, b.bits);
        const unsigned needed = d.symbol == kNoSymbol                ? kAhead
                                : d.symbol < 256 || d.bits > kWindow ? d.bits + kWindow
                                                                     : 0u;
        if (b.held < needed) {
          b = refillBits(b, needed, in);
          if (b.held < needed) break;
        }
      }
    }
    const FirstCode c = firstCode<kBits>(tree, b.bits);
    unsigned symbol = c.symbol;
    if (symbol < 256) [[likely]] {
      b.bits >>= c.bits;
      b.held -= c.bits;
    } else if (symbol != kNoSymbol) {
      if (c.bits > kWindow) {
        b.bits >>= c.bits;
        b.held -= c.bits;
      }
      break;  // the end code
    } else {
      // A code longer than the table: the rest one bit at a time.
      b.bits >>= kBits;
      b.held -= kBits;
      unsigned node = c.node;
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
  // succeeded was followed by a code of at least kBits bits, which leaves
  // fewer whole bytes ahead than the new fill gave; after a refill that found
  // the end of the file there is nothing to give back to.
  std::size_t ahead = (b.held - kWindow) >> 3;
  const auto consumed = static_cast<std::size_t>(b.pos - in.data);
  if (ahead > consumed) ahead = consumed;
  BufferSpan rest;
  rest.pos = b.pos - ahead;
  rest.count = static_cast<std::int32_t>(b.end - rest.pos);
  detachDecoder(in, rest);
  out.writePos = wp;
  rle.afterMarker = afterMarker;
}

// Code streams at least this long are decoded through the wide table: its
// 32,768 entries take about as long to build and pack as the fewer lookups
// save on a few hundred kilobytes.
constexpr std::uint32_t kWideWorthIt = std::uint32_t{1} << 19;

}  // namespace

void unsqueeze(SqueezeTree& tree, ArchiveReader& in, OutputBuffer& out, RunLengthExpander& rle) {
  if (in.entryBudget >= kWideWorthIt) {
    fillFast<kWideBits>(tree, 0, 0, 0);
    packFastTable<kWideBits>(tree);
    decodeCodes<kWideBits, true>(tree, in, out, rle);
  } else if (in.entryBudget >= kPackWorthIt) {
    packFastTable<kFastBits>(tree);
    decodeCodes<kFastBits, true>(tree, in, out, rle);
  } else {
    decodeCodes<kFastBits, false>(tree, in, out, rle);
  }
}

}  // namespace dunar
