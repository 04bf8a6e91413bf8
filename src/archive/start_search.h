// Where the archive starts in a program file, and whether the file holds one.
//
// Where an archive is expected, a plausible header is enough: at 0 (a bare
// archive), at the end of the load image that an "MZ" header declares
// (another tool's self-extractor) and at 13,160 (behind this program's own
// image), in that order. Otherwise, with the origin at the load image's end,
// or at 13,160 in a file without a usable "MZ" header:
//
// - Garbage before the first header, or a first name that makes no
//   plausible header (13 characters, control bytes): the header that the
//   walk's marker scan meets first within 16 bytes of the origin, when its
//   chain confirms it with the walk's own leniency: any name, and up to 16
//   bytes of garbage before each next header.
// - Padding and alignment between a program and its archive: the first
//   header after the origin, anywhere, whose chain confirms it as archive
//   writers write one: each next header directly behind the entry before it,
//   and every name as writers store it (see writerName).
//
// A chain confirms a header when its entry (method 1 to 11) is complete
// inside the file and either ends exactly at the end of the file or is
// followed by the next header: the end marker, or an entry that is complete
// in its turn and followed by a header or ends the file. Random bytes and
// other kinds of file almost never hold such a chain, so a file without one
// holds no archive. A bare archive begins with a plausible header or is none.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sys/services.h"

namespace dunar {

struct Run;

// Reads exactly n bytes of the program file (run.reader.file) at offset,
// counted as `from` says; false when the seek is refused or fewer come.
bool readProgramAt(Run& run, std::int64_t offset, SeekFrom from, std::uint8_t* into, std::size_t n);

// Chooses the archive's start: run.walk.archiveStart, and startRecognised
// when there is one (otherwise archiveStart is the origin). Returns the
// position where the archive was expected (the one chosen, or the origin),
// from which the comment trailer counts. Reads the program file
// (run.reader.file) through the system in blocks of at most the reader's
// buffer, which it borrows; leaves the file position anywhere.
std::uint32_t findArchiveStart(Run& run, std::uint32_t fileSize);

}  // namespace dunar
