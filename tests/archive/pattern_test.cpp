/*
 * Pins the entry-selection rules of matchPattern with a table of pattern and name pairs, uneven
 * cases included. It also checks that upperCase folds only the ASCII letters a-z, in place, up to
 * the terminating zero. Patterns are upper-cased before matching, and matchPattern compares every
 * other byte exactly, including bytes above 127.
 */
#include "archive/pattern.h"

#include <gtest/gtest.h>

#include <string>

namespace dunar {
namespace {

struct MatchCase {
  const char* pattern;
  const char* name;
  bool matches;
};

// Prints a row as its quoted pattern and name, so a failing row names itself.
std::ostream& operator<<(std::ostream& os, const MatchCase& c) {
  return os << '"' << c.pattern << "\" vs \"" << c.name << '"';
}

// Each row pins one corner of the rules, uneven ones included: the walk's
// selection of entries must stay exactly this.
constexpr MatchCase kCases[] = {
    {"*.*", "ABC.TXT", true},
    {"*.*", "ABC", true},
    {"*.*", "ABC.", true},
    {"*", "ABC", true},
    {"*", "ABC.TXT", false},
    {"A*", "ABC", true},
    {"A*", "ABC.TXT", false},
    {"A*.*", "ABC", true},
    {"A*.*", "BC.TXT", false},
    {"*.C", "X.C", true},
    {"*.C", "X.CC", false},
    {"*.C", "X", false},
    {"A?C.D", "ABC.D", true},
    {"A?C.D", "AC.D", false},
    {"AB?.C", "AB.C", true},
    {"ABC", "ABC", true},
    {"ABC", "ABC.", true},
    {"ABC.", "ABC", true},
    {"ABC", "ABC.TXT", false},
    {"ABC", "ABCD", false},
    {"ABCD", "ABC", false},
    {"AB??", "AB", true},
    {"AB??", "ABCD", true},
    {"AB??", "ABCDE", false},
    {"AB?X", "AB", false},
    {"A*B", "AXB", false},
    {"A*B.C", "AXB.C", false},
    {"A*.", "ABC", true},
    {"A*.", "ABC.TXT", false},
    {"A*.?", "ABC", false},
    {"????????.???", "ABC.TXT", true},
    {"????????.???", "ABC", false},
    {"ABC.?", "ABC", true},
    {"A?C.?", "ABC", true},
    {"AB?.?", "AB", false},
    {"AB?.?", "ABC", true},
    {"ABC.?", "ABC.TX", false},
    {"ABC.??", "ABC.T", true},
    {"ABC.?*", "ABC", false},
    {"ABC.?*", "ABC.T", true},
    {"ABC.*", "ABC", true},
    {"ABC.T*", "ABC.TXT", true},
    {"*.T*T", "ABC.TAB", true},
    {"?", "A", true},
    {"?", "A.B", false},
    {"?*", "ABC", true},
    // Beyond the rules' own examples: a second dot in a name is an ordinary
    // extension character, empty texts, and the extension's "?" run.
    {"*.*", "A.B.C", true},
    {"A.B.C", "A.B.C", true},
    {"A.B", "A.B.C", false},
    {"", "", true},
    {"", "A", false},
    {"*", "", true},
    {"ABC.???", "ABC", true},
    {"ABC.??X", "ABC", false},
};

class MatchPatternTable : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MatchPatternTable, GivesTheExpectedResult) {
  const MatchCase& c = GetParam();
  EXPECT_EQ(matchPattern(c.pattern, c.name), c.matches);
}

INSTANTIATE_TEST_SUITE_P(Rules, MatchPatternTable, ::testing::ValuesIn(kCases));

TEST(UpperCase, ChangesOnlyTheLettersAToZ) {
  // Backquote and brace sit just outside a-z, and the at sign and bracket just outside A-Z; these,
  // DEL and the bytes from 0x80 up must all stay as they are.
  std::string text = "az.AZ09_-*?`{@[\x7f\x80\xe1\xff";
  upperCase(text.data());
  EXPECT_EQ(text, "AZ.AZ09_-*?`{@[\x7f\x80\xe1\xff");
}

TEST(UpperCase, StopsAtTheTerminatingZero) {
  char text[] = "ab\0cd";
  upperCase(text);
  // Compares all six bytes of the array, including the zero and the two letters after it, which
  // must stay lower case.
  EXPECT_EQ(std::string(text, sizeof text), std::string("AB\0cd", sizeof text));
}

TEST(MatchPattern, LowerCasePatternSelectsAfterUpperCasing) {
  struct Row {
    const char* typed;
    const char* upper;
    const char* name;
    bool matches;
  };
  const Row rows[] = {
      {"report.txt", "REPORT.TXT", "REPORT.TXT", true},
      {"rEp*.t?t", "REP*.T?T", "REPORT.TXT", true},
      {"*.doc", "*.DOC", "REPORT.TXT", false},
      {"a?c.?", "A?C.?", "ABC", true},
  };
  // Each typed pattern is folded first, then matched against a name that is already upper case.
  for (const Row& r : rows) {
    std::string pattern = r.typed;
    upperCase(pattern.data());
    EXPECT_EQ(pattern, r.upper);
    EXPECT_EQ(matchPattern(pattern.c_str(), r.name), r.matches) << r.typed;
  }
}

TEST(MatchPattern, ComparesBytesAbove127Unchanged) {
  // 0x81 and 0xE1 are lower-case letters in the PC character set; they are
  // neither folded nor confused with their capitals 0x9A and 0xC1.
  std::string name = "\x81" "BER\xe1.TXT";
  std::string pattern = "\x81" "ber\xe1.txt";
  upperCase(name.data());
  upperCase(pattern.data());
  EXPECT_EQ(name, "\x81" "BER\xe1.TXT");
  EXPECT_TRUE(matchPattern(pattern.c_str(), name.c_str()));
  // upperCase left the name's 0x81 and 0xE1 unchanged, so a pattern holding the capital bytes
  // differs and fails.
  EXPECT_FALSE(matchPattern("\x9a" "BER\xe1.TXT", name.c_str()));
  EXPECT_FALSE(matchPattern("\x81" "BER\xc1.TXT", name.c_str()));
  // A ? matches a high byte like any other character, and an extension of 0xFF matches only
  // itself.
  EXPECT_TRUE(matchPattern("?BER\xe1.*", name.c_str()));
  EXPECT_TRUE(matchPattern("*.\xff", "A.\xff"));
}

}  // namespace
}  // namespace dunar
