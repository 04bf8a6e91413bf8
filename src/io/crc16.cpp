#include "io/crc16.h"

#include <array>

namespace dunar {

namespace {

// The one-byte step: t = low byte of crc ^ byte; crc >>= 8; odd parity of t
// adds 0xC001; then (t << 6) ^ (t << 7). The table holds that step for every t,
// with crc = 0, so that a byte costs one lookup.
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

constexpr std::array<std::uint16_t, 256> makeTable() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned t = 0; t < 256; ++t) table[t] = stepFor(t);
  return table;
}

constexpr auto kTable = makeTable();

// Slicing by two: the step for a second table combines two bytes per lookup pair.
constexpr std::array<std::uint16_t, 256> makeSecondTable() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned t = 0; t < 256; ++t) {
    std::uint16_t c = kTable[t];
    table[t] = static_cast<std::uint16_t>((c >> 8) ^ kTable[c & 0xFF]);
  }
  return table;
}

constexpr auto kTable2 = makeSecondTable();

constexpr std::uint16_t slowCrc(const char* s) {
  std::uint16_t crc = 0;
  for (; *s; ++s) crc = static_cast<std::uint16_t>((crc >> 8) ^ kTable[(crc ^ static_cast<unsigned char>(*s)) & 0xFF]);
  return crc;
}
static_assert(slowCrc("123456789") == 0xBB3D);

}  // namespace

std::uint16_t updateCrc16(std::uint16_t crc, const std::uint8_t* p, std::size_t n) {
  unsigned c = crc;
  while (n >= 2) {
    c ^= static_cast<unsigned>(p[0]) | (static_cast<unsigned>(p[1]) << 8);
    c = kTable2[c & 0xFF] ^ kTable[c >> 8];
    p += 2;
    n -= 2;
  }
  if (n) c = (c >> 8) ^ kTable[(c ^ p[0]) & 0xFF];
  return static_cast<std::uint16_t>(c);
}

}  // namespace dunar
