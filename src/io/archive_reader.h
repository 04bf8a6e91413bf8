// The one buffered reader of the appended archive.
//
// Three ways to take bytes: uncounted single bytes (headers, decoder tables),
// counted bytes that stop at the end of the current entry's packed data (its
// budget), and direct access to the buffer for the fast decoders. With a
// password, an entry's packed bytes are garble-decoded once, in bulk, as they
// enter the buffer, so every read path delivers plain bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/messages.h"
#include "sys/services.h"

namespace dunar {

constexpr std::size_t kReadBlockSize = 16384;  // one system read per block
constexpr std::size_t kGarbleKeySize = 64;     // 63 key bytes and a zero

// Result of a byte read that cannot deliver a byte.
constexpr int END = -1;

struct ArchiveReader {
  // Input
  Services* sys = nullptr;
  Messages* msg = nullptr;  // for the archive error of readRawBytes
  Handle file = kNoHandle;  // the program file; its position is where fill reads
  std::uint8_t buffer[kReadBlockSize];
  // The current fill: the buffer, or a whole block of kReadBlockSize bytes
  // where the system holds the file (no copy). Every read path takes bytes
  // from here; the buffer alone is ever written.
  const std::uint8_t* data = buffer;
  std::size_t readPos = 0;  // next unread byte
  std::int32_t bytesLeft = 0;  // unread bytes from readPos; -1 after a fill found the end

  // Entry accounting
  std::uint32_t entryBudget = 0;    // packed bytes not yet delivered or charged
  std::uint32_t decoderCharge = 0;  // bytes of the fill a decoder took over, not yet charged

  // Garble decoding
  char garbleKey[kGarbleKeySize] = {};  // zero-terminated; built from the password
  std::size_t garbleKeyLength = 0;
  bool garbleOn = false;         // off whenever no entry is being decoded
  std::size_t garbleCursor = 0;  // next key byte
  std::uint32_t garbleLeft = 0;  // entry bytes that have not yet entered the buffer
};

// A decoder's hold on the buffer: position and unread count.
struct BufferSpan {
  const std::uint8_t* pos = nullptr;
  std::int32_t count = 0;
};

void initReader(ArchiveReader& r, Services* sys, Messages* msg, Handle file);

// Reads the next block at the file position; returns the count or -1.
std::int32_t fill(ArchiveReader& r);

// Counted read of the current entry's next byte, or END.
inline int nextEntryByte(ArchiveReader& r);
int nextEntryByteSlow(ArchiveReader& r);

// Uncounted read; entryBudget is unchanged.
int nextRawByte(ArchiveReader& r);
// n uncounted bytes; the end of the file here is the archive error.
void readRawBytes(ArchiveReader& r, std::uint8_t* into, std::size_t n);

void discardBuffer(ArchiveReader& r);
// REQUIRES: bytesLeft >= k.
void skipBuffered(ArchiveReader& r, std::uint32_t k);

void beginEntry(ArchiveReader& r, std::uint32_t packedSize, bool passwordGiven);
void endEntry(ArchiveReader& r);
// Charges bytes that raw reads took from the entry (a squeeze tree).
void chargeBudget(ArchiveReader& r, std::uint32_t n);

BufferSpan attachDecoder(ArchiveReader& r);
// Charges the fill taken over, fills again; false at the end of the file.
bool refillForDecoder(ArchiveReader& r, BufferSpan& span);
void detachDecoder(ArchiveReader& r, BufferSpan span);

// Copies n bytes into `into` when the buffer and the budget both hold n;
// otherwise changes nothing and returns false.
bool takeGroup(ArchiveReader& r, std::uint8_t* into, std::size_t n);

// Steps back over the last byte read when it is still in the buffer.
void unreadByte(ArchiveReader& r);

inline int nextEntryByte(ArchiveReader& r) {
  if (r.entryBudget != 0 && r.bytesLeft > 0) {
    --r.entryBudget;
    --r.bytesLeft;
    return r.data[r.readPos++];
  }
  return nextEntryByteSlow(r);
}

}  // namespace dunar
