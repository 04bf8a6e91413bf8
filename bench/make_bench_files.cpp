// Helper of the benchmark: run-length encodes a corpus, and wraps packed data
// into a program file with one entry of a given method.
//
//   make_bench_files rle PLAIN OUT
//   make_bench_files exe METHOD PLAIN PACKED-OR-DASH OUT
//   make_bench_files tiny COUNT OUT      (COUNT stored entries of a few bytes)
//
// METHOD 2 stores PLAIN; 4 squeezes it; 8 and 9 take PACKED, `compress`
// output of the run-length form (8, with -b 12) or of PLAIN (9, with -b 13),
// and drop its 3-byte header (8 also gets its leading width byte).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "support/archive_builder.h"
#include "support/squeeze_encoder.h"

using namespace dunar::sim;

namespace {

Bytes readFile(const char* path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    std::perror(path);
    std::exit(1);
  }
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void writeFile(const char* path, const Bytes& b) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  if (!f) {
    std::perror(path);
    std::exit(1);
  }
}

Bytes withoutHeader(const Bytes& z) {
  if (z.size() < 3 || z[0] != 0x1F || z[1] != 0x9D) {
    std::fprintf(stderr, "not compress output\n");
    std::exit(1);
  }
  return Bytes(z.begin() + 3, z.end());
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "rle" && argc == 4) {
    writeFile(argv[3], runLengthEncode(readFile(argv[2])));
    return 0;
  }
  if (mode == "tiny" && argc == 4) {
    long count = std::atol(argv[2]);
    ArchiveBuilder b;
    for (long i = 0; i < count; ++i) {
      std::string n = std::to_string(i);
      b.add(Entry::stored("T" + n + ".TXT", bytesOf("entry " + n + "\r\n")));
    }
    writeFile(argv[3], b.end().programFile());
    return 0;
  }
  if (mode != "exe" || argc != 6) {
    std::fprintf(stderr, "usage: make_bench_files rle PLAIN OUT | exe METHOD PLAIN PACKED|- OUT\n");
    return 2;
  }
  int method = std::atoi(argv[2]);
  Bytes plain = readFile(argv[3]);
  Bytes packed;
  switch (method) {
    case 2:
      packed = plain;
      break;
    case 4:
      packed = squeeze(plain);
      break;
    case 8:
      packed = withoutHeader(readFile(argv[4]));
      packed.insert(packed.begin(), 12);
      break;
    case 9:
      packed = withoutHeader(readFile(argv[4]));
      break;
    default:
      std::fprintf(stderr, "method %d is not benchmarked\n", method);
      return 2;
  }
  Entry e = Entry::make(static_cast<std::uint8_t>(method), "CORPUS.DAT", plain, packed);
  writeFile(argv[5], ArchiveBuilder().add(e).end().programFile());
  return 0;
}
