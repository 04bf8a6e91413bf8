// Hostile archives against the real executable: names that try to leave the
// target, odd bytes in names, sizes that lie, a squeeze tree with cycles and
// an LZW stream of nothing but clear codes. Each run ends by itself, writes
// nothing outside the target directory, and says what went wrong.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "support/archive_builder.h"
#include "support/e2e.h"
#include "support/lzw_streams.h"
#include "support/squeeze_encoder.h"
#include "support/temp_dir_test.h"

namespace dunar::sim {
namespace {

namespace fs = std::filesystem;
using Hostile = TempDirTest;

// Every path below the directory, relative to it.
std::set<std::string> tree(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir)) names.insert(fs::relative(e.path(), dir).string());
  return names;
}

TEST_F(Hostile, NamesThatTryToLeaveTheTargetAreNotCreated) {
  fs::create_directory(path("target"));
  fs::create_directory(path("target/sub"));
  ArchiveBuilder b;
  for (const char* name : {"../X", "/ETC", "C:X", "A\\B", "..", ".", "sub/../../Y", "/"})
    b.add(Entry::stored(name, bytesOf("evil")));
  b.add(Entry::stored("GOOD", bytesOf("good"))).end();
  write("S.EXE", b.programFile());
  for (const char* option : {"-R", "-N", "-X"}) {
    HostRun r = run({"S.EXE", option, "target"}, "yyyyyyyy");
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1) << option;
    EXPECT_EQ(tree(dir_), (std::set<std::string>{"S.EXE", "target", "target/sub", "target/GOOD"})) << option;
    fs::remove(path("target/GOOD"));
  }
}

// Bytes above 127 are the PC character set's and become UTF-8 in the file
// system, and control bytes their pictures: no file name gets a control byte.
// With --charset=raw every byte stands.
TEST_F(Hostile, NamesWithHighAndControlBytesBecomeUtf8) {
  fs::create_directory(path("out"));
  const std::string high = "\x81\xE9\xFF.TXT";
  const std::string control = "A\x01\x1B" "B\x7F";
  write("S.EXE", ArchiveBuilder()
                     .add(Entry::stored(high, bytesOf("high")))
                     .add(Entry::stored(control, bytesOf("control")))
                     .end()
                     .programFile());
  HostRun r = run({"S.EXE", "out/"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read("out/\u00FC\u0398\u00A0.TXT"), "high");
  EXPECT_EQ(read("out/A\u263A\u2190B\u2302"), "control");
  EXPECT_EQ(tree(path("out")).size(), 2u);
  fs::create_directory(path("raw"));
  HostRun raw = run({"--charset=raw", "S.EXE", "raw/"});
  EXPECT_EQ(raw.status, 0);
  EXPECT_EQ(read("raw/" + high), "high");
  EXPECT_EQ(read("raw/" + control), "control");
  EXPECT_EQ(tree(path("raw")).size(), 2u);
}

TEST_F(Hostile, SizesThatLieEndWithTheArchiveError) {
  for (std::uint32_t packed : {0x7FFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFE3u}) {
    Entry e = Entry::stored("HUGE.DAT", bytesOf("tiny"));
    e.packedSize = packed;
    e.length = 0xFFFFFFFF;  // a header claiming 4 GB
    write("S.EXE", ArchiveBuilder().add(e).add(Entry::stored("NEXT", bytesOf("n"))).end().programFile());
    for (const char* option : {"-V", "-T", "-R"}) {
      HostRun r = run({"S.EXE", option});
      EXPECT_EQ(r.signal, 0) << packed << option;
      EXPECT_EQ(r.status, 5) << packed << option;
      EXPECT_NE(r.out.find("DUNAR: S.EXE - error in archive.\r\n"), std::string::npos) << packed << option;
    }
    // What was extracted stays: the bytes there were, up to the end of the file.
    EXPECT_EQ(read("HUGE.DAT").substr(0, 4), "tiny");
    EXPECT_LT(fs::file_size(path("HUGE.DAT")), fs::file_size(path("S.EXE")));
  }
}

TEST_F(Hostile, SqueezeTreeWithCyclesEnds) {
  // Node 0 leads to node 1 and node 1 back to node 0: no leaf is ever met.
  Bytes data = squeezeTreeBytes({{1, 1}, {0, 0}});
  data.insert(data.end(), 5000, 0xA5);
  write("S.EXE", ArchiveBuilder()
                     .add(Entry::make(4, "LOOP.TXT", bytesOf("anything"), data))
                     .add(Entry::stored("NEXT", bytesOf("n")))
                     .end()
                     .programFile());
  HostRun r = run({"S.EXE", "-T"});
  EXPECT_EQ(r.signal, 0);
  // The decoder runs to the end of the file looking for an end code, so the
  // walk then finds no further header.
  EXPECT_EQ(r.status, 5);
  EXPECT_NE(r.out.find("Testing: LOOP.TXT      DUNAR:  Warning!  file LOOP.TXT fails CRC check.\r\n"),
            std::string::npos);
}

TEST_F(Hostile, LzwStreamOfNothingButClearCodesEnds) {
  std::vector<unsigned> clears(100000, 256);
  for (unsigned width : {12u, 13u}) {
    Bytes stream = packScheduled(clears, width);
    if (width == 12) stream.insert(stream.begin(), 12);
    write("S.EXE", ArchiveBuilder()
                       .add(Entry::make(static_cast<std::uint8_t>(width == 12 ? 8 : 9), "CLEAR.TXT", {}, stream))
                       .add(Entry::stored("NEXT", bytesOf("n")))
                       .end()
                       .programFile());
    HostRun r = run({"S.EXE", "-R"});
    EXPECT_EQ(r.signal, 0);
    // The first code is not examined: it writes its low eight bits, one zero
    // byte, whose CRC is 0 like the header's. Every later clear writes nothing.
    EXPECT_EQ(r.status, 0) << width;
    EXPECT_EQ(read("CLEAR.TXT"), std::string(1, '\0'));
    EXPECT_EQ(read("NEXT"), "n");
  }
}

}  // namespace
}  // namespace dunar::sim
