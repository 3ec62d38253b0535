#include "service/media/encoder/pending_pcm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace media {
namespace {

// The frames handed over, as bytes, and how many of them were read inside their own packet.
struct Taken {
  std::vector<std::vector<uint8_t>> frames;
  int in_place = 0;
};

// Feeds `stream` to `pending` in packets of `sizes` (0 is a null packet), frames of
// `frame_bytes`, and returns what came out.
Taken Feed(PendingPcm* pending, const std::vector<uint8_t>& stream,
           const std::vector<size_t>& sizes, size_t frame_bytes, size_t* at) {
  Taken taken;
  for (const size_t size : sizes) {
    const scoped_refptr<Buffer> packet =
        size == 0 ? nullptr : Buffer::CopyFrom(stream.data() + *at, static_cast<uint32_t>(size));
    *at += size;
    pending->TakeFrames(packet, frame_bytes, [&](const uint8_t* frame) {
      taken.frames.emplace_back(frame, frame + frame_bytes);
      if (packet && frame >= packet->data() && frame + frame_bytes <= packet->data() + size)
        ++taken.in_place;
    });
  }
  return taken;
}

std::vector<uint8_t> Counting(size_t bytes) {
  std::vector<uint8_t> stream(bytes);
  for (size_t i = 0; i < bytes; ++i)
    stream[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return stream;
}

// Whatever the packets' lengths, the frames are the stream's own bytes in order, cut every
// `frame_bytes`, and what is left waits for the next packet.
TEST(PendingPcmTest, FramesAreTheStreamCutInOrder) {
  const struct {
    std::string name;
    size_t frame_bytes;
    std::vector<size_t> sizes;
    int in_place;  // Frames that lie whole inside one packet.
  } cases[] = {
      {"10 ms packets", 8192, {1764, 1764, 1764, 1764, 1764, 1764, 1764, 1764, 1764, 1764}, 0},
      {"packets of whole frames", 16, {32, 16, 48}, 6},
      {"a frame begun, then many", 16, {5, 60, 3}, 3},
      {"null and empty-sized packets", 16, {0, 7, 0, 9, 0}, 0},
      {"one byte at a time", 4, {1, 1, 1, 1, 1, 1, 1, 1, 1}, 0},
      {"a huge packet", 3, {3000}, 1000},
  };
  for (const auto& c : cases) {
    size_t total = 0;
    for (const size_t size : c.sizes)
      total += size;
    const std::vector<uint8_t> stream = Counting(total);
    PendingPcm pending;
    size_t at = 0;
    const Taken taken = Feed(&pending, stream, c.sizes, c.frame_bytes, &at);
    ASSERT_EQ(taken.frames.size(), total / c.frame_bytes) << c.name;
    for (size_t i = 0; i < taken.frames.size(); ++i) {
      const auto from = stream.begin() + static_cast<std::ptrdiff_t>(i * c.frame_bytes);
      EXPECT_EQ(taken.frames[i], std::vector<uint8_t>(from, from + static_cast<std::ptrdiff_t>(
                                                                       c.frame_bytes)))
          << c.name << " frame " << i;
    }
    EXPECT_EQ(taken.in_place, c.in_place) << c.name;
    EXPECT_EQ(pending.size(), total % c.frame_bytes) << c.name;
  }
}

// A frame size that changes between calls (an encoder started anew) cuts the bytes still
// pending by the new size, as if they had come with the next packet.
TEST(PendingPcmTest, PendingBytesFollowANewFrameSize) {
  const std::vector<uint8_t> stream = Counting(200);
  PendingPcm pending;
  size_t at = 0;
  EXPECT_TRUE(Feed(&pending, stream, {30}, 40, &at).frames.empty());
  // 30 pending, frames of 8: three come from the pending bytes alone, the fourth takes 2 of
  // the next packet's 20, whose other 18 give two more and leave 2.
  const Taken taken = Feed(&pending, stream, {20}, 8, &at);
  ASSERT_EQ(taken.frames.size(), 6u);
  for (size_t i = 0; i < taken.frames.size(); ++i)
    EXPECT_EQ(taken.frames[i], std::vector<uint8_t>(stream.begin() + 8 * i,
                                                    stream.begin() + 8 * i + 8));
  EXPECT_EQ(pending.size(), 2u);
  // Pending bytes that are whole frames of the new size go out at once, even with no packet.
  EXPECT_TRUE(Feed(&pending, stream, {14}, 64, &at).frames.empty());
  EXPECT_EQ(pending.size(), 16u);
  // A frame size of 0 takes nothing and keeps what was pending.
  EXPECT_TRUE(Feed(&pending, stream, {0}, 0, &at).frames.empty());
  EXPECT_EQ(pending.size(), 16u);
  EXPECT_EQ(Feed(&pending, stream, {0}, 8, &at).frames.size(), 2u);
  EXPECT_EQ(pending.size(), 0u);
}

}  // namespace
}  // namespace media
