#include "archive/archive_start.h"

#include <cstring>

#include "app/run.h"
#include "archive/start_search.h"

namespace dunar {

namespace {

constexpr std::uint8_t kTrailerSignature[4] = {'Q', 'X', 0xAA, 0x55};
constexpr std::uint32_t kCommentLead = 32;  // the offset points 32 bytes into the record
constexpr std::size_t kTrailerSize = 36;
constexpr std::size_t kCommentTextSize = 32;
constexpr std::size_t kShowByte = 35;

// Appends " - " and the comment to the naming line; the text shown, or
// nullptr. The text lives in the reader's buffer until the walk reads.
const char* showComment(Run& run, std::uint32_t fileSize, std::uint32_t expectedStart) {
  std::uint8_t* window = run.reader.buffer;
  std::size_t w = fileSize < kTrailerWindowSize ? fileSize : kTrailerWindowSize;
  if (w < kSmallestTrailerWindow) return nullptr;
  if (!readProgramAt(run, -static_cast<std::int64_t>(w), SeekFrom::End, window, w)) return nullptr;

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
  std::uint32_t at = expectedStart - kCommentLead + commentOffset;
  // The record is read into the window's end: the text stays there for the
  // report, behind the bytes already searched.
  std::uint8_t* record = window + kTrailerWindowSize;
  static_assert(kTrailerWindowSize + kTrailerSize <= kReadBlockSize);
  // A record cut short by the end of the file shows nothing.
  if (!readProgramAt(run, at, SeekFrom::Start, record, kTrailerSize)) return nullptr;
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
  const std::uint32_t expected = findArchiveStart(run, fileSize);
  const char* comment = showComment(run, fileSize, expected);
  if (run.msg.report != nullptr) run.msg.report->archiveStart(run, comment);
  run.walk.nextHeaderOffset = run.walk.archiveStart;
  (void)run.sys->seek(run.reader.file, run.walk.archiveStart, SeekFrom::Start, nullptr);
  printNewline(run.msg);
}

}  // namespace dunar
