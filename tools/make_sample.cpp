// Remakes the sample program file in examples/: a small archive with an entry
// of each method that DUNAR decodes, and a comment.
#include <cstdio>
#include <string>

#include "support/archive_builder.h"
#include "support/lzw_streams.h"
#include "support/squeeze_encoder.h"

using namespace dunar::sim;

namespace {

std::string readMe() {
  return "DUNAR sample archive\r\n"
         "====================\r\n"
         "\r\n"
         "This program file holds a few entries, one for each way of packing\r\n"
         "that the archive format knows, so that every decoder has work to do.\r\n"
         "\r\n"
         "Try:  dunar SAMPLE.EXE -V     to list it\r\n"
         "      dunar SAMPLE.EXE -T     to test it\r\n"
         "      dunar SAMPLE.EXE out/   to unpack it into out/\r\n";
}

// Forty rows whose blank runs (20 to 26) and '=' runs (10 to 14) repeat, so the packed entry has
// runs to find; row 3, for instance, is "Row 3:", 23 blanks, 13 '=' and CRLF.
Bytes table() {
  std::string t;
  for (int row = 0; row < 40; ++row) {
    t += "Row " + std::to_string(row) + ":";
    t += std::string(static_cast<std::size_t>(20 + row % 7), ' ');
    t += std::string(static_cast<std::size_t>(10 + row % 5), '=');
    t += "\r\n";
  }
  return bytesOf(t);
}

}  // namespace

// Exits with 2 on a wrong argument count and 1 when the output cannot be written; the archive is
// built wholly in memory first.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sample OUTPUT\n");
    return 2;
  }
  ArchiveBuilder b;
  b.add(Entry::stored("README.TXT", bytesOf(readMe())).dated(packDate(1991, 3, 14), packTime(9, 26, 52)));
  b.add(Entry::packed("TABLE.TXT", table()).dated(packDate(1990, 11, 2), packTime(17, 5, 0)));
  // The doubled README gives the squeezed entry repeated text to code.
  b.add(squeezedEntry("SQUEEZED.TXT", bytesOf(readMe() + readMe())).dated(packDate(1988, 7, 4), packTime(20, 15, 30)));
  // The crunched and squashed entries are made only when the compress tool is found; otherwise the
  // sample lacks them and a note goes to standard error.
  if (haveCompressTool()) {
    b.add(crunchedEntry("CRUNCHED.TXT", table()).dated(packDate(1989, 1, 31), packTime(8, 0, 2)));
    b.add(squashedEntry("SQUASHED.TXT", bytesOf(readMe() + std::string(300, '*') + readMe()))
              .dated(packDate(1992, 12, 24), packTime(23, 59, 58)));
  } else {
    std::fprintf(stderr, "make_sample: compress (ncompress) not found; no crunched or squashed entries\n");
  }
  b.end();
  b.comment("DUNAR sample archive");
  Bytes file = b.programFile();
  std::FILE* f = std::fopen(argv[1], "wb");
  // fclose is checked too, since buffered data can still fail to reach the file when it closes.
  if (!f || std::fwrite(file.data(), 1, file.size(), f) != file.size() || std::fclose(f) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
