// Runs one decoder directly over packed bytes, without the whole program:
// the packed data is a file of the simulated system, read through the
// archive reader, and decoded into a file through the output buffer.
#pragma once

#include <memory>

#include "app/messages.h"
#include "codec/lzw.h"
#include "codec/run_length.h"
#include "codec/unsqueeze.h"
#include "io/archive_reader.h"
#include "io/output_buffer.h"
#include "support/sim_dos.h"

namespace dunar::sim {

struct DecoderFixture {
  SimDos dos;
  Messages msg;
  std::unique_ptr<ArchiveReader> reader = std::make_unique<ArchiveReader>();
  std::unique_ptr<OutputBuffer> out = std::make_unique<OutputBuffer>();
  RunLengthExpander rle;
  std::unique_ptr<SqueezeTree> tree = std::make_unique<SqueezeTree>();
  std::unique_ptr<LzwDecoder> lzw = std::make_unique<LzwDecoder>();

  DecoderFixture();

  // Places `packed` (followed by `after`, bytes that lie behind the entry) as
  // the input and starts an entry of packedSize bytes (default: packed.size()).
  void begin(const Bytes& packed, const Bytes& after = {}, long packedSize = -1);
  // Flushes and returns everything decoded since begin (the output file
  // itself, valid until the next begin).
  const Bytes& finish();
  std::uint16_t crc() const { return out->crc16; }
  // How many bytes of the input (packed data and what lies behind it) the
  // reader has handed out; reads the rest of the input to count it.
  std::size_t delivered();
};

// One-call forms: the decoded bytes of a whole entry.
Bytes decodeStored(const Bytes& packed);
Bytes decodePacked(const Bytes& packed);
Bytes decodeSqueezed(const Bytes& packed);
Bytes decodeLzw(const Bytes& packed, unsigned maxWidth);

}  // namespace dunar::sim
