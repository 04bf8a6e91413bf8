// Text output to the message channel, and every way a run ends.
//
// All progress lines, questions, prompts, the listing and the "DUNAR: "
// messages go to one handle, the message channel: standard output, or the null
// device under the quiet switch. Each operation is a single system write whose
// result is not looked at.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/report.h"
#include "sys/services.h"

namespace dunar {

struct Messages {
  Services* sys = nullptr;
  Handle channel = kStdOut;           // where every text goes
  std::uint8_t finalStatus = 0;       // 0, or 1 once any entry failed
  std::uint8_t savedPrinterMode = 0;  // written back at every end of the run
  Handle openOutputFile = kNoHandle;  // a file an entry is being written to
  const char* programPath = "";       // shown by the archive error
  Report* report = nullptr;           // told how the run ends; may be nullptr
};

void printText(Messages& m, const char* text);
void printBytes(Messages& m, const void* bytes, std::size_t n);
void printChar(Messages& m, char c);
void printNewline(Messages& m);
void printLine(Messages& m, const char* text);
void printPair(Messages& m, const char* first, const char* second);
void printPrefixed(Messages& m, const char* first, const char* second);
void printSpaces(Messages& m, long n);
// Text from the archive (an entry's name, the comment), which the system
// shows without letting its control bytes act (Services::writeArchiveText).
void printArchiveBytes(Messages& m, const void* bytes, std::size_t n);
void printArchiveText(Messages& m, const char* text);
// An output name: its first `typed` bytes as the user typed them (a target
// prefix, or the program's "<to console> "), the rest from the archive.
void printOutputName(Messages& m, const char* name, std::size_t typed);

// A line break, "DUNAR: ", first, second and a line end, then the exit
// sequence. An output file still open for the current entry is closed first
// as one whose entry did not end well (Services::closeOutput), leaving what
// was written so far.
[[noreturn]] void fatalError(Messages& m, const char* first, const char* second, int status);
[[noreturn]] void fatalMessage(Messages& m, const char* text, int status);
// fatalError for an output name, shown as printOutputName does.
[[noreturn]] void fatalOutputError(Messages& m, const char* first, const char* name, std::size_t typed, int status);
// "DUNAR: <program path> - error in archive.", status 5.
[[noreturn]] void archiveError(Messages& m);
// The exit sequence: printer mode back, then the end of the process.
[[noreturn]] void exitRun(Messages& m, int status);

constexpr int kStatusOk = 0;
constexpr int kStatusFailed = 1;
constexpr int kStatusNotFound = 3;
constexpr int kStatusBadArchive = 5;
constexpr int kStatusDiskFull = 7;

}  // namespace dunar
