// The trust rules on Windows: an existing file is replaced only by an entry
// that ended well, through a new copy beside it (a hard link to the old file
// keeps the old data); a link at an entry's path is replaced, never written
// through; a read-only file and a directory are not replaced; control bytes
// of names become their pictures.
#include <windows.h>

#include <gtest/gtest.h>

#include <set>

#include "support/archive_builder.h"
#include "support/e2e.h"
#include "win/win_temp_dir_test.h"

namespace dunar::sim {
namespace {

using WindowsTrust = WinTempDirTest;

// Nothing named like a new copy (".NAME.dunar-XXXXXX") is left anywhere.
void expectNoNewCopyLeft(const fs::path& dir) {
  for (const auto& e : fs::recursive_directory_iterator(dir))
    EXPECT_EQ(e.path().filename().wstring().find(L".dunar-"), std::wstring::npos) << e.path().string();
}

TEST_F(WindowsTrust, AFailedEntryNeverReplacesAnExistingFile) {
  Entry bad = Entry::stored("F.TXT", bytesOf("new data"));
  bad.crc ^= 0x0101;
  write("S.EXE", ArchiveBuilder().add(bad).add(Entry::stored("G.TXT", bytesOf("new g"))).end().programFile());
  write("F.TXT", bytesOf("old f"));
  write("G.TXT", bytesOf("old g"));
  WinRun r = run({"S.EXE", "-R"});
  EXPECT_EQ(r.status, 1u);
  EXPECT_EQ(read("F.TXT"), "old f");
  EXPECT_EQ(read("G.TXT"), "new g");
  EXPECT_EQ(r.err, "dunar: kept the existing F.TXT: its entry did not end well\n");
  expectNoNewCopyLeft(dir_);
}

TEST_F(WindowsTrust, AGoodEntryReplacesTheFileThroughANewCopy) {
  write("S.EXE", ArchiveBuilder().add(Entry::packed("A.TXT", bytesOf(std::string(3000, 'a')))).end().programFile());
  write("A.TXT", bytesOf("old"));
  ASSERT_TRUE(CreateHardLinkW((dir_ / L"SAME").c_str(), (dir_ / L"A.TXT").c_str(), nullptr));
  WinRun r = run({"S.EXE"}, "y");
  EXPECT_EQ(r.status, 0u) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read("A.TXT"), std::string(3000, 'a'));
  EXPECT_EQ(read("SAME"), "old");  // the old file was replaced, not written into
  expectNoNewCopyLeft(dir_);
}

TEST_F(WindowsTrust, ALinkIsReplacedNeverWrittenThrough) {
  write("outside", bytesOf("outside"));
  if (!CreateSymbolicLinkW((dir_ / L"A.TXT").c_str(), (dir_ / L"outside").c_str(), 0))
    GTEST_SKIP() << "this system makes no symbolic links for the test";
  write("S.EXE", ArchiveBuilder().add(Entry::stored("A.TXT", bytesOf("alpha"))).end().programFile());
  WinRun r = run({"S.EXE", "-R"});
  EXPECT_EQ(r.status, 0u) << r.err;
  EXPECT_EQ(read("outside"), "outside");
  EXPECT_EQ(read("A.TXT"), "alpha");
  EXPECT_EQ(GetFileAttributesW((dir_ / L"A.TXT").c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
}

TEST_F(WindowsTrust, AReadOnlyFileAndADirectoryAreNotReplaced) {
  write("S.EXE", ArchiveBuilder()
                     .add(Entry::stored("RO.TXT", bytesOf("new")))
                     .add(Entry::stored("DIR", bytesOf("new")))
                     .end()
                     .programFile());
  write("RO.TXT", bytesOf("old"));
  ASSERT_TRUE(SetFileAttributesW((dir_ / L"RO.TXT").c_str(), FILE_ATTRIBUTE_READONLY));
  fs::create_directory(path("DIR"));
  WinRun r = run({"S.EXE", "-R"});
  SetFileAttributesW((dir_ / L"RO.TXT").c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(r.status, 1u);
  EXPECT_EQ(read("RO.TXT"), "old");
  EXPECT_TRUE(fs::is_directory(path("DIR")));
  EXPECT_NE(r.err.find("dunar: cannot create RO.TXT: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("dunar: cannot create DIR: it is a directory\n"), std::string::npos) << r.err;
}

// Control bytes of a name become their pictures (0x01 is "☺"), as on Linux;
// the listing on a pipe keeps the stored bytes.
TEST_F(WindowsTrust, ControlBytesOfNamesBecomeTheirPictures) {
  const std::string stored = "A\x01" "B\x1B" "C";
  write("S.EXE", ArchiveBuilder().add(Entry::stored(stored, bytesOf("x"))).end().programFile());
  WinRun r = run({"S.EXE"});
  EXPECT_EQ(r.status, 0u) << r.err;
  EXPECT_EQ(read("A\u263AB\u2190C"), "x");
  WinRun listed = run({"S.EXE", "-V"});
  EXPECT_NE(listed.out.find(stored), std::string::npos);
}

}  // namespace
}  // namespace dunar::sim
