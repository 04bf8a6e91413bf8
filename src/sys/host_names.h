// Entry names in the host's file names.
//
// The logic builds every output path as the target prefix the user typed
// followed by an entry's stored name, in code page 437. On the host the
// prefix is a path of its own system and stays as typed; the name becomes the
// same characters in UTF-8 (0x9A is "Ü", and a control byte its picture: 0x01
// is "☺"), so that the file gets a name a person can read and type and that
// holds no control bytes. Paths the logic uses before it has told the prefix
// (the program file, the test for a target directory) are never translated.
//
// A path whose text before its first "/" holds ":" ("A:", "out:", "C:GAMES/")
// names an MS-DOS drive (dos_names.h), which does not exist on this system:
// the host treats such a path as lying on a drive that is not there.
#pragma once

#include <cstddef>

#include "sys/cp437.h"
#include "sys/services.h"

namespace dunar {

struct HostNames {
  bool translate = true;     // false: names are used as stored (the raw character set)
  bool prefixKnown = false;  // the logic has told the typed target prefix
  std::size_t prefixLength = 0;
  char prefix[kPathAreaSize] = {};  // the target prefix as typed, zero-terminated
  // The last translated path: the prefix and a name of up to kPathAreaSize
  // bytes, each name byte at most kLongestCp437Utf8 bytes long.
  char path[kPathAreaSize * (1 + kLongestCp437Utf8)] = {};
};

// Records the typed target prefix; from now on paths that begin with it are
// translated. A prefix that does not fit the area is not recorded, and
// nothing is translated.
void setTargetPrefix(HostNames& names, const char* prefix);

// The name the file system gets for a path from the logic: the path itself,
// or its translation in names.path (valid until the next call). nullptr when
// the translation does not fit.
const char* fileSystemPath(HostNames& names, const char* path);

// True when the path begins with a drive: a ":" before any "/" or "\".
bool namesDrive(const char* path);

}  // namespace dunar
