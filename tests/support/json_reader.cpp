/*
 * Parses JSON with a recursive-descent Parser that throws ParseError at the first fault. parseJson
 * catches it, builds a message with the byte offset and leaves `out` as a default null value. The
 * whole text is checked as UTF-8 before parsing starts, so string bytes can be copied through
 * unchanged, and utf8CodePoints reuses the same sequence check to decode. JsonValue's accessors
 * throw std::out_of_range rather than return defaults, so a test fails loudly on a missing member
 * or wrong kind.
 */
#include "support/json_reader.h"

#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace dunar::sim {

namespace {

// Deep enough for any report; bounds the recursion on hostile input.
constexpr int kMostDepth = 64;

struct ParseError {
  std::string what;
  std::size_t at;
};

// The length of the well-formed UTF-8 sequence at s[i], or 0.
std::size_t sequenceAt(const std::string& s, std::size_t i) {
  // Lead bytes C0, C1 and F5 to FF are refused, and the narrowed range for the second byte rules
  // out overlong forms (E0, F0), UTF-16 surrogates (ED) and code points past U+10FFFF (F4); e.g.
  // ED A0 80 fails because A0 is above 9F.
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b = byte(i);
  if (b < 0x80) return 1;
  std::size_t n;
  unsigned char low = 0x80, high = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    if (b == 0xE0) low = 0xA0;
    if (b == 0xED) high = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // The length check comes first, so a sequence cut off by the end of the text is refused without
  // reading past it.
  if (s.size() - i < n || byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (std::size_t k = 2; k < n; ++k)
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  return n;
}

// Expects a code point of at most U+10FFFF that is not a surrogate, as string() ensures; e.g.
// U+00E9 gives C3 A9.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

class Parser {
 public:
  explicit Parser(const std::string& s) : s_(s) {}

  void document(JsonValue& out) {
    // Every byte is validated before any parsing, so the error offset is the start of the first
    // bad sequence even when a syntax error comes earlier.
    for (std::size_t i = 0; i < s_.size();) {
      std::size_t n = sequenceAt(s_, i);
      if (n == 0) fail("not well-formed UTF-8", i);
      i += n;
    }
    space();
    value(out, 0);
    space();
    if (pos_ != s_.size()) fail("text after the document", pos_);
  }

 private:
  [[noreturn]] void fail(const std::string& what, std::size_t at) { throw ParseError{what, at}; }

  bool atEnd() const { return pos_ >= s_.size(); }
  // Returns NUL at the end, which no branch of the grammar accepts, so look-ahead needs no bounds
  // check; expect and digits still test atEnd because a NUL byte can occur in the text.
  char peek() const { return atEnd() ? '\0' : s_[pos_]; }

  void space() {
    while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++pos_;
  }

  void expect(char c) {
    if (peek() != c || atEnd()) fail(std::string("expected '") + c + "'", pos_);
    ++pos_;
  }

  void literal(const char* word) {
    for (const char* p = word; *p; ++p) expect(*p);
  }

  void value(JsonValue& v, int depth) {
    // Depth counts from 0 at the top and grows by one per object or array level, so 65 nested
    // levels pass and a value at depth 65 fails, bounding the recursion.
    if (depth > kMostDepth) fail("nested too deeply", pos_);
    if (atEnd()) fail("the text ends where a value should be", pos_);
    switch (peek()) {
      case '{':
        object(v, depth);
        break;
      case '[':
        array(v, depth);
        break;
      case '"':
        v.kind = JsonValue::Kind::String;
        string(v.text);
        break;
      case 't':
        literal("true");
        v.kind = JsonValue::Kind::Bool;
        v.boolean = true;
        break;
      case 'f':
        literal("false");
        v.kind = JsonValue::Kind::Bool;
        // boolean keeps its default false, so only the kind is set.
        break;
      case 'n':
        literal("null");
        v.kind = JsonValue::Kind::Null;
        break;
      default:
        // Any other first character goes to number, which fails with "unexpected character" unless
        // it sees a digit or minus.
        number(v);
        break;
    }
  }

  void object(JsonValue& v, int depth) {
    v.kind = JsonValue::Kind::Object;
    expect('{');
    space();
    if (peek() == '}') {
      ++pos_;
      return;
    }
    for (;;) {
      space();
      if (peek() != '"') fail("expected a member name", pos_);
      std::size_t at = pos_;
      std::string key;
      string(key);
      // The check scans the names added so far, before this member is added, and reports the
      // offset of the member name's opening quote.
      if (v.has(key)) fail("duplicate member \"" + key + "\"", at);
      space();
      expect(':');
      space();
      v.names.push_back(key);
      v.values.emplace_back();
      value(v.values.back(), depth + 1);
      space();
      // A comma commits to another member: the next pass demands a name, which is how a trailing
      // comma before '}' is refused.
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      expect('}');
      return;
    }
  }

  void array(JsonValue& v, int depth) {
    v.kind = JsonValue::Kind::Array;
    expect('[');
    space();
    if (peek() == ']') {
      ++pos_;
      return;
    }
    for (;;) {
      space();
      v.items.emplace_back();
      value(v.items.back(), depth + 1);
      space();
      // A comma leads straight to another value, so in [1,] the ']' reaches number and fails
      // there.
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      expect(']');
      return;
    }
  }

  unsigned hex4() {
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
      char c = peek();
      unsigned d;
      if (c >= '0' && c <= '9') {
        d = static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        d = static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        d = static_cast<unsigned>(c - 'A' + 10);
      } else {
        fail("a \\u escape needs four hex digits", pos_);
      }
      // Accumulates the digits most significant first; e.g. "00e9" gives 0xE9.
      v = v * 16 + d;
      ++pos_;
    }
    return v;
  }

  void string(std::string& out) {
    expect('"');
    for (;;) {
      if (atEnd()) fail("unterminated string", pos_);
      auto b = static_cast<unsigned char>(s_[pos_]);
      if (b == '"') {
        ++pos_;
        return;
      }
      if (b < 0x20) fail("unescaped control character in a string", pos_);
      if (b != '\\') {
        out += static_cast<char>(b);
        ++pos_;
        continue;
      }
      ++pos_;
      char e = peek();
      if (atEnd()) fail("unterminated escape", pos_);
      ++pos_;
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          std::size_t at = pos_;
          char32_t c = hex4();
          if (c >= 0xDC00 && c <= 0xDFFF) fail("lone low surrogate", at);
          if (c >= 0xD800 && c <= 0xDBFF) {
            if (peek() != '\\') fail("lone high surrogate", at);
            ++pos_;
            if (peek() != 'u') fail("lone high surrogate", at);
            ++pos_;
            char32_t low = hex4();
            if (low < 0xDC00 || low > 0xDFFF) fail("lone high surrogate", at);
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
          }
          appendUtf8(out, c);
          break;
        }
        default:
          // pos_ - 1 points back at the escape letter already consumed.
          fail("unknown escape", pos_ - 1);
      }
    }
  }

  void digits() {
    // At least one digit is required, which refuses forms like "1." and "1e".
    if (!(peek() >= '0' && peek() <= '9') || atEnd()) fail("expected a digit", pos_);
    while (!atEnd() && peek() >= '0' && peek() <= '9') ++pos_;
  }

  void number(JsonValue& v) {
    std::size_t start = pos_;
    if (peek() == '-') ++pos_;
    // A leading 0 stands alone, so in "01" the 1 is left over and whatever the caller expects next
    // fails.
    if (peek() == '0') {
      ++pos_;
    } else {
      // A bare "-" or a minus followed by a non-digit fails here.
      if (!(peek() >= '1' && peek() <= '9')) fail("unexpected character", pos_);
      digits();
    }
    if (peek() == '.') {
      ++pos_;
      digits();
    }
    if (peek() == 'e' || peek() == 'E') {
      ++pos_;
      if (peek() == '+' || peek() == '-') ++pos_;
      digits();
    }
    v.kind = JsonValue::Kind::Number;
    // The number is kept as written, so a test can check its spelling, besides the double parsed
    // from it.
    v.text = s_.substr(start, pos_ - start);
    v.number = std::strtod(v.text.c_str(), nullptr);
  }

  const std::string& s_;
  std::size_t pos_ = 0;
};

}  // namespace

