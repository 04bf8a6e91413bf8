/*
 * Turns the command-line words into RunOptions and the garble key. parseOptionArgument reads the
 * one option argument letter by letter, moving a position p past each letter it uses, so a
 * trailing G is found wherever the letter leaves off. classifyNames then sorts each remaining word
 * into the target prefix or the pattern list. Both upper-case words in place, and the patterns
 * keep pointers into the argument strings, so those strings must live as long as the run. A
 * malformed option, or a prefix that does not fit, ends the run through usageExit, which never
 * returns.
 */
#include "app/command_line.h"

#include <cstring>

#include "app/stored_texts.h"
#include "archive/pattern.h"

namespace dunar {

// Case matters here: only an upper-case Q counts, because this runs before any upper-casing.
// Characters after the Q are not examined, and for a lone "-" the test stops at its terminating
// zero.
bool isQuietSwitch(const char* arg) { return arg[0] == '-' && arg[1] == 'Q'; }

void toForwardSlashes(char* text) {
  for (; *text; ++text)
    if (*text == '\\') *text = '/';
}

// The status goes through exitRun, so the printer mode is written back and the report's end()
// follows its usageShown() call.
void usageExit(Run& run, bool lOption) {
  printStoredText(run.msg, lOption ? StoredText::LOption : StoredText::Usage);
  printStoredText(run.msg, StoredText::UsageTail);
  if (run.msg.report != nullptr) run.msg.report->usageShown(lOption ? UsageText::LOption : UsageText::Usage);
  exitRun(run.msg, kStatusFailed);
}

namespace {

// The key is the password repeated as many whole times as fit in 63
// characters, at least once.
void buildGarbleKey(ArchiveReader& r, const char* password) {
  // Precondition from parseOptionArgument: 0 < n < kGarbleKeySize; with n == 0 the loop condition
  // would never become false.
  std::size_t n = std::strlen(password);
  std::size_t length = 0;
  // A further copy is made only while length + n stays below the key size, so the zero still fits;
  // a size of 64 with n = 20 would copy at 0, 20 and 40 (60 + 20 is not below 64), leaving length
  // 60.
  do {
    std::memcpy(r.garbleKey + length, password, n);
    length += n;
  } while (length + n < kGarbleKeySize);
  r.garbleKey[length] = '\0';
  r.garbleKeyLength = length;
  // Upper-cased so the key is the same whichever case the password's letters were typed in.
  upperCase(r.garbleKey);
}

}  // namespace

void parseOptionArgument(Run& run, char* arg) {
  RunOptions& o = run.opts;
  // The whole word, password included, is upper-cased before any letter is compared, so -t and -T
  // are the same option.
  upperCase(arg);
  // Index 0 is the switch character, '-' or the system's own, and is not checked here; p marks the
  // next character not yet used.
  std::size_t p = 1;
  char letter = arg[p];
  // Tested before the switch because usageExit never returns, so a G after L is never read.
  if (letter == 'L') usageExit(run, true);
  switch (letter) {
    case 'C':
      o.mode = RunMode::Console;
      o.noOverwriteQuestion = true;
      // M after C asks for paging; p then moves past the M, so -CMGsecret still finds its G.
      if (arg[++p] == 'M') {
        o.consolePaging = true;
        ++p;
      }
      break;
    case 'E':
    case 'X':
      ++p;
      break;
    // G as the letter uses nothing: p stays at 1 and the check below sees this same G, so -Gsecret
    // only sets a password.
    case 'G':
      break;
    case 'N':
      o.newerOnly = true;
      ++p;
      break;
    case 'P':
      o.mode = RunMode::Printer;
      o.noOverwriteQuestion = true;
      // A clears and B sets the raw bit of the mode saved at start-up; any other character leaves
      // the printer mode alone and stays at p for the G check.
      if (arg[++p] == 'A') {
        run.sys->setPrinterMode(static_cast<std::uint8_t>(run.msg.savedPrinterMode & ~kRawModeBit));
        ++p;
      } else if (arg[p] == 'B') {
        o.printerBinary = true;
        run.sys->setPrinterMode(static_cast<std::uint8_t>(run.msg.savedPrinterMode | kRawModeBit));
        ++p;
      }
      break;
    case 'R':
      o.noOverwriteQuestion = true;
      ++p;
      break;
    case 'T':
      o.testOnly = true;
      ++p;
      break;
    case 'V':
      o.mode = RunMode::List;
      o.noOverwriteQuestion = true;
      ++p;
      break;
    // An unknown letter, or the terminating zero of a bare "-", ends the run with the plain usage
    // text.
    default:
      usageExit(run, false);
  }
  // Only a G at p starts a password; any other remaining characters are not examined.
  if (arg[p] == 'G') {
    const char* password = arg + p + 1;
    std::size_t n = std::strlen(password);
    // A password must fit the key area at least once.
    if (n == 0 || n >= kGarbleKeySize) usageExit(run, false);
    buildGarbleKey(run.reader, password);
    o.passwordGiven = true;
  }
}

void classifyNames(Run& run, int argc, char** args) {
  RunOptions& o = run.opts;
  const std::size_t area = run.sys->longestPath();
  for (int i = 0; i < argc; ++i) {
    char* arg = args[i];
    toForwardSlashes(arg);
    // Typed backslashes already count as slashes here. A word with neither separator is a target
    // only if the system reports an existing directory; a negative attribute result means it does
    // not exist.
    bool isTarget = std::strchr(arg, ':') != nullptr || std::strchr(arg, '/') != nullptr;
    if (!isTarget) {
      int attributes = run.sys->fileAttributes(arg);
      isTarget = attributes >= 0 && (attributes & kDirectoryAttribute) != 0;
    }
    if (isTarget) {
      std::size_t n = std::strlen(arg);
      // A prefix must end in ':' or '/' so an entry name can be appended directly: "out" becomes
      // "out/" (5 bytes with the zero), while "A:" and "out/" are kept as typed.
      bool needsSlash = n == 0 || (arg[n - 1] != ':' && arg[n - 1] != '/');
      // The prefix, its "/" and the terminating zero must fit the path area.
      if (n + (needsSlash ? 1 : 0) + 1 > area) usageExit(run, false);
      // A later target word replaces an earlier one.
      std::memcpy(o.targetPrefix, arg, n);
      if (needsSlash) o.targetPrefix[n++] = '/';
      o.targetPrefix[n] = '\0';
    } else if (o.selection.count < kMaxPatterns) {
      // Words beyond kMaxPatterns are dropped without a message; the stored pointer is the
      // argument itself.
      upperCase(arg);
      o.selection.patterns[o.selection.count++] = arg;
    }
  }
}

}  // namespace dunar
