// Text at the Win32 boundary. Inside, the Windows host keeps the host's text
// in UTF-8 as the POSIX host does (arguments, typed paths, entry names after
// their translation, messages); the wide-character Win32 calls take UTF-16.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

namespace dunar {

// The longest path the wide-character calls take, in UTF-16 units with the
// terminating zero.
constexpr std::size_t kWidePathSize = 32768;

// UTF-8 into zero-terminated UTF-16 (cap units with the zero). False when the
// text is not UTF-8 or does not fit; out is then empty.
bool widen(const char* utf8, wchar_t* out, std::size_t cap);

// n UTF-16 units into UTF-8 (an unpaired surrogate becomes U+FFFD).
std::string narrow(const wchar_t* text, std::size_t n);
std::string narrow(const wchar_t* text);

// The system's words for an error code, in UTF-8, without the final period
// and line end ("Access is denied").
std::string systemReason(DWORD error);

}  // namespace dunar
