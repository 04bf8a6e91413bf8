/*
 * Converts between the program's UTF-8 text and Windows UTF-16, and turns Windows error codes into
 * short UTF-8 reasons for messages.
 */
#include "sys/win_text.h"

#include <climits>
#include <cwchar>

namespace dunar {

bool widen(const char* utf8, wchar_t* out, std::size_t cap) {
  if (cap == 0) return false;
  // out starts empty, so an empty input or a failed conversion leaves an empty string rather than
  // partial text.
  out[0] = L'\0';
  if (utf8[0] == '\0') return true;
  // The API counts in int, so a larger capacity is capped. A length of -1 converts through the
  // terminator, so output that does not fit fails.
  if (cap > static_cast<std::size_t>(INT_MAX)) cap = INT_MAX;
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, out, static_cast<int>(cap));
  if (n <= 0) {
    out[0] = L'\0';
    return false;
  }
  return true;
}

std::string narrow(const wchar_t* text, std::size_t n) {
  // A zero length, or one larger than int can count, gives an empty string.
  if (n == 0 || n > static_cast<std::size_t>(INT_MAX)) return {};
  const int units = static_cast<int>(n);
  // The first call only sizes the output; the second fills it.
  int length = WideCharToMultiByte(CP_UTF8, 0, text, units, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, units, out.data(), length, nullptr, nullptr);
  return out;
}

std::string narrow(const wchar_t* text) { return narrow(text, std::wcslen(text)); }

std::string systemReason(DWORD error) {
  wchar_t* text = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string reason = n > 0 ? narrow(text, n) : std::string();
  if (text != nullptr) LocalFree(text);
  // Trailing line breaks, spaces and periods are trimmed so the reason can follow a colon; for
  // example, "Access is denied.\r\n" becomes "Access is denied".
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ' ||
                             reason.back() == '.'))
    reason.pop_back();
  // With no system text, the number is given instead.
  if (reason.empty()) reason = "Windows error " + std::to_string(error);
  return reason;
}

}  // namespace dunar
