// Where the archive starts, and files that hold none: the search over the
// simulated MS-DOS, shape by shape, and the measurement over random files.
#include "archive/start_search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "support/e2e.h"

namespace dunar::sim {
namespace {

// A fixed generator (splitmix64): the same files on every machine.
struct Random {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  void fill(std::uint8_t* p, std::size_t n) {
    for (; n >= 8; n -= 8, p += 8) {
      std::uint64_t v = next();
      std::memcpy(p, &v, 8);
    }
    std::uint64_t v = next();
    std::memcpy(p, &v, n);
  }
};

Bytes randomBytes(std::size_t n, std::uint64_t seed) {
  Bytes b(n);
  Random r{seed};
  r.fill(b.data(), n);
  return b;
}

struct Start {
  bool recognised = false;
  std::uint32_t at = 0;
  std::uint32_t expected = 0;  // where the comment trailer counts from
};

// Runs the search alone over the file, as the walk would.
class Searcher {
 public:
  Start startOf(const Bytes& file) {
    dos_.addFile("C:\\FILE.BIN", file);
    run_->walk = WalkState{};
    run_->sys = &dos_;
    run_->reader.file = dos_.openForReading("C:\\FILE.BIN");
    Start s;
    s.expected = findArchiveStart(*run_, static_cast<std::uint32_t>(file.size()));
    s.recognised = run_->walk.startRecognised;
    s.at = run_->walk.archiveStart;
    dos_.close(run_->reader.file);
    return s;
  }

