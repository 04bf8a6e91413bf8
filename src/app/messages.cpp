/*
 * Writes every message as raw system writes on the channel of one Messages record, and ends the
 * run. The print helpers all lead to printBytes, or to printArchiveBytes for text taken from the
 * archive; empty writes are skipped. The fatal paths close any output file still open for the
 * current entry and print a "DUNAR: " line. They then share endRun, which settles the final
 * status, tells the report, restores the saved printer mode and terminates, in that order.
 */
#include "app/messages.h"

#include <cstring>

namespace dunar {

void printBytes(Messages& m, const void* bytes, std::size_t n) {
  if (n == 0) return;
  (void)m.sys->write(m.channel, static_cast<const std::uint8_t*>(bytes), n);
}

void printText(Messages& m, const char* text) { printBytes(m, text, std::strlen(text)); }

void printChar(Messages& m, char c) { printBytes(m, &c, 1); }

void printNewline(Messages& m) { printBytes(m, "\r\n", 2); }

void printLine(Messages& m, const char* text) {
  printText(m, text);
  printNewline(m);
}

void printPair(Messages& m, const char* first, const char* second) {
  printText(m, first);
  printLine(m, second);
}

void printPrefixed(Messages& m, const char* first, const char* second) {
  printText(m, "DUNAR: ");
  printPair(m, first, second);
}

// Writes in pieces of at most the blank string's length; a zero or negative n writes nothing.
void printSpaces(Messages& m, long n) {
  static constexpr char kBlanks[] = "                                ";
  constexpr long kRun = sizeof kBlanks - 1;
  while (n > 0) {
    long k = n < kRun ? n : kRun;
    printBytes(m, kBlanks, static_cast<std::size_t>(k));
    n -= k;
  }
}

void printArchiveBytes(Messages& m, const void* bytes, std::size_t n) {
  if (n == 0) return;
  (void)m.sys->writeArchiveText(m.channel, static_cast<const std::uint8_t*>(bytes), n);
}

void printArchiveText(Messages& m, const char* text) { printArchiveBytes(m, text, std::strlen(text)); }

void printOutputName(Messages& m, const char* name, std::size_t typed) {
  // typed must not exceed the name's length; only the part after it goes through the archive-text
  // path.
  printBytes(m, name, typed);
  printArchiveText(m, name + typed);
}

namespace {

[[noreturn]] void endRun(Messages& m, int status, const char* first, const char* second) {
  // The system may change the status; the report and terminate both see the changed value.
  status = m.sys->exitStatus(status);
  if (m.report != nullptr) m.report->end(status, first, second);
  m.sys->setPrinterMode(m.savedPrinterMode);
  m.sys->terminate(status);
  __builtin_unreachable();  // terminate never returns
}

}  // namespace

void fatalOutputError(Messages& m, const char* first, const char* name, std::size_t typed, int status) {
  if (m.openOutputFile != kNoHandle) {
    m.sys->closeOutput(m.openOutputFile, false);  // the entry never ended
    m.openOutputFile = kNoHandle;
  }
  // The leading line break starts the message on a line of its own, even after a partial progress
  // line.
  printNewline(m);
  printText(m, "DUNAR: ");
  printText(m, first);
  printOutputName(m, name, typed);
  printNewline(m);
  // The report gets the whole name, not split at typed.
  endRun(m, status, first, name);
}

void fatalError(Messages& m, const char* first, const char* second, int status) {
  // Passing the full length makes all of second count as typed, so it is written as plain bytes
  // rather than as archive text.
  fatalOutputError(m, first, second, std::strlen(second), status);
}

void fatalMessage(Messages& m, const char* text, int status) { fatalError(m, text, "", status); }

void archiveError(Messages& m) { fatalError(m, m.programPath, " - error in archive.", kStatusBadArchive); }

// An end without a message: the report's end() gets two nullptrs.
void exitRun(Messages& m, int status) { endRun(m, status, nullptr, nullptr); }

}  // namespace dunar
