/*
 * Wires one decoder to the simulated system so a test can run it alone. The constructor links the
 * messages to the fixture's SimDos and prepares the output buffer and LZW decoder once. begin
 * writes the packed bytes as IN.BIN, opens OUT.BIN and starts an entry, then a decoder runs, and
 * finish flushes and returns OUT.BIN's data. Each one-call form builds a fresh fixture, so no
 * state carries from one call to the next.
 */
#include "support/decoder_fixture.h"

namespace dunar::sim {

DecoderFixture::DecoderFixture() {
  msg.sys = &dos;
  msg.programPath = "C:/DUNAR.EXE";
  initOutputBuffer(*out, &msg);
  initLzwDecoder(*lzw);
}

void DecoderFixture::begin(const Bytes& packed, const Bytes& after, long packedSize) {
  Bytes file(packed);
  file.insert(file.end(), after.begin(), after.end());
  dos.addFile("IN.BIN", file);
  Handle in = dos.openForReading("IN.BIN");
  initReader(*reader, &dos, &msg, in);
  out->sink = OutputSink{};
  out->sink.handle = dos.create("OUT.BIN");
  out->sink.extractMode = true;
  out->sink.isFile = true;
  out->sink.name = "OUT.BIN";
  // Resetting the write position, running CRC and run-length state lets a second begin on the same
  // fixture start clean.
  out->writePos = out->start;
  out->crc16 = 0;
  rle.afterMarker = false;
  // A negative packedSize makes the entry span exactly the packed bytes, leaving `after` beyond
  // it; a larger size lets the entry reach into those bytes.
  beginEntry(*reader, static_cast<std::uint32_t>(packedSize < 0 ? static_cast<long>(packed.size()) : packedSize), false);
}

const Bytes& DecoderFixture::finish() {
  flushOutput(*out);
  endEntry(*reader);
  return dos.file("OUT.BIN").data;
}

std::size_t DecoderFixture::delivered() {
  std::size_t rest = 0;
  while (nextRawByte(*reader) != END) ++rest;
  // Drains the reader and subtracts what was left from the whole input; e.g. a 10-byte input with
  // 3 bytes left gives 7.
  return dos.file("IN.BIN").data.size() - rest;
}

Bytes decodeStored(const Bytes& packed) {
  DecoderFixture f;
  f.begin(packed);
  copyStored(*f.reader, *f.out);
  return f.finish();
}

Bytes decodePacked(const Bytes& packed) {
  DecoderFixture f;
  f.begin(packed);
  expandPacked(*f.reader, *f.out, f.rle);
  return f.finish();
}

Bytes decodeSqueezed(const Bytes& packed) {
  DecoderFixture f;
  f.begin(packed);
  // When the tree cannot be read, nothing is decoded and finish returns the output file as it
  // stands.
  if (readSqueezeTree(*f.tree, *f.reader)) {
    buildFastTable(*f.tree);
    unsqueeze(*f.tree, *f.reader, *f.out, f.rle);
  }
  return f.finish();
}

Bytes decodeLzw(const Bytes& packed, unsigned maxWidth) {
  DecoderFixture f;
  f.begin(packed);
  dunar::decodeLzw(*f.lzw, maxWidth, *f.reader, *f.out, f.rle);
  return f.finish();
}

}  // namespace dunar::sim
