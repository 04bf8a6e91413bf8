// `dunar --json`: the JSON report written to a file descriptor (standard
// output) through a small buffer, written out when it is full and at the end
// of the run, so memory stays the same for any number of entries.
#pragma once

#include <cstddef>

#include "cli/json_report.h"

namespace dunar {

class JsonOutput : public Report {
 public:
  // file: the program file as typed, for the report; it must outlive this.
  JsonOutput(int fd, const char* file);
  JsonOutput(const JsonOutput&) = delete;
  JsonOutput& operator=(const JsonOutput&) = delete;

  void archiveStart(const Run& run, const char* comment) override;
  void entry(const Run& run, Verdict verdict) override;
  // Closes the document and writes out what is buffered: the process ends
  // right after this.
  void end(int status, const char* first, const char* second) override;

 private:
  static void take(void* self, const char* bytes, std::size_t n);
  void flush();

  static constexpr std::size_t kBufferSize = 4096;
  int fd_;
  bool failed_ = false;  // a write was refused (a closed pipe): the rest is dropped
  std::size_t used_ = 0;
  char buffer_[kBufferSize];
  JsonReport json_;  // last: it writes into the buffer above
};

}  // namespace dunar
