// A file opened for reading, mapped into memory a window at a time, so that
// whole blocks are handed to the reader where they lie instead of being copied
// by read(2). Once a descriptor is taken over, its reads and seeks are served
// here, from a position of its own; the descriptor's own offset is unused.
// One window is mapped at a time, so memory use stays small whatever the
// file's size.
//
// A mapped file that shrinks while it is read would fault on the lost pages
// (SIGBUS); the owner installs a handler for that (host_system.cpp), and
// tells it where the window lies (FileView::window, windowLength).
#pragma once

#include <cstddef>
#include <cstdint>

namespace dunar {

struct FileView {
  int fd = -1;                // the descriptor taken over, or -1
  int refusedFd = -1;         // a descriptor found unfit for mapping
  std::uint64_t size = 0;     // the file's size when it was taken over
  std::uint64_t pos = 0;      // the position reads and seeks move
  const std::uint8_t* window = nullptr;  // the mapped window, or nullptr
  std::uint64_t windowStart = 0;         // its offset in the file (page-aligned)
  std::size_t windowLength = 0;
};

// Takes over fd (a regular, non-empty file) and its position; false when it
// cannot be mapped (then fd is refused from then on).
bool takeOverFile(FileView& v, int fd);

// The next n bytes where they lie, when all n are there; moves the position.
// They stay valid until the next call on the view.
const std::uint8_t* viewTake(FileView& v, std::size_t n);

// read(2) and lseek(2) at the view's position: count read (0 past the end, -1
// on error), and the new position, or -1 when it would be negative.
long viewRead(FileView& v, std::uint8_t* into, std::size_t n);
std::int64_t viewSeek(FileView& v, std::int64_t offset, bool fromEnd);

// Unmaps and gives the descriptor back (it stays open).
void releaseView(FileView& v);

}  // namespace dunar
