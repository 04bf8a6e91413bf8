#include "codec/lzw.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstring>

namespace dunar {

namespace {

constexpr unsigned kFirstWidth = 9;
constexpr unsigned kFirstWidthLimit = (1u << kFirstWidth) - 1;
constexpr unsigned kFirstFree = 257;

// A whole group is eight codes of its width: at most 13 bytes. The room behind
// them lets every code be taken with one 32-bit load: the last code of a
// 13-bit group starts in byte 11 and its load ends in byte 14.
constexpr std::size_t kGroupRoom = 16;
static_assert((7 * kLzwMaxWidth) / 8 + 4 <= kGroupRoom);

// A string starts inside the window and is at most kLzwTableSize bytes; its
// block copy runs at most 15 bytes further.
static_assert(kLzwWindowSlack >= kLzwTableSize + 16);
// A slide keeps the previous string and the string being defined from it.
static_assert(kLzwWindowKeep >= 2 * kLzwTableSize && kLzwWindowKeep < kLzwWindowSize);
// The longest string of known length: code c's is at most c - 254 bytes,
// each code since the clear adding one byte to one below it.
static_assert(kLzwTableSize - 254 <= kLzwLengthMask);

constexpr std::uint32_t placeAt(std::size_t at, std::size_t length) {
  return static_cast<std::uint32_t>(at << kLzwLengthBits | length);
}

std::uint8_t* flushAt(OutputBuffer& out, std::uint8_t* writePos) {
  out.writePos = writePos;
  flushOutput(out);
  return out.writePos;
}

// Loads the next group of `width` bytes into `group` and returns its bit
// limit, or 0 when the entry has no whole code left. The bytes come in one
// move when the reader's buffer and the entry both hold the whole group, else
// one at a time up to the end of the data. A short group is only ever the
// last: its unfilled room is zeroed, and no code is taken beyond its bytes.
unsigned loadGroup(ArchiveReader& in, std::uint8_t* group, unsigned width) {
  std::size_t n = width;
  if (!takeGroup(in, group, width)) {
    n = 0;
    while (n < width) {
      int b = nextEntryByte(in);
      if (b == END) break;
      group[n++] = static_cast<std::uint8_t>(b);
    }
    std::memset(group + n, 0, kGroupRoom - n);
    if (8 * n < width) return 0;
  }
  return static_cast<unsigned>(8 * n - (width - 1));
}

// The group the codes are taken from and its bit limit (0: no code left).
struct Group {
  const std::uint8_t* bytes;
  unsigned bitLimit;
};

// A whole group in the reader's buffer is read where it lies; the loads of
// its last code reach at most this far past it, into bytes whose bits the
// code's mask drops.
constexpr std::size_t kGroupOverrun = 4;
static_assert((7 * kLzwMaxWidth) / 8 + 4 <= kLzwMaxWidth + kGroupOverrun);

// Makes the next group of `width` codes current: in place in the reader's
// buffer when the buffer and the entry hold all of it, else copied into
// `room` by loadGroup.
inline Group nextGroup(ArchiveReader& in, std::uint8_t* room, unsigned width) {
  if (in.bytesLeft >= static_cast<std::int32_t>(width) && in.entryBudget >= width &&
      in.readPos + width + kGroupOverrun <= kReadBlockSize) [[likely]] {
    const std::uint8_t* bytes = in.data + in.readPos;
    in.readPos += width;
    in.bytesLeft -= static_cast<std::int32_t>(width);
    in.entryBudget -= width;
    return {bytes, 8 * width - (width - 1)};
  }
  return {room, loadGroup(in, room, width)};
}

// The code of width `mask` bits at bit position p of the group, the group's
// bytes read as one little-endian bit string.
inline unsigned codeAt(const std::uint8_t* group, unsigned p, unsigned mask) {
  const std::uint8_t* b = group + (p >> 3);
  std::uint32_t v;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&v, b, sizeof v);
  } else {
    v = static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
        static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
  }
  return (v >> (p & 7)) & mask;
}

