#include "fuzz/fuzz_entries.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/json_report.h"
#include "support/archive_builder.h"
#include "support/decoder_fixture.h"
#include "support/json_reader.h"
#include "support/sim_dos.h"

namespace dunar::fuzz {

namespace {

using sim::Bytes;

// Read chunk sizes a run may get: none, the smallest ones, and sizes that cut
// the reader's 16 KB blocks at odd places.
constexpr std::size_t kReadChunks[8] = {0, 1, 2, 3, 7, 64, 511, 4097};

// All files of one run together may take this much; beyond it writes fall
// short, so a run that would write hundreds of megabytes (a few kilobytes of
// LZW can say that much) ends with the disk-full exit instead.
constexpr long kFileCap = 8L << 20;
// Bytes for the console and the printer kept per run; the rest is counted and
// dropped.
constexpr std::size_t kShownCap = 1u << 20;

constexpr std::uint8_t kPrinterMode = 0x80;  // the simulated printer's mode at start
constexpr int kBreakKeyByte = 0xFF;          // a key byte that stands for Ctrl-C

CheckFailure g_checkFailure = nullptr;

[[noreturn]] void fail(const char* what) {
  if (g_checkFailure) g_checkFailure(what);
  std::fprintf(stderr, "dunar fuzz check failed: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

// The simulated system with the fuzz target's watch on the run: calls that
// take input (reads, seeks, keys) are bounded by the size of that input, and
// what goes to the console and the printer is kept only up to a cap.
class WatchedDos : public sim::SimDos {
 public:
  std::size_t inputCallLimit = 0;  // reads and seeks
  std::size_t keyEndLimit = 0;     // keys read after the key queue ran dry

  long read(Handle h, std::uint8_t* into, std::size_t n) override {
    countInputCall();
    return SimDos::read(h, into, n);
  }
  const std::uint8_t* readInPlace(Handle h, std::size_t n) override {
    countInputCall();
    return SimDos::readInPlace(h, n);
  }
  bool seek(Handle h, std::int64_t offset, SeekFrom from, std::uint32_t* newPosition) override {
    countInputCall();
    return SimDos::seek(h, offset, from, newPosition);
  }
  long write(Handle h, const std::uint8_t* from, std::size_t n) override {
    if (h == kStdOut || h == kStdPrinter) {
      shown_ += n;
      if (shown_ > kShownCap) return static_cast<long>(n);
    }
    return SimDos::write(h, from, n);
  }
  void printerChar(std::uint8_t c) override {
    if (++shown_ <= kShownCap) SimDos::printerChar(c);
  }
  int readKey() override {
    int key = SimDos::readKey();
    if (key == kKeyEnd && ++keyEnds_ > keyEndLimit) fail("keys read again and again after the input ended");
    return key;
  }

 private:
  void countInputCall() {
    if (++inputCalls_ > inputCallLimit) fail("reads and seeks not bounded by the input's size");
  }
  std::size_t inputCalls_ = 0;
  std::size_t keyEnds_ = 0;
  std::size_t shown_ = 0;
};

// The option argument and a target directory, picked by byte 0's low bits.
struct OptionChoice {
  const char* option;  // nullptr: no option argument
  const char* target;  // nullptr: none
};

constexpr OptionChoice kOptions[16] = {
    {nullptr, nullptr}, {"-R", nullptr}, {"-T", nullptr},   {"-V", nullptr},
    {"-C", nullptr},    {"-CM", nullptr}, {"-P", nullptr},  {"-PB", nullptr},
    {"-PA", nullptr},   {"-N", nullptr},  {"-E", "OUT"},    {"-X", "C:SUB\\"},
    {"/vx", nullptr},   {"-cmx", nullptr}, {"-T", "OUT"},   {"-N", "OUT"},
};

constexpr const char* kPassword = "PW";
// Patterns that the seeds' entry names meet in various ways.
const std::vector<std::string> kPatterns = {"*.TXT", "b?n*", "C"};

// Files that entries of the seeds' names find in place: older than any
// entry, so -N replaces them, and the overwrite question is asked.
void placeExistingFiles(sim::SimDos& dos) {
  const PackedDateTime old{sim::packDate(1985, 1, 1), 0};
  dos.addDirectory("OUT");
  dos.addFile("A.TXT", sim::bytesOf("old"), old);
  dos.addFile("B.BIN", sim::bytesOf("old"), old);
  dos.addFile("OUT\\A.TXT", sim::bytesOf("old"), old);
}

// DUNAR_FUZZ_SHOW set in the environment: each program run prints its
// arguments, status and output on standard error, to read what a saved input
// does.
bool showRuns() {
  static const bool show = std::getenv("DUNAR_FUZZ_SHOW") != nullptr;
  return show;
}

void appendReport(void* context, const char* bytes, std::size_t n) {
  static_cast<std::string*>(context)->append(bytes, n);
}

// The JSON report of a run that ended (not by a break, which ends the
// process at once): one valid document whose status is the run's.
void checkReport(const std::string& json, int status) {
  sim::JsonValue doc;
  if (!sim::parseJson(json, doc)) fail("the JSON report is not valid JSON");
  if (doc.kind != sim::JsonValue::Kind::Object || !doc.has("status") || !doc.has("entries") ||
      doc["status"].kind != sim::JsonValue::Kind::Number || doc["status"].number != status) {
    fail("the JSON report does not end with the run's status");
  }
}

bool isProgramStatus(int status) {
  return status == kStatusOk || status == kStatusFailed || status == kStatusNotFound || status == kStatusBadArchive ||
         status == kStatusDiskFull;
}

// The decoders' common input: the variant, the entry's packed size, the read
// chunk and the packed bytes.
struct DecoderInput {
  bool variant = false;
  long packedSize = 0;
  std::size_t readChunk = 0;
  Bytes packed;
};

bool parseDecoderInput(const std::uint8_t* data, std::size_t size, DecoderInput& in) {
  if (size < kDecoderHeaderSize) return false;
  const std::uint8_t mode = data[0];
  const long param = data[1];
  in.packed.assign(data + kDecoderHeaderSize, data + size);
  const long n = static_cast<long>(in.packed.size());
  in.variant = (mode & 1) != 0;
  switch ((mode >> 1) & 3) {
    case 0:
      in.packedSize = n;
      break;
    case 1:
      in.packedSize = std::max(0L, n + param - 128);
      break;
    case 2:
      in.packedSize = n + param * 257 + 1;
      break;
    default:
      in.packedSize = param;
      break;
  }
  in.readChunk = kReadChunks[(mode >> 3) & 7];
  return true;
}

// The bytes of the entry that the reader can deliver: its packed size, cut
// by the end of the file.
Bytes entryBytes(const DecoderInput& in) {
  std::size_t k = std::min(in.packed.size(), static_cast<std::size_t>(in.packedSize));
  return Bytes(in.packed.begin(), in.packed.begin() + static_cast<long>(k));
}

// Run-length expansion written out plainly, as the oracle of the packed
// decoder. The byte before the first is 0: the fixture's fresh buffer.
Bytes expandReference(const Bytes& encoded) {
  Bytes out;
  std::uint8_t last = 0;
  bool afterMarker = false;
  for (std::uint8_t b : encoded) {
    if (afterMarker) {
      afterMarker = false;
      if (b == 0) {
        out.push_back(0x90);
        last = 0x90;
      } else {
        out.insert(out.end(), static_cast<std::size_t>(b - 1), last);
      }
    } else if (b == 0x90) {
      afterMarker = true;
    } else {
      out.push_back(b);
      last = b;
    }
  }
  return out;
}

// The decoder fixture, made once and brought back to its fresh state for
// every input: a new simulated system costs more than most decodes (its 1 MB
// memory image), so a fresh fixture per input would slow the decoder targets
// twentyfold. Everything a decode can leave behind is reset here, so an input
// decodes the same whatever ran before it.
sim::DecoderFixture& freshFixture(std::size_t readChunk) {
  static sim::DecoderFixture* const fixture = new sim::DecoderFixture;
  sim::DecoderFixture& f = *fixture;
  f.dos.close(f.reader->file);
  f.dos.close(f.out->sink.handle);
  f.dos.output.clear();
  f.dos.openAttempts.clear();
  f.dos.printerModesSet.clear();
  f.dos.readChunk = readChunk;
  f.msg = Messages{};
  f.msg.sys = &f.dos;
  f.msg.programPath = "C:/DUNAR.EXE";
  // Whole records, buffers included: a decoder that read stale bytes would
  // otherwise depend on the input before.
  *f.reader = ArchiveReader{};
  *f.out = OutputBuffer{};
  initOutputBuffer(*f.out, &f.msg);
  *f.tree = SqueezeTree{};
  initLzwDecoder(*f.lzw);
  return f;
}

// Checks that hold for every decoder: the CRC the output buffer kept is the
// CRC of the bytes written, and the output stays within what the input can
// say.
void checkDecoded(const sim::DecoderFixture& f, const Bytes& out, std::size_t mostBytes) {
  if (f.crc() != sim::crcOf(out)) fail("CRC of the output buffer differs from the CRC of the bytes written");
  if (out.size() > mostBytes) fail("more output than the input can describe");
}

}  // namespace

void setCheckFailure(CheckFailure handler) { g_checkFailure = handler; }

void fuzzProgram(const std::uint8_t* data, std::size_t size) {
  if (size < kProgramHeaderSize) return;
  const std::uint8_t choice = data[0];
  const std::uint8_t setup = data[1];
  const std::uint8_t budget = data[2];
  std::size_t pos = kProgramHeaderSize;
  const std::size_t keyCount = std::min<std::size_t>(setup & 0x0F, size - pos);

  WatchedDos dos;
  for (std::size_t i = 0; i < keyCount; ++i) {
    int key = data[pos + i];
    dos.keys.push_back(key == kBreakKeyByte ? sim::kBreakKey : key);
  }
  pos += keyCount;
  dos.readChunk = kReadChunks[(setup >> 4) & 7];
  if (setup & 0x80) {
    dos.version = 2;
    dos.standardInput = dos.ownPathText + "\r";
  }
  dos.writeBudget = budget == 0 ? kFileCap : static_cast<long>(budget) * budget;
  if (choice & 0x40) placeExistingFiles(dos);

  std::vector<std::string> args;
  if (choice & 0x80) args.emplace_back("-Q");
  const OptionChoice& o = kOptions[choice & 0x0F];
  if (o.option || (choice & 0x20)) {
    std::string option = o.option ? o.option : "-";
    if (choice & 0x20) option += std::string("G") + kPassword;
    args.push_back(option);
  }
  if (o.target) args.emplace_back(o.target);
  if (choice & 0x10) args.insert(args.end(), kPatterns.begin(), kPatterns.end());

  // The file's shape: behind this program's own image, unless the input
  // begins with "MZ" (another tool's self-extractor: the input is the whole
  // file, its header included) or with "ARC" (the rest is a bare archive).
  const std::size_t rest = size - pos;
  Bytes program;
  if (rest >= 2 && data[pos] == 'M' && data[pos + 1] == 'Z') {
    program.assign(data + pos, data + size);
  } else if (rest >= 3 && std::memcmp(data + pos, "ARC", 3) == 0) {
    program.assign(data + pos + 3, data + size);
  } else {
    program = sim::programImage();
    program.insert(program.end(), data + pos, data + size);
  }
  // Generous: one read per byte at the smallest chunk, the seeks of the
  // walk's skips and the comment search, a few calls per entry on top.
  dos.inputCallLimit = 4 * program.size() + 4096;
  dos.keyEndLimit = 4 * size + 16;

  // Every run is reported: the report only listens, so the run is the same.
  std::string json;
  JsonReport report(appendReport, &json, dos.ownPathText.c_str());
  sim::RunResult r = sim::runOn(dos, program, args, &report);
  if (showRuns()) {
    std::fprintf(stderr, "args:");
    for (const std::string& a : args) std::fprintf(stderr, " %s", a.c_str());
    std::fprintf(stderr, "\nstatus %d%s, %zu files, output:\n%s\n", r.status, r.byBreak ? " (break)" : "",
                 dos.fileCount(), r.output.c_str());
  }
  if (!r.byBreak && !isProgramStatus(r.status)) fail("an exit status the program does not have");
  if (dos.printerInfo != kPrinterMode) fail("the printer's mode was not restored at the end of the run");
  if (!r.byBreak) checkReport(json, r.status);
}

void fuzzPacked(const std::uint8_t* data, std::size_t size) {
  DecoderInput in;
  if (!parseDecoderInput(data, size, in)) return;
  const Bytes entry = entryBytes(in);
  sim::DecoderFixture& f = freshFixture(in.readChunk);
  f.begin(in.packed, {}, in.packedSize);
  if (in.variant) {
    expandPacked(*f.reader, *f.out, f.rle);
  } else {
    copyStored(*f.reader, *f.out);
  }
  const Bytes& out = f.finish();
  const Bytes expected = in.variant ? expandReference(entry) : entry;
  if (out != expected) fail(in.variant ? "packed entry decoded wrongly" : "stored entry copied wrongly");
  checkDecoded(f, out, expected.size());
}

void fuzzUnsqueeze(const std::uint8_t* data, std::size_t size) {
  DecoderInput in;
  if (!parseDecoderInput(data, size, in)) return;
  sim::DecoderFixture& f = freshFixture(in.readChunk);
  f.begin(in.packed, {}, in.packedSize);
  try {
    if (readSqueezeTree(*f.tree, *f.reader)) {
      buildFastTable(*f.tree);
      unsqueeze(*f.tree, *f.reader, *f.out, f.rle);
    }
  } catch (const sim::SimExit& e) {
    // The file ended inside the tree: the archive error.
    if (e.status != kStatusBadArchive) fail("a squeezed entry ended the run with a status other than 5");
    return;
  }
  const Bytes& out = f.finish();
  // Every symbol takes at least one bit of the file (the decoder runs on past
  // the entry's end), and a symbol writes at most a run of 255 bytes.
  checkDecoded(f, out, (8 * in.packed.size() + 8) * 255);

  // The fast table holds several symbols per entry only for a long code
  // stream, by the entry's stated size. Decoded again, claiming a short and a
  // long stream behind a whole tree: the bytes, the bytes read, the pending
  // marker and where the last flush fell agree.
  const std::size_t nodes =
      in.packed.size() >= 2 ? static_cast<std::size_t>(in.packed[0] | in.packed[1] << 8) : kMaxSqueezeNodes + 1;
  const std::size_t treeSize = 2 + 4 * nodes;
  if (nodes > kMaxSqueezeNodes || treeSize >= in.packed.size()) return;
  struct Result {
    Bytes out;
    std::size_t delivered, pending;
    bool afterMarker;
  };
  auto decodeClaiming = [&](std::size_t claim) {
    sim::DecoderFixture& g = freshFixture(in.readChunk);
    g.begin(in.packed, {}, static_cast<long>(claim));
    readSqueezeTree(*g.tree, *g.reader);
    buildFastTable(*g.tree);
    unsqueeze(*g.tree, *g.reader, *g.out, g.rle);
    Result r;
    r.pending = static_cast<std::size_t>(g.out->writePos - g.out->start);
    r.afterMarker = g.rle.afterMarker;
    r.out = g.finish();
    r.delivered = g.delivered();
    return r;
  };
  const Result single = decodeClaiming(treeSize + 1);
  // Claims that pack the table, and that pack the wide table.
  for (const std::size_t claim : {std::size_t{1} << 13, std::size_t{1} << 20}) {
    const Result packed = decodeClaiming(treeSize + claim);
    if (single.out != packed.out || single.delivered != packed.delivered || single.pending != packed.pending ||
        single.afterMarker != packed.afterMarker) {
      fail("a squeezed stream decodes differently through the packed fast table");
    }
  }
}

void fuzzLzw(const std::uint8_t* data, std::size_t size) {
  DecoderInput in;
  if (!parseDecoderInput(data, size, in)) return;
  const unsigned width = in.variant ? 13 : 12;
  const std::size_t codes = 8 * entryBytes(in).size() / 9 + 1;
  sim::DecoderFixture& f = freshFixture(in.readChunk);
  f.begin(in.packed, {}, in.packedSize);
  decodeLzw(*f.lzw, width, *f.reader, *f.out, f.rle);
  const Bytes& out = f.finish();
  // A code stands for a string of at most one byte per table entry; crunched
  // strings then pass through run-length expansion.
  checkDecoded(f, out, codes * kLzwTableSize * (width == 12 ? 255 : 1));
}

}  // namespace dunar::fuzz
