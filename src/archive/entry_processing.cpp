#include "archive/entry_processing.h"

#include <cstring>

#include "app/run.h"
#include "archive/listing.h"
#include "codec/lzw.h"
#include "codec/run_length.h"
#include "codec/unsqueeze.h"

namespace dunar {

namespace {

constexpr std::size_t kTestNameWidth = 14;  // "Testing: " names are padded to this width
constexpr std::uint8_t kFormFeed = 0x0C;
constexpr std::uint8_t kCarriageReturn = 0x0D;

void joinName(char* into, const char* first, const char* second) {
  std::size_t a = std::strlen(first);
  std::size_t b = std::strlen(second);
  std::memcpy(into, first, a);
  std::memcpy(into + a, second, b + 1);
}

// Methods without a decoder here. 5 and 6 have none either and are reported
// the same way rather than written out as their packed bytes.
bool isUndecodable(std::uint8_t method) { return method > 9 || (method >= 5 && method <= 7); }

void tellReport(Run& run, Verdict verdict) {
  if (run.msg.report != nullptr) run.msg.report->entry(run, verdict);
}

// How much of outputName the user typed: everything before the entry's name
// (all of it once test mode has made it "NUL").
std::size_t typedLength(const Run& run) {
  const std::size_t whole = std::strlen(run.outputName);
  const std::size_t name = std::strlen(run.header.name);
  if (whole < name || std::strcmp(run.outputName + (whole - name), run.header.name) != 0) return whole;
  return whole - name;
}

void printOutputName(Run& run) { printOutputName(run.msg, run.outputName, typedLength(run)); }

// "DUNAR: ", the message, the output name, a line end; status 1.
void failEntry(Run& run, const char* message) {
  printText(run.msg, "DUNAR: ");
  printText(run.msg, message);
  printOutputName(run);
  printNewline(run.msg);
  run.msg.finalStatus = kStatusFailed;
}

// The overwrite question: only y, Y, n and N are taken; the end of input is
// the safe answer, n.
bool askOverwrite(Run& run) {
  printText(run.msg, "Warning!  file ");
  printOutputName(run);
  printText(run.msg, " already exists!  overwrite (y/n)? ");
  int key;
  do {
    key = run.sys->readKey();
    if (key == kKeyEnd) key = 'n';
    key |= 0x20;
  } while (key != 'y' && key != 'n');
  printChar(run.msg, static_cast<char>(key));
  printNewline(run.msg);
  return key == 'y';
}

// The existing-file rules of extract mode; false when the entry is to be
// skipped (the report is told why).
bool mayReplace(Run& run) {
  PackedDateTime existing;
  if (!run.sys->findFile(run.outputName, &existing) || run.sys->fileAttributes(run.outputName) < 0) return true;
  const EntryHeader& h = run.header;
  if (run.opts.newerOnly) {
    bool newer = h.date != existing.date ? h.date > existing.date : h.time > existing.time;
    if (!newer) tellReport(run, Verdict::Skipped);
    return newer;
  }
  if (run.opts.noOverwriteQuestion) return true;
  if (askOverwrite(run)) return true;
  printOutputName(run);
  printLine(run.msg, " not extracted.");
  tellReport(run, Verdict::Kept);
  return false;
}

// The early end of a squeezed entry whose node count is above 256.
void abandonInvalidTree(Run& run) {
  printText(run.msg, "DUNAR: ");
  printArchiveText(run.msg, run.header.name);
  printLine(run.msg, " has an invalid decode tree.");
  run.msg.finalStatus = kStatusFailed;
  run.header.packedSize -= 2;  // the count bytes already read
  skipEntryData(run);
  run.header.packedSize += 2;  // the header keeps its stored size for the report
  if (run.opts.mode == RunMode::Extract) discardOutputFile(run.out);
  endEntry(run.reader);
  tellReport(run, Verdict::InvalidTree);
}

// Decodes the entry into the open sink and gives the CRC verdict. False when
// a squeezed entry's tree is invalid.
bool decodeEntry(Run& run) {
  EntryHeader& h = run.header;
  OutputBuffer& out = run.out;
  ArchiveReader& in = run.reader;
  out.crc16 = 0;
  beginEntry(in, h.packedSize, run.opts.passwordGiven);
  if (h.packedSize != 0) {
    run.rle.afterMarker = false;
    out.writePos = out.start;
    switch (h.method) {
      case 3:
        expandPacked(in, out, run.rle);
        break;
      case 4:
        if (!readSqueezeTree(run.squeeze, in)) {
          abandonInvalidTree(run);
          return false;
        }
        buildFastTable(run.squeeze);
        unsqueeze(run.squeeze, in, out, run.rle);
        // The decoder may have read one byte past its data: give it back, and
        // the walk's scan counts it again.
        if (in.readPos != 0) {
          unreadByte(in);
          --run.walk.nextHeaderOffset;
        }
        break;
      case 8:
        decodeLzw(run.lzw, 12, in, out, run.rle);
        break;
      case 9:
        decodeLzw(run.lzw, 13, in, out, run.rle);
        break;
      default:
        copyStored(in, out);
        break;
    }
    flushOutput(out);
    endEntry(in);
  }
  if (out.crc16 != h.crc) {
    printText(run.msg, "DUNAR:  Warning!  file ");
    printArchiveText(run.msg, h.name);
    printLine(run.msg, " fails CRC check.");
    run.msg.finalStatus = kStatusFailed;
  } else if (run.opts.testOnly) {
    printLine(run.msg, "Ok");
  }
  return true;
}

// Opens the entry's sink; false when the output file cannot be created.
bool openSink(Run& run) {
  OutputSink& sink = run.out.sink;
  sink = OutputSink{};
  sink.name = run.outputName;
  sink.nameTyped = typedLength(run);
  sink.paged = run.opts.mode == RunMode::Console && run.opts.consolePaging;
  switch (run.opts.mode) {
    case RunMode::Console:
      sink.handle = kStdOut;
      return true;
    case RunMode::Printer:
      sink.handle = kStdPrinter;
      return true;
    default:
      break;
  }
  sink.extractMode = true;
  sink.isFile = !run.opts.testOnly;
  // Test mode's "NUL" is the program's own null device, never a name.
  sink.handle = sink.isFile ? run.sys->create(run.outputName) : run.sys->openNullDevice(NullUse::TestOutput);
  if (sink.handle == kNoHandle) return false;
  run.msg.openOutputFile = sink.handle;
  return true;
}

void finishOutput(Run& run) {
  const RunOptions& o = run.opts;
  switch (o.mode) {
    case RunMode::Printer:
      if (!o.printerBinary) {
        run.sys->printerChar(kFormFeed);
        run.sys->printerChar(kCarriageReturn);
      }
      break;
    case RunMode::Extract:
      run.sys->setFileDateTime(run.out.sink.handle, PackedDateTime{run.header.date, run.header.time});
      run.sys->closeOutput(run.out.sink.handle, run.out.crc16 == run.header.crc);
      run.msg.openOutputFile = kNoHandle;
      break;
    case RunMode::Console: {
      printNewline(run.msg);
      const ConsolePager& pg = run.out.pager;
      // Both counts at 0: Space asked for a fresh screen and nothing followed.
      if (o.consolePaging && !pg.skipRest && !run.out.keysEnded && (pg.column != 0 || pg.lineCount != 0)) {
        printText(run.msg, "<EOF>");
        if (run.sys->readKey() == kKeyEnd) run.out.keysEnded = true;  // any key
        printText(run.msg, "\r     \r");
      }
      break;
    }
    case RunMode::List:
      break;
  }
}

}  // namespace

bool isUnsafeEntryName(const char* name) {
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return true;
  return std::strpbrk(name, "/\\:") != nullptr;
}

void processEntry(Run& run) {
  const RunOptions& o = run.opts;
  EntryHeader& h = run.header;
  run.walk.entrySelected = true;
  if (run.msg.report != nullptr) run.msg.report->entryBegins(run);
  switch (o.mode) {
    case RunMode::List:
      printListingLine(run.msg, run.listing, h);
      skipEntryData(run);
      tellReport(run, Verdict::Listed);
      return;
    case RunMode::Console:
      run.out.pager = ConsolePager{0, 2, false};
      joinName(run.outputName, "<to console> ", h.name);
      break;
    case RunMode::Printer:
      joinName(run.outputName, "<to printer> ", h.name);
      break;
    case RunMode::Extract:
      joinName(run.outputName, o.testOnly ? "" : o.targetPrefix, h.name);
      break;
  }
  if (isUndecodable(h.method)) {
    failEntry(run, "Unknown compression method for: ");
    skipEntryData(run);
    tellReport(run, Verdict::UnknownMethod);
    return;
  }
  const bool writesFile = o.mode == RunMode::Extract && !o.testOnly;
  if (writesFile) {
    // A name from the archive must not take the file outside the target.
    if (isUnsafeEntryName(h.name)) {
      failEntry(run, "Can't create: ");
      skipEntryData(run);
      tellReport(run, Verdict::NotCreated);
      return;
    }
    if (!mayReplace(run)) {
      skipEntryData(run);
      return;
    }
  }
  if (o.testOnly) {
    printText(run.msg, "Testing: ");
    printOutputName(run);
    printSpaces(run.msg, static_cast<long>(kTestNameWidth) - static_cast<long>(std::strlen(run.outputName)));
    std::memcpy(run.outputName, "NUL", 4);
  } else {
    printText(run.msg, methodVerb(h.method));
    printOutputName(run);
    printNewline(run.msg);
  }
  if (o.mode == RunMode::Console) printNewline(run.msg);
  if (!openSink(run)) {
    failEntry(run, "Can't create: ");
    skipEntryData(run);
    tellReport(run, Verdict::NotCreated);
    return;
  }
  if (!decodeEntry(run)) return;
  finishOutput(run);
  tellReport(run, run.out.crc16 == h.crc ? Verdict::Ok : Verdict::Crc);
}

}  // namespace dunar
