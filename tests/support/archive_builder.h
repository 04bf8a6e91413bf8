// Builds program files in memory: 13,160 bytes of program, the archive (entry
// headers and data, with raw control over every field and over the bytes
// between entries), and an optional comment trailer.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace dunar::sim {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kProgramSize = 13160;

Bytes bytesOf(const std::string& s);
// The parts one after the other.
Bytes concat(std::initializer_list<Bytes> parts);
// n bytes of noise without structure, from a fixed linear congruential
// generator: the same bytes for a seed on every machine.
Bytes noiseBytes(std::size_t n, std::uint32_t seed);
std::uint16_t crcOf(const Bytes& data);
std::uint16_t packDate(int year, int month, int day);
std::uint16_t packTime(int hours, int minutes, int seconds);

// Run-length encoding with the 0x90 marker, as packed (method 3) entries hold it.
Bytes runLengthEncode(const Bytes& plain);
// XOR with the password, upper-cased, from the first byte of the data.
Bytes garbleWith(const Bytes& data, const std::string& password);

struct Entry {
  std::uint8_t method = 2;
  std::uint8_t nameField[13] = {};  // raw, as on disk
  std::uint32_t packedSize = 0;
  std::uint16_t date = 0;
  std::uint16_t time = 0;
  std::uint16_t crc = 0;
  std::uint32_t length = 0;
  Bytes data;  // the packed data written behind the header

  // An entry whose header fields agree with its data.
  static Entry make(std::uint8_t method, const std::string& name, const Bytes& plain, const Bytes& packed);
  static Entry stored(const std::string& name, const Bytes& plain);
  static Entry packed(const std::string& name, const Bytes& plain);

  Entry& named(const std::string& name);  // up to 13 bytes, zero-padded
  Entry& dated(std::uint16_t d, std::uint16_t t);
  Entry& garbled(const std::string& password);  // garbles data, keeps the fields

  // Header and data as on disk (method 1 writes the short header).
  Bytes bytes() const;
};

class ArchiveBuilder {
 public:
  ArchiveBuilder& add(const Entry& e);
  ArchiveBuilder& raw(const Bytes& b);
  ArchiveBuilder& end();  // 0x1A 0x00
  // Appends a comment trailer behind the archive: the 36-byte record and the
  // 8-byte locator pointing at it.
  ArchiveBuilder& comment(const std::string& text, std::uint8_t showByte = 0);
  ArchiveBuilder& tail(const Bytes& b);  // bytes after the trailer

  Bytes archive() const { return archive_; }
  Bytes programFile() const;
  // The archive and its trailer alone: a bare .ARC file.
  Bytes bareArchive() const;
  // The archive and its trailer behind another program part (see exeStub).
  Bytes programFileAfter(const Bytes& programPart) const;

 private:
  Bytes archive_;
  Bytes trailer_;
};

// The program's 13,160 bytes as they stand before the archive.
Bytes programImage();

// A program part of `size` bytes (at least 6) whose "MZ" header declares a
// load image of `declared` bytes: the count of 512-byte pages and the bytes
// in the last one. Everything behind the header is filler.
Bytes exeStub(std::size_t size, std::uint32_t declared);
inline Bytes exeStub(std::size_t size) { return exeStub(size, static_cast<std::uint32_t>(size)); }

}  // namespace dunar::sim
