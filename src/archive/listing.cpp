#include "archive/listing.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "app/messages.h"
#include "archive/entry_header.h"

namespace dunar {

namespace {

// Lines are composed here and written with one call. A listing line holds 74
// characters and its line end; the room also covers a name of 13 characters
// that has lost its terminating zero.
struct LineText {
  char text[96];
  std::size_t length = 0;
};

void putChar(LineText& t, char c) { t.text[t.length++] = c; }

void putRun(LineText& t, char c, long n) {
  for (; n > 0; --n) putChar(t, c);
}

void putSpaces(LineText& t, long n) { putRun(t, ' ', n); }

void putDashes(LineText& t, long n) { putRun(t, '-', n); }

void putBytes(LineText& t, const char* bytes, std::size_t n) {
  std::memcpy(t.text + t.length, bytes, n);
  t.length += n;
}

void putLineEnd(LineText& t) { putBytes(t, "\r\n", 2); }

void putDigit(LineText& t, std::uint64_t v) { putChar(t, static_cast<char>('0' + v % 10)); }

// The last two decimal digits, with a leading zero.
void putTwoDigits(LineText& t, unsigned v) {
  putDigit(t, v / 10);
  putDigit(t, v);
}

// The last four decimal digits, leading zeros shown.
void putFourDigits(LineText& t, unsigned v) {
  putTwoDigits(t, v / 100);
  putTwoDigits(t, v % 100);
}

// v right-aligned in `width` positions; the caller has made sure it fits.
void putRightAligned(LineText& t, std::uint64_t v, int width) {
  char digits[20];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  putSpaces(t, width - count);
  while (count > 0) putChar(t, digits[--count]);
}

// One blank, the value in eight positions, two blanks. A value of eight
// digits or fewer shows as it is; a larger one (a 32-bit size reaches ten
// digits, a total more) shows in the largest unit that fits seven digits and
// its letter: 150,000,000 as " 146484K".
void putSizeField(LineText& t, std::uint64_t v) {
  constexpr std::uint64_t kLimit = 100'000'000;
  putChar(t, ' ');
  if (v < kLimit) {
    putRightAligned(t, v, 8);
  } else {
    static constexpr char kUnits[] = "KMGTP";  // the 64-bit maximum is 16383P
    int unit = 0;
    v /= 1024;
    while (v >= kLimit / 10) {
      v /= 1024;
      ++unit;
    }
    putRightAligned(t, v, 7);
    putChar(t, kUnits[unit]);
  }
  putSpaces(t, 2);
}

// How many times `whole` goes into 10 × rest, and rest becomes the remainder;
// rest < whole on entry and exit. The product is never formed, since a total
// may lie close to the top of the 64-bit range.
unsigned nextDecimal(std::uint64_t& rest, std::uint64_t whole) {
  unsigned digit = 0;
  std::uint64_t sum = 0;
  for (int i = 0; i < 10; ++i) {
    if (sum >= whole - rest) {
      sum -= whole - rest;
      ++digit;
    } else {
      sum += rest;
    }
  }
  rest = sum;
  return digit;
}

// 100 − packed × 100 / unpacked, the division truncating; 0 for an empty
// entry. The result is only needed down to -10: anything below shows alike.
int compressionRatio(std::uint64_t unpacked, std::uint64_t packed) {
  if (unpacked == 0) return 0;
  std::uint64_t whole = packed / unpacked;
  if (whole >= 2) return -100;
  std::uint64_t rest = packed % unpacked;
  unsigned tens = nextDecimal(rest, unpacked);
  unsigned units = nextDecimal(rest, unpacked);
  return 100 - static_cast<int>(whole * 100 + tens * 10 + units);
}

// Three characters: tens (a blank for 0), units, "%". A ratio of 100 (packed
// under a hundredth of the size) shows as 99%, -1 to -9 with a minus in the
// tens position, and anything lower as "--%".
void putRatioField(LineText& t, std::uint64_t unpacked, std::uint64_t packed) {
  int ratio = compressionRatio(unpacked, packed);
  if (ratio > 99) ratio = 99;
  if (ratio < -9) {
    putDashes(t, 2);
  } else if (ratio < 0) {
    putChar(t, '-');
    putDigit(t, static_cast<unsigned>(-ratio));
  } else {
    if (ratio >= 10) {
      putDigit(t, static_cast<unsigned>(ratio / 10));
    } else {
      putChar(t, ' ');
    }
    putDigit(t, static_cast<unsigned>(ratio));
  }
  putChar(t, '%');
}

void putDateTimeField(LineText& t, char separator, unsigned a, unsigned b, unsigned c) {
  putSpaces(t, 2);
  putTwoDigits(t, a);
  putChar(t, separator);
  putTwoDigits(t, b);
  putChar(t, separator);
  putTwoDigits(t, c);
}

// Four positions: the count with leading zeros up to 9,999, above that in
// thousands ("010K" to "999K"), millions or billions with three digits.
void putCountField(LineText& t, std::uint32_t count) {
  if (count < 10'000) {
    putFourDigits(t, count);
    return;
  }
  std::uint32_t scaled = count / 1'000;
  char unit = 'K';
  if (scaled >= 1'000) {
    scaled /= 1'000;
    unit = 'M';
  }
  if (scaled >= 1'000) {
    scaled /= 1'000;
    unit = 'G';
  }
  putDigit(t, scaled / 100);
  putTwoDigits(t, scaled % 100);
  putChar(t, unit);
}

// With tab stops every eight columns, each heading word stands over its
// column of the lines below. The heading opens with an empty line.
constexpr char kHeading[] =
    "\r\n"
    "Filename\tLength\t Method     Size   Ratio    Date      Time    CRC\r\n"
    "--------\t------\t ------    ------  -----    ----      ----    ---\r\n";

void print(Messages& m, const LineText& t) { printBytes(m, t.text, t.length); }

}  // namespace

const char* listingMethodText(std::uint8_t method) {
  switch (method) {
    case 2:
      return " Stored ";
    case 3:
      return " Packed ";
    case 4:
      return "Squeezed";
    case 5:
    case 6:
      return "crunched";
    case 8:
      return "Crunched";
    case 9:
      return "Squashed";
    default:
      return "Unknown ";
  }
}

void printListingLine(Messages& m, ListingState& s, const EntryHeader& h) {
  if (!s.headingShown) {
    s.headingShown = true;
    printBytes(m, kHeading, sizeof kHeading - 1);
  }
  ++s.entryCount;

  // The name is the archive's text, shown with a write of its own; the rest
  // of the line is composed behind it.
  LineText t;
  std::size_t nameLength = 0;
  while (nameLength < sizeof h.name && h.name[nameLength] != '\0') ++nameLength;
  printArchiveBytes(m, h.name, nameLength);
  putSpaces(t, 13 - static_cast<long>(nameLength));

  s.totalLength += h.length;
  putSizeField(t, h.length);
  putBytes(t, listingMethodText(h.method), 8);
  s.totalPacked += h.packedSize;
  putSizeField(t, h.packedSize);

  putChar(t, ' ');
  putRatioField(t, h.length, h.packedSize);
  putChar(t, ' ');

  unsigned year = (h.date >> 9) & 0x7Fu;
  unsigned month = (h.date >> 5) & 0x0Fu;
  unsigned day = h.date & 0x1Fu;
  putDateTimeField(t, '-', month, day, year + 80);  // two digits of 1980 + year

  unsigned hours = (h.time >> 11) & 0x1Fu;
  unsigned minutes = (h.time >> 5) & 0x3Fu;
  unsigned seconds = 2 * (h.time & 0x1Fu);  // stored in units of two
  putDateTimeField(t, ':', hours, minutes, seconds);

  static constexpr char kHex[] = "0123456789ABCDEF";
  putSpaces(t, 2);
  for (int shift = 12; shift >= 0; shift -= 4) putChar(t, kHex[(h.crc >> shift) & 0xF]);
  putLineEnd(t);
  print(m, t);
}

void printListingTotals(Messages& m, const ListingState& s) {
  LineText t;
  putDashes(t, 4);
  putSpaces(t, 12);
  putDashes(t, 6);
  putSpaces(t, 13);
  putDashes(t, 6);
  putSpaces(t, 2);
  putDashes(t, 5);
  putLineEnd(t);
  print(m, t);

  t.length = 0;
  putCountField(t, s.entryCount);
  putSpaces(t, 9);
  putSizeField(t, s.totalLength);
  putSpaces(t, 8);
  putSizeField(t, s.totalPacked);
  putChar(t, ' ');
  putRatioField(t, s.totalLength, s.totalPacked);  // from the sums, not the lines
  putLineEnd(t);
  print(m, t);
}

}  // namespace dunar
