// Hints on standard error (sys/host_notice.h): what a Linux user needs to
// know besides the program's own output, one line each.
#pragma once

#include "app/report.h"

namespace dunar {

// Before the run: when the program file cannot be read (missing, a
// directory, no permission), says so with the system's reason. The program
// then says "Can't find:" on standard output, as it always did.
void hintProgramFile(const char* path);

// Listens to a run and, at its end, explains the outcomes that the program's
// own message leaves unexplained: wildcard patterns that selected nothing,
// an archive whose every decoded entry failed its CRC check without a
// password, a file that holds no ARC archive.
class HintReport : public Report {
 public:
  // run and programFile (as typed) must outlive the report.
  HintReport(const Run& run, const char* programFile) : run_(run), programFile_(programFile) {}

  void entry(const Run& run, Verdict verdict) override;
  void end(int status, const char* first, const char* second) override;

 private:
  const Run& run_;
  const char* programFile_;
  unsigned long decodedOk_ = 0;   // entries decoded with a matching CRC
  unsigned long decodedBad_ = 0;  // entries decoded with a CRC that does not match
};

}  // namespace dunar