bool JsonValue::has(const std::string& key) const {
  for (const auto& name : names)
    if (name == key) return true;
  return false;
}

const JsonValue& JsonValue::operator[](const std::string& key) const {
  if (kind != Kind::Object) throw std::out_of_range("not an object (looking for \"" + key + "\")");
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == key) return values[i];
  throw std::out_of_range("no member \"" + key + "\"");
}

const JsonValue& JsonValue::operator[](std::size_t i) const {
  if (kind != Kind::Array) throw std::out_of_range("not an array");
  if (i >= items.size()) throw std::out_of_range("no item " + std::to_string(i));
  return items[i];
}

std::int64_t JsonValue::integer() const {
  // Fractions are refused by comparing with floor; e.g. 2.0 and 2e0 give 2, 2.5 throws.
  if (kind != Kind::Number || number != std::floor(number)) throw std::out_of_range("not a whole number");
  return static_cast<std::int64_t>(number);
}

const std::string& JsonValue::str() const {
  if (kind != Kind::String) throw std::out_of_range("not a string");
  return text;
}

bool parseJson(const std::string& text, JsonValue& out, std::string* error) {
  // Resetting first keeps members of an earlier document out of this one; resetting again on
  // failure means a caller never sees a half-built tree.
  out = JsonValue{};
  try {
    Parser(text).document(out);
    return true;
  } catch (const ParseError& e) {
    // Gives messages such as "duplicate member \"a\" at byte 7".
    if (error) *error = e.what + " at byte " + std::to_string(e.at);
    out = JsonValue{};
    return false;
  }
}

std::u32string utf8CodePoints(const std::string& utf8) {
  std::u32string out;
  for (std::size_t i = 0; i < utf8.size();) {
    std::size_t n = sequenceAt(utf8, i);
    if (n == 0) throw std::invalid_argument("not well-formed UTF-8");
    auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(utf8[i + k])); };
    // Masks the lead byte by sequence length and shifts in six bits per continuation byte; e.g. C3
    // A9 gives (0x03 << 6) | 0x29 = 0xE9.
    char32_t c = n == 1 ? b(0) : n == 2 ? b(0) & 0x1F : n == 3 ? b(0) & 0x0F : b(0) & 0x07;
    for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (b(k) & 0x3F);
    out += c;
    i += n;
  }
  return out;
}

}  // namespace dunar::sim
