/*
 * Provides LZW code streams for tests from two sources: real ones made by running the compress
 * tool on a temporary file and dropping its header, and hand-built ones that packCodes lays out in
 * groups as a decoder reads them. packScheduled works out each code's width by following a
 * decoder's table growth, and shapeOf reads a stream with the same schedule to count codes and
 * clears. On Windows no tool is run and compressWith throws, so callers check haveCompressTool
 * first.
 */
#include "support/lzw_streams.h"

#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace dunar::sim {

constexpr std::uint8_t kCrunchedWidthByte = 12;  // the width byte that leads crunched data

#ifdef _WIN32

// compress is a program of the Linux machine that builds the Windows tests:
// under Wine the streams come from the tests' own encoders alone, and the
// tests that need compress are skipped.
bool haveCompressTool() { return false; }

Bytes compressWith(const Bytes&, unsigned) { throw std::runtime_error("compress is not run on Windows"); }

#else

namespace {

constexpr std::size_t kCompressHeaderSize = 3;  // 0x1F 0x9D, then the flags and width

// A temporary file holding `data`, removed when the holder goes.
class TempFile {
 public:
  explicit TempFile(const Bytes& data) {
    // mkstemp replaces the X's in place, so the pattern must be a writable array; the loop below
    // keeps writing until short writes have put down every byte.
    char pattern[] = "/tmp/dunar_lzw_XXXXXX";
    int fd = mkstemp(pattern);
    if (fd < 0) throw std::runtime_error("cannot create a temporary file");
    path_ = pattern;
    std::size_t done = 0;
    while (done < data.size()) {
      ssize_t n = ::write(fd, data.data() + done, data.size() - done);
      if (n <= 0) {
        ::close(fd);
        throw std::runtime_error("cannot write a temporary file");
      }
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
  }
  ~TempFile() { std::remove(path_.c_str()); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

// The shell's command -v exits with 0 only when it finds compress.
bool haveCompressTool() { return std::system("command -v compress >/dev/null 2>&1") == 0; }

Bytes compressWith(const Bytes& plain, unsigned bits) {
  TempFile input(plain);
  // -f: write the output even when it is no smaller than the input.
  std::string command = "compress -f -c -b " + std::to_string(bits) + " < " + input.path();
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("cannot run compress");
  Bytes out;
  std::uint8_t block[65536];
  std::size_t n;
  while ((n = std::fread(block, 1, sizeof block, pipe)) > 0) out.insert(out.end(), block, block + n);
  // A nonzero exit status, or output shorter than the header, counts as failure.
  if (pclose(pipe) != 0 || out.size() < kCompressHeaderSize) throw std::runtime_error("compress failed: " + command);
  out.erase(out.begin(), out.begin() + kCompressHeaderSize);
  return out;
}

#endif

Bytes squashedData(const Bytes& plain) { return compressWith(plain, 13); }

Bytes crunchedData(const Bytes& plain) {
  Bytes out{kCrunchedWidthByte};
  // Run-length encoding comes before LZW, and the width byte goes ahead of the codes.
  Bytes codes = compressWith(runLengthEncode(plain), 12);
  out.insert(out.end(), codes.begin(), codes.end());
  return out;
}

Entry squashedEntry(const std::string& name, const Bytes& plain) {
  return Entry::make(9, name, plain, squashedData(plain));
}

Entry crunchedEntry(const std::string& name, const Bytes& plain) {
  return Entry::make(8, name, plain, crunchedData(plain));
}

Bytes packCodes(const std::vector<CodeSegment>& segments) {
  Bytes out;
  std::size_t groupStart = 0;  // byte where the current group begins
  std::size_t bit = 0;         // bit position within the current group
  unsigned width = 0;
  auto padGroup = [&] {
    // A group holding any bits is padded to its full width in bytes, so the next segment starts on
    // a group boundary; an empty group adds nothing. E.g. three 9-bit codes fill 27 bits in 4
    // bytes, padded to 9.
    if (bit != 0) out.resize(groupStart + width, 0);
    groupStart = out.size();
    bit = 0;
  };
  for (const CodeSegment& s : segments) {
    padGroup();
    width = s.width;
    for (unsigned code : s.codes) {
      // Eight codes fill a group exactly, since 8 codes of `width` bits make `width` bytes.
      if (bit == 8 * static_cast<std::size_t>(width)) padGroup();
      for (unsigned i = 0; i < width; ++i, ++bit) {
        std::size_t at = groupStart + bit / 8;
        if (out.size() <= at) out.resize(at + 1, 0);
        // Bits go least significant first: the code's bit i lands at byte groupStart + bit/8, bit
        // bit%8.
        if ((code >> i) & 1) out[at] = static_cast<std::uint8_t>(out[at] | (1u << (bit % 8)));
      }
    }
  }
  return out;
}

Bytes packScheduled(const std::vector<unsigned>& codes, unsigned maxWidth) {
  const unsigned capacity = 1u << maxWidth;
  std::vector<CodeSegment> segments{{9, {}}};
  unsigned nextFree = 257;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    unsigned width = segments.back().width;
    // The width steps up once nextFree passes the largest code the width can hold, except at
    // maxWidth, where the table may reach capacity; e.g. at 9 bits the limit is 511, so the code
    // read with nextFree at 512 is the first packed at 10 bits.
    unsigned limit = width == maxWidth ? capacity : (1u << width) - 1;
    if (nextFree > limit) segments.push_back({width + 1, {}});
    segments.back().codes.push_back(codes[i]);
    // The first code adds no table entry, so it neither grows nextFree nor counts as a clear.
    if (i == 0) continue;
    if (codes[i] == 256) {
      // Dropping nextFree to 256 lets the code after a clear bring it back to 257, as if that code
      // added no entry; later codes pack at 9 bits in a new group.
      nextFree = 256;
      segments.push_back({9, {}});
    } else if (nextFree < capacity) {
      ++nextFree;
    }
  }
  return packCodes(segments);
}

StreamShape shapeOf(const Bytes& stream, unsigned maxWidth) {
  StreamShape shape;
  const unsigned capacity = 1u << maxWidth;
  unsigned width = 9;
  unsigned nextFree = 257;
  std::size_t group = 0;  // first byte of the current group
  std::size_t bit = 0;
  bool first = true;
  auto newGroup = [&] {
    group += width;
    bit = 0;
  };
  for (;;) {
    // Follows packScheduled's schedule while reading; group advances by the old width before the
    // width grows, matching how packCodes closed that group.
    unsigned limit = width == maxWidth ? capacity : (1u << width) - 1;
    if (nextFree > limit) {
      newGroup();
      ++width;
    } else if (bit + width > 8 * width) {
      newGroup();
    }
    // Stops when the next code's bits are not all in the stream, so padding or a partial last code
    // is not counted.
    if (group * 8 + bit + width > stream.size() * 8) return shape;
    unsigned code = 0;
    for (unsigned i = 0; i < width; ++i) {
      std::size_t at = group * 8 + bit + i;
      code |= static_cast<unsigned>((stream[at / 8] >> (at % 8)) & 1) << i;
    }
    bit += width;
    ++shape.codes;
    if (first) {
      first = false;
    } else if (code == 256) {
      ++shape.clears;
      newGroup();
      width = 9;
      nextFree = 256;
    } else if (nextFree < capacity) {
      // tableFilled is set when nextFree reaches capacity; e.g. maxWidth 12 gives capacity 4096.
      if (++nextFree == capacity) shape.tableFilled = true;
    }
  }
}

}  // namespace dunar::sim