// Copies an n-byte string (n >= 1) from an earlier place in the history, 16
// bytes at a time, and returns its first byte. REQUIRES: from + n <= to, and
// 15 bytes of room behind to + n. Every byte of the source that counts lies
// before `to`, so it is read before any store can reach it; bytes stored past
// to + n are junk that the next string overwrites.
inline void copyString(std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
  std::uint8_t block[16];
  std::memcpy(block, from, sizeof block);
  std::memcpy(to, block, sizeof block);
  if (n <= 16) [[likely]] return;
  // Longer strings are rare: the loop stays rolled, which keeps each of its
  // many inlined copies small.
#pragma GCC unroll 1
  for (std::size_t done = 16; done < n; done += 16) {
    std::memcpy(block, from + done, sizeof block);
    std::memcpy(to + done, block, sizeof block);
  }
}

// Writes the n-byte string of code c at to[0..n), last byte first.
// REQUIRES: n is c's known length, so the walk ends on the string's first byte.
void writeBackwards(const LzwDecoder& lzw, std::uint8_t* to, unsigned c, std::size_t n) {
  std::uint8_t* p = to + n;
  while (--n != 0) {
    const std::uint32_t link = lzw.link[c];
    *--p = static_cast<std::uint8_t>(link >> 16);
    c = link & 0xFFFF;
  }
  *--p = static_cast<std::uint8_t>(c);
}

// Writes the string of code c (256 or above, below nextFree) at `to` when no
// copy of it is in the history, and returns its length. A code of unknown
// length is walked through the stack, at most chainLimit links: damaged data
// can link codes into a cycle.
template <unsigned kChainLimit>
[[gnu::noinline]] std::size_t walkString(LzwDecoder& lzw, std::uint8_t* to, unsigned c) {
  const std::size_t known = lzw.place[c] & kLzwLengthMask;
  if (known != 0) {
    writeBackwards(lzw, to, c, known);
    return known;
  }
  std::uint8_t* const end = lzw.stack + sizeof lzw.stack;
  std::uint8_t* top = end;
  unsigned links = 0;
  do {
    const std::uint32_t link = lzw.link[c];
    *--top = static_cast<std::uint8_t>(link >> 16);
    c = link & 0xFFFF;
    ++links;
  } while (c >= 256 && links < kChainLimit);
  *--top = static_cast<std::uint8_t>(c);
  const std::size_t n = static_cast<std::size_t>(end - top);
  std::memcpy(to, top, n);
  return n;
}

// Squashed output: n bytes into the output buffer, flushing each time the
// limit is reached, so that every flush during decoding hands over exactly
// 8,192 bytes.
std::uint8_t* copyOut(OutputBuffer& out, std::uint8_t* wp, const std::uint8_t* s, std::size_t n) {
  std::size_t room = static_cast<std::size_t>(out.limit - wp);
  while (n >= room) {
    std::memcpy(wp, s, room);
    s += room;
    n -= room;
    wp = flushAt(out, wp + room);
    room = static_cast<std::size_t>(out.limit - wp);
  }
  std::memcpy(wp, s, n);
  return wp + n;
}

// Passes n bytes of the history on to the output buffer: through run-length
// expansion for crunched entries, as they are for squashed ones.
template <bool kCrunched>
void passOn(OutputBuffer& out, RunLengthExpander& rle, const std::uint8_t* s, std::size_t n) {
  if constexpr (kCrunched) {
    expandSpan(rle, out, s, n);
  } else {
    out.writePos = copyOut(out, out.writePos, s, n);
  }
}

// The rare case of writeTableCode, out of line: the code's string is not in
// the history and is walked through the table.
template <unsigned kChainLimit>
[[gnu::noinline]] std::size_t writeUnplaced(LzwDecoder& lzw, unsigned code, std::size_t hp, std::uint32_t place) {
  const std::size_t length = walkString<kChainLimit>(lzw, lzw.history + hp, code);
  if ((place & kLzwLengthMask) != 0) lzw.place[code] = placeAt(hp, length);
  return length;
}

