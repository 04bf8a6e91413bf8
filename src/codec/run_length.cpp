#include "codec/run_length.h"

namespace dunar {

// Both decoders move whole buffered stretches of the entry at once: the
// budget and the buffer count are charged per stretch, not per byte.

void copyStored(ArchiveReader& in, OutputBuffer& out) {
  for (;;) {
    if (in.entryBudget == 0) return;
    if (in.bytesLeft <= 0 && fill(in) < 0) return;
    std::size_t room = static_cast<std::size_t>(out.limit - out.writePos);
    std::size_t n = static_cast<std::size_t>(in.bytesLeft);
    if (n > in.entryBudget) n = in.entryBudget;
    if (n > room) n = room;
    std::memcpy(out.writePos, in.buffer + in.readPos, n);
    out.writePos += n;
    in.readPos += n;
    in.bytesLeft -= static_cast<std::int32_t>(n);
    in.entryBudget -= static_cast<std::uint32_t>(n);
    if (out.writePos >= out.limit) flushOutput(out);
  }
}

void expandPacked(ArchiveReader& in, OutputBuffer& out, RunLengthExpander& rle) {
  for (;;) {
    if (in.entryBudget == 0) return;
    if (in.bytesLeft <= 0 && fill(in) < 0) return;
    std::uint32_t n = static_cast<std::uint32_t>(in.bytesLeft);
    if (n > in.entryBudget) n = in.entryBudget;
    const std::uint8_t* p = in.buffer + in.readPos;
    const std::uint8_t* end = p + n;
    in.readPos += n;
    in.bytesLeft -= static_cast<std::int32_t>(n);
    in.entryBudget -= n;
    while (p < end) putExpanded(rle, out, *p++);
  }
}

}  // namespace dunar
