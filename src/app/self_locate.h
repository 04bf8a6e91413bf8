// Finding and opening the program's own file, whose tail is the archive.
//
// From system version 3 on the system names the program's path. Version 2
// does not: the path is then looked for in the system's memory, in the
// directories of PATH, and finally asked of the user.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/run.h"

namespace dunar {

// Returns the open handle of the program file, with run.programPath holding
// the path that worked; otherwise ends the run with "Can't find: " and the
// path tried last, status 3.
Handle locateProgramFile(Run& run);

// Memory searches; each copies a path into `path` (cap bytes) and returns
// true when one is found.
bool searchMemoryForExe(const std::uint8_t* area, std::size_t n, char* path, std::size_t cap);
bool searchDataAreaForExe(const std::uint8_t* area, std::size_t n, char* path, std::size_t cap);

}  // namespace dunar
