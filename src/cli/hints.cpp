#include "cli/hints.h"

#include <cstring>

#include "app/run.h"
#include "archive/pattern.h"
#include "cli/argument_charset.h"
#include "cli/host_arguments.h"
#include "sys/host_files.h"
#include "sys/host_notice.h"

namespace dunar {

void hintProgramFile(const char* path) {
  const char* reason = unreadableReason(path);
  if (reason != nullptr) notice({"cannot open the program file ", path, ": ", reason});
}

void hintHostOptionsAfterProgramFile(const char* programFile, const std::vector<std::string>& programArgs,
                                     std::size_t after) {
  for (std::size_t i = after; i < programArgs.size(); ++i) {
    const std::string& a = programArgs[i];
    if (!isHostOption(a.c_str())) continue;
    const std::string example = "(dunar " + a + " " + programFile + " ...)";
    notice({"host options come before PROGRAM-FILE: after ", programFile, ", ", a.c_str(),
            " is the program's own argument ", example.c_str()});
  }
}

namespace {

bool hasWildcard(const char* pattern) { return std::strpbrk(pattern, "*?") != nullptr; }

// Wildcards are where DOS patterns surprise.
bool anyWildcard(const SelectionList& selection) {
  for (std::size_t i = 0; i < selection.count; ++i)
    if (hasWildcard(selection.patterns[i])) return true;
  return false;
}

bool isNoFileFound(const char* first) { return first != nullptr && std::strcmp(first, "No file(s) found.") == 0; }

}  // namespace

const char* HintReport::typedArgument(const char* arg) const {
  for (std::size_t i = 0; i < typed_.size(); ++i)
    if (args_[i] == arg) return typed_[i].c_str();
  return nullptr;
}

void HintReport::archiveStart(const Run& run, const char* comment) {
  (void)run;
  (void)comment;
  walked_ = true;
}

// Every pattern the entry matches has selected something, whichever of them
// the walk tried first.
void HintReport::entryBegins(const Run& run) {
  const SelectionList& selection = run.opts.selection;
  char upper[sizeof(EntryHeader::name)];
  std::memcpy(upper, run.header.name, sizeof upper);
  upperCase(upper);
  for (std::size_t i = 0; i < selection.count; ++i)
    if (!matched_[i] && matchPattern(selection.patterns[i], upper)) matched_[i] = true;
}

// An entry whose data the end of the file cut short (the reader met the end
// while decoding it) failed its check because the archive is damaged, not
// garbled: it counts for neither.
void HintReport::entry(const Run& run, Verdict verdict) {
  if (verdict == Verdict::Ok) ++decodedOk_;
  if (verdict == Verdict::Crc && run.reader.bytesLeft >= 0) ++decodedBad_;
}

// A name typed in full is most often an entry the user expects, or a second
// program file: only one is opened per run.
void HintReport::hintUnmatchedNames() const {
  const SelectionList& selection = run_.opts.selection;
  std::string names;
  for (std::size_t i = 0; i < selection.count; ++i) {
    if (matched_[i] || hasWildcard(selection.patterns[i])) continue;
    const char* typed = typedArgument(selection.patterns[i]);
    if (!names.empty()) names += ", ";
    names += typed != nullptr ? typed : selection.patterns[i];
  }
  if (names.empty()) return;
  notice({"no entry in ", programFile_, " is named ", names.c_str(),
          " (names after PROGRAM-FILE select entries in it; one program file is opened per run)"});
}

// The program keeps the first kMaxPatterns patterns and passes over the
// rest without a word; a target directory among them still counts.
void HintReport::hintIgnoredNames() const {
  const SelectionList& selection = run_.opts.selection;
  if (selection.count < kMaxPatterns) return;
  std::size_t last = typed_.size();
  for (std::size_t i = 0; i < typed_.size(); ++i)
    if (args_[i] == selection.patterns[kMaxPatterns - 1]) last = i;
  std::string names;
  for (std::size_t i = last + 1; i < typed_.size(); ++i) {
    if (isTargetDirectory(typed_[i])) continue;
    if (!names.empty()) names += " ";
    names += typed_[i];
  }
  if (names.empty()) return;
  notice({"the program takes 24 names; these were ignored: ", names.c_str()});
}

void HintReport::end(int status, const char* first, const char* second) {
  (void)second;
  hintIgnoredNames();
  if (status == kStatusBadArchive && !run_.walk.startRecognised && run_.walk.headersRead == 0)
    notice({programFile_, " holds no ARC archive"});
  // Only a walk that went to the archive's end has seen every entry.
  if (walked_ && (first == nullptr || isNoFileFound(first))) hintUnmatchedNames();
  if (isNoFileFound(first) && anyWildcard(run_.opts.selection))
    notice({"no entry matched the patterns; in DOS patterns \"*\" is a name without extension, "
            "\"*.*\" selects every entry"});
  if (decodedBad_ > 0 && decodedOk_ == 0 && !run_.opts.passwordGiven)
    notice({"every entry failed its CRC check: the archive may be garbled; give its password with G "
            "(e.g. -TGpassword)"});
}

}  // namespace dunar
