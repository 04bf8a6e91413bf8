/*
 * Buffered reading of the archive: fill loads each block, either as a read-only block the system
 * holds in place or as a copy in the buffer, where the current entry's share is garble-decoded.
 * Counted reads draw down entryBudget and give END at the entry's end or the file's end, while raw
 * reads leave the budget alone. A decoder borrows the buffer through attachDecoder,
 * refillForDecoder and detachDecoder, and each fill it was handed is charged to the budget at its
 * next refill. beginEntry must come before an entry's bytes are read, and endEntry turns decoding
 * off.
 */
#include "io/archive_reader.h"

#include <cstring>

namespace dunar {

namespace {

// XORs n buffer bytes with the key, continuing where the last call stopped.
void garble(ArchiveReader& r, std::uint8_t* p, std::size_t n) {
  const std::size_t keyLength = r.garbleKeyLength;
  if (!r.garbleOn || keyLength == 0) return;
  // The cursor carries over between calls, so the key runs on across fills: with a key of 3 bytes
  // and a cursor left at 2, the next fill's first byte uses key[2], then key[0].
  std::size_t cursor = r.garbleCursor;
  const auto* key = reinterpret_cast<const std::uint8_t*>(r.garbleKey);
  for (std::size_t i = 0; i < n; ++i) {
    p[i] ^= key[cursor];
    if (++cursor == keyLength) cursor = 0;
  }
  r.garbleCursor = cursor;
}

// Decodes the entry's share of the bytes that just entered the buffer.
void garbleFresh(ArchiveReader& r, std::uint8_t* p, std::size_t count) {
  if (!r.garbleOn) return;
  // Only the entry's own bytes are decoded; with count 16384 and garbleLeft 100, just 100 bytes
  // change and the rest (the next header) stay plain.
  std::size_t n = count < r.garbleLeft ? count : r.garbleLeft;
  garble(r, p, n);
  r.garbleLeft -= static_cast<std::uint32_t>(n);
}

}  // namespace

void initReader(ArchiveReader& r, Services* sys, Messages* msg, Handle file) {
  r.sys = sys;
  r.msg = msg;
  r.file = file;
  r.data = r.buffer;
  r.readPos = 0;
  r.bytesLeft = 0;
  r.entryBudget = 0;
  r.decoderCharge = 0;
  r.garbleOn = false;
}

std::int32_t fill(ArchiveReader& r) {
  r.readPos = 0;
  // Bytes that garble decoding will change are copied; others are taken where
  // the system holds them, when it can.
  if (!r.garbleOn || r.garbleLeft == 0) {
    if (const std::uint8_t* block = r.sys->readInPlace(r.file, kReadBlockSize)) {
      r.data = block;
      r.bytesLeft = static_cast<std::int32_t>(kReadBlockSize);
      return r.bytesLeft;
    }
  }
  r.data = r.buffer;
  long got = r.sys->read(r.file, r.buffer, kReadBlockSize);
  if (got <= 0) {
    // The -1 end mark stays in bytesLeft, so later reads and detachDecoder can tell the end from
    // an empty buffer.
    r.bytesLeft = -1;
    return -1;
  }
  if (static_cast<std::size_t>(got) > kReadBlockSize) got = kReadBlockSize;
  r.bytesLeft = static_cast<std::int32_t>(got);
  garbleFresh(r, r.buffer, static_cast<std::size_t>(got));
  return r.bytesLeft;
}

int nextEntryByteSlow(ArchiveReader& r) {
  for (;;) {
    // The budget is checked first, so an entry that is used up never triggers another fill.
    if (r.entryBudget == 0) return END;
    if (r.bytesLeft > 0) {
      --r.entryBudget;
      --r.bytesLeft;
      return r.data[r.readPos++];
    }
    if (fill(r) < 0) return END;
  }
}

int nextRawByte(ArchiveReader& r) {
  if (r.bytesLeft <= 0 && fill(r) < 0) return END;
  --r.bytesLeft;
  return r.data[r.readPos++];
}

void readRawBytes(ArchiveReader& r, std::uint8_t* into, std::size_t n) {
  while (n > 0) {
    if (r.bytesLeft <= 0 && fill(r) < 0) archiveError(*r.msg);
    std::size_t k = static_cast<std::size_t>(r.bytesLeft);
    if (k > n) k = n;
    std::memcpy(into, r.data + r.readPos, k);
    r.readPos += k;
    r.bytesLeft -= static_cast<std::int32_t>(k);
    into += k;
    n -= k;
  }
}

void discardBuffer(ArchiveReader& r) {
  r.readPos = 0;
  r.bytesLeft = 0;
}

void skipBuffered(ArchiveReader& r, std::uint32_t k) {
  r.readPos += k;
  r.bytesLeft -= static_cast<std::int32_t>(k);
}

void beginEntry(ArchiveReader& r, std::uint32_t packedSize, bool passwordGiven) {
  r.entryBudget = packedSize;
  r.decoderCharge = 0;
  if (packedSize == 0 || !passwordGiven) return;
  r.garbleOn = true;
  r.garbleCursor = 0;
  r.garbleLeft = packedSize;
  // Bytes already in the buffer were filled before decoding was turned on, so they are decoded
  // here, once.
  if (r.bytesLeft <= 0) return;
  if (r.data != r.buffer) {
    // The rest of a block held in place moves into the buffer to be decoded.
    std::memcpy(r.buffer, r.data + r.readPos, static_cast<std::size_t>(r.bytesLeft));
    r.data = r.buffer;
    r.readPos = 0;
  }
  garbleFresh(r, r.buffer + r.readPos, static_cast<std::size_t>(r.bytesLeft));
}

void endEntry(ArchiveReader& r) {
  r.garbleOn = false;
  r.garbleLeft = 0;
}

// The subtraction stops at zero: a budget of 5 charged 8 becomes 0.
void chargeBudget(ArchiveReader& r, std::uint32_t n) { r.entryBudget = n < r.entryBudget ? r.entryBudget - n : 0; }

BufferSpan attachDecoder(ArchiveReader& r) {
  BufferSpan span;
  span.pos = r.data + r.readPos;
  span.count = r.bytesLeft < 0 ? 0 : r.bytesLeft;
  // The decoder's whole span is charged at once at its next refill, not byte by byte.
  r.decoderCharge = static_cast<std::uint32_t>(span.count);
  return span;
}

bool refillForDecoder(ArchiveReader& r, BufferSpan& span) {
  chargeBudget(r, r.decoderCharge);
  r.decoderCharge = 0;
  if (fill(r) < 0) {
    span.pos = r.data;
    span.count = 0;
    return false;
  }
  span.pos = r.data;
  span.count = r.bytesLeft;
  r.decoderCharge = static_cast<std::uint32_t>(r.bytesLeft);
  return true;
}

void detachDecoder(ArchiveReader& r, BufferSpan span) {
  r.readPos = static_cast<std::size_t>(span.pos - r.data);
  // A decoder that ends at the end of the file with nothing unread leaves the -1 mark in place.
  if (r.bytesLeft >= 0 || span.count > 0) r.bytesLeft = span.count;
}

bool takeGroup(ArchiveReader& r, std::uint8_t* into, std::size_t n) {
  if (r.bytesLeft < static_cast<std::int32_t>(n) || r.entryBudget < n) return false;
  std::memcpy(into, r.data + r.readPos, n);
  r.readPos += n;
  r.bytesLeft -= static_cast<std::int32_t>(n);
  r.entryBudget -= static_cast<std::uint32_t>(n);
  return true;
}

void unreadByte(ArchiveReader& r) {
  // At position 0 the previous byte belonged to an earlier fill, so it cannot be stepped back
  // over.
  if (r.readPos == 0) return;
  --r.readPos;
  if (r.bytesLeft < 0) r.bytesLeft = 0;
  ++r.bytesLeft;
}

}  // namespace dunar
