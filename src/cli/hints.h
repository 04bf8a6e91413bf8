// Hints on standard error (sys/host_notice.h): what a Linux user needs to
// know besides the program's own output, one line each.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/report.h"

namespace dunar {

// Before the run: when the program file cannot be read (missing, a
// directory, no permission), says so with the system's reason. The program
// then says "Can't find:" on standard output, as it always did.
void hintProgramFile(const char* path);

// Before the run: a host option typed after PROGRAM-FILE is one of the
// program's own arguments there (it shows the usage text, or selects
// nothing); says that host options come before PROGRAM-FILE.
// programArgs: the program's command line as typed, whose arguments from
// `after` on followed PROGRAM-FILE.
void hintHostOptionsAfterProgramFile(const char* programFile, const std::vector<std::string>& programArgs,
                                     std::size_t after);

// Listens to a run and, at its end, explains the outcomes that the program's
// own message leaves unexplained: wildcard patterns that selected nothing,
// names typed in full that selected nothing, names beyond the program's 24,
// an archive whose every decoded entry failed its CRC check without a
// password (not one whose end cut its entry short), a file that holds no ARC
// archive.
class HintReport : public Report {
 public:
  // run, programFile and typed must outlive the report. typed is the
  // program's command line as the user typed it, and args the same
  // arguments as the run holds them (converted, and changed in place by it):
  // a pattern of the run is told by the argument it points into.
  HintReport(const Run& run, const char* programFile, const std::vector<std::string>& typed, char* const* args)
      : run_(run), programFile_(programFile), typed_(typed), args_(args) {}

  void archiveStart(const Run& run, const char* comment) override;
  void entryBegins(const Run& run) override;
  void entry(const Run& run, Verdict verdict) override;
  void end(int status, const char* first, const char* second) override;

 private:
  // The typed text of a run's argument, or nullptr when it is not one.
  const char* typedArgument(const char* arg) const;
  void hintUnmatchedNames() const;
  void hintIgnoredNames() const;

  const Run& run_;
  const char* programFile_;
  const std::vector<std::string>& typed_;
  char* const* args_;
  bool walked_ = false;               // the walk began
  bool matched_[kMaxPatterns] = {};   // a selected entry matched this pattern
  unsigned long decodedOk_ = 0;       // entries decoded with a matching CRC
  unsigned long decodedBad_ = 0;      // entries decoded whole with a CRC that does not match
};

}  // namespace dunar
