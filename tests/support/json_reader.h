// A strict JSON reader for tests and fuzz checks of the JSON report: one
// document (RFC 8259) into a tree of values. It refuses what a careless
// writer makes: bytes that are not well-formed UTF-8 (anywhere in the text),
// control characters inside strings, unknown or lone-surrogate escapes,
// trailing commas, leading zeros, duplicate member names, anything after the
// document.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dunar::sim {

struct JsonValue {
  enum class Kind { Null, Bool, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  double number = 0;
  std::string text;              // a string's UTF-8, escapes decoded; a number as written
  std::vector<JsonValue> items;  // an array's
  // An object's members, in order: names[i] names values[i]. (Two vectors:
  // a pair holding the type being defined is not allowed by every library.)
  std::vector<std::string> names;
  std::vector<JsonValue> values;

  bool isNull() const { return kind == Kind::Null; }
  bool has(const std::string& key) const;
  // Throws std::out_of_range for a missing member or item, or the wrong kind.
  const JsonValue& operator[](const std::string& key) const;
  const JsonValue& operator[](std::size_t i) const;
  // A number that is a whole value, or a string's text; throw for other kinds.
  std::int64_t integer() const;
  const std::string& str() const;
};

// Parses one whole document; false, with the reason and byte offset in
// *error, when the text is not valid JSON.
bool parseJson(const std::string& text, JsonValue& out, std::string* error = nullptr);

// The code points of well-formed UTF-8 (the reader's strings are).
std::u32string utf8CodePoints(const std::string& utf8);

}  // namespace dunar::sim