// Writes the string of a located code: copied from its place to history +
// hp, which becomes its place: the newest copy stays longest in the window
// and is the likeliest to be in the cache. A byte's own place never moves.
inline std::size_t copyPlaced(LzwDecoder& lzw, unsigned code, std::size_t hp, std::uint32_t place) {
  const std::size_t length = place & kLzwLengthMask;
  copyString(lzw.history + hp, lzw.history + (place >> kLzwLengthBits), length);
  lzw.place[code] = code < 256 ? place : placeAt(hp, length);
  return length;
}

// Defines entry `code`: previousCode's string and `last`. When previousCode's
// length is known (prefixKnown, else 0), its string at prevPos runs on into
// the new string's first byte, so the new string stands there too.
inline void defineEntry(LzwDecoder& lzw, unsigned code, unsigned previousCode, std::uint8_t last,
                        std::size_t prevPos, std::size_t prefixKnown) {
  lzw.link[code] = previousCode | std::uint32_t{last} << 16;
  lzw.place[code] = prefixKnown != 0 ? placeAt(prevPos, prefixKnown + 1) : kLzwUnplaced;
}

// Writes the string of a code in the table (below nextFree) at history + hp
// and returns its length.
template <unsigned kChainLimit>
inline std::size_t writeTableCode(LzwDecoder& lzw, unsigned code, std::size_t hp) {
  const std::uint32_t place = lzw.place[code];
  if (place < kLzwUnplaced) [[likely]] return copyPlaced(lzw, code, hp, place);
  return writeUnplaced<kChainLimit>(lzw, code, hp, place);
}

// One code of a growing table (below kCapacity entries), out of line: the
// codes the block of eight in decodeWindow leaves are few, and its loop
// compiles sooner without them. Writes the string of `code` at history + hp,
// defines entry nextFree and returns the string's length, or 0 for a code
// beyond the table after a code beyond it (damaged data), which writes and
// defines nothing.
template <unsigned kChainLimit>
[[gnu::noinline]] std::size_t growingStep(LzwDecoder& lzw, unsigned code, unsigned previousCode, std::size_t prevPos,
                                          std::size_t hp, unsigned nextFree) {
  std::uint8_t* const history = lzw.history;
  std::uint8_t* const to = history + hp;
  std::size_t length;
  if (code < nextFree) {
    length = writeTableCode<kChainLimit>(lzw, code, hp);
  } else {
    // Not yet in the table (every value from nextFree up alike):
    // previousCode's string and its own first byte.
    if (previousCode >= nextFree) return 0;
    std::size_t n;
    if (const std::uint32_t place = lzw.place[previousCode]; place < kLzwUnplaced) {
      n = place & kLzwLengthMask;
      copyString(to, history + (place >> kLzwLengthBits), n);
    } else {
      n = walkString<kChainLimit>(lzw, to, previousCode);
    }
    const std::uint8_t firstByte = history[prevPos];
    assert((lzw.place[previousCode] & kLzwLengthMask) == 0 || firstByte == *to);
    to[n] = firstByte;
    length = n + 1;
  }
  const std::uint32_t prefixKnown = previousCode < nextFree ? lzw.place[previousCode] & kLzwLengthMask : 0u;
  defineEntry(lzw, nextFree, previousCode, *to, prevPos, prefixKnown);
  return length;
}

// Everything the decoding loop carries from one window to the next.
struct LzwLoop {
  Group group;
  unsigned bitPos;
  unsigned width;
  unsigned mask;
  unsigned widthLimit;
  unsigned nextFree;
  unsigned previousCode;
  std::size_t hp;       // where the next string goes in the history
  std::size_t prevPos;  // where the previous string was written
};

