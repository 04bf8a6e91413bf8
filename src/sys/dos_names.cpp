/*
 * Tells apart the names MS-DOS reads as devices or drives by scanning bytes: the last component of
 * a path, with its extension and the blanks before it cut off, is compared without regard to case
 * against fixed device names, and driveLength looks for a colon ahead of any slash.
 */
#include "sys/dos_names.h"

#include <cstring>

namespace dunar {

namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The reserved names without a digit, and the two with one ("COMn", "LPTn").
constexpr const char* kDevices[] = {"NUL", "CON", "PRN", "AUX", "CLOCK$"};
constexpr const char* kNumberedDevices[] = {"COM", "LPT"};

// The device names are stored in capitals, so only the name from the path is folded.
bool sameUpper(const char* base, std::size_t n, const char* device) {
  if (std::strlen(device) != n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (upper(base[i]) != device[i]) return false;
  return true;
}

}  // namespace

bool isDosDeviceName(const char* path) {
  const char* base = path;
  for (const char* p = path; *p != '\0'; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;
  // The stem ends at the first dot: "LPT1.DOC" gives n = 4, which then passes the digit test.
  std::size_t n = std::strcspn(base, ".");
  while (n > 0 && base[n - 1] == ' ') --n;
  for (const char* device : kDevices)
    if (sameUpper(base, n, device)) return true;
  if (n != 4 || base[3] < '1' || base[3] > '9') return false;
  for (const char* device : kNumberedDevices)
    if (sameUpper(base, 3, device)) return true;
  return false;
}

std::size_t driveLength(const char* path) {
  std::size_t n = std::strcspn(path, ":/\\");
  return path[n] == ':' ? n + 1 : 0;
}

}  // namespace dunar
