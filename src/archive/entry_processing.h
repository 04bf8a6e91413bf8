// What happens to one selected entry: extract, test, show or print it.
#pragma once

namespace dunar {

struct Run;

// Handles the walk's current entry completely. On return the reader stands
// behind the entry's data, or, after a squeezed entry, possibly on its last
// byte (the walk's marker scan passes over it).
void processEntry(Run& run);

// True when an entry name could leave the target directory: it holds "/",
// "\" or ":", or is "." or "..".
bool isUnsafeEntryName(const char* name);

}  // namespace dunar
