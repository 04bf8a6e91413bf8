// What the host's shared pieces (the front-end, the notice writer, the
// console writer) ask of the system they run on. Each host layer, POSIX
// (host_files.cpp) and Windows (win_files.cpp), implements these; paths are
// the host's own text (UTF-8 on both).
#pragma once

#include <cstddef>
#include <cstdint>

namespace dunar {

// Standard error as a descriptor number, the same on every host.
constexpr int kStdErr = 2;

// Writes all n bytes to a descriptor (0 to 2 are the standard ones) unless it
// refuses: the count written, or -1 when it refused before the first byte for
// a reason other than a full device (errno then says why, on Windows too). On
// a Windows console the bytes are read as UTF-8 and shown as their
// characters.
long writeAll(int fd, const std::uint8_t* from, std::size_t n);

// True when the descriptor is a terminal (on Windows, a console).
bool isTerminal(int fd);

// True when the terminal on the descriptor shows UTF-8 as characters: a
// UTF-8 locale on POSIX (LC_ALL, else LC_CTYPE, else LANG); always on a
// Windows console, which is written in UTF-16.
bool terminalShowsUtf8(int fd);

// The character besides "-" that starts the program's option on this host
// ("-" on POSIX, "/" on Windows): the system layer's switchCharacter, for a
// front-end that reads the command line before the system layer exists.
char hostSwitchCharacter();

// Why a program file cannot be opened for reading, in the system's words
// (missing, a directory, no permission), or nullptr when it can be.
const char* unreadableReason(const char* path);

// True when the path names an existing directory.
bool isDirectory(const char* path);

}  // namespace dunar
