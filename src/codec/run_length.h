// Run-length expansion (the 0x90 repeat marker) and the two simplest decoders:
// stored and packed entries.
//
// Encoded form: a byte other than 0x90 stands for itself; 0x90 0x00 is one
// 0x90; 0x90 n (1..255) repeats the byte written just before it until the run
// is n bytes long. The repeated byte is read back from the output buffer (the
// byte before writePos, kept across flushes), not stored here.
#pragma once

#include <cstdint>
#include <cstring>

#include "io/archive_reader.h"
#include "io/output_buffer.h"

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dunar {

constexpr std::uint8_t kRepeatMarker = 0x90;

struct RunLengthExpander {
  bool afterMarker = false;  // the last byte was 0x90 and its count has not come yet
};

// Stretches between markers and runs move 16 bytes at a time where the
// machine has such moves (WebAssembly's SIMD, x86's SSE2): most stretches and
// runs of this format are short, and a call to memchr, memcpy or memset for
// each costs more.
#if defined(__wasm_simd128__) || defined(__SSE2__)
constexpr bool kBlockMoves = true;

// Copies 16 bytes from s to p and returns the set of those that are the
// repeat marker, bit i for byte i.
inline unsigned copyBlockFindMarkers(std::uint8_t* p, const std::uint8_t* s) {
#if defined(__wasm_simd128__)
  const v128_t block = wasm_v128_load(s);
  wasm_v128_store(p, block);
  return wasm_i8x16_bitmask(wasm_i8x16_eq(block, wasm_i8x16_splat(static_cast<std::int8_t>(kRepeatMarker))));
#else
  const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), block);
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(static_cast<char>(kRepeatMarker)))));
#endif
}

// writeRun in 16-byte stores. The last store may run up to 15 bytes past the
// run, junk that later writes overwrite: at most 256 bytes from below the
// limit, still inside the margin.
inline std::uint8_t* writeRunByBlocks(std::uint8_t* p, unsigned count) {
  static_assert((kLongestRun + 15) / 16 * 16 <= kMarginSize + 1);
#if defined(__wasm_simd128__)
  const v128_t fill = wasm_i8x16_splat(static_cast<std::int8_t>(p[-1]));
  for (unsigned done = 0; done + 1 < count; done += 16) wasm_v128_store(p + done, fill);
#else
  const __m128i fill = _mm_set1_epi8(static_cast<char>(p[-1]));
  for (unsigned done = 0; done + 1 < count; done += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + done), fill);
#endif
  return p + (count - 1);
}
#else
constexpr bool kBlockMoves = false;
inline unsigned copyBlockFindMarkers(std::uint8_t*, const std::uint8_t*) { return 0; }
#endif

// Writes count - 1 further copies of the byte before p. REQUIRES: count <= 255
// and p below the limit, so the run ends inside the margin. A native memset
// (where there is one: not in WebAssembly) suits the squeezed decoder's runs
// better than the loop of 16-byte stores.
inline std::uint8_t* writeRun(std::uint8_t* p, unsigned count) {
#ifdef __wasm_simd128__
  return writeRunByBlocks(p, count);
#else
  std::memset(p, p[-1], count - 1);
  return p + (count - 1);
#endif
}

// One byte of the encoded form into the output buffer.
inline void putExpanded(RunLengthExpander& rle, OutputBuffer& out, std::uint8_t b) {
  if (rle.afterMarker) {
    rle.afterMarker = false;
    if (b == 0) {
      putRaw(out, kRepeatMarker);
    } else if (b > 1) {
      out.writePos = writeRun(out.writePos, b);
      if (out.writePos >= out.limit) flushOutput(out);
    }
  } else if (b == kRepeatMarker) {
    rle.afterMarker = true;
  } else {
    putRaw(out, b);
  }
}

// n bytes of the encoded form into the output buffer: the stretches between
// markers copied whole, runs filled. The buffer is flushed at the same bytes
// as by putExpanded one byte at a time: whenever a byte or a run reaches the
// limit. REQUIRES: writePos below the limit.
void expandSpan(RunLengthExpander& rle, OutputBuffer& out, const std::uint8_t* s, std::size_t n);

// Stored entries: the packed bytes are the data.
void copyStored(ArchiveReader& in, OutputBuffer& out);
// Packed entries: the packed bytes pass through run-length expansion.
void expandPacked(ArchiveReader& in, OutputBuffer& out, RunLengthExpander& rle);

}  // namespace dunar
