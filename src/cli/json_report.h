// The JSON report: one document describing a run, written as the walk goes
// (nothing is kept per entry, so memory stays constant for any number of
// entries), its status last. The host writes it to standard output for
// `dunar --json`; the page reads it from memory.
//
//   {"file": "GAMES.EXE", "archiveStart": 13160, "comment": "Games of 1988" or null,
//    "entries": [
//      {"name": "README.TXT", "nameBytes": "524541444D452E545854",
//       "method": 8, "methodName": "Crunched", "packedSize": 1234, "length": 5678,
//       "date": 6755, "time": 24576, "modified": "1993-03-03T12:00:00", "crc": "FB7F",
//       "verdict": "ok", "computedCrc": "FB7F", "output": "OUT/README.TXT"}],
//    "status": 0, "message": null}
//
// `status` is the one the process ends with. An entry that the error ending
// the run cut off is the last of `entries`, with the verdict "damaged". The
// `message` of a usage exit names the text shown: "usage text shown" or
// "-L text shown".
// Strings are UTF-8, with quotes, backslashes and control characters (DEL
// too) escaped. Archive bytes (names, the comment) are code page 437. The
// host's own texts (the file, a typed target, the program path in a message)
// keep each well-formed UTF-8 sequence and read every other byte as code page
// 437; a message that names the current entry's output file is read as the
// typed prefix (host text) followed by the stored name (code page 437).
// `modified` is null unless the stored date and time are a real moment.
// `output` is the path of the file an ok or crc entry was written to: the
// name the system gave it (Services::outputFileName, read as host text), or
// where the system keeps the program's names, the target prefix as the
// program holds it and then the stored name. It is null in a test, the
// listing, to the console or printer, for every other verdict, and where the
// system kept an existing file in the entry's place (its output thrown away):
// such an entry, whatever its verdict, has `"kept": true` after `output`.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/report.h"
#include "sys/services.h"

namespace dunar {

class JsonReport : public Report {
 public:
  // Receives the document's bytes in pieces, in order.
  using Writer = void (*)(void* context, const char* bytes, std::size_t n);

  // file: the program file's path as the user gave it (the host's own
  // characters, UTF-8). sys, when given, is the run's system, asked what
  // became of each output file; it must outlive the report.
  JsonReport(Writer writer, void* context, const char* file, Services* sys = nullptr);

  void archiveStart(const Run& run, const char* comment) override;
  void entryBegins(const Run& run) override;
  void entry(const Run& run, Verdict verdict) override;
  void usageShown(UsageText which) override;
  // Closes the document; also writes what a run that ended before its walk
  // never wrote (archiveStart and comment null, no entries), and the entry
  // that the run's end cut off.
  void end(int status, const char* first, const char* second) override;

 private:
  // Bytes are gathered here and handed to the writer when it is full and at
  // the end of every call, so the writer sees each part as the run makes it.
  static constexpr std::size_t kBufferSize = 512;

  void opening(const Run* run, const char* comment);
  void put(const char* bytes, std::size_t n);
  void put(const char* text);
  void putNumber(std::uint64_t v);
  void putHex4(std::uint16_t v);
  void putCp437(const char* bytes, std::size_t n);
  void putHostText(const char* text, std::size_t n);
  void putCp437String(const char* text);
  void putHostString(const char* text);
  void putMessageText(const char* text);
  void putOutput(const Run& run, Verdict verdict);
  void putCodePoint(char32_t c);
  void flush();

  Writer writer_;
  void* context_;
  const char* file_;
  Services* sys_;
  const Run* run_ = nullptr;  // the run that began the walk, to read the entry being written
  bool opened_ = false;       // the document's head is written
  bool anyEntry_ = false;     // an entry is written: the next one follows a comma
  bool entryOpen_ = false;    // an entry began and has not been written
  const char* usage_ = nullptr;  // the message of a usage exit
  char buffer_[kBufferSize];
  std::size_t used_ = 0;
};

}  // namespace dunar
