// The output buffer every decoder writes into, its flush, the CRC over the
// decoded bytes, and the sinks: a file, the null device, standard output, the
// printer, or the console pager.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/messages.h"
#include "sys/services.h"

namespace dunar {

constexpr std::size_t kFlushSize = 8192;  // bytes written per flush
// A repeat run writes at most 254 bytes without a bound test and starts below
// the limit, so a flush may find up to 8,192 + 253 bytes: the margin holds them.
constexpr std::size_t kMarginSize = 256;
constexpr std::size_t kLongestRun = 254;
static_assert(kLongestRun - 1 < kMarginSize, "a run's overshoot must fit in the margin");

// Shows console output one screen at a time.
struct ConsolePager {
  std::uint8_t column = 0;     // characters on the current screen line, 0..79
  std::uint8_t lineCount = 0;  // screen lines since the last prompt, 0..24
  bool skipRest = false;       // Esc was pressed: nothing more of this entry is shown
};

struct OutputSink {
  Handle handle = kNoHandle;  // file, NUL, standard output or the printer
  bool paged = false;         // console with the pager
  bool extractMode = false;   // a short write is a full disk
  bool isFile = false;        // a created file (not NUL): deleted on discard
  const char* name = "";      // the entry's output name, for the disk-full message
  std::size_t nameTyped = 0;  // how much of name the user typed (the target prefix)
};

struct OutputBuffer {
  // storage: the kept byte, the flush region, the margin, in this order.
  std::uint8_t storage[1 + kFlushSize + kMarginSize] = {};
  std::uint8_t* start = storage + 1;       // first byte of the flush region; fixed
  std::uint8_t* writePos = storage + 1;    // where the next decoded byte goes
  std::uint8_t* limit = storage + 1 + kFlushSize;  // flush threshold
  std::uint16_t crc16 = 0;                 // CRC of the entry's flushed bytes
  OutputSink sink;
  ConsolePager pager;
  // Standard input has ended at a key read: the pager asks nothing more in
  // this run and shows the rest of every entry.
  bool keysEnded = false;
  Messages* msg = nullptr;
};

void initOutputBuffer(OutputBuffer& out, Messages* msg);

// Runs the CRC over the buffered bytes and hands them to the sink; leaves
// writePos at start and the last byte in the kept byte. A short write in
// extract mode deletes the file and ends the run with status 7.
void flushOutput(OutputBuffer& out);

// Adds n decoded bytes. When nothing is buffered and n is at least a flush,
// they go to the CRC and the sink where they lie, in one write.
void putBlock(OutputBuffer& out, const std::uint8_t* p, std::size_t n);

// Closes the sink's handle and, when it is a created file, deletes it
// (Services::discardOutput: a file that existed before stays as it was).
void discardOutputFile(OutputBuffer& out);

inline void putRaw(OutputBuffer& out, std::uint8_t b) {
  *out.writePos++ = b;
  if (out.writePos >= out.limit) flushOutput(out);
}

}  // namespace dunar
