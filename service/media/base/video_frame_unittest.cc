/*
 * Pins how a video frame's sizes, plane layout and lifetime follow from its coded size. A table of
 * sizes drives two parameterized tests: one compares the computed byte counts with the table, the
 * other writes rows through the strides into a buffer of the computed size. The remaining tests
 * ask for plane counts and unsupported planes, or wrap plain memory as an I420 frame and read back
 * its strides, pointers and release callback. Two roundings stand side by side: allocation rounds
 * both sides up to even, while strides and plane offsets start from the unrounded size.
 */
#include "service/media/base/video_frame.h"

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "base/bind.h"
#include "base/test/counted.h"
#include "base/test/scoped_log_capture.h"
#include "gtest/gtest.h"
#include "service/media/base/buffer.h"

namespace media {
namespace {

// Expected byte counts for one coded size. The whole allocation is y plus twice uv, so 1 x 1 needs
// 4 + 2 * 1 = 6 bytes.
struct SizeCase {
  int32_t width;
  int32_t height;
  size_t y;
  size_t uv;  // Each of U and V.
};

// Rounding 641 x 481 up to 642 x 482 gives chroma planes of 321 * 241 = 77361 bytes. At 640 x 481
// just the height grows: 640 * 482 = 308480. A zero side gives zero bytes even when the other side
// is 480.
const SizeCase kSizes[] = {
    {640, 480, 307200, 76800},
    {641, 481, 309444, 77361},  // 642 x 482 counted.
    {1280, 720, 921600, 230400},
    {640, 481, 308480, 77120},
    {1, 1, 4, 1},
    {2, 2, 4, 1},
    {0, 0, 0, 0},
    {0, 480, 0, 0},
};

class VideoFrameSizeTest : public testing::TestWithParam<SizeCase> {};

TEST_P(VideoFrameSizeTest, I420PlanesCountBothSidesRoundedUpToEven) {
  const SizeCase& c = GetParam();
  const gfx::Size size(c.width, c.height);
  EXPECT_EQ(VideoFrame::PlaneAllocationSize(VideoFrame::I420, VideoFrame::kYPlane, size), c.y);
  EXPECT_EQ(VideoFrame::PlaneAllocationSize(VideoFrame::I420, VideoFrame::kUPlane, size), c.uv);
  EXPECT_EQ(VideoFrame::PlaneAllocationSize(VideoFrame::I420, VideoFrame::kVPlane, size), c.uv);
  EXPECT_EQ(VideoFrame::AllocationSize(VideoFrame::I420, size), c.y + 2 * c.uv);
}

// Every row of every plane, as a reader walks it through the strides, lies inside a block of
// exactly AllocationSize bytes (AddressSanitizer sees the block's ends); an odd side reads a
// last half-covered chroma row.
TEST_P(VideoFrameSizeTest, EveryPlaneRowLiesInsideTheAllocation) {
  const SizeCase& c = GetParam();
  const gfx::Size size(c.width, c.height);
  scoped_refptr<Buffer> buffer = Buffer::CreateForVideoFrame(size);
  scoped_refptr<VideoFrame> frame = VideoFrame::WrapExternalPackedMemory(
      size, gfx::Rect(size), size, buffer->data(), buffer->size(), base::Closure(),
      base::TimeDelta());
  ASSERT_TRUE(frame);
  for (size_t plane = 0; plane < 3; ++plane) {
    // Chroma rows round up, so a height of 481 is read as 241 rows of U and of V.
    const int32_t rows = plane == 0 ? c.height : (c.height + 1) / 2;
    const int32_t stride = frame->stride(plane);
    // With a zero width there are 480 rows but no bytes in them; the stride test skips such
    // planes.
    for (int32_t row = 0; row < rows && stride > 0; ++row) {
      uint8_t* start = frame->data(plane) + static_cast<size_t>(row) * stride;
      // For 641 x 481 the V plane starts at 385401, and its 241 rows of 320 bytes end at 462521,
      // inside the 464166 bytes allocated.
      ASSERT_LE(start + stride, buffer->data() + buffer->size()) << "plane " << plane;
      std::memset(start, static_cast<int>(plane), static_cast<size_t>(stride));
    }
  }
}

// Runs both parameterized tests over kSizes, so a row added there is checked for its counts and
// for its memory layout.
INSTANTIATE_TEST_SUITE_P(Table, VideoFrameSizeTest, testing::ValuesIn(kSizes));

TEST(VideoFrameTest, PlaneCountsByFormat) {
  struct {
    // A plain int, so that the bare numbers 5 and 42 can be listed beside the enumerators and cast
    // on use.
    int format;
    size_t planes;
    // Needed besides the count, because NATIVE_TEXTURE is a supported format with zero planes; the
    // log line is what tells it from an unsupported one.
    bool supported;
  } const cases[] = {
      {VideoFrame::YV12, 3, true}, {VideoFrame::YV16, 3, true},
      {VideoFrame::I420, 3, true}, {VideoFrame::YV12A, 4, true},
      {VideoFrame::NATIVE_TEXTURE, 0, true}, {VideoFrame::UNKNOWN, 0, false},
      {5, 0, false}, {42, 0, false},
  };
  for (const auto& c : cases) {
    // A fresh capture per case keeps an earlier case's message out of this count.
    base::ScopedLogCapture log;
    EXPECT_EQ(VideoFrame::NumPlanes(static_cast<VideoFrame::Format>(c.format)), c.planes)
        << c.format;
    EXPECT_EQ(log.Count("Unsupported video frame format: " + std::to_string(c.format)),
              c.supported ? 0u : 1u)
        << c.format;
  }
}

TEST(VideoFrameTest, OnlyI420PlanesHaveSizes) {
  const gfx::Size size(640, 480);
  base::ScopedLogCapture log;
  EXPECT_EQ(VideoFrame::PlaneAllocationSize(VideoFrame::I420, VideoFrame::kAPlane, size), 0u);
  // The message names the format and then the plane as numbers: I420 with the alpha plane is 3/3,
  // YV16 with the luma plane is 2/0.
  EXPECT_EQ(log.Count("Unsupported video frame format/plane: 3/3"), 1u);
  EXPECT_EQ(VideoFrame::PlaneAllocationSize(VideoFrame::YV16, VideoFrame::kYPlane, size), 0u);
  EXPECT_EQ(log.Count("Unsupported video frame format/plane: 2/0"), 1u);
  EXPECT_EQ(VideoFrame::AllocationSize(VideoFrame::NATIVE_TEXTURE, size), 0u);
}

TEST(VideoFrameTest, WrapNeedsTheWholePicture) {
  const gfx::Size size(640, 480);
  const size_t needed = VideoFrame::AllocationSize(VideoFrame::I420, size);
  // 307200 + 2 * 76800. The required count is fixed here so that the refusal below is known to be
  // one byte short of it.
  ASSERT_EQ(needed, 460800u);
  std::vector<uint8_t> memory(needed);

  EXPECT_FALSE(VideoFrame::WrapExternalPackedMemory(size, gfx::Rect(size), size, memory.data(),
                                                    needed - 1, base::Closure(),
                                                    base::TimeDelta()));
  EXPECT_FALSE(VideoFrame::WrapExternalPackedMemory(size, gfx::Rect(size), size, nullptr, needed,
                                                    base::Closure(), base::TimeDelta()));

  // Both differ from the coded size, so a mix-up of the three would show. The strides below still
  // follow the coded width of 640, not the visible 624.
  const gfx::Rect visible(8, 4, 624, 472);
  const gfx::Size natural(320, 240);
  scoped_refptr<VideoFrame> frame = VideoFrame::WrapExternalPackedMemory(
      size, visible, natural, memory.data(), needed, base::Closure(),
      base::TimeDelta::FromMicroseconds(123456789));
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->format(), VideoFrame::I420);
  EXPECT_EQ(frame->coded_size(), size);
  EXPECT_EQ(frame->visible_rect(), visible);
  EXPECT_EQ(frame->natural_size(), natural);
  EXPECT_EQ(frame->GetTimestamp().InMicroseconds(), 123456789);
  EXPECT_EQ(frame->stride(VideoFrame::kYPlane), 640);
  EXPECT_EQ(frame->stride(VideoFrame::kUPlane), 320);
  EXPECT_EQ(frame->stride(VideoFrame::kVPlane), 320);
  EXPECT_EQ(frame->data(VideoFrame::kYPlane), memory.data());
  EXPECT_EQ(frame->data(VideoFrame::kUPlane), memory.data() + 307200);
  // U begins after the 307200 luma bytes and V after another 76800, at 384000.
  EXPECT_EQ(frame->data(VideoFrame::kVPlane), memory.data() + 384000);
}

TEST(VideoFrameTest, OddSizesStartChromaAfterTheUnroundedLuma) {
  const gfx::Size size(641, 481);
  std::vector<uint8_t> memory(VideoFrame::AllocationSize(VideoFrame::I420, size));
  scoped_refptr<VideoFrame> frame = VideoFrame::WrapExternalPackedMemory(
      size, gfx::Rect(size), size, memory.data(), memory.size(), base::Closure(),
      base::TimeDelta());
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->stride(VideoFrame::kYPlane), 641);
  EXPECT_EQ(frame->stride(VideoFrame::kUPlane), 320);
  EXPECT_EQ(frame->data(VideoFrame::kUPlane) - memory.data(), 308321);
  // Luma takes 641 * 481 = 308321 bytes here, and V follows U by a quarter of that, rounded down:
  // 308321 + 77080 = 385401.
  EXPECT_EQ(frame->data(VideoFrame::kVPlane) - memory.data(), 385401);
}

