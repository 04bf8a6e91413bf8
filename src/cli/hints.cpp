#include "cli/hints.h"

#include <cstring>

#include "app/run.h"
#include "sys/host_files.h"
#include "sys/host_notice.h"

namespace dunar {

void hintProgramFile(const char* path) {
  const char* reason = unreadableReason(path);
  if (reason != nullptr) notice({"cannot open the program file ", path, ": ", reason});
}

namespace {

// Wildcards are where DOS patterns surprise: a name typed in full that
// selects nothing needs no explanation beyond the program's message.
bool anyWildcard(const SelectionList& selection) {
  for (std::size_t i = 0; i < selection.count; ++i)
    if (std::strpbrk(selection.patterns[i], "*?") != nullptr) return true;
  return false;
}

}  // namespace

void HintReport::entry(const Run& run, Verdict verdict) {
  (void)run;
  if (verdict == Verdict::Ok) ++decodedOk_;
  if (verdict == Verdict::Crc) ++decodedBad_;
}

void HintReport::end(int status, const char* first, const char* second) {
  (void)second;
  if (status == kStatusBadArchive && !run_.walk.startRecognised && run_.walk.headersRead == 0)
    notice({programFile_, " holds no ARC archive"});
  if (first != nullptr && std::strcmp(first, "No file(s) found.") == 0 && anyWildcard(run_.opts.selection))
    notice({"no entry matched the patterns; in DOS patterns \"*\" is a name without extension, "
               "\"*.*\" selects every entry"});
  if (decodedBad_ > 0 && decodedOk_ == 0 && !run_.opts.passwordGiven)
    notice({"every entry failed its CRC check: the archive may be garbled; give its password with G "
               "(e.g. -TGpassword)"});
}

}  // namespace dunar