// Decodes codes into the history until its window is full (returns true:
// the caller slides it) or the entry has no whole code left (false). A
// function of its own, called once per window, so that an engine that
// compiles in tiers (WebAssembly) runs all windows but the first in its best
// code.
//
// Loop assumptions: hp lies inside the window at the top of every iteration;
// every code below nextFree has its place written during this entry (0 to
// 256 at its start, the others as nextFree passed them), and a code is only
// located while its length is known; previousCode and
// every code fit 13 bits, so no table index leaves the tables, whatever the
// data. Whenever previousCode's length is known, the string at prevPos is
// previousCode's own: a not-yet-defined code writes previousCode's string
// and its first byte, which is just what the entry it defines holds. The
// string at prevPos is always the last one written.
template <bool kCrunched>
[[gnu::noinline]] bool decodeWindow(LzwDecoder& lzw, ArchiveReader& in, std::uint8_t* room, LzwLoop& loop) {
  constexpr unsigned kMaxWidth = kCrunched ? 12 : 13;
  constexpr unsigned kCapacity = 1u << kMaxWidth;
  // Prefix links followed for one string at most: with the byte added for a
  // not-yet-defined code and the first byte, a string is at most kCapacity
  // bytes, which the stack and the history's slack hold.
  constexpr unsigned kChainLimit = kCapacity - 2;
  static_assert(kChainLimit + 2 <= sizeof lzw.stack);

  std::uint8_t* const history = lzw.history;
  Group group = loop.group;
  unsigned bitPos = loop.bitPos;
  unsigned width = loop.width;
  unsigned mask = loop.mask;
  unsigned widthLimit = loop.widthLimit;
  unsigned nextFree = loop.nextFree;
  unsigned previousCode = loop.previousCode;
  std::size_t hp = loop.hp;
  std::size_t prevPos = loop.prevPos;
  bool full = false;
  // A clear: the table starts over at the narrowest width, and the rest of
  // this group is abandoned. previousCode and prevPos stay: the code after
  // the clear defines entry 256 from the last code before it.
  auto clearTable = [&] {
    nextFree = kClearCode;
    width = kFirstWidth;
    mask = kFirstWidthLimit;
    widthLimit = kFirstWidthLimit;
    bitPos = group.bitLimit;
  };

  for (;;) {
    if (nextFree == kCapacity) {
      // The table is full: every code is in it, none is added and the width
      // stays the widest, until a clear. The same steps as below, fewer.
      assert(width == kMaxWidth && mask == kCapacity - 1);
      // Entry 256 is never a string: code 256 is always a clear, so no entry
      // names it as prefix either. Unplaced, it sends the clear down the
      // rare path that a string not in the history takes.
      lzw.place[kClearCode] = kLzwUnplaced;
      // The string of one code is written: false when the window is full.
      auto wrote = [&](unsigned code, std::size_t length) -> bool {
        previousCode = code;
        prevPos = hp;
        hp += length;
        if (hp >= kLzwWindowStart + kLzwWindowSize) [[unlikely]] {
          full = true;
          return false;
        }
        return true;
      };
      constexpr unsigned kWholeGroup = 8 * kMaxWidth - (kMaxWidth - 1);  // the bit limit of a whole group
      bool ended = false;
      for (;;) {
        if (bitPos >= group.bitLimit) [[unlikely]] {
          group = nextGroup(in, room, kMaxWidth);
          bitPos = 0;
          if (group.bitLimit == 0) {
            ended = true;
            break;
          }
        }
        if (bitPos == 0 && group.bitLimit == kWholeGroup) [[likely]] {
          // A whole group: its eight codes at places known beforehand. A
          // code that is not in the history (or a clear) is left to the
          // general step below, so that no call stands in this block.
          unsigned k = 0;
#pragma GCC unroll 8
          for (; k < 8; ++k) {
            const unsigned code = codeAt(group.bytes, k * kMaxWidth, kCapacity - 1);
            const std::uint32_t place = lzw.place[code];
            if (place >= kLzwUnplaced) [[unlikely]] break;
            if (!wrote(code, copyPlaced(lzw, code, hp, place))) {
              ++k;
              break;
            }
          }
          bitPos = k * kMaxWidth;
          if (full) break;
          if (k == 8) continue;
        }
        // One code at a time: in a group cut short, and for the code that
        // stopped the block above.
        const unsigned code = codeAt(group.bytes, bitPos, kCapacity - 1);
        bitPos += kMaxWidth;
        const std::uint32_t place = lzw.place[code];
        std::size_t length;
        if (place < kLzwUnplaced) {
          length = copyPlaced(lzw, code, hp, place);
        } else {
          if (code == kClearCode) break;
          length = writeUnplaced<kChainLimit>(lzw, code, hp, place);
        }
        if (!wrote(code, length)) break;
      }
      if (ended || full) break;
      clearTable();
      continue;
    }
    if (nextFree > widthLimit) [[unlikely]] {
      ++width;
      mask = (1u << width) - 1;
      widthLimit = width == kMaxWidth ? kCapacity : mask;
      group = nextGroup(in, room, width);
      bitPos = 0;
      if (group.bitLimit == 0) break;
    } else if (bitPos >= group.bitLimit) [[unlikely]] {
      group = nextGroup(in, room, width);
      bitPos = 0;
      if (group.bitLimit == 0) break;
    }
    if (bitPos == 0 && group.bitLimit == 7 * width + 1 && nextFree + 8 <= std::min(widthLimit + 1, kCapacity))
        [[likely]] {
      // A whole group whose eight codes all define an entry below the width's
      // limit (and below the full table's): no width change or refill to
      // check between them. A clear, a code not in the history, or damaged
      // data stops the block and takes the one-code step below. Within the
      // block the previous string's length is carried: every code it takes
      // is of known length.
      std::size_t prevKnown = previousCode < nextFree ? lzw.place[previousCode] & kLzwLengthMask : 0u;
      unsigned k = 0;
#if defined(__wasm__)
#pragma GCC unroll 1
#else
#pragma GCC unroll 8
#endif
      for (; k < 8; ++k) {
        const unsigned code = codeAt(group.bytes, k * width, mask);
        if (code == kClearCode) [[unlikely]] break;
        std::uint8_t* const to = history + hp;
        std::size_t length;
        if (code < nextFree) [[likely]] {
          const std::uint32_t place = lzw.place[code];
          if (place >= kLzwUnplaced) [[unlikely]] break;
          length = copyPlaced(lzw, code, hp, place);
        } else {
          // The code being defined: previousCode's string, at prevPos, and
          // its own first byte.
          if (code != nextFree || prevKnown == 0) [[unlikely]] break;
          copyString(to, history + prevPos, prevKnown);
          to[prevKnown] = history[prevPos];
          length = prevKnown + 1;
        }
        defineEntry(lzw, nextFree, previousCode, *to, prevPos, prevKnown);
        ++nextFree;
        previousCode = code;
        prevPos = hp;
        prevKnown = length;
        hp += length;
        if (hp >= kLzwWindowStart + kLzwWindowSize) [[unlikely]] {
          full = true;
          ++k;
          break;
        }
      }
      bitPos = k * width;
      if (full) break;
      if (k == 8) continue;
    }
    const unsigned code = codeAt(group.bytes, bitPos, mask);
    bitPos += width;

    if (code == kClearCode) {
      clearTable();
      continue;
    }

    // The full table is left at the top of the loop, so there is room for
    // the entry this code defines.
    assert(nextFree < kCapacity);
    const std::size_t length = growingStep<kChainLimit>(lzw, code, previousCode, prevPos, hp, nextFree);
    if (length == 0) {
      // Damaged data: nothing is written and nothing added.
      if constexpr (!kCrunched) previousCode = code;
      continue;
    }
    ++nextFree;
    previousCode = code;
    prevPos = hp;
    hp += length;
    if (hp >= kLzwWindowStart + kLzwWindowSize) [[unlikely]] {
      full = true;
      break;
    }
  }

  loop = LzwLoop{group, bitPos, width, mask, widthLimit, nextFree, previousCode, hp, prevPos};
  return full;
}

