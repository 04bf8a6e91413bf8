#include "archive/walk.h"

#include <cstring>

#include "app/run.h"
#include "archive/archive_start.h"
#include "archive/entry_processing.h"
#include "archive/pattern.h"

namespace dunar {

namespace {

// Patterns are tried from the last given to the first.
bool isSelected(const RunOptions& o, const char* name) {
  char upper[sizeof(EntryHeader::name)];
  std::memcpy(upper, name, sizeof upper);
  upperCase(upper);
  for (std::size_t i = o.selection.count; i-- > 0;)
    if (matchPattern(o.selection.patterns[i], upper)) return true;
  return false;
}

}  // namespace

void walkArchive(Run& run, const char* path, std::uint32_t fileSize) {
  const RunOptions& o = run.opts;
  printNewline(run.msg);
  bool searching = o.selection.count != 0 || o.mode == RunMode::List || o.testOnly;
  printText(run.msg, searching ? "Searching: " : "Unarcing: ");
  printText(run.msg, path);
  run.listing = ListingState{};
  positionAtArchiveStart(run, fileSize);
  // A file that holds no archive is not walked: whatever its bytes say,
  // nothing is listed, created or written.
  if (!run.walk.startRecognised) archiveError(run.msg);
  discardBuffer(run.reader);
  while (readEntryHeader(run)) {
    advanceHeaderOffset(run.walk, run.header.packedSize);
    if (o.selection.count == 0 || isSelected(o, run.header.name)) {
      processEntry(run);
    } else {
      skipEntryData(run);
    }
  }
  run.sys->close(run.reader.file);
  run.reader.file = kNoHandle;
}

}  // namespace dunar
