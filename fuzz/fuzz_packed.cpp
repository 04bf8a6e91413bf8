// The stored and packed (run-length) decoders, checked against a plain expansion.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  dunar::fuzz::fuzzPacked(data, size);
  return 0;
}
