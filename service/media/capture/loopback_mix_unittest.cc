/*
 * Checks the sample mix against worked values and over a sweep of pairs, the buffer mix at odd
 * addresses, and the trimming of the loopback queue. Each queued packet carries its push number as
 * its single byte, which shows the packets that were kept.
 */
#include "service/media/capture/loopback_mix.h"

#include <cstring>
#include <vector>

#include "gtest/gtest.h"
#include "service/media/capture/loopback_queue.h"

namespace media {
namespace {

TEST(LoopbackMixTest, MixTable) {
  // Opposite signs do not cancel: 10000 and -10000 sum to 0, and subtracting their negative
  // product leaves 3051.85, cut to 3051.
  const struct {
    int16_t a, b, mixed;
  } kCases[] = {
      {32767, 32767, 32767},   {-32768, -32768, -32766}, {10000, -10000, 3051},
      {-10000, 10000, 3051},   {0, 1234, 1234},          {0, -32768, -32768},
      {0, 32767, 32767},       {1234, 0, 1234},          {-20000, -20000, -27792},
      {20000, 20000, 27792},   {32767, -32768, 32767},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(MixLoopbackSample(c.a, c.b), c.mixed) << c.a << " + " << c.b;
  // Every pair stays in range.
  for (int a = -32768; a <= 32767; a += 257)
    for (int b = -32768; b <= 32767; b += 263) {
      // The steps of 257 and 263 give 256 by 250 values, so 64000 pairs spread over the range are
      // tried.
      const int mixed = MixLoopbackSample(static_cast<int16_t>(a), static_cast<int16_t>(b));
      ASSERT_GE(mixed, -32768);
      ASSERT_LE(mixed, 32767);
    }
}

TEST(LoopbackMixTest, MixesInPlaceAtAnyAlignment) {
  // One spare byte in front: the samples start at an odd address.
  std::vector<uint8_t> microphone(1 + 6, 0);
  std::vector<uint8_t> loopback(1 + 6, 0);
  const int16_t a[3] = {10000, 0, -32768};
  const int16_t b[3] = {-10000, 77, -32768};
  std::memcpy(microphone.data() + 1, a, sizeof(a));
  std::memcpy(loopback.data() + 1, b, sizeof(b));
  MixLoopbackInto(microphone.data() + 1, loopback.data() + 1, 3);
  int16_t out[3];
  std::memcpy(out, microphone.data() + 1, sizeof(out));
  EXPECT_EQ(out[0], 3051);
  EXPECT_EQ(out[1], 77);
  EXPECT_EQ(out[2], -32766);
  // The spare byte is untouched: nothing was written in front of the first sample.
  EXPECT_EQ(microphone[0], 0);
}

TEST(LoopbackQueueTest, AtMostFiveWaitAfterAMix) {
  const auto fill = [](LoopbackQueue& queue, int count) {
    for (int i = 0; i < count; ++i) {
      const uint8_t id = static_cast<uint8_t>(i);
      queue.Push(Buffer::CopyFrom(&id, 1));
    }
  };
  LoopbackQueue six;
  fill(six, 6);
  EXPECT_EQ(six.TakeForMix()->data()[0], 0);
  // Five left is the limit itself and not over it, so nothing is trimmed.
  EXPECT_EQ(six.size(), 5u);
  EXPECT_EQ(six.TakeForMix()->data()[0], 1);

  LoopbackQueue seven;
  fill(seven, 7);
  EXPECT_EQ(seven.TakeForMix()->data()[0], 0);
  // Six remained: the three oldest of them went.
  ASSERT_EQ(seven.size(), 3u);
  // Packets 1, 2 and 3 were dropped; 4 to 6 keep their order.
  EXPECT_EQ(seven.TakeForMix()->data()[0], 4);
  EXPECT_EQ(seven.TakeForMix()->data()[0], 5);
  EXPECT_EQ(seven.TakeForMix()->data()[0], 6);
  EXPECT_TRUE(seven.empty());
  EXPECT_EQ(seven.TakeForMix(), nullptr);
}

}  // namespace
}  // namespace media
