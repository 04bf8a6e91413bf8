#include "archive/start_search.h"

#include <cstring>

#include "app/run.h"

namespace dunar {

namespace {

// Marker, method and the 13-byte name field: what a plausible header shows.
constexpr std::size_t kPlausibleSpan = 2 + 13;
constexpr std::size_t kNameAt = 2;
constexpr std::size_t kNameField = 13;
// Whole headers, marker and method included: method 1 has no length field.
constexpr std::size_t kShortHeaderSpan = 25;
constexpr std::size_t kLongHeaderSpan = 29;
constexpr std::size_t kPackedSizeAt = 15;
// How far from the origin the walk's marker scan may meet the first header,
// and how much garbage it may pass before each next one there. Each byte
// allowed makes other data a little likelier to pass by chance.
constexpr std::uint32_t kNearGap = 16;
// Headers of a chain that must hold: the first and the one behind it.
constexpr int kChainLinks = 2;
// The MS-DOS executable header: "MZ", the byte count of the last 512-byte
// page (0: the page is full) and the count of pages, the last one included.
constexpr std::size_t kExeHeaderSpan = 6;
constexpr std::uint32_t kExePage = 512;

// Reads exactly n bytes at the offset from the start; false when fewer come.
bool readAt(Run& run, std::uint32_t offset, std::uint8_t* into, std::size_t n) {
  return readProgramAt(run, offset, SeekFrom::Start, into, n);
}

std::uint32_t get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16)) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// A header that could begin an archive: the marker, a method from 0 to 11,
// and for an entry a name field with a zero byte and no control byte before
// it. A header cut short by the end of the file is judged on the bytes there
// are: a truncated archive is still an archive, whose damage the walk reports.
bool plausibleHeaderAt(Run& run, std::uint32_t offset, std::uint32_t fileSize) {
  if (offset >= fileSize || fileSize - offset < 2) return false;
  std::uint8_t b[kPlausibleSpan];
  std::size_t n = fileSize - offset < kPlausibleSpan ? fileSize - offset : kPlausibleSpan;
  if (!readAt(run, offset, b, n)) return false;
  if (b[0] != kHeaderMarker || b[1] > kLastMethod) return false;
  if (b[1] == 0) return true;
  for (std::size_t i = kNameAt; i < n; ++i) {
    if (b[i] == 0) return true;
    if (b[i] < 0x20) return false;
  }
  return n < kPlausibleSpan;  // 13 name bytes without a zero are no name
}

// The end of the load image that an "MZ" header declares, or 0 when the file
// has no such header or its counts describe no image.
std::uint32_t loadImageEnd(Run& run, std::uint32_t fileSize) {
  std::uint8_t b[kExeHeaderSpan];
  if (fileSize < kExeHeaderSpan || !readAt(run, 0, b, kExeHeaderSpan)) return 0;
  if (b[0] != 'M' || b[1] != 'Z') return 0;
  std::uint32_t lastPageBytes = b[2] | (b[3] << 8);
  std::uint32_t pages = b[4] | (b[5] << 8);
  if (pages == 0 || lastPageBytes >= kExePage) return 0;
  std::uint32_t end = pages * kExePage;
  if (lastPageBytes != 0) end -= kExePage - lastPageBytes;
  return end;
}

// A name as archive writers store an MS-DOS file name: 1 to 12 characters
// and a zero (or 13 characters), no blank, control or lower-case byte, and
// a letter or digit among them. Data that merely happens to hold a marker
// rarely has one.
bool writerName(const std::uint8_t* field) {
  bool letterOrDigit = false;
  for (std::size_t i = 0; i < kNameField; ++i) {
    const std::uint8_t c = field[i];
    if (c == 0) return i > 0 && letterOrDigit;
    if (c <= ' ' || c == 0x7F || c == 0xFF || (c >= 'a' && c <= 'z')) return false;
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) letterOrDigit = true;
  }
  return letterOrDigit;
}

// The bytes the search holds: the reader's buffer with `count` bytes from
// file offset `base`, or none yet.
struct Window {
  const std::uint8_t* bytes;
  std::size_t count;
  std::uint32_t base;
};

// The n bytes at the offset (the caller knows they are inside the file):
// from the window when it holds them, else read into `spare`; nullptr when
// the read fails.
const std::uint8_t* bytesAt(Run& run, const Window& w, std::uint32_t offset, std::size_t n, std::uint8_t* spare) {
  if (offset >= w.base && offset - w.base <= w.count && w.count - (offset - w.base) >= n)
    return w.bytes + (offset - w.base);
  return readAt(run, offset, spare, n) ? spare : nullptr;
}

// How a chain is judged: the garbage allowed before each next header, and
// whether names must be as a writer stores them.
struct ChainRule {
  std::uint32_t gap;
  bool writerNames;
};

