// Entry headers of the appended archive, the method table, and the header
// reader with its resynchronising marker scan.
//
// On disk: 0x1A, method, name[13], packedSize(4), date(2), time(2), crc(2),
// and length(4) for methods 2 and above. Method 0 (0x1A 0x00) ends the archive.
#pragma once

#include <cstdint>

namespace dunar {

struct Run;

constexpr std::uint32_t kArchiveStartOffset = 13160;  // the program's own image comes first
constexpr std::uint8_t kHeaderMarker = 0x1A;
constexpr std::uint8_t kLastMethod = 11;  // 12..255 are not headers

struct EntryHeader {
  char name[13] = {};           // zero-terminated, at most 12 characters, case as stored
  std::uint32_t packedSize = 0;  // data bytes behind the header
  std::uint16_t date = 0;        // bits 15..9 year-1980, 8..5 month, 4..0 day
  std::uint16_t time = 0;        // bits 15..11 hours, 10..5 minutes, 4..0 seconds/2
  std::uint16_t crc = 0;         // CRC-16 of the unpacked data
  std::uint32_t length = 0;      // unpacked size
  std::uint8_t method = 0;       // method 1 is read as 2
};

struct WalkState {
  std::uint32_t archiveStart = 0;      // file offset of the archive's first byte, chosen once per walk
  bool startRecognised = false;        // an archive starts at archiveStart; else the file holds none
  std::uint32_t nextHeaderOffset = 0;  // file offset of the next header once this entry's data is passed
  std::uint32_t headersRead = 0;       // entry headers read so far (the end marker not counted)
  bool entrySelected = false;          // some entry was handed to entry processing
};

// Moves nextHeaderOffset on by n, stopping at the largest offset instead of
// wrapping. A packed size that carries the offset past 4 GB claims data beyond
// the end of any program file, and the seek there meets the end (the archive
// error); a wrapped offset would send the seek back to a header already read,
// and the walk would go round for ever.
inline void advanceHeaderOffset(WalkState& w, std::uint32_t n) {
  w.nextHeaderOffset = n > UINT32_MAX - w.nextHeaderOffset ? UINT32_MAX : w.nextHeaderOffset + n;
}

// The 13-character verb printed before an entry's name, or nullptr.
const char* methodVerb(std::uint8_t method);

// Reads the next header: true for an entry (the reader then stands on its
// first data byte), false at the end marker. The end of the file ends the run
// with the archive error.
bool readEntryHeader(Run& run);

// Passes over the current entry's remaining packedSize bytes.
void skipEntryData(Run& run);

}  // namespace dunar
