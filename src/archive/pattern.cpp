#include "archive/pattern.h"

namespace dunar {

namespace {

// A part of a name or pattern ends at its terminating zero or at a dot.
bool atPartEnd(char c) { return c == '\0' || c == '.'; }

bool isWildcard(char c) { return c == '*' || c == '?'; }

// The extensions, both positions standing on their first byte (or on the
// terminating zero).
bool matchExtensions(const char* p, const char* n) {
  for (;;) {
    if (*n == *p || *p == '?') {
      if (*n != '\0') {
        ++p;
        ++n;
        continue;
      }
      // The name has ended. A "?" may still take nothing, but only when the
      // pattern ends right behind it or goes on with more "?".
      if (*p == '\0') return true;
      if (p[1] == '\0') return true;
      if (p[1] != '?') return false;
      ++p;
      continue;
    }
    return *p == '*';
  }
}

// Both base parts have ended (or the pattern's has, or a wildcard took the
// rest of the name's): step over the dots into the extensions.
bool matchBetweenParts(const char* p, const char* n) {
  if (*n == '.') {
    if (*p == '\0') {
      ++n;
    } else if (*p == '.') {
      ++p;
      ++n;
    } else {
      return false;
    }
    return matchExtensions(p, n);
  }
  if (*n == '\0') {
    if (*p == '.') ++p;
    return matchExtensions(p, n);
  }
  return false;  // the pattern's base part ended before the name's
}

// A wildcard in the base part takes the rest of the name's base part, so a
// literal that follows it in the same part can never match.
bool matchAfterWildcard(const char* p, const char* n) {
  while (isWildcard(*p)) ++p;
  while (!atPartEnd(*n)) ++n;
  // A name without an extension against a non-empty pattern extension: only
  // an extension that begins with "*" accepts it.
  if (*n == '\0' && *p == '.' && p[1] != '\0') return p[1] == '*';
  return matchBetweenParts(p, n);
}

}  // namespace

void upperCase(char* text) {
  for (; *text != '\0'; ++text) {
    if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - ('a' - 'A'));
  }
}

bool matchPattern(const char* pattern, const char* name) {
  const char* p = pattern;
  const char* n = name;
  for (;;) {
    if (atPartEnd(*n)) {
      if (isWildcard(*p)) return matchAfterWildcard(p + 1, n);
      return matchBetweenParts(p, n);
    }
    if (atPartEnd(*p)) return matchBetweenParts(p, n);
    if (*n == *p || *p == '?') {
      ++p;
      ++n;
      continue;
    }
    if (*p == '*') return matchAfterWildcard(p, n);
    return false;
  }
}

}  // namespace dunar
