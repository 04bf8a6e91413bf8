#include "sys/cp437.h"

#include <cstring>

namespace dunar {

namespace {

// The upper half, 0x80 to 0xFF, from the code page's published mapping.
constexpr char16_t kUpperHalf[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 80
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 90
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A0
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B0
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C0
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D0
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E0
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F0
};

// The pictures of the control bytes 0x00 to 0x1F; 0x7F is kDeleteGlyph.
constexpr char16_t kControlGlyphs[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 00
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 10
};
constexpr char16_t kDeleteGlyph = 0x2302;  // "⌂"

std::size_t encodeUtf8(char32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  out[0] = static_cast<char>(0xE0 | (cp >> 12));
  out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[2] = static_cast<char>(0x80 | (cp & 0x3F));
  return 3;
}

// Decodes one character at p (n bytes left); its length, or 0 when the
// bytes there are not UTF-8.
std::size_t decodeUtf8(const std::uint8_t* p, std::size_t n, char32_t* cp) {
  if (p[0] < 0x80) {
    *cp = p[0];
    return 1;
  }
  const std::size_t length = utf8SequenceLength(p, n);
  if (length == 0) return 0;
  char32_t v = p[0] & (0x7F >> length);  // the lead byte's payload bits
  for (std::size_t i = 1; i < length; ++i) v = (v << 6) | (p[i] & 0x3F);
  *cp = v;
  return length;
}

// The code-page byte of a code point, or -1 when the code page lacks it. The
// pictures of the control bytes stand for them: a name shown as "A☺B" is typed
// back as it is shown.
int cp437ByteOf(char32_t cp) {
  if (cp < 0x80) return static_cast<int>(cp);
  for (int i = 0; i < 128; ++i)
    if (kUpperHalf[i] == cp) return 0x80 + i;
  for (int i = 1; i < 32; ++i)
    if (kControlGlyphs[i] == cp) return i;
  return cp == kDeleteGlyph ? 0x7F : -1;
}

}  // namespace

std::size_t utf8SequenceLength(const std::uint8_t* s, std::size_t n) {
  const std::uint8_t b = s[0];
  std::size_t length = 0;
  std::uint8_t low = 0x80;  // the range of the second byte
  std::uint8_t high = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3;
    if (b == 0xE0) low = 0xA0;   // overlong below U+0800
    if (b == 0xED) high = 0x9F;  // surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4;
    if (b == 0xF0) low = 0x90;   // overlong below U+10000
    if (b == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  if (n < length || s[1] < low || s[1] > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (s[i] < 0x80 || s[i] > 0xBF) return 0;
  return length;
}

char32_t cp437CodePoint(std::uint8_t b) { return b < 0x80 ? b : kUpperHalf[b - 0x80]; }

std::size_t cp437ToUtf8(std::uint8_t b, char* out) { return encodeUtf8(cp437CodePoint(b), out); }

char32_t cp437Glyph(std::uint8_t b) {
  if (b < 0x20) return kControlGlyphs[b];
  if (b == 0x7F) return kDeleteGlyph;
  return cp437CodePoint(b);
}

std::size_t cp437GlyphToUtf8(std::uint8_t b, char* out) { return encodeUtf8(cp437Glyph(b), out); }

std::size_t cp437GlyphUtf8Length(const std::uint8_t* bytes, std::size_t n) {
  std::size_t length = 0;
  char scratch[kLongestCp437Utf8];
  for (std::size_t i = 0; i < n; ++i) length += cp437GlyphToUtf8(bytes[i], scratch);
  return length;
}

std::size_t cp437Utf8Length(const std::uint8_t* bytes, std::size_t n) {
  std::size_t length = 0;
  char scratch[kLongestCp437Utf8];
  for (std::size_t i = 0; i < n; ++i) length += bytes[i] < 0x80 ? 1 : cp437ToUtf8(bytes[i], scratch);
  return length;
}

bool utf8ToCp437(const char* text, char* out, std::size_t cap) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(text);
  const std::size_t size = std::strlen(text);
  std::size_t length = 0;
  // First pass: check every character and the length.
  for (std::size_t i = 0; i < size;) {
    char32_t cp = 0;
    std::size_t n = decodeUtf8(p + i, size - i, &cp);
    if (n == 0 || cp437ByteOf(cp) < 0) return false;
    i += n;
    ++length;
  }
  if (length >= cap) return false;
  for (std::size_t i = 0, k = 0; i < size; ++k) {
    char32_t cp = 0;
    i += decodeUtf8(p + i, size - i, &cp);
    out[k] = static_cast<char>(cp437ByteOf(cp));
  }
  out[length] = '\0';
  return true;
}

}  // namespace dunar
