/*
 * Writes a replacement for a Windows file under a fresh name in the same directory, then either
 * moves it over the target or deletes it. beginWinReplacement must succeed before
 * commitWinReplacement or abandonWinReplacement is called. Each of those closes the handle and
 * sets file back to INVALID_HANDLE_VALUE, which marks the WinReplacement as no longer pending.
 */
#include "sys/win_replace.h"

#include <cstdint>
#include <cwchar>

#include "sys/temp_name.h"

namespace dunar {

namespace {

constexpr unsigned kMostTries = 100;

// A different suffix for every try of every process, in digits and capitals
// alone: Windows names are case-blind.
void fillSuffix(wchar_t* out, unsigned attempt) {
  static constexpr wchar_t kDigits[] = L"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  placeTempSuffix(out,
                  GetTickCount64() ^ (static_cast<std::uint64_t>(GetCurrentProcessId()) << 20) ^
                      (static_cast<std::uint64_t>(attempt) * 0x9E3779B97F4A7C15ULL),
                  kDigits);
}

}  // namespace

bool beginWinReplacement(WinReplacement& r, const wchar_t* target) {
  const std::size_t length = std::wcslen(target);
  std::size_t dir = length;
  while (dir > 0 && target[dir - 1] != L'\\' && target[dir - 1] != L'/' && target[dir - 1] != L':') --dir;
  if (tempNameLength(length) >= kWidePathSize) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  std::wmemcpy(r.target, target, length + 1);
  wchar_t* p = placeTempName(r.temp, target, length, dir);
  // Only a name collision moves on to the next try; any other error ends at once with GetLastError
  // still set.
  for (unsigned attempt = 0; attempt < kMostTries; ++attempt) {
    fillSuffix(p, attempt);
    // FILE_SHARE_DELETE: the break handler may delete it while it is open.
    r.file = CreateFileW(r.temp, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (r.file != INVALID_HANDLE_VALUE) return true;
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) return false;
  }
  return false;
}

bool commitWinReplacement(WinReplacement& r) {
  CloseHandle(r.file);
  r.file = INVALID_HANDLE_VALUE;
  if (MoveFileExW(r.temp, r.target, MOVEFILE_REPLACE_EXISTING)) return true;
  // The error is saved before DeleteFileW can overwrite it, so the caller sees why the move
  // failed.
  const DWORD error = GetLastError();
  DeleteFileW(r.temp);
  SetLastError(error);
  return false;
}

void abandonWinReplacement(WinReplacement& r) {
  CloseHandle(r.file);
  r.file = INVALID_HANDLE_VALUE;
  DeleteFileW(r.temp);
}

}  // namespace dunar
