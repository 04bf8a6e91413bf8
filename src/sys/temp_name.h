// The name of the new copy written beside a file it is to replace, shared by
// the POSIX and Windows hosts: ".NAME.dunar-XXXXXX" in NAME's directory, the
// suffix different for every try.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dunar {

template <class Char>
inline constexpr Char kTempMark[] = {'.', 'd', 'u', 'n', 'a', 'r', '-', 0};
constexpr std::size_t kTempMarkLength = 7;
constexpr std::size_t kTempSuffixLength = 6;

// The length of the name for a target of `length` characters, without the
// terminating zero.
constexpr std::size_t tempNameLength(std::size_t length) { return length + 1 + kTempMarkLength + kTempSuffixLength; }

// Writes the first `dir` characters of target (its directory), ".", the rest
// of target and the mark into out; returns where the suffix goes.
// REQUIRES: room for tempNameLength(length) + 1 characters.
template <class Char>
Char* placeTempName(Char* out, const Char* target, std::size_t length, std::size_t dir) {
  for (std::size_t i = 0; i < dir; ++i) *out++ = target[i];
  *out++ = '.';
  for (std::size_t i = dir; i < length; ++i) *out++ = target[i];
  for (std::size_t i = 0; i < kTempMarkLength; ++i) *out++ = kTempMark<Char>[i];
  return out;
}

// Writes the suffix for seed, in the given digits, and the terminating zero.
template <class Char, std::size_t kDigits>
void placeTempSuffix(Char* out, std::uint64_t seed, const Char (&digits)[kDigits]) {
  constexpr std::size_t base = kDigits - 1;
  for (std::size_t i = 0; i < kTempSuffixLength; ++i) {
    out[i] = digits[seed % base];
    seed /= base;
  }
  out[kTempSuffixLength] = 0;
}

}  // namespace dunar
