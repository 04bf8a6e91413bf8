// Writing to Win32 handles, for the Windows host: files, pipes and the
// console. The host_files.h answers on Windows are built on these.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace dunar {

// The Win32 handle behind a descriptor number: 0 to 2 are the standard
// handles, any other a C runtime descriptor. INVALID_HANDLE_VALUE if none.
HANDLE handleOf(int fd);

// True when the handle is a console (its mode can be read).
bool isConsole(HANDLE h);

// Writes all n bytes to a file or pipe unless it refuses: the count written,
// fewer when the disk fills, or -1 when it refused before the first byte for
// a reason other than a full disk (a closed pipe).
long writeHandleAll(HANDLE h, const std::uint8_t* from, std::size_t n);

// Shows n bytes of UTF-8 on a console as their characters (WriteConsoleW),
// whatever the console's code page. A sequence cut at the end of the bytes,
// or any byte that is not UTF-8, shows as U+FFFD. The count, or -1.
long writeConsoleUtf8(HANDLE console, const std::uint8_t* from, std::size_t n);

}  // namespace dunar
