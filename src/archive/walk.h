// The archive walk: the program's one main loop over the entries.
#pragma once

#include <cstdint>

namespace dunar {

struct Run;

// Prints the line that names the archive, reads every header up to the end
// marker, hands selected entries to entry processing and skips the others,
// then closes the program file.
void walkArchive(Run& run, const char* path, std::uint32_t fileSize);

}  // namespace dunar
