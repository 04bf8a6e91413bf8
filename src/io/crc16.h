// CRC-16/ARC: polynomial 0x8005 reflected (0xA001), initial 0, no final XOR,
// bytes taken least significant bit first. Check value over "123456789": 0xBB3D.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dunar {

std::uint16_t updateCrc16(std::uint16_t crc, const std::uint8_t* p, std::size_t n);

// The portable ways updateCrc16 chooses from, each whole on its own, so that
// every one can be checked on any machine: sixteen table lookups per sixteen
// bytes, and folding by XOR alone (used where the processor has no carry-less
// multiplication).
std::uint16_t updateCrc16ByTables(std::uint16_t crc, const std::uint8_t* p, std::size_t n);
std::uint16_t updateCrc16ByXor(std::uint16_t crc, const std::uint8_t* p, std::size_t n);

}  // namespace dunar
