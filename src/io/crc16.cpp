#include "io/crc16.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define DUNAR_CRC_CLMUL 1
#endif

namespace dunar {

namespace {

// The one-byte step: t = low byte of crc ^ byte; crc >>= 8; odd parity of t
// adds 0xC001; then (t << 6) ^ (t << 7). kTables[0][t] holds that step with
// crc = 0. kTables[k][t] is the contribution of a byte that still has k bytes
// after it in a 16-byte slice, so sixteen bytes cost sixteen independent lookups.
constexpr std::uint16_t stepFor(unsigned t) {
  std::uint16_t crc = 0;
  unsigned parity = t;
  parity ^= parity >> 4;
  parity ^= parity >> 2;
  parity ^= parity >> 1;
  if (parity & 1) crc ^= 0xC001;
  crc ^= static_cast<std::uint16_t>((t << 6) ^ (t << 7));
  return crc;
}

constexpr std::size_t kSlice = 16;

constexpr std::array<std::array<std::uint16_t, 256>, kSlice> makeTables() {
  std::array<std::array<std::uint16_t, 256>, kSlice> t{};
  for (unsigned i = 0; i < 256; ++i) t[0][i] = stepFor(i);
  for (std::size_t k = 1; k < kSlice; ++k)
    for (unsigned i = 0; i < 256; ++i)
      t[k][i] = static_cast<std::uint16_t>((t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF]);
  return t;
}

constexpr auto kTables = makeTables();

constexpr std::uint16_t byteStep(std::uint16_t crc, std::uint8_t b) {
  return static_cast<std::uint16_t>((crc >> 8) ^ kTables[0][(crc ^ b) & 0xFF]);
}

constexpr std::uint16_t checkValue() {
  std::uint16_t crc = 0;
  for (char c : {'1', '2', '3', '4', '5', '6', '7', '8', '9'}) crc = byteStep(crc, static_cast<std::uint8_t>(c));
  return crc;
}
static_assert(checkValue() == 0xBB3D);

}  // namespace

namespace {

std::uint16_t updateByTables(std::uint16_t crc, const std::uint8_t* p, std::size_t n) {
  unsigned c = crc;
  while (n >= kSlice) {
    // The CRC folds into the first two bytes of the slice.
    unsigned b0 = p[0] ^ (c & 0xFF);
    unsigned b1 = p[1] ^ (c >> 8);
    c = kTables[15][b0] ^ kTables[14][b1] ^ kTables[13][p[2]] ^ kTables[12][p[3]] ^ kTables[11][p[4]] ^
        kTables[10][p[5]] ^ kTables[9][p[6]] ^ kTables[8][p[7]] ^ kTables[7][p[8]] ^ kTables[6][p[9]] ^
        kTables[5][p[10]] ^ kTables[4][p[11]] ^ kTables[3][p[12]] ^ kTables[2][p[13]] ^ kTables[1][p[14]] ^
        kTables[0][p[15]];
    p += kSlice;
    n -= kSlice;
  }
  for (; n; --n) c = byteStep(static_cast<std::uint16_t>(c), *p++);
  return static_cast<std::uint16_t>(c);
}

// Folding by XOR alone, for machines without carry-less multiplication (the
// WebAssembly build among them). P = x^16 + x^15 + x^2 + 1 has only four
// terms, and so has P(x)^128 = P(x^128) = x^2048 + x^1920 + x^256 + 1, which
// P divides. Taking 16-byte blocks as units, a block that stands d >= 16
// blocks before the message's end therefore weighs in the CRC exactly as the
// same sixteen bytes added (XOR) to each of the blocks d - 1, d - 14 and d - 16
// blocks before the end, that is 1, 14 and 16 blocks further on. Every block
// but the last sixteen is moved so, in order, and the table CRC of those
// sixteen is the CRC of the whole. With G[t] the block t together with all
// that was moved into it, G[t] = D[t] ^ G[t - 1] ^ G[t - 14] ^ G[t - 16].
using Block = std::uint8_t __attribute__((vector_size(16)));

constexpr std::size_t kFoldBlocks = 16;  // the last blocks, kept apart

inline Block loadBlock(const std::uint8_t* q) {
  Block b;
  std::memcpy(&b, q, sizeof b);
  return b;
}

std::uint16_t updateByXorFolding(std::uint16_t crc, const std::uint8_t* p, std::size_t n) {
  const std::size_t blocks = n / 16;
  if (blocks <= kFoldBlocks) return updateByTables(crc, p, n);
  const std::size_t moved = blocks - kFoldBlocks;
  // The starting CRC adds into the message's first sixteen bits.
  Block first = loadBlock(p);
  first[0] = static_cast<std::uint8_t>(first[0] ^ (crc & 0xFF));
  first[1] = static_cast<std::uint8_t>(first[1] ^ (crc >> 8));

  // g[t % 16] holds G[t] for the last sixteen blocks t moved (zero before the first).
  Block g[kFoldBlocks] = {};
  std::size_t t = 0;
  auto step = [&](std::size_t i, Block d) {
    g[i] ^= d ^ g[(i + 15) % kFoldBlocks] ^ g[(i + 2) % kFoldBlocks];
  };
  step(0, first);
  for (t = 1; t < moved && t % kFoldBlocks; ++t) step(t, loadBlock(p + 16 * t));
  // Sixteen blocks a turn with the ring's index fixed, so it stays in registers.
  for (; t + kFoldBlocks <= moved; t += kFoldBlocks) {
    const std::uint8_t* q = p + 16 * t;
#pragma GCC unroll 16
    for (std::size_t i = 0; i < kFoldBlocks; ++i) step(i, loadBlock(q + 16 * i));
  }
  for (; t < moved; ++t) step(t % kFoldBlocks, loadBlock(p + 16 * t));

  // The last sixteen blocks, with what the moved ones add to them.
  std::uint8_t last[16 * kFoldBlocks];
  for (std::size_t k = 0; k < kFoldBlocks; ++k) {
    std::size_t u = moved + k;
    Block r = loadBlock(p + 16 * u) ^ g[u % kFoldBlocks];
    if (k == 0) r ^= g[(u + 15) % kFoldBlocks];
    if (k < 14) r ^= g[(u + 2) % kFoldBlocks];
    std::memcpy(last + 16 * k, &r, sizeof r);
  }
  return updateByTables(updateByTables(0, last, sizeof last), p + 16 * blocks, n % 16);
}

#ifdef DUNAR_CRC_CLMUL

// Folding with carry-less multiplication. Sixteen message bytes loaded into a
// register hold a polynomial of degree < 128 with the first message bit (bit
// 0 of the first byte) as the x^127 term: bit i stands for x^(127 - i). The
// CRC of a message M is M(x)·x^16 mod P, P = x^16 + x^15 + x^2 + 1, so any
// block may be replaced by a smaller one that is congruent modulo P:
//   X(x)·x^T = H(x)·x^(T+64) + L(x)·x^T ≡ H(x)·K1 + L(x)·K2,
// H the first eight bytes, L the last eight, K1 = x^(T+63) mod P and
// K2 = x^(T-1) mod P in the same reflected form, one power lower because the
// product of two reflected 64-bit values comes out one bit short of the
// register's convention. A folded block has degree < 80, so it is added (XOR)
// to the block T bits further on. The last register is then an ordinary
// 16-byte message whose table CRC is the CRC of everything folded into it.
constexpr std::uint32_t kPolynomial = 0x18005;

constexpr std::uint64_t powerModP(unsigned n) {
  std::uint32_t r = 1;
  for (unsigned i = 0; i < n; ++i) {
    r <<= 1;
    if (r & 0x10000) r ^= kPolynomial;
  }
  return r;
}

// Bit d (x^d) moves to bit 63 - d.
constexpr std::uint64_t reflected64(std::uint64_t v) {
  std::uint64_t r = 0;
  for (unsigned d = 0; d < 64; ++d)
    if (v & (std::uint64_t{1} << d)) r |= std::uint64_t{1} << (63 - d);
  return r;
}

constexpr std::uint64_t foldConstant(unsigned n) { return reflected64(powerModP(n)); }

static_assert(foldConstant(127) == 0xC100000000000000ULL);

constexpr std::size_t kLanes = 4;            // independent folds in flight
constexpr std::uintptr_t kPrefetchAhead = 4096;  // bytes

[[gnu::target("pclmul,sse4.1")]] inline __m128i fold(__m128i x, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

[[gnu::target("pclmul,sse4.1")]] std::uint16_t updateByFolding(std::uint16_t crc, const std::uint8_t* p,
                                                               std::size_t n) {
  const __m128i by512 = _mm_set_epi64x(static_cast<long long>(foldConstant(511)),
                                       static_cast<long long>(foldConstant(575)));
  const __m128i by128 = _mm_set_epi64x(static_cast<long long>(foldConstant(127)),
                                       static_cast<long long>(foldConstant(191)));
  auto load = [](const std::uint8_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };

  // The starting CRC adds into the message's first sixteen bits.
  __m128i x[kLanes];
  for (std::size_t i = 0; i < kLanes; ++i) x[i] = load(p + 16 * i);
  x[0] = _mm_xor_si128(x[0], _mm_cvtsi32_si128(crc));
  p += 16 * kLanes;
  n -= 16 * kLanes;
  while (n >= 16 * kLanes) {
    // Bytes that come from memory rather than the cache are asked for a page
    // ahead: the processor's own prefetching stops at every page boundary. A
    // prefetch never faults, wherever it points.
    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(p) + kPrefetchAhead), _MM_HINT_T0);
    for (std::size_t i = 0; i < kLanes; ++i) x[i] = _mm_xor_si128(fold(x[i], by512), load(p + 16 * i));
    p += 16 * kLanes;
    n -= 16 * kLanes;
  }
  __m128i acc = x[0];
  for (std::size_t i = 1; i < kLanes; ++i) acc = _mm_xor_si128(fold(acc, by128), x[i]);
  while (n >= 16) {
    acc = _mm_xor_si128(fold(acc, by128), load(p));
    p += 16;
    n -= 16;
  }
  std::uint8_t last[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(last), acc);
  return updateByTables(updateByTables(0, last, sizeof last), p, n);
}

bool haveClmul() {
  static const bool have = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return have;
}

#endif

}  // namespace

std::uint16_t updateCrc16(std::uint16_t crc, const std::uint8_t* p, std::size_t n) {
#ifdef DUNAR_CRC_CLMUL
  if (n >= 16 * kLanes && haveClmul()) return updateByFolding(crc, p, n);
#endif
  // Below this the sixteen kept blocks cost more in tables than the XOR saves.
  if (n >= 64 * kFoldBlocks) return updateByXorFolding(crc, p, n);
  return updateByTables(crc, p, n);
}

std::uint16_t updateCrc16ByTables(std::uint16_t crc, const std::uint8_t* p, std::size_t n) {
  return updateByTables(crc, p, n);
}

std::uint16_t updateCrc16ByXor(std::uint16_t crc, const std::uint8_t* p, std::size_t n) {
  return updateByXorFolding(crc, p, n);
}

}  // namespace dunar
