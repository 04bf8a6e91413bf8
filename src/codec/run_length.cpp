#include "codec/run_length.h"

#include <bit>
#include <cassert>

namespace dunar {

void expandSpan(RunLengthExpander& rle, OutputBuffer& out, const std::uint8_t* s, std::size_t n) {
  const std::uint8_t* const end = s + n;
  std::uint8_t* const limit = out.limit;
  std::uint8_t* wp = out.writePos;
  bool afterMarker = rle.afterMarker;
  assert(wp < limit);
  while (s != end) {
    if (afterMarker) {
      afterMarker = false;
      const std::uint8_t count = *s++;
      if (count == 0) {
        *wp++ = kRepeatMarker;
      } else if (count > 1) {
        if constexpr (kBlockMoves) {
          wp = writeRunByBlocks(wp, count);
        } else {
          wp = writeRun(wp, count);
        }
      }
      if (wp >= limit) {
        out.writePos = wp;
        flushOutput(out);
        wp = out.writePos;
      }
      continue;
    }
    if constexpr (kBlockMoves) {
      // The stretch 16 bytes at a time while the source and the buffer's
      // room before the limit both hold 16 bytes: the block is stored whole
      // (bytes past a marker are junk the next writes overwrite) and its
      // first marker, if any, ends the stretch. A marker whose count is in
      // the span is taken here too, and the stretch after it goes on in
      // this loop unless the run reached the limit.
      bool marker = false;
      while (end - s >= 16 && limit - wp >= 16) {
        const unsigned found = copyBlockFindMarkers(wp, s);
        if (found == 0) [[likely]] {
          s += 16;
          wp += 16;
          continue;
        }
        const auto k = static_cast<unsigned>(std::countr_zero(found));
        s += k;
        wp += k;
        if (end - s < 2) [[unlikely]] {
          marker = true;
          break;
        }
        const std::uint8_t count = s[1];
        s += 2;
        if (count == 0) {
          ++wp;  // the block's store put the marker byte there already
        } else if (count > 1) {
          wp = writeRunByBlocks(wp, count);
        }
        if (wp >= limit) [[unlikely]] break;
      }
      if (marker) {
        afterMarker = true;
        ++s;
        continue;
      }
      if (wp >= limit) {
        out.writePos = wp;
        flushOutput(out);
        wp = out.writePos;
        continue;
      }
    }
    // The rest of the stretch, near the end of the span or the limit.
    const void* found = std::memchr(s, kRepeatMarker, static_cast<std::size_t>(end - s));
    const std::uint8_t* const marker = found != nullptr ? static_cast<const std::uint8_t*>(found) : end;
    // The stretch up to the marker, in pieces that end at the limit.
    for (;;) {
      const auto room = static_cast<std::size_t>(limit - wp);
      const auto left = static_cast<std::size_t>(marker - s);
      if (left < room) {
        std::memcpy(wp, s, left);
        wp += left;
        s = marker;
        break;
      }
      std::memcpy(wp, s, room);
      s += room;
      out.writePos = limit;
      flushOutput(out);
      wp = out.writePos;
    }
    if (s == end) break;
    afterMarker = true;
    ++s;
  }
  out.writePos = wp;
  rle.afterMarker = afterMarker;
}

// Both decoders move whole buffered stretches of the entry at once: the
// budget and the buffer count are charged per stretch, not per byte.

void copyStored(ArchiveReader& in, OutputBuffer& out) {
  for (;;) {
    if (in.entryBudget == 0) return;
    if (in.bytesLeft <= 0 && fill(in) < 0) return;
    std::size_t n = static_cast<std::size_t>(in.bytesLeft);
    if (n > in.entryBudget) n = in.entryBudget;
    const std::uint8_t* p = in.data + in.readPos;
    in.readPos += n;
    in.bytesLeft -= static_cast<std::int32_t>(n);
    in.entryBudget -= static_cast<std::uint32_t>(n);
    putBlock(out, p, n);
  }
}

void expandPacked(ArchiveReader& in, OutputBuffer& out, RunLengthExpander& rle) {
  for (;;) {
    if (in.entryBudget == 0) return;
    if (in.bytesLeft <= 0 && fill(in) < 0) return;
    std::uint32_t n = static_cast<std::uint32_t>(in.bytesLeft);
    if (n > in.entryBudget) n = in.entryBudget;
    const std::uint8_t* p = in.data + in.readPos;
    const std::uint8_t* end = p + n;
    in.readPos += n;
    in.bytesLeft -= static_cast<std::int32_t>(n);
    in.entryBudget -= n;
    expandSpan(rle, out, p, static_cast<std::size_t>(end - p));
  }
}

}  // namespace dunar
