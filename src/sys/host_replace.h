// Replacing an existing file without trading it for a bad one.
//
// The new copy is written to a temporary file in the same directory, created
// exclusively and never through a link; only when its entry has ended well is
// it renamed over the old file, in one step. A symbolic link at that path is
// replaced itself, as a special file would be: whatever it points to is never
// opened. Until then the old file stays exactly as it was, and a copy that
// failed is removed.
#pragma once

#include <sys/stat.h>

#include <climits>
#include <cstddef>

namespace dunar {

#ifdef PATH_MAX
constexpr std::size_t kReplacementPathSize = PATH_MAX;
#else
constexpr std::size_t kReplacementPathSize = 4096;
#endif

// Replacements pending at once: the logic writes one file at a time.
constexpr int kMostReplacements = 2;

struct Replacement {
  int fd = -1;                             // the new copy, open for writing; -1: none pending
  char temp[kReplacementPathSize] = {};    // the new copy's path
  char target[kReplacementPathSize] = {};  // the file it is to replace
};

// Opens a temporary file beside target, which exists as `existing` (from
// lstat) describes: its descriptor, or -1 with errno set. A regular file's
// permission bits, and its owner where the system allows, carry over to the
// new copy.
int beginReplacement(Replacement& r, const char* target, const struct stat& existing);

// Puts the new copy in place: closes it and renames it over the target. False,
// with the new copy removed and errno set, when the rename is refused.
bool commitReplacement(Replacement& r);

// Closes and removes the new copy: the target stays as it was.
void abandonReplacement(Replacement& r);

}  // namespace dunar
