// `dunar --json`: the JSON report written to a file descriptor (standard
// output) as the run goes: each part as soon as the report has made it (the
// head, every entry, the end), so a reader sees the run's progress, and
// memory stays the same for any number of entries.
//
// A write that fails (a closed pipe, a full disk) ends the run at once
// through the system, with one line on standard error and a status of at
// least 1: a report that cannot be read whole is no report.
#pragma once

#include <cstddef>

#include "cli/json_report.h"
#include "sys/services.h"

namespace dunar {

class JsonOutput : public Report {
 public:
  // file: the program file as typed, for the report; sys ends the run when
  // a write fails. Both must outlive this.
  JsonOutput(int fd, const char* file, Services& sys);
  JsonOutput(const JsonOutput&) = delete;
  JsonOutput& operator=(const JsonOutput&) = delete;

  void archiveStart(const Run& run, const char* comment) override;
  void entryBegins(const Run& run) override;
  void entry(const Run& run, Verdict verdict) override;
  void usageShown(UsageText which) override;
  void end(int status, const char* first, const char* second) override;

 private:
  static void take(void* self, const char* bytes, std::size_t n);

  int fd_;
  Services& sys_;
  int failureStatus_ = 1;  // what a failed write ends the run with
  JsonReport json_;        // last: it writes through the members above
};

}  // namespace dunar
