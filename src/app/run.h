// The run-state aggregate: every record of a run, created once by the caller
// (the host's main, or a test per case). Nothing is allocated after that.
#pragma once

#include <cstdint>

#include "app/messages.h"
#include "app/options.h"
#include "archive/entry_header.h"
#include "archive/listing.h"
#include "codec/lzw.h"
#include "codec/run_length.h"
#include "codec/unsqueeze.h"
#include "io/archive_reader.h"
#include "io/output_buffer.h"
#include "sys/services.h"

namespace dunar {

// Room for a target prefix of a whole path area plus a 12-character name.
constexpr std::size_t kOutputNameSize = kPathAreaSize + 16;

struct Run {
  Services* sys = nullptr;
  Messages msg;
  RunOptions opts;
  char programPath[kPathAreaSize] = {};
  ArchiveReader reader;
  OutputBuffer out;
  RunLengthExpander rle;
  WalkState walk;
  EntryHeader header;
  ListingState listing;
  char outputName[kOutputNameSize] = {};  // the current entry's output or shown name
  SqueezeTree squeeze;
  LzwDecoder lzw;
};

// Runs the program over the system: args are the program's own arguments
// (not its name), modified in place. Never returns: every run ends through
// Services::terminate.
[[noreturn]] void runProgram(Run& run, Services& sys, int argc, char** args);

}  // namespace dunar