// The offset of the first header that the walk's marker scan meets within
// gap + 1 bytes from `from`: a marker and a method from 0 to 11 (a marker
// followed by a marker is passed over, as the walk takes the second). Returns
// fileSize when there is none.
std::uint32_t nextMarker(Run& run, const Window& w, std::uint32_t from, std::uint32_t gap, std::uint32_t fileSize) {
  if (from >= fileSize || fileSize - from < 2) return fileSize;
  if (gap > kNearGap) gap = kNearGap;
  std::uint8_t spare[kNearGap + 2];
  const std::size_t n = fileSize - from < gap + 2 ? fileSize - from : gap + 2;
  const std::uint8_t* b = bytesAt(run, w, from, n, spare);
  if (b == nullptr) return fileSize;
  for (std::size_t i = 0; i + 1 < n; ++i)
    if (b[i] == kHeaderMarker && b[i + 1] <= kLastMethod) return from + static_cast<std::uint32_t>(i);
  return fileSize;
}

// Whether the chain from the header at `at` (a marker) confirms it as an
// archive's first header.
bool chainConfirms(Run& run, const Window& w, std::uint32_t at, std::uint32_t fileSize, const ChainRule& rule) {
  for (int link = 0;; ++link) {
    std::uint8_t spare[kLongHeaderSpan];
    const std::size_t n = fileSize - at < kLongHeaderSpan ? fileSize - at : kLongHeaderSpan;
    if (n < 2) return false;
    const std::uint8_t* h = bytesAt(run, w, at, n, spare);
    if (h == nullptr || h[0] != kHeaderMarker) return false;
    const std::uint8_t method = h[1];
    if (method == 0) return link > 0;  // the end marker ends a chain, but begins none
    const std::size_t span = method == 1 ? kShortHeaderSpan : kLongHeaderSpan;
    if (method > kLastMethod || n < span) return false;
    if (rule.writerNames && !writerName(h + kNameAt)) return false;
    const std::uint64_t entryEnd = std::uint64_t{at} + span + get32(h + kPackedSizeAt);
    if (entryEnd > fileSize) return false;
    if (entryEnd == fileSize) return true;
    const std::uint32_t next = nextMarker(run, w, static_cast<std::uint32_t>(entryEnd), rule.gap, fileSize);
    if (next == fileSize) return false;
    if (link + 1 == kChainLinks) return true;
    at = next;
  }
}

// The first header from `from` on whose chain confirms it under the strict
// rule, read block by block into the reader's buffer; fileSize when none.
std::uint32_t scanForChain(Run& run, std::uint32_t from, std::uint32_t fileSize) {
  const ChainRule strict{0, true};
  std::uint32_t pos = from;
  while (pos < fileSize && fileSize - pos >= kShortHeaderSpan) {
    const std::size_t n = fileSize - pos < kReadBlockSize ? fileSize - pos : kReadBlockSize;
    if (!readAt(run, pos, run.reader.buffer, n)) return fileSize;
    const Window w{run.reader.buffer, n, pos};
    const bool last = n == fileSize - pos;
    // Candidates whose longest header lies in the block; at the end of the
    // file, every one left. The next block begins at the first not taken.
    const std::size_t candidates = last ? n - 1 : n - (kLongHeaderSpan - 1);
    const std::uint8_t* p = w.bytes;
    const std::uint8_t* const limit = w.bytes + candidates;
    while (p < limit) {
      p = static_cast<const std::uint8_t*>(std::memchr(p, kHeaderMarker, static_cast<std::size_t>(limit - p)));
      if (p == nullptr) break;
      const std::uint32_t at = pos + static_cast<std::uint32_t>(p - w.bytes);
      // Method and name first, from the window: most markers in other data
      // fail there.
      const std::uint8_t method = p[1];
      const std::size_t left = static_cast<std::size_t>(w.bytes + n - p);
      const std::size_t span = method == 1 ? kShortHeaderSpan : kLongHeaderSpan;
      if (method != 0 && method <= kLastMethod && left >= span && writerName(p + kNameAt) &&
          chainConfirms(run, w, at, fileSize, strict))
        return at;
      ++p;
    }
    if (last) break;
    pos += static_cast<std::uint32_t>(candidates);
  }
  return fileSize;
}

}  // namespace

bool readProgramAt(Run& run, std::int64_t offset, SeekFrom from, std::uint8_t* into, std::size_t n) {
  if (!run.sys->seek(run.reader.file, offset, from, nullptr)) return false;
  while (n > 0) {
    long got = run.sys->read(run.reader.file, into, n);
    if (got <= 0) return false;
    into += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

std::uint32_t findArchiveStart(Run& run, std::uint32_t fileSize) {
  WalkState& walk = run.walk;
  walk.startRecognised = true;
  const std::uint32_t imageEnd = loadImageEnd(run, fileSize);
  const std::uint32_t origin = imageEnd != 0 && imageEnd < fileSize ? imageEnd : kArchiveStartOffset;
  const std::uint32_t expectedAt[] = {0, origin, kArchiveStartOffset};
  for (std::uint32_t expected : expectedAt) {
    if (plausibleHeaderAt(run, expected, fileSize)) {
      walk.archiveStart = expected;
      return expected;
    }
  }
  const Window none{run.reader.buffer, 0, 0};
  const std::uint32_t near = nextMarker(run, none, origin, kNearGap, fileSize);
  if (near != fileSize && chainConfirms(run, none, near, fileSize, ChainRule{kNearGap, false})) {
    walk.archiveStart = near;
    return origin;
  }
  const std::uint32_t found = scanForChain(run, origin, fileSize);
  walk.startRecognised = found != fileSize;
  walk.archiveStart = walk.startRecognised ? found : origin;
  return origin;
}

}  // namespace dunar
