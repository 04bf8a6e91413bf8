// The names that MS-DOS reads as something other than a file: its reserved
// device names and a drive at the start of a path. A system layer whose files
// are not MS-DOS's decides with these how a name from the user or the archive
// reaches its file system; the logic itself never needs them.
//
// The rules, for every layer: an entry's name or a typed path never reaches a
// device (an entry named NUL is a file named NUL; only the program's own
// null-device use, Services::openNullDevice, reaches the null device), and a
// path whose text before its first "/" or "\" holds ":" lies on a drive
// ("A:", "AB:", "out:", "C:GAMES/"), which the layer does not have.
#pragma once

#include <cstddef>

namespace dunar {

// True when the last component of a path (after its last "/" or "\") is an
// MS-DOS device name, in any case, with or without an extension: NUL, CON,
// PRN, AUX, CLOCK$, COM1 to COM9, LPT1 to LPT9 ("nul", "Con.txt", "LPT1.DOC").
// Blanks before the extension count as none ("NUL .TXT").
bool isDosDeviceName(const char* path);

// The length of the drive at the start of a path: the text up to and
// including the first ":" when that ":" comes before any "/" or "\"; 0 when
// the path names no drive.
std::size_t driveLength(const char* path);

}  // namespace dunar
