// Writes the fuzz targets' seed corpus: program files with entries of every
// method under the options that take different roads, and packed streams for
// each decoder. Usage: make_seeds DIRECTORY (fuzz/seeds), which must hold the
// folders program, packed, unsqueeze and lzw.
//
// The LZW streams come from the `compress` tool; without it the LZW seeds are
// left out and the maker says so.
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/fuzz_entries.h"
#include "support/archive_builder.h"
#include "support/lzw_streams.h"
#include "support/squeeze_encoder.h"

using namespace dunar::sim;
using dunar::fuzz::kDecoderHeaderSize;

namespace {

std::string g_directory;
std::size_t g_total = 0;

bool writeSeed(const std::string& target, const std::string& name, const Bytes& bytes) {
  std::string path = g_directory + "/" + target + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
    std::perror(path.c_str());
    return false;
  }
  g_total += bytes.size();
  return true;
}

// Text of words drawn by a fixed generator: compressible, but with enough
// different strings to fill an LZW table when long.
Bytes wordText(std::size_t length, std::uint32_t seed) {
  static const char* const kWords[] = {"the",   "archive", "entry", "header", "packed", "squeezed", "crunched",
                                       "table", "code",    "width", "clear",  "DUNAR",  "MS-DOS",   "file",
                                       "of",    "and",     "a",     "byte",   "run",    "marker"};
  std::string s;
  std::uint32_t x = seed;
  while (s.size() < length) {
    x = x * 1103515245u + 12345u;
    s += kWords[(x >> 16) % (sizeof kWords / sizeof kWords[0])];
    s += ((x >> 8) % 11 == 0) ? "\r\n" : " ";
  }
  s.resize(length);
  return bytesOf(s);
}

// Letters drawn at random from the first `alphabet` byte values after 'A':
// strings an LZW table learns slowly, so it fills within a short stream.
Bytes randomLetters(std::size_t length, unsigned alphabet, std::uint32_t seed) {
  Bytes b;
  std::uint32_t x = seed;
  while (b.size() < length) {
    x = x * 1103515245u + 12345u;
    b.push_back(static_cast<std::uint8_t>('A' + (x >> 16) % alphabet));
  }
  return b;
}

// Bytes with long runs, the marker 0x90 alone and in runs, and Ctrl-Z.
Bytes runsText() {
  Bytes b;
  b.insert(b.end(), 300, 'x');
  b.push_back(0x90);
  b.insert(b.end(), 5, 0x90);
  b.push_back(0x1A);
  b.insert(b.end(), 3, 'y');
  for (int i = 0; i < 40; ++i) {
    Bytes line = bytesOf("line " + std::to_string(i) + "\r\n");
    b.insert(b.end(), line.begin(), line.end());
  }
  b.insert(b.end(), 2, 0x90);
  return b;
}


// A program-target input: the choice byte, the set-up byte (key count in its
// low bits), the write budget, the keys, then the archive.
Bytes programInput(std::uint8_t choice, std::uint8_t setup, std::uint8_t budget, const std::string& keys,
                   const Bytes& archive) {
  Bytes b{choice, static_cast<std::uint8_t>((setup & 0xF0) | keys.size()), budget};
  b.insert(b.end(), keys.begin(), keys.end());
  b.insert(b.end(), archive.begin(), archive.end());
  return b;
}

