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
  // One selected entry is done. run.header holds it, run.outputName the name
  // it was written or shown under (Extract, Console, Printer), and for Ok and
  // Crc run.out.crc16 the CRC of the decoded bytes.
  virtual void entry(const Run& run, Verdict verdict) {
    (void)run;
    (void)verdict;
  }
  // The run ends with this status. first and second are the two texts of
  // the message that ended it ("No file(s) found." and ""; the program path
  // and " - error in archive."), or nullptr for an end without a message.
  // A user break ends the process without this call.
  virtual void end(int status, const char* first, const char* second) {
    (void)status;
    (void)first;
    (void)second;
  }
};

}  // namespace dunar
