// Entry names in Windows file names.
//
// The policy is the POSIX host's (host_names.h): the target prefix stays as
// typed, an entry's stored name becomes the same characters (code page 437
// to UTF-8), and paths told before the prefix are used as typed. Windows
// then takes the UTF-8 path as UTF-16. File names on Windows are always
// characters, so names are translated whatever the character set chosen.
//
// Drive letters are Windows' own: "A:", "C:GAMES\" and "D:\GAMES\" mean what
// they meant on MS-DOS, and go to the system as they are.
//
// A name that Windows would not hold as a file of that name is refused
// before it reaches the system: a device name (MS-DOS's, dos_names.h, and
// CONIN$, CONOUT$; with any extension and in any case), a name that ends in
// a dot or a blank (Windows drops them, so another file would be written),
// and a name with a control character or one of <>"|?*. Unlike the POSIX
// host, where an entry named NUL is a file named NUL, Windows cannot hold
// such a file: the entry is not created.
#pragma once

#include <cstddef>

#include "sys/host_names.h"
#include "sys/win_text.h"

namespace dunar {

struct WinNames {
  HostNames names;  // the shared policy, in UTF-8
  wchar_t wide[kWidePathSize] = {};  // the last path given to the system
};

// The UTF-16 path for a path from the logic (valid until the next call), or
// nullptr when it does not fit or is not text.
const wchar_t* widePath(WinNames& names, const char* path);

// The UTF-8 path the system gets, for messages: the translated path.
const char* hostPathText(WinNames& names, const char* path);

// Why Windows cannot hold the last part of a path (after the last "\", "/"
// or ":") as a file of that name, or nullptr when it can.
const char* windowsNameProblem(const char* path);

}  // namespace dunar
