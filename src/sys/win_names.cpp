#include "sys/win_names.h"

#include <cstring>

#include "sys/dos_names.h"

namespace dunar {

namespace {

// Beyond MS-DOS's device names (dos_names.h), Windows finds its consoles
// under these, and COM and LPT with a superscript 1 to 3 (code page 437 has
// the 2, 0xFD, which reaches here as UTF-8).
constexpr const char* kWindowsDevices[] = {"CONIN$", "CONOUT$"};
constexpr const char* kNumberedDevices[] = {"COM", "LPT"};
constexpr const char* kSuperscriptDigits[] = {"\xC2\xB9", "\xC2\xB2", "\xC2\xB3"};

bool sameLetters(const char* a, const char* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 'a' + 'A') : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

// The base of a name (before its first dot, without trailing blanks) is a
// device of Windows.
bool namesDevice(const char* name, std::size_t length) {
  if (isDosDeviceName(name)) return true;
  std::size_t base = 0;
  while (base < length && name[base] != '.') ++base;
  while (base > 0 && name[base - 1] == ' ') --base;
  for (const char* device : kWindowsDevices) {
    if (base == std::strlen(device) && sameLetters(name, device, base)) return true;
  }
  for (const char* device : kNumberedDevices) {
    if (base != 5 || !sameLetters(name, device, 3)) continue;
    for (const char* digit : kSuperscriptDigits)
      if (std::memcmp(name + 3, digit, 2) == 0) return true;
  }
  return false;
}

}  // namespace

const wchar_t* widePath(WinNames& names, const char* path) {
  const char* text = fileSystemPath(names.names, path);
  if (text == nullptr || !widen(text, names.wide, kWidePathSize)) return nullptr;
  return names.wide;
}

const char* hostPathText(WinNames& names, const char* path) {
  const char* text = fileSystemPath(names.names, path);
  return text != nullptr ? text : path;
}

const char* windowsNameProblem(const char* path) {
  const char* name = path;
  for (const char* p = path; *p != '\0'; ++p)
    if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
  const std::size_t length = std::strlen(name);
  if (length == 0) return nullptr;
  for (std::size_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || std::strchr("<>\"|?*", c) != nullptr) return "Windows file names cannot hold this character";
  }
  if (name[length - 1] == '.' || name[length - 1] == ' ')
    return "Windows drops a dot or blank at the end of a file name";
  if (namesDevice(name, length)) return "this name is a device on Windows";
  return nullptr;
}

}  // namespace dunar
