#include "archive/archive_start.h"

#include <cstring>

#include "app/run.h"

namespace dunar {

namespace {

constexpr std::uint8_t kTrailerSignature[4] = {'Q', 'X', 0xAA, 0x55};
constexpr std::uint32_t kCommentLead = 32;  // the offset points 32 bytes into the record
constexpr std::size_t kTrailerSize = 36;
constexpr std::size_t kCommentTextSize = 32;
constexpr std::size_t kShowByte = 35;

// Reads exactly n bytes at the file position; false when fewer come.
bool readExactly(Run& run, std::uint8_t* into, std::size_t n) {
  while (n > 0) {
    long got = run.sys->read(run.reader.file, into, n);
    if (got <= 0) return false;
    into += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

// Marker, method and the 13-byte name field: what a plausible header shows.
constexpr std::size_t kPlausibleSpan = 15;
constexpr std::size_t kNameField = 13;
// The MS-DOS executable header: "MZ", the byte count of the last 512-byte
// page (0: the page is full) and the count of pages, the last one included.
constexpr std::size_t kExeHeaderSpan = 6;
constexpr std::uint32_t kExePage = 512;

bool readAt(Run& run, std::uint32_t offset, std::uint8_t* into, std::size_t n) {
  return run.sys->seek(run.reader.file, offset, SeekFrom::Start, nullptr) && readExactly(run, into, n);
}

// A header that could begin an archive: the marker, a method from 0 to 11,
// and for an entry a name field with a zero byte and no control byte before it.
bool plausibleHeaderAt(Run& run, std::uint32_t offset, std::uint32_t fileSize) {
  if (offset >= fileSize || fileSize - offset < 2) return false;
  std::uint8_t b[kPlausibleSpan];
  std::size_t n = fileSize - offset < kPlausibleSpan ? fileSize - offset : kPlausibleSpan;
  if (!readAt(run, offset, b, n)) return false;
  if (b[0] != kHeaderMarker || b[1] > kLastMethod) return false;
  if (b[1] == 0) return true;
  if (n < kPlausibleSpan) return false;
  for (std::size_t i = 2; i < 2 + kNameField; ++i) {
    if (b[i] == 0) return true;
    if (b[i] < 0x20) return false;
  }
  return false;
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

// Where the archive starts: at 0 in a bare archive, at the end of the load
// image in another tool's self-extractor, else behind this program's image.
void chooseArchiveStart(Run& run, std::uint32_t fileSize) {
  WalkState& w = run.walk;
  if (plausibleHeaderAt(run, 0, fileSize)) {
    w.archiveStart = 0;
    w.startRecognised = true;
    return;
  }
  std::uint32_t imageEnd = loadImageEnd(run, fileSize);
  if (imageEnd != 0 && imageEnd < fileSize && plausibleHeaderAt(run, imageEnd, fileSize)) {
    w.archiveStart = imageEnd;
    w.startRecognised = true;
    return;
  }
  w.archiveStart = kArchiveStartOffset;
  w.startRecognised = plausibleHeaderAt(run, kArchiveStartOffset, fileSize);
}

// Appends " - " and the comment to the naming line; the text shown, or
// nullptr. The text lives in the reader's buffer until the walk reads.
const char* showComment(Run& run, std::uint32_t fileSize) {
  std::uint8_t* window = run.reader.buffer;
  std::size_t w = fileSize < kTrailerWindowSize ? fileSize : kTrailerWindowSize;
  if (w < kSmallestTrailerWindow) return nullptr;
  if (!run.sys->seek(run.reader.file, -static_cast<std::int64_t>(w), SeekFrom::End, nullptr)) return nullptr;
  if (!readExactly(run, window, w)) return nullptr;

  // The last signature whose offset also lies inside the window.
  const std::uint8_t* last = nullptr;
  const std::uint8_t* from = window;
  const std::uint8_t* rangeEnd = window + (w - 4);
  while (const std::uint8_t* hit = findPattern(kTrailerSignature, 4, from, static_cast<std::size_t>(rangeEnd - from))) {
    last = hit;
    from = hit;
  }
  if (!last) return nullptr;
  std::uint32_t commentOffset = static_cast<std::uint32_t>(last[0] | (last[1] << 8) | (last[2] << 16)) |
                                (static_cast<std::uint32_t>(last[3]) << 24);
  // 32-bit sums, as the format has them: a bare archive's record lies at
  // commentOffset - 32.
  std::uint32_t at = run.walk.archiveStart - kCommentLead + commentOffset;
  if (!run.sys->seek(run.reader.file, at, SeekFrom::Start, nullptr)) return nullptr;
  // The record is read into the window's end: the text stays there for the
  // report, behind the bytes already searched.
  std::uint8_t* record = window + kTrailerWindowSize;
  static_assert(kTrailerWindowSize + kTrailerSize <= kReadBlockSize);
  // A record cut short by the end of the file shows nothing.
  if (!readExactly(run, record, kTrailerSize)) return nullptr;
  if (record[kShowByte] != 0) return nullptr;
  record[kCommentTextSize] = 0;
  printText(run.msg, " - ");
  printArchiveText(run.msg, reinterpret_cast<const char*>(record));
  return reinterpret_cast<const char*>(record);
}

}  // namespace

const std::uint8_t* findPattern(const std::uint8_t* pattern, std::size_t patternLength, const std::uint8_t* range,
                                std::size_t rangeLength) {
  if (patternLength == 0 || rangeLength < patternLength) return nullptr;
  const std::uint8_t* lastStart = range + (rangeLength - patternLength);
  for (const std::uint8_t* p = range; p <= lastStart; ++p) {
    p = static_cast<const std::uint8_t*>(std::memchr(p, pattern[0], static_cast<std::size_t>(lastStart - p) + 1));
    if (!p) return nullptr;
    if (std::memcmp(p, pattern, patternLength) == 0) return p + patternLength;
  }
  return nullptr;
}

void positionAtArchiveStart(Run& run, std::uint32_t fileSize) {
  chooseArchiveStart(run, fileSize);
  const char* comment = showComment(run, fileSize);
  if (run.msg.report != nullptr) run.msg.report->archiveStart(run, comment);
  run.walk.nextHeaderOffset = run.walk.archiveStart;
  (void)run.sys->seek(run.reader.file, run.walk.archiveStart, SeekFrom::Start, nullptr);
  printNewline(run.msg);
}

}  // namespace dunar