// Slides a full window down to its last kLzwWindowKeep bytes and forgets the
// places that fall out. Once per window, in a function of its own for the same
// reason as decodeWindow: the decoder's own frame lives as long as the entry.
[[gnu::noinline]] void slideWindow(LzwDecoder& lzw, LzwLoop& loop) {
  std::uint8_t* const history = lzw.history;
  const std::size_t shift = loop.hp - kLzwWindowStart - kLzwWindowKeep;
  std::memmove(history + kLzwWindowStart, history + loop.hp - kLzwWindowKeep, kLzwWindowKeep);
  // Places from `lowest` up to the unplaced ones stay, moved down; the
  // others keep their length and stand nowhere.
  const std::uint32_t lowest = placeAt(kLzwWindowStart + shift, 0);
  const std::uint32_t down = placeAt(shift, 0);
  const unsigned nextFree = loop.nextFree;
  for (unsigned c = kClearCode; c < nextFree; ++c) {
    const std::uint32_t place = lzw.place[c];
    lzw.place[c] = place - lowest < kLzwUnplaced - lowest ? place - down : (place | kLzwUnplaced);
  }
  loop.hp -= shift;
  loop.prevPos -= shift;
}

// The decoder for one variant. Every string is written to the history's
// window, copied whole from an earlier copy of it where there is one; the
// window is passed on to the output buffer (through run-length expansion for
// crunched entries) when it slides and at the end, so the output and its
// flushes are exactly those of writing each byte out as it is decoded.
template <bool kCrunched>
void decodeVariant(LzwDecoder& lzw, ArchiveReader& in, OutputBuffer& out, RunLengthExpander& rle) {
  // The packing width stored before the codes of a crunched entry; 12 is used
  // whatever it says, and an entry that ends here writes nothing.
  if constexpr (kCrunched) (void)nextEntryByte(in);

  std::uint8_t* const history = lzw.history;
  std::size_t drained = kLzwWindowStart;  // history bytes already passed to the output
  std::uint8_t room[kGroupRoom] = {};
  for (unsigned c = 0; c < 256; ++c) {
    history[c] = static_cast<std::uint8_t>(c);
    lzw.place[c] = placeAt(c, 1);
  }

  // The first code is written as one byte, its low eight bits, unexamined.
  LzwLoop loop{nextGroup(in, room, kFirstWidth), kFirstWidth, kFirstWidth, kFirstWidthLimit, kFirstWidthLimit,
               kFirstFree, 0, kLzwWindowStart, kLzwWindowStart};
  if (loop.group.bitLimit != 0) {
    loop.previousCode = codeAt(loop.group.bytes, 0, kFirstWidthLimit);
    history[loop.hp++] = static_cast<std::uint8_t>(loop.previousCode);
    lzw.place[kClearCode] = kLzwUnplaced;  // entry 256 exists only after a clear

    while (decodeWindow<kCrunched>(lzw, in, room, loop)) {
      passOn<kCrunched>(out, rle, history + drained, loop.hp - drained);
      slideWindow(lzw, loop);
      drained = loop.hp;
    }
  }

  passOn<kCrunched>(out, rle, history + drained, loop.hp - drained);
}

}  // namespace

void initLzwDecoder(LzwDecoder& lzw) {
  std::memset(lzw.link, 0, sizeof lzw.link);
  for (std::uint32_t& place : lzw.place) place = kLzwUnplaced;
  std::memset(lzw.stack, 0, sizeof lzw.stack);
  std::memset(lzw.history, 0, sizeof lzw.history);
}

void decodeLzw(LzwDecoder& lzw, unsigned maxWidth, ArchiveReader& in, OutputBuffer& out, RunLengthExpander& rle) {
  if (maxWidth == 12) {
    decodeVariant<true>(lzw, in, out, rle);
  } else {
    decodeVariant<false>(lzw, in, out, rle);
  }
}

}  // namespace dunar
