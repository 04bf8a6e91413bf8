// The output buffer: CRC-16, the kept byte, the margin, and flush sizes.
#include <gtest/gtest.h>

#include "io/crc16.h"
#include "support/archive_builder.h"
#include "support/decoder_fixture.h"
#include "support/e2e.h"

namespace dunar::sim {
namespace {

TEST(Crc16, CheckValueAndSplitsAgree) {
  Bytes digits = bytesOf("123456789");
  EXPECT_EQ(updateCrc16(0, digits.data(), digits.size()), 0xBB3D);
  Bytes data(1001);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 37);
  std::uint16_t whole = updateCrc16(0, data.data(), data.size());
  for (std::size_t split : {std::size_t{0}, std::size_t{1}, std::size_t{500}, std::size_t{1000}})
    EXPECT_EQ(updateCrc16(updateCrc16(0, data.data(), split), data.data() + split, data.size() - split), whole);
}

// Counts the flushes and their sizes through a sink that records them.
struct FlushLog : SimDos {
  std::vector<std::size_t> sizes;
  long write(Handle h, const std::uint8_t* from, std::size_t n) override {
    if (h != kStdOut) sizes.push_back(n);
    return SimDos::write(h, from, n);
  }
};

TEST(OutputBuffer, ExactMultipleOfTheBlockLeavesAnEmptyFinalFlush) {
  Bytes data(8192, 'q');
  data[8191] = 'L';
  EXPECT_EQ(decodeStored(data), data);
}

TEST(OutputBuffer, RunAcrossTheLimitIsWrittenWholeIntoTheMargin) {
  // 8,190 literal bytes, then a run of 255: the flush takes 8,190 + 254 bytes;
  // the next run repeats the kept byte.
  Bytes plain(8190, 'a');
  plain.insert(plain.end(), 255, 'R');
  plain.insert(plain.end(), 10, 'R');
  Bytes packed(8190, 'a');
  packed.insert(packed.end(), {'R', 0x90, 0xFF, 0x90, 0x0B});
  DecoderFixture f;
  f.begin(packed);
  expandPacked(*f.reader, *f.out, f.rle);
  EXPECT_EQ(f.finish(), plain);
  EXPECT_EQ(f.crc(), crcOf(plain));
}

TEST(OutputBuffer, FlushHandsOverUpTo8192Plus253Bytes) {
  FlushLog dos;
  Messages msg;
  msg.sys = &dos;
  auto out = std::make_unique<OutputBuffer>();
  initOutputBuffer(*out, &msg);
  out->sink.handle = dos.create("O");
  RunLengthExpander rle;
  for (int i = 0; i < 8191; ++i) putExpanded(rle, *out, 'x');
  putExpanded(rle, *out, 0x90);
  putExpanded(rle, *out, 0xFF);  // 254 more copies
  flushOutput(*out);
  EXPECT_EQ(dos.sizes, (std::vector<std::size_t>{8191 + 254}));
  EXPECT_EQ(out->storage[0], 'x');
}

TEST(OutputBuffer, StoredDataPassesStraightThroughInWholeFillsAndKeepsItsLastByte) {
  // Two whole fills of the reader, each handed to the sink where it lies; a
  // run after them repeats the last of their bytes.
  Bytes data(2 * kReadBlockSize);
  std::uint32_t x = 7;
  for (auto& b : data) b = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 24);
  data.back() = 'Z';
  DecoderFixture f;
  f.begin(data);
  copyStored(*f.reader, *f.out);
  EXPECT_EQ(f.finish(), data);
  EXPECT_EQ(f.crc(), crcOf(data));
  f.begin({0x90, 0x04});
  expandPacked(*f.reader, *f.out, f.rle);
  EXPECT_EQ(text(f.finish()), "ZZZ");
}

TEST(RunLength, ExpansionCases) {
  struct Case {
    Bytes packed;
    Bytes plain;
  };
  for (const Case& c : {Case{{0x41, 0x90, 0x05}, Bytes(5, 0x41)}, Case{{0x41, 0x90, 0x02}, Bytes(2, 0x41)},
                        Case{{0x41, 0x90, 0x01}, Bytes(1, 0x41)}, Case{{0x90, 0x00}, Bytes(1, 0x90)},
                        Case{{0x90, 0x00, 0x90, 0x03}, Bytes(3, 0x90)}, Case{{0x41, 0x90, 0x90}, Bytes(144, 0x41)},
                        Case{{0x41, 0x90}, Bytes(1, 0x41)},             // a marker at the end is dropped
                        Case{{0x90, 0x04}, Bytes(3, 0x00)}}) {          // a run first repeats the kept byte
    EXPECT_EQ(decodePacked(c.packed), c.plain);
  }
}

TEST(RunLength, RunBeforeAnyByteRepeatsThePreviousEntrysLastByte) {
  DecoderFixture f;
  f.begin(bytesOf("xyzQ"));
  copyStored(*f.reader, *f.out);
  f.finish();
  f.begin({0x90, 0x04});
  expandPacked(*f.reader, *f.out, f.rle);
  EXPECT_EQ(text(f.finish()), "QQQ");
}

}  // namespace
}  // namespace dunar::sim

namespace dunar::sim {
namespace {

// The one-byte step written out bit by bit: the reference every faster way of
// computing the CRC must agree with.
std::uint16_t bitwiseCrc(std::uint16_t crc, const Bytes& data) {
  for (std::uint8_t b : data) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = static_cast<std::uint16_t>(crc & 1 ? (crc >> 1) ^ 0xA001 : crc >> 1);
  }
  return crc;
}

TEST(Crc16, AgreesWithTheBitwiseStepForEveryLengthAndStart) {
  std::uint32_t x = 12345;
  auto next = [&x] { return x = x * 1103515245u + 12345u; };
  for (std::size_t n : {0, 1, 15, 16, 17, 63, 64, 65, 127, 128, 129, 255, 256, 257, 319, 320, 511, 512, 1000, 4096,
                        8192, 8445, 16384, 100000, 16 * 17 - 1, 16 * 17, 16 * 32 + 5, 16 * 33 + 15, 16 * 34}) {
    Bytes data(n);
    for (auto& b : data) b = static_cast<std::uint8_t>(next() >> 16);
    for (std::uint16_t start : {std::uint16_t{0}, std::uint16_t{0xFFFF}, static_cast<std::uint16_t>(next() >> 8)})
      for (auto way : {updateCrc16, updateCrc16ByTables, updateCrc16ByXor})
        EXPECT_EQ(way(start, data.data(), data.size()), bitwiseCrc(start, data)) << n << " " << start;
  }
  Bytes zeros(5000, 0), ones(5000, 0xFF);
  EXPECT_EQ(updateCrc16(0, zeros.data(), zeros.size()), 0);
  EXPECT_EQ(updateCrc16(0, ones.data(), ones.size()), bitwiseCrc(0, ones));
}

}  // namespace
}  // namespace dunar::sim
