/*
 * Builds archive files byte by byte for the tests. Small helpers make plain data: little-endian
 * field writers, seeded noise, a run-length encoder and a password XOR. Entry packs one record's
 * header fields and data behind a 0x1A byte. ArchiveBuilder appends records to archive_, keeps
 * comment records and locators in trailer_, and joins a program part, the archive and the trailer
 * into one file. comment() measures its offset from the sizes at the time of the call, so entries
 * added after it would move the record away from where its locator points.
 */
#include "support/archive_builder.h"

#include <cstring>

#include "io/crc16.h"

namespace dunar::sim {

namespace {

// Writes the low byte first, so 0x1234 becomes 34 12; put32 writes the low half before the high
// half the same way.
void put16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(Bytes& b, std::uint32_t v) {
  put16(b, static_cast<std::uint16_t>(v));
  put16(b, static_cast<std::uint16_t>(v >> 16));
}

}  // namespace

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A linear congruential step keeps only the top byte of each state, so a given seed always gives
// the same bytes.
Bytes noiseBytes(std::size_t n, std::uint32_t seed) {
  Bytes b(n);
  std::uint32_t x = seed;
  for (std::uint8_t& c : b) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<std::uint8_t>(x >> 24);
  }
  return b;
}

std::uint16_t crcOf(const Bytes& data) { return updateCrc16(0, data.data(), data.size()); }

// DOS date layout: year minus 1980 from bit 9, month in bits 5 to 8, day in the low five bits;
// 1991-06-15 gives (11<<9)|(6<<5)|15 = 0x16CF.
std::uint16_t packDate(int year, int month, int day) {
  return static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}

// Seconds are stored halved, so 12:30:44 gives (12<<11)|(30<<5)|22 = 25558, and odd seconds round
// down.
std::uint16_t packTime(int hours, int minutes, int seconds) {
  return static_cast<std::uint16_t>((hours << 11) | (minutes << 5) | (seconds / 2));
}

Bytes runLengthEncode(const Bytes& plain) {
  Bytes out;
  std::size_t i = 0;
  while (i < plain.size()) {
    std::uint8_t b = plain[i];
    std::size_t run = 1;
    while (i + run < plain.size() && plain[i + run] == b && run < 255) ++run;
    // The marker byte itself goes out as 90 00, and any further copies as a run of it, so three
    // 0x90 bytes become 90 00 90 03.
    if (b == 0x90) {
      out.push_back(0x90);
      out.push_back(0x00);
      if (run > 1) {
        out.push_back(0x90);
        out.push_back(static_cast<std::uint8_t>(run));
      }
    } else if (run > 2) {
      out.push_back(b);
      out.push_back(0x90);
      out.push_back(static_cast<std::uint8_t>(run));
    } else {
      out.insert(out.end(), run, b);
    }
    i += run;
  }
  return out;
}

Bytes garbleWith(const Bytes& data, const std::string& password) {
  Bytes out(data);
  if (password.empty()) return out;
  for (std::size_t i = 0; i < out.size(); ++i) {
    // The key repeats over the data, and lowercase letters are upper-cased, so "key" and "KEY"
    // garble the same way.
    char c = password[i % password.size()];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    out[i] ^= static_cast<std::uint8_t>(c);
  }
  return out;
}

Entry Entry::make(std::uint8_t method, const std::string& name, const Bytes& plain, const Bytes& packed) {
  Entry e;
  e.method = method;
  e.named(name);
  e.data = packed;
  e.packedSize = static_cast<std::uint32_t>(packed.size());
  e.length = static_cast<std::uint32_t>(plain.size());
  e.crc = crcOf(plain);
  e.date = packDate(1991, 6, 15);
  e.time = packTime(12, 30, 44);
  return e;
}

Entry Entry::stored(const std::string& name, const Bytes& plain) { return make(2, name, plain, plain); }

Entry Entry::packed(const std::string& name, const Bytes& plain) { return make(3, name, plain, runLengthEncode(plain)); }

