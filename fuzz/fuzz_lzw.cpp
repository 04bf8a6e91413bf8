// Dynamic LZW, crunched (12 bits) and squashed (13 bits).
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  dunar::fuzz::fuzzLzw(data, size);
  return 0;
}
