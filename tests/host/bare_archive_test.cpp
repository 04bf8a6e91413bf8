// The bundled sample cut down to its archive, as the bare .ARC file a user
// holds: it lists, tests and extracts exactly as the program file does.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/e2e.h"
#include "support/temp_dir_test.h"

namespace dunar::sim {
namespace {

namespace fs = std::filesystem;
using BareArchive = TempDirTest;

Bytes sampleFile() {
  std::ifstream f(fs::path(DUNAR_SOURCE_DIR) / "examples" / "SAMPLE.EXE", std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Standard output after the line that names the file.
std::string afterNamingLine(const std::string& out) {
  std::string rest = afterStartup(out);
  // The output after start-up begins with "\r\n", so the search starts at 2 and finds the end of
  // the line naming the file. For "\r\nSearching: SAMPLE.ARC\r\nTesting..." the result is
  // "Testing...". That naming line differs between the two runs, so it is not compared.
  std::size_t end = rest.find("\r\n", 2);
  // A missing naming line gets a marker, so the comparison fails visibly and does not match by
  // accident.
  return end == std::string::npos ? "<no naming line> " + rest : rest.substr(end + 2);
}

TEST_F(BareArchive, TheSampleCutToItsArchiveBehavesAsTheProgramFile) {
  Bytes sample = sampleFile();
  // A sample no longer than the program part would leave an empty archive.
  ASSERT_GT(sample.size(), kProgramSize);
  write("SAMPLE.EXE", sample);
  // The archive is every byte after the first kProgramSize bytes of the program file.
  write("SAMPLE.ARC", Bytes(sample.begin() + kProgramSize, sample.end()));
  for (const char* option : {"-V", "-T"}) {
    HostRun exe = run({"SAMPLE.EXE", option});
    HostRun arc = run({"SAMPLE.ARC", option});
    EXPECT_EQ(arc.status, 0) << option;
    EXPECT_EQ(arc.status, exe.status) << option;
    EXPECT_EQ(afterNamingLine(arc.out), afterNamingLine(exe.out)) << option;
  }
  fs::create_directory(path("exe"));
  fs::create_directory(path("arc"));
  HostRun exe = run({"SAMPLE.EXE", "exe/"});
  HostRun arc = run({"SAMPLE.ARC", "arc/"});
  EXPECT_EQ(arc.status, 0);
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(path("exe"))) {
    std::string name = e.path().filename().string();
    fs::path twin = fs::path(path("arc")) / name;
    ASSERT_TRUE(fs::exists(twin)) << name;
    EXPECT_EQ(read("arc/" + name), read("exe/" + name)) << name;
    struct stat a {}, b {};
    ASSERT_EQ(stat(twin.c_str(), &a), 0);
    ASSERT_EQ(stat(e.path().c_str(), &b), 0);
    // The archived date and time must also come through, not only the contents.
    EXPECT_EQ(a.st_mtime, b.st_mtime) << name;
    ++files;
  }
  EXPECT_GT(files, 0u);
  // The counts must match, so the bare archive produces no extra files.
  EXPECT_EQ(std::distance(fs::directory_iterator(path("arc")), fs::directory_iterator{}),
            static_cast<std::ptrdiff_t>(files));
}

}  // namespace
}  // namespace dunar::sim
