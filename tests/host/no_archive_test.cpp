// Files that hold no archive, on the real executable: pictures, compressed
// files, programs of today and of MS-DOS, random bytes. Nothing is created,
// the program ends as on a damaged archive, and standard error says once that
// the file holds no ARC archive. A self-extractor with padding before its
// archive is found behind it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/e2e.h"
#include "support/temp_dir_test.h"

namespace dunar::sim {
namespace {

namespace fs = std::filesystem;
using NoArchive = TempDirTest;

// Appends v most significant byte first: 0x00000078 becomes 00 00 00 78, the byte order PNG uses
// for chunk lengths, image sizes and CRCs.
void put32be(Bytes& b, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint32_t crc32Of(const std::uint8_t* p, std::size_t n) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= p[i];
    // 0u - (c & 1u) is all ones when the low bit is set and zero otherwise, so the reflected
    // polynomial is XORed in only then, with no branch.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

// The length field counts only the data, while the CRC covers the type and the data together,
// which is why the typed buffer is built first.
void chunk(Bytes& png, const char* type, const Bytes& data) {
  put32be(png, static_cast<std::uint32_t>(data.size()));
  Bytes typed(type, type + 4);
  typed.insert(typed.end(), data.begin(), data.end());
  png.insert(png.end(), typed.begin(), typed.end());
  put32be(png, crc32Of(typed.data(), typed.size()));
}

// A valid PNG of 120 by 120 pixels of noise, its pixels in stored deflate
// blocks.
Bytes picture() {
  const std::uint32_t side = 120;
  Bytes raw;
  const Bytes noise = noiseBytes(side * side * 3, 7);
  // Each row is one filter byte and then 120 * 3 = 360 RGB bytes, so raw holds 120 * 361 = 43320
  // bytes.
  for (std::uint32_t y = 0; y < side; ++y) {
    raw.push_back(0);  // no filter
    raw.insert(raw.end(), noise.begin() + y * side * 3, noise.begin() + (y + 1) * side * 3);
  }
  // 0x78 0x01 is a zlib header for deflate with a 32K window; 0x7801 = 30721 = 31 * 991, which
  // passes the header check.
  Bytes z{0x78, 0x01};
  // A stored block holds at most 65535 bytes. The 43320 raw bytes fit in one block, so the loop
  // runs once and writes the final flag 1.
  for (std::size_t at = 0; at < raw.size(); at += 65535) {
    const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
    // Header byte 1 sets BFINAL on the last block and leaves BTYPE 00 for stored; LEN then follows
    // little-endian, then NLEN, its complement.
    z.push_back(at + n == raw.size() ? 1 : 0);
    z.push_back(static_cast<std::uint8_t>(n));
    z.push_back(static_cast<std::uint8_t>(n >> 8));
    z.push_back(static_cast<std::uint8_t>(~n));
    z.push_back(static_cast<std::uint8_t>(~n >> 8));
    z.insert(z.end(), raw.begin() + static_cast<long>(at), raw.begin() + static_cast<long>(at + n));
  }
  // The Adler-32 of the uncompressed rows, appended big-endian as the zlib trailer.
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  put32be(z, (b << 16) | a);
  Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header;
  put32be(header, side);
  put32be(header, side);
  // Width and height are followed by bit depth 8, colour type 2, and compression, filter and
  // interlace all 0.
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB
  chunk(png, "IHDR", header);
  chunk(png, "IDAT", z);
  chunk(png, "IEND", {});
  return png;
}

// An MS-DOS program without an archive: its load image, then an overlay.
Bytes dosProgram() {
  Bytes p = exeStub(9000);
  // Every byte from offset 32 to the end of the stub is overwritten with noise, so only its first
  // 32 bytes stay as exeStub made them.
  const Bytes code = noiseBytes(p.size() - 32, 11);
  std::copy(code.begin(), code.end(), p.begin() + 32);
  const Bytes overlay = noiseBytes(30000, 12);
  p.insert(p.end(), overlay.begin(), overlay.end());
  return p;
}

// Only bare file names are collected, from every subdirectory, so a new file or directory anywhere
// changes the set.
std::set<std::string> filesIn(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

TEST_F(NoArchive, OtherKindsOfFileCreateNothingAndSaySo) {
  write("PICTURE.PNG", picture());
  write("RANDOM.BIN", noiseBytes(200000, 3));
  write("GAME.EXE", dosProgram());
  // Programs of today: this system's executable, and the first megabyte of
  // the test program.
  fs::copy_file(DUNAR_EXECUTABLE, path("DUNAR.ELF"));
  // Reads at most 1 MiB of the running test binary; gcount trims the buffer when the file is
  // shorter.
  std::ifstream self("/proc/self/exe", std::ios::binary);
  Bytes head(1 << 20);
  self.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(self.gcount()));
  write("TESTS.ELF", head);
  std::vector<std::string> files{"PICTURE.PNG", "RANDOM.BIN", "GAME.EXE", "DUNAR.ELF", "TESTS.ELF"};
  Bytes words;
  for (int i = 0; i < 20000; ++i) {
    // i * 7919 % 1000 repeats the words and every 13th word ends a line, giving text that gzip
    // compresses.
    const Bytes w = bytesOf("word" + std::to_string(i * 7919 % 1000) + (i % 13 == 0 ? "\r\n" : " "));
    words.insert(words.end(), w.begin(), w.end());
  }
  write("WORDS.TXT", words);
  // When the shell's gzip fails, the failure is recorded and the other files are still checked.
  if (std::system(("gzip -9c '" + path("WORDS.TXT") + "' > '" + path("WORDS.GZ") + "'").c_str()) == 0) {
    files.push_back("WORDS.GZ");
  } else {
    ADD_FAILURE() << "no gzip output";
  }
  // Taken once, after every input exists, so each of the runs must leave the tree exactly as it
  // stands here.
  const std::set<std::string> before = filesIn(dir_);
  for (const std::string& f : files) {
    for (const char* option : {"", "-V", "-T"}) {
      std::vector<std::string> args{f};
      if (*option) args.emplace_back(option);
      HostRun r = run(args);
      // A run with an option shows "Searching" and a plain run shows "Unarcing".
      const std::string line = *option ? "\r\nSearching: " : "\r\nUnarcing: ";
      EXPECT_EQ(r.status, 5) << f << " " << option;
      EXPECT_EQ(afterStartup(r.out), line + f + "\r\n\r\nDUNAR: " + f + " - error in archive.\r\n") << f << option;
      EXPECT_EQ(r.err, "dunar: " + f + " holds no ARC archive\n") << f << " " << option;
      EXPECT_EQ(filesIn(dir_), before) << f << " " << option;
    }
  }
}

TEST_F(NoArchive, PaddedSelfExtractorIsTestedWhole) {
  const Bytes archive = ArchiveBuilder()
                            .add(Entry::stored("A.TXT", bytesOf("alpha\r\n")))
                            .add(Entry::packed("B.DAT", bytesOf(std::string(500, 'b'))))
                            .add(Entry::stored("C.TXT", bytesOf("charlie\r\n")))
                            .end()
                            .archive();
  // Noise seeded by its own length puts the archive at different offsets behind the stub, odd ones
  // among them.
  for (std::size_t pad : {1, 16, 512, 4000}) {
    Bytes file = exeStub(6000);
    const Bytes padding = noiseBytes(pad, static_cast<std::uint32_t>(pad));
    file.insert(file.end(), padding.begin(), padding.end());
    file.insert(file.end(), archive.begin(), archive.end());
    write("PAD.EXE", file);
    HostRun r = run({"PAD.EXE", "-T"});
    EXPECT_EQ(r.status, 0) << pad;
    EXPECT_EQ(afterStartup(r.out),
              "\r\nSearching: PAD.EXE\r\nTesting: A.TXT         Ok\r\nTesting: B.DAT         Ok\r\n"
              "Testing: C.TXT         Ok\r\n")
        << pad;
    EXPECT_EQ(r.err, "") << pad;
  }
}

}  // namespace
}  // namespace dunar::sim
