#include "io/crc16.h"

#include <array>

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

std::uint16_t updateCrc16(std::uint16_t crc, const std::uint8_t* p, std::size_t n) {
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

}  // namespace dunar
