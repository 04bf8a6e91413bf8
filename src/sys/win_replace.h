// Replacing an existing file on Windows without trading it for a bad one,
// as host_replace.h does on POSIX: the new copy is written to a new file
// beside it (".NAME.dunar-XXXXXX", created exclusively), and only when its
// entry has ended well is it moved over the old file in one step
// (MoveFileExW). A symbolic link or junction at that path is replaced
// itself; whatever it points to is never opened. A copy that failed is
// deleted and the old file stays as it was.
#pragma once

#include <windows.h>

#include "sys/win_text.h"

namespace dunar {

// Replacements pending at once: the logic writes one file at a time.
constexpr int kMostWinReplacements = 2;

struct WinReplacement {
  HANDLE file = INVALID_HANDLE_VALUE;  // the new copy, open for writing; none pending when invalid
  wchar_t temp[kWidePathSize] = {};    // the new copy's path
  wchar_t target[kWidePathSize] = {};  // the file it is to replace
};

// Creates the new copy beside target: true, or false with the system's
// error (GetLastError) when it cannot be created.
bool beginWinReplacement(WinReplacement& r, const wchar_t* target);

// Moves the new copy over the target. False, with the new copy deleted and
// the system's error kept, when the move is refused.
bool commitWinReplacement(WinReplacement& r);

// Closes and deletes the new copy: the target stays as it was.
void abandonWinReplacement(WinReplacement& r);

}  // namespace dunar