Entry& Entry::named(const std::string& name) {
  std::memset(nameField, 0, sizeof nameField);
  // Names longer than 13 bytes are cut off, and the rest of the field stays zero.
  std::memcpy(nameField, name.data(), name.size() < 13 ? name.size() : 13);
  return *this;
}

Entry& Entry::dated(std::uint16_t d, std::uint16_t t) {
  date = d;
  time = t;
  return *this;
}

Entry& Entry::garbled(const std::string& password) {
  data = garbleWith(data, password);
  return *this;
}

Bytes Entry::bytes() const {
  // Sized and copied rather than inserted: GCC 12 at -O3 reports a false
  // read overflow inside std::vector::insert here.
  Bytes b(2 + sizeof nameField);
  b[0] = 0x1A;
  b[1] = method;
  std::memcpy(b.data() + 2, nameField, sizeof nameField);
  put32(b, packedSize);
  put16(b, date);
  put16(b, time);
  put16(b, crc);
  // Records of method 1 have no four-byte length field.
  if (method != 1) put32(b, length);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

ArchiveBuilder& ArchiveBuilder::add(const Entry& e) { return raw(e.bytes()); }

ArchiveBuilder& ArchiveBuilder::raw(const Bytes& b) {
  archive_.insert(archive_.end(), b.begin(), b.end());
  return *this;
}

// The pair 0x1A 0x00 ends the list of records.
ArchiveBuilder& ArchiveBuilder::end() { return raw({0x1A, 0x00}); }

ArchiveBuilder& ArchiveBuilder::comment(const std::string& text, std::uint8_t showByte) {
  // The record sits behind whatever came so far; the locator's offset counts
  // from the archive's first byte and points 32 bytes into the record.
  std::uint32_t recordAt = static_cast<std::uint32_t>(archive_.size() + trailer_.size());
  Bytes record(36, 0);
  std::memcpy(record.data(), text.data(), text.size() < 32 ? text.size() : 32);
  record[35] = showByte;
  trailer_.insert(trailer_.end(), record.begin(), record.end());
  // The locator is four fixed bytes followed by the four-byte offset.
  Bytes locator{'Q', 'X', 0xAA, 0x55};
  put32(locator, recordAt + 32);
  trailer_.insert(trailer_.end(), locator.begin(), locator.end());
  return *this;
}

ArchiveBuilder& ArchiveBuilder::tail(const Bytes& b) {
  trailer_.insert(trailer_.end(), b.begin(), b.end());
  return *this;
}

Bytes programImage() {
  Bytes image(kProgramSize, 0);
  image[0] = 'M';
  image[1] = 'Z';
  static const char kNote[] = "This program requires MS-DOS.";
  std::memcpy(image.data() + 64, kNote, sizeof kNote - 1);
  return image;
}

Bytes ArchiveBuilder::programFile() const { return programFileAfter(programImage()); }

Bytes ArchiveBuilder::bareArchive() const { return programFileAfter({}); }

Bytes ArchiveBuilder::programFileAfter(const Bytes& programPart) const {
  Bytes file = programPart;
  file.insert(file.end(), archive_.begin(), archive_.end());
  file.insert(file.end(), trailer_.begin(), trailer_.end());
  return file;
}

Bytes exeStub(std::size_t size, std::uint32_t declared) {
  Bytes stub(size, 0xCC);
  stub[0] = 'M';
  stub[1] = 'Z';
  // Bytes 2–3 hold the size of the last 512-byte page, and bytes 4–5 hold the page count rounded
  // up; for a declared size of 1000 these are 488 and 2.
  stub[2] = static_cast<std::uint8_t>(declared % 512);
  stub[3] = static_cast<std::uint8_t>((declared % 512) >> 8);
  std::uint32_t pages = (declared + 511) / 512;
  stub[4] = static_cast<std::uint8_t>(pages);
  stub[5] = static_cast<std::uint8_t>(pages >> 8);
  return stub;
}

}  // namespace dunar::sim
