#include "codec/run_length.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/decoder_fixture.h"

namespace dunar::sim {
namespace {

// Encoded streams with markers everywhere: literal stretches of every length
// (past the flush limit too), counts 0, 1, 2 and long runs, markers back to
// back, and a marker as the very last byte.
Bytes encodedStream(unsigned seed, std::size_t size) {
  std::mt19937 rng(seed);
  Bytes b;
  while (b.size() < size) {
    switch (rng() % 8) {
      case 0:
        b.push_back(kRepeatMarker);
        b.push_back(static_cast<std::uint8_t>(rng() % 4));  // 0, 1, 2 or 3
        break;
      case 1:
        b.push_back(kRepeatMarker);
        b.push_back(static_cast<std::uint8_t>(rng()));
        break;
      case 2:
        b.push_back(kRepeatMarker);
        break;  // whatever follows is its count
      case 3:
        b.insert(b.end(), rng() % 9000, static_cast<std::uint8_t>('a' + rng() % 26));
        break;
      default:
        for (auto k = rng() % 40; k > 0; --k) b.push_back(static_cast<std::uint8_t>(rng()));
        break;
    }
  }
  b.resize(size);
  b.push_back(kRepeatMarker);
  return b;
}

// Expanding in stretches gives the bytes of expanding one byte at a time, and
// the same flushes: after every stretch the bytes left in the buffer and the
// pending marker agree, however the stream is cut (a cut between a marker and
// its count included).
TEST(RunLength, StretchesExpandAsOneByteAtATime) {
  std::vector<Bytes> streams;
  for (unsigned seed = 1; seed <= 12; ++seed) streams.push_back(encodedStream(seed, 60000));
  // Literal stretches that end just before, at and just after the limit,
  // followed by a marker and a run or a lone marker.
  for (std::size_t k : {8190u, 8191u, 8192u, 8193u}) {
    for (unsigned count : {0u, 1u, 2u, 200u}) {
      Bytes b(k, 'x');
      b.push_back(kRepeatMarker);
      b.push_back(static_cast<std::uint8_t>(count));
      b.insert(b.end(), 10, 'y');
      streams.push_back(b);
    }
  }
  unsigned seed = 0;
  for (const Bytes& stream : streams) {
    ++seed;
    std::mt19937 rng(seed * 7919);
    DecoderFixture byByte, byStretch;
    byByte.begin({});
    byStretch.begin({});
    std::size_t at = 0;
    while (at < stream.size()) {
      const std::size_t n = std::min<std::size_t>(stream.size() - at, rng() % 3 == 0 ? rng() % 4 : rng() % 20000);
      SCOPED_TRACE("seed " + std::to_string(seed) + ", stretch at " + std::to_string(at) + " of " + std::to_string(n));
      for (std::size_t i = 0; i < n; ++i) putExpanded(byByte.rle, *byByte.out, stream[at + i]);
      expandSpan(byStretch.rle, *byStretch.out, stream.data() + at, n);
      at += n;
      ASSERT_EQ(byStretch.out->writePos - byStretch.out->start, byByte.out->writePos - byByte.out->start);
      ASSERT_EQ(byStretch.rle.afterMarker, byByte.rle.afterMarker);
    }
    const Bytes expected = byByte.finish();
    EXPECT_TRUE(byStretch.finish() == expected);
    EXPECT_EQ(byStretch.crc(), byByte.crc());
  }
}

}  // namespace
}  // namespace dunar::sim
