// The fuzz targets' entry points, shared by the libFuzzer targets and by the
// replay test that runs the saved regressions under the ordinary test build.
//
// Each entry takes any bytes and returns normally. A fault shows as a
// sanitizer report, or as an abort with a line on standard error when a check
// of the run's own contract fails (an exit status the program does not have,
// the printer's mode not restored, a stored or packed entry decoded to other
// bytes than its data, a CRC that disagrees with the bytes written, work that
// grows without the input growing, a JSON report that is not one valid
// document ending in the run's status).
#pragma once

#include <cstddef>
#include <cstdint>

namespace dunar::fuzz {

// The whole program over a program file made of the input, with a JSON
// report listening:
//   byte 0: bits 0-3 the option argument (a table of 16), bit 4 adds patterns,
//           bit 5 adds the password "PW" (G), bit 6 puts files in place that
//           entries may meet, bit 7 the quiet switch;
//   byte 1: bits 0-3 how many keys follow, bits 4-6 the read chunk size, bit 7
//           runs as MS-DOS 2, where the program asks for its path on
//           standard input;
//   byte 2: the write budget of files (0: no limit but the fuzz cap);
//   then the keys (0xFF is the break key), then the archive, which is placed
//   behind the program's 13,160 bytes.
void fuzzProgram(const std::uint8_t* data, std::size_t size);

// The decoders over one entry of packed data:
//   byte 0: bit 0 the variant (stored or packed; 12 or 13 bits for LZW),
//           bits 1-2 how the packed size relates to the data (equal, a little
//           more or less, much more, a small absolute size), bits 3-5 the read
//           chunk size;
//   byte 1: the parameter of that packed size;
//   then the packed data.
void fuzzPacked(const std::uint8_t* data, std::size_t size);
void fuzzUnsqueeze(const std::uint8_t* data, std::size_t size);
void fuzzLzw(const std::uint8_t* data, std::size_t size);

// What a failed check does. By default it prints the reason on standard error
// and aborts, which libFuzzer takes as a crash and saves the input; the replay
// test installs a handler that throws, so that one bad input fails one test.
// A handler that returns is followed by the abort.
using CheckFailure = void (*)(const char* what);
void setCheckFailure(CheckFailure handler);

// The header bytes each entry takes before the archive or the packed data
// (fuzzProgram's keys come on top), for the seed maker.
constexpr std::size_t kProgramHeaderSize = 3;
constexpr std::size_t kDecoderHeaderSize = 2;

}  // namespace dunar::fuzz