Bytes decoderInput(std::uint8_t mode, std::uint8_t param, const Bytes& packed) {
  Bytes b{mode, param};
  static_assert(kDecoderHeaderSize == 2);
  b.insert(b.end(), packed.begin(), packed.end());
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds DIRECTORY\n");
    return 2;
  }
  g_directory = argv[1];
  const bool lzw = haveCompressTool();
  if (!lzw) std::fprintf(stderr, "make_seeds: no `compress` tool; crunched and squashed seeds left out\n");

  const Bytes text = wordText(1500, 1);
  const Bytes runs = runsText();
  bool ok = true;

  // --- program files ---
  ArchiveBuilder every;
  every.add(Entry::stored("A.TXT", text));
  every.add(Entry::packed("B.BIN", runs));
  every.add(squeezedEntry("C.TXT", text));
  if (lzw) {
    every.add(crunchedEntry("D.TXT", runs));
    every.add(squashedEntry("E.TXT", text));
  }
  every.end().comment("A comment\r\nof two lines", 1);
  const Bytes everyArchive = every.archive();
  Bytes everyWithTrailer = every.programFile();
  everyWithTrailer.erase(everyWithTrailer.begin(), everyWithTrailer.begin() + static_cast<long>(kProgramSize));

  ArchiveBuilder garbled;
  garbled.add(Entry::stored("A.TXT", text).garbled("PW"));
  garbled.add(Entry::packed("B.BIN", runs).garbled("pw"));
  garbled.add(squeezedEntry("C.TXT", runs).garbled("PW"));
  if (lzw) garbled.add(squashedEntry("E.TXT", text).garbled("PW"));
  garbled.end();
  const Bytes garbledArchive = garbled.archive();

  ArchiveBuilder odd;
  odd.add(Entry::stored("..", bytesOf("up")));
  odd.add(Entry::stored("SUB\\X.TXT", bytesOf("down")));
  odd.add(Entry::make(5, "OLD.LZ", bytesOf("?"), bytesOf("????")));
  odd.add(Entry::make(1, "SHORT.TXT", bytesOf("short header"), bytesOf("short header")));
  odd.add(Entry::make(4, "BAD.SQ", bytesOf(""), squeezeTreeBytes(257, {})));
  odd.add(Entry::stored("A.TXT", text).dated(packDate(1980, 1, 1), 0));
  odd.add(Entry::stored("B.BIN", runs));
  odd.raw(bytesOf("junk between entries"));
  odd.add(Entry::stored("AFTER.TXT", bytesOf("after the junk")));
  odd.end();
  const Bytes oddArchive = odd.archive();

  Bytes truncated = Entry::stored("CUT.TXT", text).bytes();
  truncated.resize(truncated.size() / 2);

  Bytes largeLzw;
  if (lzw) largeLzw = ArchiveBuilder().add(squashedEntry("BIG.TXT", randomLetters(20000, 16, 7))).end().archive();

  // Other shapes of file: the input's archive part says which ("ARC": a bare
  // archive follows; "MZ": the whole file, with its own header).
  auto tagged = [](const char* tag, const Bytes& file) {
    Bytes b = bytesOf(tag);
    b.insert(b.end(), file.begin(), file.end());
    return b;
  };
  const Bytes bare = tagged("ARC", every.bareArchive());
  const Bytes bareEnd = tagged("ARC", ArchiveBuilder().end().bareArchive());
  const Bytes stub512 = every.programFileAfter(exeStub(512));
  const Bytes stub9000 = every.programFileAfter(exeStub(9000));
  const Bytes intoGarbage = every.programFileAfter(exeStub(kProgramSize, 1000));
  Bytes planted = exeStub(14000);
  const Bytes fake = Entry::stored("FAKE.TXT", bytesOf("x")).bytes();
  std::copy(fake.begin(), fake.end(), planted.begin() + static_cast<long>(kProgramSize));
  const Bytes plantedFile = ArchiveBuilder().add(Entry::stored("A.TXT", text)).end().programFileAfter(planted);

  // Padding between another tool's program part and its archive, garbage
  // before the first header, and files that hold no archive at all.
  const Bytes padded16 = every.programFileAfter(concat({exeStub(3000), noiseBytes(16, 1)}));
  const Bytes padded4000 = every.programFileAfter(concat({exeStub(3000), Bytes(4000, 0)}));
  const Bytes garbageFirst = concat({bytesOf("junk"), everyArchive});
  Bytes fakeHeader = Entry::stored("", bytesOf("not an entry")).bytes();
  fakeHeader[2] = 0x01;  // a name of control bytes, as noise has them
  const Bytes noArchive = concat({noiseBytes(3000, 2), fakeHeader, noiseBytes(3000, 3)});
  const Bytes noArchiveMz = concat({exeStub(2000), noiseBytes(3000, 4), fakeHeader, noiseBytes(1000, 5)});
  const Bytes noArchiveBare = tagged("ARC", noiseBytes(5000, 6));

  struct ProgramSeed {
    const char* name;
    std::uint8_t choice;
    std::uint8_t setup;
    std::uint8_t budget;
    std::string keys;
    const Bytes* archive;
  };
  const std::vector<ProgramSeed> programSeeds = {
      {"extract-every-method", 0x00, 0x00, 0, "", &everyWithTrailer},
      {"test-every-method", 0x02, 0x00, 0, "", &everyArchive},
      {"list-every-method", 0x03, 0x00, 0, "", &everyWithTrailer},
      {"console-paged", 0x05, 0x00, 0, " \r\r x\x1b", &everyArchive},
      {"printer-binary", 0x07, 0x10, 0, "", &everyArchive},
      {"ask-overwrite", 0x40, 0x00, 0, "qyn", &everyArchive},
      {"newer-only-into-out", 0x4F, 0x00, 0, "", &everyArchive},
      {"quiet-patterns-chunked", 0x90, 0x20, 0, "", &everyArchive},
      {"password", 0x22, 0x00, 0, "", &garbledArchive},
      {"password-extract-disk-full", 0x21, 0x00, 40, "", &garbledArchive},
      {"odd-entries", 0x41, 0x00, 0, "y", &oddArchive},
      {"odd-entries-list", 0x03, 0x00, 0, "", &oddArchive},
      {"truncated", 0x00, 0x00, 0, "", &truncated},
      {"version-2-break", 0x40, 0x80, 0, "\xff", &everyArchive},
      {"bare-archive", 0x00, 0x00, 0, "", &bare},
      {"bare-archive-list", 0x03, 0x00, 0, "", &bare},
      {"bare-end-marker", 0x03, 0x00, 0, "", &bareEnd},
      {"self-extractor-512", 0x02, 0x00, 0, "", &stub512},
      {"self-extractor-9000-list", 0x03, 0x00, 0, "", &stub9000},
      {"mz-into-garbage", 0x02, 0x00, 0, "", &intoGarbage},
      {"mz-planted-header", 0x03, 0x00, 0, "", &plantedFile},
      {"padded-self-extractor-16", 0x02, 0x00, 0, "", &padded16},
      {"padded-self-extractor-4000-list", 0x03, 0x00, 0, "", &padded4000},
      {"garbage-before-first-header", 0x00, 0x00, 0, "", &garbageFirst},
      {"no-archive", 0x00, 0x00, 0, "", &noArchive},
      {"no-archive-mz", 0x02, 0x00, 0, "", &noArchiveMz},
      {"no-archive-bare-list", 0x03, 0x00, 0, "", &noArchiveBare},
  };
  for (const ProgramSeed& s : programSeeds)
    ok &= writeSeed("program", s.name, programInput(s.choice, s.setup, s.budget, s.keys, *s.archive));
  if (lzw) ok &= writeSeed("program", "squashed-table-full", programInput(0x02, 0, 0, "", largeLzw));

  // --- decoders: mode byte bit 0 the variant, bits 1-2 the size rule, bits
  // 3-5 the read chunk ---
  const Bytes rle = runLengthEncode(runs);
  ok &= writeSeed("packed", "stored", decoderInput(0x00, 0, text));
  ok &= writeSeed("packed", "packed", decoderInput(0x01, 0, rle));
  ok &= writeSeed("packed", "packed-cut-short", decoderInput(0x03, 100, rle));
  ok &= writeSeed("packed", "packed-chunked-past-end", decoderInput(0x0D, 9, rle));
  ok &= writeSeed("packed", "marker-at-start-and-end", decoderInput(0x01, 0, Bytes{0x90, 0x05, 'a', 0x90, 0x00, 0x90}));

  ok &= writeSeed("unsqueeze", "text", decoderInput(0x00, 0, squeeze(text)));
  ok &= writeSeed("unsqueeze", "runs-chunked", decoderInput(0x08, 0, squeeze(runs)));
  ok &= writeSeed("unsqueeze", "long-codes", decoderInput(0x00, 0, squeeze(wordText(4000, 3))));
  ok &= writeSeed("unsqueeze", "one-node",
                  decoderInput(0x00, 0, concat({squeezeTreeBytes({{leaf(0x41), leaf(kSqueezeEnd)}}), Bytes{0x08}})));
  const SqueezeNodes everySymbol = huffmanTree(std::vector<std::uint64_t>(257, 1));
  ok &= writeSeed("unsqueeze", "no-end-code",
                  decoderInput(0x04, 200, concat({squeezeTreeBytes(everySymbol),
                                                  squeezeCodeStream(everySymbol, symbolsOf(text), false)})));
  ok &= writeSeed("unsqueeze", "invalid-count", decoderInput(0x00, 0, squeezeTreeBytes(257, {})));

  if (lzw) {
    ok &= writeSeed("lzw", "crunched", decoderInput(0x00, 0, crunchedData(text)));
    ok &= writeSeed("lzw", "crunched-runs-chunked", decoderInput(0x08, 0, crunchedData(runs)));
    ok &= writeSeed("lzw", "squashed", decoderInput(0x01, 0, squashedData(text)));
    const Bytes squashedFull = squashedData(concat({randomLetters(20000, 16, 7), randomLetters(2000, 200, 8)}));
    const Bytes crunchedFull = crunchedData(concat({randomLetters(9000, 16, 5), randomLetters(1500, 200, 6)}));
    // Say whether the long streams really fill the table (and clear it).
    const StreamShape s13 = shapeOf(squashedFull, 13);
    const StreamShape s12 = shapeOf(Bytes(crunchedFull.begin() + 1, crunchedFull.end()), 12);
    std::fprintf(stderr, "make_seeds: squashed-table-full %zu codes, %u clears, %s\n", s13.codes, s13.clears,
                 s13.tableFilled ? "table filled" : "table NOT filled");
    std::fprintf(stderr, "make_seeds: crunched-table-full %zu codes, %u clears, %s\n", s12.codes, s12.clears,
                 s12.tableFilled ? "table filled" : "table NOT filled");
    ok &= writeSeed("lzw", "squashed-table-full", decoderInput(0x01, 0, squashedFull));
    ok &= writeSeed("lzw", "crunched-table-full", decoderInput(0x00, 0, crunchedFull));
    ok &= writeSeed("lzw", "squashed-cut-short", decoderInput(0x03, 60, squashedData(text)));
  }
  ok &= writeSeed("lzw", "hand-packed-clear",
                  decoderInput(0x01, 0, packScheduled({'a', 'b', 257, 258, 256, 'c', 'c', 259}, 13)));

  std::fprintf(stderr, "make_seeds: %zu bytes\n", g_total);
  return ok ? 0 : 1;
}
