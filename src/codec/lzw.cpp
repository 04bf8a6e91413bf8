#include "codec/lzw.h"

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

// Where the write position and the run-length state stand after a stretch of
// output written outside the main loop.
struct Cursor {
  std::uint8_t* writePos;
  bool afterMarker;
};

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

// The code of width `mask` bits at bit position p of the group, the group's
// bytes read as one little-endian bit string.
inline unsigned codeAt(const std::uint8_t* group, unsigned p, unsigned mask) {
  const std::uint8_t* b = group + (p >> 3);
  std::uint32_t v = static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
                    static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
  return (v >> (p & 7)) & mask;
}

// Writes the n-byte string of code c at to[0..n), last byte first.
// REQUIRES: n is c's string length (1 for a code below 256), so the walk
// ends on the string's first byte.
inline void writeBackwards(const LzwDecoder& lzw, std::uint8_t* to, unsigned c, std::size_t n) {
  std::uint8_t* p = to + n;
  while (--n != 0) {
    *--p = lzw.suffix[c];
    c = lzw.prefix[c];
  }
  *--p = static_cast<std::uint8_t>(c);
}

// Squashed: n string bytes into the output, flushing each time the limit is
// reached, so that every flush during decoding hands over exactly 8,192 bytes.
std::uint8_t* copyAcrossLimit(OutputBuffer& out, std::uint8_t* wp, const std::uint8_t* s, std::size_t n) {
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

// Crunched: n decoded bytes through run-length expansion, with the limit
// tested after each byte and after each whole run. A run starts below the
// limit and is at most 254 bytes, so it ends inside the buffer's margin.
Cursor expandBytes(OutputBuffer& out, Cursor at, const std::uint8_t* s, std::size_t n) {
  std::uint8_t* wp = at.writePos;
  bool afterMarker = at.afterMarker;
  std::uint8_t* const limit = out.limit;
  for (; n != 0; --n) {
    std::uint8_t b = *s++;
    if (afterMarker) {
      afterMarker = false;
      if (b == 0) {
        *wp++ = kRepeatMarker;
      } else if (b > 1) {
        wp = writeRun(wp, b);
      } else {
        continue;
      }
    } else if (b == kRepeatMarker) {
      afterMarker = true;
      continue;
    } else {
      *wp++ = b;
    }
    if (wp >= limit) wp = flushAt(out, wp);
  }
  return {wp, afterMarker};
}

// The decoder for one variant. Loop assumptions: wp is below limit at the top
// of every iteration; codes below nextFree have their lengthOf written during
// this entry (256 from the start of the entry, the others as nextFree passed
// them); previousCode and every code fit 13 bits, so no table index leaves
// the tables, whatever the data.
template <bool kCrunched>
void decodeVariant(LzwDecoder& lzw, ArchiveReader& in, OutputBuffer& out, RunLengthExpander& rle) {
  constexpr unsigned kMaxWidth = kCrunched ? 12 : 13;
  constexpr unsigned kCapacity = 1u << kMaxWidth;
  // Prefix links followed for one string at most: with the byte pushed for a
  // not-yet-defined code and the first byte, a string is at most kCapacity
  // bytes, which the stack holds.
  constexpr unsigned kChainLimit = kCapacity - 2;
  static_assert(kChainLimit + 2 <= sizeof lzw.stack);

  // What lengthOf records for the one-byte string of b.
  constexpr auto knownOfByte = [](unsigned b) -> unsigned {
    return (kCrunched && b == kRepeatMarker) ? (1u | kHoldsMarker) : 1u;
  };
  constexpr auto markerOf = [](unsigned b) -> unsigned { return (kCrunched && b == kRepeatMarker) ? kHoldsMarker : 0u; };

  // The packing width stored before the codes of a crunched entry; 12 is used
  // whatever it says, and an entry that ends here writes nothing.
  if constexpr (kCrunched) (void)nextEntryByte(in);

  std::uint8_t* wp = out.writePos;
  std::uint8_t* const limit = out.limit;
  bool afterMarker = rle.afterMarker;

  std::uint8_t group[kGroupRoom] = {};
  unsigned bitPos = 0;
  unsigned width = kFirstWidth;
  unsigned mask = kFirstWidthLimit;
  unsigned widthLimit = kFirstWidthLimit;
  unsigned nextFree = kFirstFree;

  auto putByte = [&wp, &afterMarker, &out, limit](std::uint8_t b) {
    if constexpr (kCrunched) {
      if (afterMarker || b == kRepeatMarker) {
        Cursor c = expandBytes(out, {wp, afterMarker}, &b, 1);
        wp = c.writePos;
        afterMarker = c.afterMarker;
        return;
      }
    }
    *wp++ = b;
    if (wp >= limit) wp = flushAt(out, wp);
  };

  // The first code is written as one byte, its low eight bits, unexamined.
  unsigned bitLimit = loadGroup(in, group, width);
  if (bitLimit == 0) {
    out.writePos = wp;
    rle.afterMarker = afterMarker;
    return;
  }
  unsigned previousCode = codeAt(group, 0, mask);
  bitPos = width;
  std::uint8_t firstByte = static_cast<std::uint8_t>(previousCode);
  putByte(firstByte);
  lzw.lengthOf[kClearCode] = 0;  // entry 256 exists only after a clear

  for (;;) {
    if (nextFree > widthLimit) {
      ++width;
      mask = (1u << width) - 1;
      widthLimit = width == kMaxWidth ? kCapacity : mask;
      bitLimit = loadGroup(in, group, width);
      bitPos = 0;
      if (bitLimit == 0) break;
    } else if (bitPos >= bitLimit) {
      bitLimit = loadGroup(in, group, width);
      bitPos = 0;
      if (bitLimit == 0) break;
    }
    const unsigned code = codeAt(group, bitPos, mask);
    bitPos += width;

    if (code == kClearCode) {
      // previousCode and firstByte stay: the code after the clear defines
      // entry 256 from the last code before it.
      nextFree = kClearCode;
      width = kFirstWidth;
      mask = kFirstWidthLimit;
      widthLimit = kFirstWidthLimit;
      bitPos = bitLimit;  // the rest of this group is abandoned
      continue;
    }

    const std::uint8_t oldFirst = firstByte;
    if (code < 256) {
      firstByte = static_cast<std::uint8_t>(code);
      putByte(firstByte);
    } else {
      // The string is c's, followed by oldFirst when `extra` is 1 (a code not
      // yet in the table, taken as previousCode's string and its first byte).
      unsigned c = code;
      unsigned extra = 0;
      if (code >= nextFree) {
        if (previousCode >= nextFree) {
          // Damaged data: nothing is written and nothing added.
          if constexpr (!kCrunched) previousCode = code;
          continue;
        }
        c = previousCode;
        extra = 1;
      }
      unsigned known = c < 256 ? knownOfByte(c) : lzw.lengthOf[c];
      if (known != 0 && extra != 0) known = (known + 1) | markerOf(oldFirst);
      const std::size_t length = known & kLengthBits;
      bool direct = known != 0 && length <= static_cast<std::size_t>(limit - wp);
      if constexpr (kCrunched) direct = direct && !afterMarker && (known & kHoldsMarker) == 0;

      if (direct) {
        // Common case: the string goes straight into the output, whole.
        writeBackwards(lzw, wp, c, length - extra);
        if (extra != 0) wp[length - 1] = oldFirst;
        firstByte = wp[0];
        wp += length;
        if (wp >= limit) wp = flushAt(out, wp);
      } else {
        // Gathered on the stack first: the string crosses the limit, passes
        // through run-length expansion, or has a chain that must be walked
        // with the guard (damaged data can link codes into a cycle).
        std::uint8_t* const end = lzw.stack + sizeof lzw.stack;
        std::uint8_t* top = end;
        if (extra != 0) *--top = oldFirst;
        if (known != 0) {
          assert(length <= sizeof lzw.stack);
          top -= length - extra;
          writeBackwards(lzw, top, c, length - extra);
        } else {
          unsigned links = 0;
          do {
            *--top = lzw.suffix[c];
            c = lzw.prefix[c];
            ++links;
          } while (c >= 256 && links < kChainLimit);
          *--top = static_cast<std::uint8_t>(c);
        }
        firstByte = *top;
        const std::size_t n = static_cast<std::size_t>(end - top);
        if constexpr (kCrunched) {
          Cursor at = expandBytes(out, {wp, afterMarker}, top, n);
          wp = at.writePos;
          afterMarker = at.afterMarker;
        } else {
          wp = copyAcrossLimit(out, wp, top, n);
        }
      }
    }

    if (nextFree < kCapacity) {
      unsigned prefixKnown = previousCode < 256        ? knownOfByte(previousCode)
                             : previousCode < nextFree ? lzw.lengthOf[previousCode]
                                                       : 0u;
      lzw.suffix[nextFree] = firstByte;
      lzw.prefix[nextFree] = static_cast<std::uint16_t>(previousCode);
      lzw.lengthOf[nextFree] = static_cast<std::uint16_t>(prefixKnown != 0 ? (prefixKnown + 1) | markerOf(firstByte) : 0u);
      ++nextFree;
    }
    previousCode = code;
  }

  out.writePos = wp;
  rle.afterMarker = afterMarker;
}

}  // namespace

void initLzwDecoder(LzwDecoder& lzw) {
  std::memset(lzw.suffix, 0, sizeof lzw.suffix);
  std::memset(lzw.prefix, 0, sizeof lzw.prefix);
  std::memset(lzw.lengthOf, 0, sizeof lzw.lengthOf);
  std::memset(lzw.stack, 0, sizeof lzw.stack);
}

void decodeLzw(LzwDecoder& lzw, unsigned maxWidth, ArchiveReader& in, OutputBuffer& out, RunLengthExpander& rle) {
  if (maxWidth == 12) {
    decodeVariant<true>(lzw, in, out, rle);
  } else {
    decodeVariant<false>(lzw, in, out, rle);
  }
}

}  // namespace dunar
