// The start of the archive: where it begins, the optional comment trailer
// near the end of the program file, and positioning at the archive's first
// byte.
//
// The start is chosen once (archive/start_search.h); the comment trailer
// counts from the position where the archive was expected.
//
// Near the end there may be a locator: "QX" 0xAA 0x55 and a 32-bit offset
// counted from where the archive was expected, pointing 32 bytes into a
// 36-byte record: 32 bytes of comment text, 3 unused bytes, and a show byte
// (0: shown).
#pragma once

#include <cstddef>
#include <cstdint>

namespace dunar {

struct Run;

constexpr std::size_t kTrailerWindowSize = 1032;  // bytes at the end that are searched
constexpr std::size_t kSmallestTrailerWindow = 74;

// Chooses the archive's start (findArchiveStart), appends " - " and the
// comment to the line the walk began, ends the line, and positions the file
// and nextHeaderOffset at the start. Borrows the reader's buffer as scratch
// space.
void positionAtArchiveStart(Run& run, std::uint32_t fileSize);

// The position just after the first occurrence of the pattern that lies
// wholly within [range, range + rangeLength), or nullptr.
const std::uint8_t* findPattern(const std::uint8_t* pattern, std::size_t patternLength, const std::uint8_t* range,
                                std::size_t rangeLength);

}  // namespace dunar
