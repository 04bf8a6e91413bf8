#include "io/output_buffer.h"

#include <cstring>

#include "io/crc16.h"

namespace dunar {

namespace {

constexpr std::uint8_t kCtrlZ = 0x1A;
constexpr std::uint8_t kEnter = 0x0D;
constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kSpace = 0x20;
constexpr std::uint8_t kScreenWidth = 80;
constexpr std::uint8_t kScreenLines = 24;

// The pager's prompt: "\r", the text, the picture of the Enter key in the PC
// character set, and the rest.
constexpr char kPrompt[] =
    "\rMore: Space for next screen, \x11\xC4\xD9 for next line, Esc to skip file";
static_assert(sizeof kPrompt - 1 == 65);

// A closed input counts as Space, and from then on nothing is asked again
// (keysEnded): the rest is shown, nothing is silently dropped.
int promptForKey(OutputBuffer& out) {
  Messages& m = *out.msg;
  printText(m, kPrompt);
  int key;
  do {
    key = m.sys->readKey();
    if (key == kKeyEnd) {
      out.keysEnded = true;
      key = kSpace;
    }
  } while (key != kEnter && key != kEsc && key != kSpace);
  printChar(m, '\r');
  printSpaces(m, 64);
  printChar(m, '\r');
  return key;
}

// Shows one flushed block a screen at a time. Bytes between prompts are shown
// with one write each, exactly the bytes the display would get one by one.
void page(OutputBuffer& out, const std::uint8_t* p, std::size_t n) {
  ConsolePager& pg = out.pager;
  Services* sys = out.msg->sys;
  const std::uint8_t* shown = p;  // first byte of the pending run to show
  const std::uint8_t* end = p + n;
  for (; p < end && !pg.skipRest; ++p) {
    std::uint8_t b = *p;
    if (b == kCtrlZ) {
      if (p > shown) (void)sys->write(kStdOut, shown, static_cast<std::size_t>(p - shown));
      shown = p + 1;
      continue;
    }
    if (b == '\r') {
      pg.column = 0;
    } else if (b == '\n') {
      ++pg.lineCount;
    } else if (++pg.column == kScreenWidth) {
      pg.column = 0;
      ++pg.lineCount;
    }
    if (pg.lineCount >= kScreenLines && !out.keysEnded) {
      (void)sys->write(kStdOut, shown, static_cast<std::size_t>(p + 1 - shown));
      shown = p + 1;
      int key = promptForKey(out);
      if (key == kEsc) {
        pg.skipRest = true;
      } else if (key == kSpace) {
        pg.column = 0;
        pg.lineCount = 0;
      } else {
        pg.column = 0;
        pg.lineCount = kScreenLines - 1;
      }
    }
  }
  if (!pg.skipRest && p > shown) (void)sys->write(kStdOut, shown, static_cast<std::size_t>(p - shown));
}

}  // namespace

void initOutputBuffer(OutputBuffer& out, Messages* msg) {
  out.start = out.storage + 1;
  out.writePos = out.start;
  out.limit = out.start + kFlushSize;
  out.storage[0] = 0;
  out.msg = msg;
}

namespace {

// The CRC and the sink for one run of decoded bytes, buffered or not.
void deliver(OutputBuffer& out, const std::uint8_t* block, std::size_t n) {
  out.crc16 = updateCrc16(out.crc16, block, n);
  if (out.sink.paged) {
    if (!out.pager.skipRest) page(out, block, n);
    return;
  }
  long written = out.msg->sys->write(out.sink.handle, block, n);
  if (written != static_cast<long>(n) && out.sink.extractMode) {
    discardOutputFile(out);
    fatalOutputError(*out.msg, "Disk full file: ", out.sink.name, out.sink.nameTyped, kStatusDiskFull);
  }
}

}  // namespace

void flushOutput(OutputBuffer& out) {
  const std::uint8_t* block = out.start;
  std::size_t n = static_cast<std::size_t>(out.writePos - out.start);
  if (n == 0) return;
  out.storage[0] = out.writePos[-1];
  out.writePos = out.start;
  deliver(out, block, n);
}

void putBlock(OutputBuffer& out, const std::uint8_t* p, std::size_t n) {
  if (n == 0) return;
  if (out.writePos == out.start && n >= kFlushSize) {
    deliver(out, p, n);
    // Kept once the CRC has read the block: taken first, this byte would be
    // the first touch of the block's last page, a wait for memory of its own.
    out.storage[0] = p[n - 1];
    return;
  }
  while (n != 0) {
    std::size_t room = static_cast<std::size_t>(out.limit - out.writePos);
    std::size_t k = n < room ? n : room;
    std::memcpy(out.writePos, p, k);
    out.writePos += k;
    p += k;
    n -= k;
    if (out.writePos >= out.limit) flushOutput(out);
  }
}

void discardOutputFile(OutputBuffer& out) {
  Messages& m = *out.msg;
  if (out.sink.isFile) {
    m.sys->discardOutput(out.sink.handle, out.sink.name);
  } else {
    m.sys->close(out.sink.handle);
  }
  if (m.openOutputFile == out.sink.handle) m.openOutputFile = kNoHandle;
}

}  // namespace dunar
