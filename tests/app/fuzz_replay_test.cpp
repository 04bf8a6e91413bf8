// Replays the fuzz targets' saved inputs under the ordinary test build: the
// regressions (inputs that once failed, kept once fixed) and the seeds. A
// failed check of a target throws here, so a bad input fails its test with
// the reason rather than ending the test program.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz/fuzz_entries.h"

namespace dunar::fuzz {
namespace {

namespace fs = std::filesystem;

struct ReplayTarget {
  const char* name;
  void (*entry)(const std::uint8_t*, std::size_t);
};

std::vector<std::uint8_t> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

[[noreturn]] void throwCheck(const char* what) { throw std::runtime_error(what); }

class FuzzReplay : public testing::TestWithParam<ReplayTarget> {
 protected:
  void SetUp() override { setCheckFailure(throwCheck); }
  void TearDown() override { setCheckFailure(nullptr); }
};

TEST_P(FuzzReplay, SavedInputsPassEveryCheck) {
  std::size_t replayed = 0;
  for (const char* folder : {"regressions", "seeds"}) {
    fs::path dir = fs::path(DUNAR_SOURCE_DIR) / "fuzz" / folder / GetParam().name;
    if (!fs::is_directory(dir)) continue;
    for (const auto& item : fs::directory_iterator(dir)) {
      if (!item.is_regular_file()) continue;
      std::vector<std::uint8_t> input = readFile(item.path());
      try {
        GetParam().entry(input.data(), input.size());
      } catch (const std::exception& e) {
        ADD_FAILURE() << item.path() << ": " << e.what();
      }
      ++replayed;
    }
  }
  if (replayed == 0) GTEST_SKIP() << "no saved inputs for " << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay,
                         testing::Values(ReplayTarget{"program", fuzzProgram}, ReplayTarget{"packed", fuzzPacked},
                                         ReplayTarget{"unsqueeze", fuzzUnsqueeze}, ReplayTarget{"lzw", fuzzLzw}),
                         [](const testing::TestParamInfo<ReplayTarget>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace dunar::fuzz
