// The code page 437 table and its UTF-8 forms, checked against a table this
// code did not come from: Python's cp437 codec.
#include "sys/cp437.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

namespace dunar {
namespace {

// The upper half, 0x80 to 0xFF, decoded by Python and written as UTF-8; ""
// when python3 cannot be run.
std::string upperHalfFromPython() {
  // The command decodes bytes 128 to 255 through Python's codec and prints the result as UTF-8.
  FILE* p = popen(
      "python3 -c 'import sys; sys.stdout.buffer.write(bytes(range(128, 256)).decode(\"cp437\").encode(\"utf-8\"))'",
      "r");
  if (p == nullptr) return "";
  std::string text;
  char buf[512];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  // A failed exit status, such as a missing python3 or codec, is treated like a popen failure, so
  // the test's non-empty assertion catches both.
  return pclose(p) == 0 ? text : "";
}

std::string utf8Of(std::uint8_t b) {
  char out[kLongestCp437Utf8];
  // cp437ToUtf8 returns how many bytes it wrote into out.
  std::size_t n = cp437ToUtf8(b, out);
  return std::string(out, n);
}

TEST(Cp437, UpperHalfMatchesPythonsCodec) {
#ifdef _WIN32
  GTEST_SKIP() << "python3 is a program of the Linux machine; the table is checked there";
#endif
  const std::string expected = upperHalfFromPython();
  ASSERT_FALSE(expected.empty()) << "python3 with its cp437 codec is needed";
  std::string ours;
  for (int b = 0x80; b <= 0xFF; ++b) ours += utf8Of(static_cast<std::uint8_t>(b));
  // Equal totals keep every substr below within expected.
  ASSERT_EQ(ours.size(), expected.size());
  // Byte by byte, so a failure names the code-page byte.
  std::size_t at = 0;
  // The offset advances by our own length for each byte, so a wrong length at one byte also
  // misaligns every later byte.
  for (int b = 0x80; b <= 0xFF; ++b) {
    std::string one = utf8Of(static_cast<std::uint8_t>(b));
    EXPECT_EQ(one, expected.substr(at, one.size())) << "byte 0x" << std::hex << b;
    at += one.size();
  }
}

TEST(Cp437, LowerHalfIsItselfAndLengthsAddUp) {
  for (int b = 0; b < 0x80; ++b) {
    EXPECT_EQ(cp437CodePoint(static_cast<std::uint8_t>(b)), static_cast<char32_t>(b));
    EXPECT_EQ(utf8Of(static_cast<std::uint8_t>(b)), std::string(1, static_cast<char>(b)));
  }
  const struct {
    std::uint8_t byte;
    char32_t codePoint;
    const char* utf8;
  } known[] = {
      {0x9A, 0x00DC, "Ü"}, {0xE1, 0x00DF, "ß"}, {0x81, 0x00FC, "ü"}, {0xC4, 0x2500, "─"},
      {0xD9, 0x2518, "┘"}, {0xFF, 0x00A0, "\xC2\xA0"}, {0x9E, 0x20A7, "₧"},
  };
  for (const auto& k : known) {
    EXPECT_EQ(cp437CodePoint(k.byte), k.codePoint);
    EXPECT_EQ(utf8Of(k.byte), k.utf8);
  }
  const std::uint8_t mixed[] = {'M', 0x9A, 'L', 'L', 0xC4, 0x0D, 0x0A};
  // 'M' is 1 byte, 0x9A is 2, "LL" is 2, 0xC4 is 3 and CR LF is 2, for a total of 10.
  EXPECT_EQ(cp437Utf8Length(mixed, sizeof mixed), 1 + 2 + 2 + 3 + 2u);
  EXPECT_EQ(cp437Utf8Length(mixed, 0), 0u);
}

TEST(Cp437, EveryCharacterOfTheCodePageConvertsBack) {
  std::string all;
  std::string stored;
  // Byte 0 is left out because utf8ToCp437 reads a zero-terminated string, so a zero byte would
  // end the input.
  for (int b = 1; b <= 0xFF; ++b) {
    const std::string one = utf8Of(static_cast<std::uint8_t>(b));
    // The capacity counts the terminating zero, so two bytes hold one character.
    char back[2] = {'?', '?'};
    ASSERT_TRUE(utf8ToCp437(one.c_str(), back, sizeof back)) << "byte 0x" << std::hex << b;
    EXPECT_EQ(static_cast<std::uint8_t>(back[0]), b);
    EXPECT_EQ(back[1], '\0');
    all += one;
    stored += static_cast<char>(b);
  }
  // All 255 characters are converted in one call into exactly size + 1 bytes.
  std::string back(stored.size() + 1, '?');
  ASSERT_TRUE(utf8ToCp437(all.c_str(), back.data(), back.size()));
  EXPECT_EQ(back, stored + '\0');
}

TEST(Cp437, Utf8ThatTheCodePageCannotHoldIsRefused) {
  const struct {
    const char* what;
    const char* text;
    std::size_t cap;
    bool converts;
    const char* stored;
  } cases[] = {
      {"ASCII", "README.TXT", 16, true, "README.TXT"},
      {"empty", "", 1, true, ""},
      {"umlauts", "MÜLL.TXT", 16, true, "M\x9aLL.TXT"},
      {"box drawing and the sharp s", "─ß┘", 4, true, "\xC4\xE1\xD9"},
      {"exactly fits with its zero", "MÜLL", 5, true, "M\x9aLL"},
      {"one byte too long", "MÜLL", 4, false, nullptr},
      {"euro sign, not in the code page", "€.TXT", 16, false, nullptr},
      {"a character beyond the BMP", "\xF0\x9F\x98\x80", 16, false, nullptr},
      {"Latin-1 byte, not UTF-8", "M\xDCLL", 16, false, nullptr},
      {"lone continuation byte", "\x80", 16, false, nullptr},
      {"truncated sequence", "A\xC3", 16, false, nullptr},
      {"overlong slash", "\xC0\xAF", 16, false, nullptr},
      {"overlong three-byte form", "\xE0\x80\xAF", 16, false, nullptr},
      {"surrogate", "\xED\xA0\x80", 16, false, nullptr},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", 16, false, nullptr},
      {"invalid lead byte", "\xFF", 16, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    char out[32];
    std::memset(out, 'x', sizeof out);
    // "MÜLL" needs four bytes plus a zero, so a capacity of 5 converts and a capacity of 4 is
    // refused.
    ASSERT_EQ(utf8ToCp437(c.text, out, c.cap), c.converts);
    if (c.converts) {
      EXPECT_STREQ(out, c.stored);
    } else {
      // The 'x' fill shows that a refused conversion writes nothing, not even a partial prefix.
      EXPECT_EQ(out[0], 'x') << "out must be untouched";
    }
  }
}

// The pictures the PC shows for control bytes: known ones, each a distinct
// character that is neither a control byte nor any other byte's character,
// and each typed back as its byte. Every other byte is its own character.
TEST(Cp437, ControlBytesHavePicturesThatConvertBack) {
  const struct {
    std::uint8_t byte;
    const char* picture;
  } known[] = {
      {0x01, "☺"}, {0x07, "•"}, {0x0D, "♪"}, {0x11, "◄"}, {0x14, "¶"}, {0x15, "§"}, {0x1A, "→"}, {0x1B, "←"},
      {0x1F, "▼"}, {0x7F, "⌂"},
  };
  for (const auto& k : known) {
    char out[kLongestCp437Utf8];
    EXPECT_EQ(std::string(out, cp437GlyphToUtf8(k.byte, out)), k.picture) << int{k.byte};
  }
  std::set<char32_t> seen;
  for (int b = 0; b <= 0xFF; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    const char32_t glyph = cp437Glyph(byte);
    // The control bytes are 0x00 to 0x1F and 0x7F, 33 in all.
    EXPECT_EQ(isControlByte(byte), b < 0x20 || b == 0x7F);
    if (!isControlByte(byte)) {
      EXPECT_EQ(glyph, cp437CodePoint(byte));
      continue;
    }
    // A picture is never itself a control character.
    EXPECT_GE(glyph, 0x20u) << b;
    // Byte 0 is left out of the distinctness and round-trip checks below.
    if (b == 0) continue;  // a blank, as the PC showed it
    EXPECT_TRUE(seen.insert(glyph).second) << b;
    // The picture must differ from the character of every non-control byte, so converting back has
    // only one answer.
    for (int other = 0x20; other <= 0xFF; ++other)
      EXPECT_NE(glyph, cp437CodePoint(static_cast<std::uint8_t>(other))) << b << " " << other;
    // The extra zeroed byte makes the picture a terminated string, because cp437GlyphToUtf8 only
    // returns a length.
    char picture[kLongestCp437Utf8 + 1] = {};
    cp437GlyphToUtf8(byte, picture);
    char back[2] = {};
    ASSERT_TRUE(utf8ToCp437(picture, back, sizeof back)) << b;
    EXPECT_EQ(static_cast<std::uint8_t>(back[0]), byte);
  }
  const std::uint8_t name[] = {'A', 0x01, 0x1B, 0x9A, 0x7F};
  // 'A' is 1 byte, 0x01 is 3, 0x1B is 3, 0x9A is 2 and 0x7F is 3, for a total of 12.
  EXPECT_EQ(cp437GlyphUtf8Length(name, sizeof name), 1 + 3 + 3 + 2 + 3u);
}

}  // namespace
}  // namespace dunar
