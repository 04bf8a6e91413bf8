// One run has one report pointer; this passes every call on to two reports,
// in order.
#pragma once

#include "app/report.h"

namespace dunar {

class ReportPair : public Report {
 public:
  // Either may be nullptr; both must outlive the pair.
  ReportPair(Report* first, Report* second) : first_(first), second_(second) {}

  void archiveStart(const Run& run, const char* comment) override {
    if (first_ != nullptr) first_->archiveStart(run, comment);
    if (second_ != nullptr) second_->archiveStart(run, comment);
  }
  void entryBegins(const Run& run) override {
    if (first_ != nullptr) first_->entryBegins(run);
    if (second_ != nullptr) second_->entryBegins(run);
  }
  void entry(const Run& run, Verdict verdict) override {
    if (first_ != nullptr) first_->entry(run, verdict);
    if (second_ != nullptr) second_->entry(run, verdict);
  }
  void usageShown(UsageText which) override {
    if (first_ != nullptr) first_->usageShown(which);
    if (second_ != nullptr) second_->usageShown(which);
  }
  void end(int status, const char* first, const char* second) override {
    if (first_ != nullptr) first_->end(status, first, second);
    if (second_ != nullptr) second_->end(status, first, second);
  }

 private:
  Report* first_;
  Report* second_;
};

}  // namespace dunar