 private:
  SimDos dos_;
  std::unique_ptr<Run> run_ = std::make_unique<Run>();
};

Bytes entries() {
  return ArchiveBuilder()
      .add(Entry::stored("A.TXT", bytesOf("alpha\r\n")))
      .add(Entry::packed("B.DAT", bytesOf(std::string(300, 'b'))))
      .end()
      .archive();
}

// An "MZ" program part that declares exactly its own size.
Bytes program(std::size_t size) { return exeStub(size); }

TEST(StartSearch, EveryShapeFindsItsStart) {
  const Bytes archive = entries();
  const Bytes image = programImage();
  const std::uint32_t k = static_cast<std::uint32_t>(kProgramSize);
  Entry control = Entry::stored("A.TXT", bytesOf("a"));
  control.nameField[1] = 0x1B;  // no plausible header, but the chain holds
  Entry thirteen = Entry::stored("", bytesOf("a"));
  std::memcpy(thirteen.nameField, "ABCDEFGHIJKLM", 13);
  const Bytes cutShort(archive.begin(), archive.begin() + 20);
  struct Case {
    const char* what;
    Bytes file;
    std::uint32_t at;
    std::uint32_t expected;
  } cases[] = {
      {"bare archive", archive, 0, 0},
      {"end marker alone", {0x1A, 0x00}, 0, 0},
      {"bare archive cut inside its first header", cutShort, 0, 0},
      {"bare archive whose first name leaves the directory",
       ArchiveBuilder().add(Entry::stored("../X.TXT", bytesOf("x"))).end().archive(), 0, 0},
      {"this program's own file", concat({image, archive}), k, k},
      {"this program's own file, cut inside the first entry", concat({image, cutShort}), k, k},
      {"another tool's self-extractor", concat({program(2000), archive}), 2000, 2000},
      {"garbage before the first header", concat({image, {0x00, 0x41, 0x1A, 0xFF}, archive}), k + 4, k},
      {"garbage before and between entries",
       concat({image, bytesOf("junk"), Entry::stored("A.TXT", bytesOf("a")).bytes(), {0, 1, 2}, {0x1A, 0x00}}),
       k + 4, k},
      {"a first name with a control byte", concat({image, ArchiveBuilder().add(control).end().archive()}), k, k},
      {"a first name of 13 characters", concat({image, ArchiveBuilder().add(thirteen).end().archive()}), k, k},
      {"13 characters behind padding",
       concat({program(700), Bytes(40, 0), ArchiveBuilder().add(thirteen).end().archive()}), 740, 700},
      {"a first name that leaves the directory, behind padding",
       concat({program(700), Bytes(40, 0),
               ArchiveBuilder().add(Entry::stored("../X.TXT", bytesOf("x"))).end().archive()}),
       740, 700},
      {"an entry that ends the file, behind padding",
       concat({program(700), randomBytes(100, 1), Entry::stored("LAST.TXT", bytesOf("last")).bytes()}), 800, 700},
      {"an \"MZ\" header declaring more than the file", concat({exeStub(kProgramSize, 0x7FFFF), archive}), k, k},
  };
  Searcher s;
  for (const Case& c : cases) {
    Start found = s.startOf(c.file);
    EXPECT_TRUE(found.recognised) << c.what;
    EXPECT_EQ(found.at, c.at) << c.what;
    EXPECT_EQ(found.expected, c.expected) << c.what;
  }
}

// Padding, overlays and alignment between a program and its archive.
TEST(StartSearch, PaddedSelfExtractorsAreFoundBehindThePadding) {
  const Bytes archive = entries();
  Searcher s;
  for (std::size_t pad : {1, 16, 512, 4000}) {
    for (bool zeros : {true, false}) {
      const Bytes padding = zeros ? Bytes(pad, 0) : randomBytes(pad, pad);
      for (std::size_t part : {std::size_t{1500}, std::size_t{20000}}) {
        Start found = s.startOf(concat({program(part), padding, archive}));
        EXPECT_TRUE(found.recognised) << pad << (zeros ? " zeros" : " random") << " after " << part;
        EXPECT_EQ(found.at, part + pad) << pad << (zeros ? " zeros" : " random") << " after " << part;
        EXPECT_EQ(found.expected, part) << pad;
      }
    }
  }
}

TEST(StartSearch, WhatIsNoArchive) {
  const Bytes image = programImage();
  Entry control = Entry::stored("A.TXT", bytesOf("a"));
  control.nameField[1] = 0x1B;
  Entry lower = Entry::stored("a.txt", bytesOf("a"));
  const Bytes one = Entry::stored("A.TXT", bytesOf("alpha")).bytes();
  struct Case {
    const char* what;
    Bytes file;
  } cases[] = {
      {"empty file", {}},
      {"program image alone", image},
      {"program image and random bytes", concat({image, randomBytes(50000, 2)})},
      {"an \"MZ\" program and random bytes", concat({program(3000), randomBytes(50000, 3)})},
      {"a header whose entry runs past the end, behind padding",
       concat({program(700), Bytes(40, 0), Bytes(one.begin(), one.end() - 1)})},
      {"a header followed by garbage, behind padding", concat({program(700), Bytes(40, 0), one, bytesOf("garbage")})},
      {"an end marker alone, behind padding", concat({program(700), Bytes(40, 0), {0x1A, 0x00}})},
      {"a first name with a control byte, behind padding",
       concat({program(700), Bytes(40, 0), ArchiveBuilder().add(control).end().archive()})},
      {"a first name in lower case, behind padding",
       concat({program(700), Bytes(40, 0), ArchiveBuilder().add(lower).end().archive()})},
      {"garbage at 13,160, then a header followed by garbage",
       concat({image, bytesOf("junk"), one, bytesOf("garbage")})},
      {"garbage at 13,160, then an end marker", concat({image, bytesOf("junk"), {0x1A, 0x00}})},
  };
  Searcher s;
  for (const Case& c : cases) {
    Start found = s.startOf(c.file);
    EXPECT_FALSE(found.recognised) << c.what << ": found at " << found.at;
  }
}

// The measurement: random files of 1 KB to 1 MB (sizes spread evenly on a
// logarithmic scale), every third one beginning with a valid "MZ" header
// whose load image ends inside the file. None may hold an archive.
TEST(StartSearch, NoArchiveInTwoThousandRandomFiles) {
  constexpr int kFiles = 2000;
  Random sizes{20261213};
  Bytes file;
  Searcher s;
  std::uint64_t bytes = 0;
  int withMz = 0;
  int recognised = 0;
  for (int i = 0; i < kFiles; ++i) {
    const double u = static_cast<double>(sizes.next() >> 11) / 9007199254740992.0;  // [0, 1)
    const std::size_t size = i == 0 ? (1u << 20) : static_cast<std::size_t>(1024.0 * std::pow(1024.0, u));
    file.resize(size);
    Random content{static_cast<std::uint64_t>(i) + 1};
    content.fill(file.data(), size);
    if (i % 3 == 0) {
      const std::uint32_t imageEnd = 6 + static_cast<std::uint32_t>(content.next() % (size - 6));
      const Bytes header = exeStub(6, imageEnd);
      std::copy(header.begin(), header.end(), file.begin());
      ++withMz;
    }
    bytes += size;
    Start found = s.startOf(file);
    if (found.recognised) {
      ++recognised;
      ADD_FAILURE() << "file " << i << " of " << size << " bytes: an archive at " << found.at;
    }
  }
  RecordProperty("files", kFiles);
  RecordProperty("bytes", std::to_string(bytes));
  RecordProperty("filesWithMz", withMz);
  RecordProperty("recognised", recognised);
  EXPECT_EQ(recognised, 0);
}

// End to end: a file that holds no archive creates nothing, whatever its
// bytes say, and ends as the program ends on a damaged archive.
TEST(StartSearch, NoArchiveCreatesNothing) {
  // Behind the program's image, an entry of 300 bytes named with control
  // bytes, which the walk's marker scan would find and extract.
  Entry odd = Entry::stored("", Bytes(300, 'x'));
  odd.nameField[0] = 0x01;
  odd.nameField[1] = 0x02;
  const Bytes header = odd.bytes();
  Bytes fake = randomBytes(5000, 4);
  for (std::uint8_t& b : fake)
    if (b == 0x1A) b = 0x1B;
  std::copy(header.begin(), header.end(), fake.begin() + 100);
  const std::string error = "\r\nDUNAR: C:/DUNAR.EXE - error in archive.\r\n";
  for (const Bytes& file : {concat({programImage(), fake}), concat({program(3000), fake}), fake}) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"-V"}, {"-T"}}) {
      SimDos dos;
      RunResult r = runOn(dos, file, args);
      EXPECT_EQ(r.status, 5);
      EXPECT_EQ(afterStartup(r), (args.empty() ? unarcing() : searching()) + error);
      EXPECT_EQ(dos.fileCount(), 1u);
    }
  }
}

// The comment trailer counts from where the archive was expected, also when
// the first header stands further on.
TEST(StartSearch, CommentCountsFromTheExpectedPosition) {
  const Bytes file = ArchiveBuilder()
                         .raw({0x00, 0x41, 0x1A, 0xFF})
                         .add(Entry::stored("A.TXT", bytesOf("a")))
                         .end()
                         .comment("Behind garbage")
                         .programFile();
  SimDos dos;
  RunResult r = runOn(dos, file, {"-T"});
  EXPECT_EQ(afterStartup(r), "\r\nSearching: C:/DUNAR.EXE - Behind garbage\r\nTesting: A.TXT         Ok\r\n");
  EXPECT_EQ(r.status, 0);
}

}  // namespace
}  // namespace dunar::sim
