// What a run tells besides its own output: the facts a host turns into hints
// on its error channel and a structured report is written from.
//
// A report only listens. The run calls it at fixed points and never looks at
// what it does; a run without one (nullptr) behaves exactly the same, and so
// does a run with one, byte for byte, on every channel the program writes to.
#pragma once

#include <cstdint>

namespace dunar {

struct Run;

// What became of one selected entry.
enum class Verdict : std::uint8_t {
  Listed,         // -V: listed, not decoded
  Ok,             // decoded, CRC matches
  Crc,            // decoded, CRC does not match
  UnknownMethod,  // no decoder for its method
  InvalidTree,    // a squeezed entry whose decode tree is invalid
  NotCreated,     // its output file could not be created (or its name is unsafe)
  Kept,           // an existing file was left alone (the overwrite question said n)
  Skipped,        // not newer than the existing file (-N)
  Damaged,        // begun, then cut off by the error that ended the run
};

// The text of a usage exit, besides the usage tail that follows it.
enum class UsageText : std::uint8_t {
  Usage,    // an option the program does not take (or one that does not fit)
  LOption,  // -L
};

class Report {
 public:
  virtual ~Report() = default;

  // The archive's start is chosen (run.walk.archiveStart, startRecognised)
  // and the comment read: its text, or nullptr when none is shown.
  virtual void archiveStart(const Run& run, const char* comment) {
    (void)run;
    (void)comment;
  }
  // A selected entry begins: run.header holds it. Its end is the entry()
  // call below, unless an error ends the run first (the report then has
  // only this call for it).
  virtual void entryBegins(const Run& run) { (void)run; }
  // One selected entry is done. run.header holds it, run.outputName the name
  // it was written or shown under (Extract, Console, Printer), and for Ok and
  // Crc run.out.crc16 the CRC of the decoded bytes.
  virtual void entry(const Run& run, Verdict verdict) {
    (void)run;
    (void)verdict;
  }
  // A usage exit has shown this text; end() follows.
  virtual void usageShown(UsageText which) { (void)which; }
  // The run ends with this status: the one the process ends with, a
  // failure of the system's own included (Services::exitStatus). first and
  // second are the two texts of the message that ended it ("No file(s) found." and ""; the program path
  // and " - error in archive."), or nullptr for an end without a message.
  // A user break ends the process without this call.
  virtual void end(int status, const char* first, const char* second) {
    (void)status;
    (void)first;
    (void)second;
  }
};

}  // namespace dunar
