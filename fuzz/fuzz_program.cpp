// The whole program on the simulated MS-DOS, over a program file made of the input.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  dunar::fuzz::fuzzProgram(data, size);
  return 0;
}
