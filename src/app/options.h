// The run's options, from the command line: at most one quiet switch, at most
// one option argument, then names (a target directory or patterns).
#pragma once

#include <cstddef>
#include <cstdint>

#include "sys/services.h"

namespace dunar {

enum class RunMode : std::uint8_t { Extract = 0, Console = 1, Printer = 2, List = 3 };

constexpr std::size_t kMaxPatterns = 24;

struct SelectionList {
  const char* patterns[kMaxPatterns] = {};  // the arguments, upper-cased in place
  std::size_t count = 0;                    // 0: every entry is selected
};

struct RunOptions {
  RunMode mode = RunMode::Extract;
  bool testOnly = false;             // -T: decode and check, output to NUL
  bool noOverwriteQuestion = false;  // -R (and -C, -P, -V): replace without asking
  bool newerOnly = false;            // -N: replace only older files
  bool consolePaging = false;        // -CM: one screen at a time
  bool printerBinary = false;        // -PB: raw printer, no page feed
  bool passwordGiven = false;
  char targetPrefix[kPathAreaSize] = {};  // empty, or ending in ":" or "/"
  SelectionList selection;
};

}  // namespace dunar