// Stands for the holder of the memory: the callback keeps it alive and counts its runs.
void CountRun(std::atomic<int>* runs, scoped_refptr<base::DestructionCounted> /*owner*/) {
  // A count rather than a flag, so that a second run would be noticed.
  runs->fetch_add(1);
}

TEST(VideoFrameTest, ReleaseCallbackRunsOnceWhenTheLastReferenceGoes) {
  std::atomic<int> destroyed{0};
  std::atomic<int> runs{0};
  scoped_refptr<base::DestructionCounted> owner = new base::DestructionCounted(&destroyed);
  const gfx::Size size(16, 16);
  std::vector<uint8_t> memory(VideoFrame::AllocationSize(VideoFrame::I420, size));
  scoped_refptr<VideoFrame> frame = VideoFrame::WrapExternalPackedMemory(
      size, gfx::Rect(size), size, memory.data(), memory.size(),
      base::Bind(&CountRun, &runs, owner), base::TimeDelta());
  ASSERT_TRUE(frame);
  // From here the reference bound into the callback is the last one to the owner, so `destroyed`
  // shows whether the callback still exists.
  owner = nullptr;
  scoped_refptr<VideoFrame> second = frame;
  // One of two references goes; the memory must stay held for the other.
  frame = nullptr;
  EXPECT_EQ(runs.load(), 0);
  EXPECT_EQ(destroyed.load(), 0);
  second = nullptr;
  EXPECT_EQ(runs.load(), 1);
  // Running it also let go of what it held.
  EXPECT_EQ(destroyed.load(), 1);
}

TEST(VideoFrameTest, PlanesBeyondTheFormatFailTheirCheckAndGiveNothing) {
  const gfx::Size size(4, 4);
  std::vector<uint8_t> memory(VideoFrame::AllocationSize(VideoFrame::I420, size));
  scoped_refptr<VideoFrame> frame = VideoFrame::WrapExternalPackedMemory(
      size, gfx::Rect(size), size, memory.data(), memory.size(), base::Closure(),
      base::TimeDelta());
  ASSERT_TRUE(frame);
  base::ScopedLogCapture log;
  // I420 has planes 0 to 2, so 3 is the first index beyond it.
  for (size_t plane : {size_t{3}, size_t{4}, size_t{1000}}) {
    EXPECT_EQ(frame->stride(plane), 0);
    EXPECT_EQ(frame->data(plane), nullptr);
  }
  // Three indices, each asked through stride() and data(), make six failed checks.
  EXPECT_EQ(log.Count("Check failed: IsValidPlane(plane). "), 6u);
}

}  // namespace
}  // namespace media
