/*
 * Reads the archive's entry headers by scanning raw bytes for the 0x1A marker and decoding the
 * little-endian fields into run.header. Every byte it consumes also moves
 * run.walk.nextHeaderOffset on, so skipEntryData can seek to that offset when the buffer no longer
 * holds the entry's data. At the end marker, it prints the listing totals if a heading was shown.
 */
#include "archive/entry_header.h"

#include <cstring>

#include "app/run.h"
#include "archive/listing.h"

namespace dunar {

namespace {

// 13 name bytes, 4 for packedSize, then 2 each for date, time and crc; the long form adds the
// 4-byte length.
constexpr std::size_t kShortHeaderSize = 23;  // name to crc: method 1
constexpr std::size_t kLongHeaderSize = 27;   // name to length

std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::uint32_t get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(get16(p)) | (static_cast<std::uint32_t>(get16(p + 2)) << 16);
}

// A byte read by the marker scan: the end of the file is the archive error.
int scanByte(Run& run) {
  int b = nextRawByte(run.reader);
  if (b == END) archiveError(run.msg);
  advanceHeaderOffset(run.walk, 1);
  return b;
}

}  // namespace

const char* methodVerb(std::uint8_t method) {
  switch (method) {
    case 1:
    case 2:
      return " Extracting: ";
    case 3:
      return " un-Packing: ";
    case 4:
      return "unSqueezing: ";
    case 5:
    case 6:
      return "uncrunching: ";
    case 8:
      return "unCrunching: ";
    case 9:
      return "unSquashing: ";
    default:
      return nullptr;
  }
}

bool readEntryHeader(Run& run) {
  int method;
  // A method byte above 11 is no header, so the scan looks for the next marker and passes over
  // garbage between entries.
  for (;;) {
    while (scanByte(run) != kHeaderMarker) {
    }
    method = scanByte(run);
    // A method byte that is itself a marker starts a header of its own.
    while (method == kHeaderMarker) method = scanByte(run);
    if (method <= kLastMethod) break;
  }
  if (method == 0) {
    if (run.listing.headingShown) printListingTotals(run.msg, run.listing);
    return false;
  }
  std::uint8_t raw[kLongHeaderSize];
  std::size_t size = method == 1 ? kShortHeaderSize : kLongHeaderSize;
  readRawBytes(run.reader, raw, size);
  advanceHeaderOffset(run.walk, static_cast<std::uint32_t>(size));
  // The count stops at UINT32_MAX instead of wrapping to 0.
  if (run.walk.headersRead != UINT32_MAX) ++run.walk.headersRead;
  EntryHeader& h = run.header;
  std::memcpy(h.name, raw, 13);
  h.name[12] = '\0';  // 13 bytes without a zero: cut to 12
  h.packedSize = get32(raw + 13);
  h.date = get16(raw + 17);
  h.time = get16(raw + 19);
  h.crc = get16(raw + 21);
  // Method 1 has no length field, so its unpacked length is its packed size and it is handled as
  // method 2.
  if (method == 1) {
    h.method = 2;
    h.length = h.packedSize;
  } else {
    h.method = static_cast<std::uint8_t>(method);
    h.length = get32(raw + 23);
  }
  return true;
}

void skipEntryData(Run& run) {
  ArchiveReader& r = run.reader;
  std::uint32_t n = run.header.packedSize;
  // The data lies wholly in the buffer, so it is skipped there; otherwise the file seeks to
  // nextHeaderOffset and the buffered bytes are dropped.
  if (r.bytesLeft >= 0 && static_cast<std::uint32_t>(r.bytesLeft) >= n) {
    skipBuffered(r, n);
    return;
  }
  (void)run.sys->seek(r.file, run.walk.nextHeaderOffset, SeekFrom::Start, nullptr);
  discardBuffer(r);
}

}  // namespace dunar
