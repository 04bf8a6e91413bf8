// Unsqueeze: the tree, the fast table and the code stream.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  dunar::fuzz::fuzzUnsqueeze(data, size);
  return 0;
}
