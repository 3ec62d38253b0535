/*
 * Tests the buffer factories: what they allocate, that copies are independent of their source, and
 * which inputs give an empty buffer. The empty cases come in two kinds, told apart by the captured
 * log: valid requests that log nothing and programming errors that fail a check.
 */
#include "service/media/base/buffer.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "base/test/scoped_log_capture.h"
#include "gtest/gtest.h"

namespace media {
namespace {

// The fixed seed gives the same bytes on each run, so a failure can be repeated.
std::vector<uint8_t> RandomBytes(uint32_t length) {
  std::mt19937 random(7331);
  std::vector<uint8_t> bytes(length);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random() & 0xFF);
  return bytes;
}

void ExpectEmpty(const scoped_refptr<Buffer>& buffer) {
  // Stops the helper before a null reference would be dereferenced.
  ASSERT_TRUE(buffer);
  EXPECT_EQ(buffer->data(), nullptr);
  EXPECT_EQ(buffer->size(), 0u);
}

TEST(BufferTest, EmptyBuffersHaveNoStorage) {
  const uint8_t byte = 1;
  base::ScopedLogCapture log;
  ExpectEmpty(Buffer::CreateEmpty());
  ExpectEmpty(Buffer::CopyFrom(&byte, 0));
  ExpectEmpty(Buffer::CopyFromAligned(&byte, 0));
  ExpectEmpty(Buffer::CopyFrom(nullptr, 0));
  ExpectEmpty(Buffer::CopyFromAligned(nullptr, 0));
  // None of those is a programming error.
  EXPECT_TRUE(log.lines().empty());
}

TEST(BufferTest, CopiesOwnTheirBytes) {
  // 1001 is not a multiple of 16, so the aligned copy is also tried with an uneven length.
  std::vector<uint8_t> source = RandomBytes(1001);
  const std::vector<uint8_t> original = source;
  for (bool aligned : {false, true}) {
    scoped_refptr<Buffer> buffer =
        aligned ? Buffer::CopyFromAligned(source.data(), static_cast<uint32_t>(source.size()))
                : Buffer::CopyFrom(source.data(), static_cast<uint32_t>(source.size()));
    ASSERT_NE(buffer->data(), nullptr);
    ASSERT_EQ(buffer->size(), source.size());
    EXPECT_NE(buffer->data(), source.data());
    if (aligned) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer->data()) % 16, 0u);
    }
    // Wiping the source shows that the buffer has bytes of its own; the source is restored
    // afterwards for the second pass.
    std::memset(source.data(), 0, source.size());
    EXPECT_EQ(std::vector<uint8_t>(buffer->data(), buffer->data() + buffer->size()), original);
    source = original;
  }
}

TEST(BufferTest, CreateGivesWritableStorageOfTheSize) {
  scoped_refptr<Buffer> buffer = Buffer::Create(333);
  ASSERT_NE(buffer->data(), nullptr);
  EXPECT_EQ(buffer->size(), 333u);
  std::memset(buffer->data(), 0x11, buffer->size());
}

TEST(BufferTest, ProgrammingErrorsFailTheirChecksAndGiveEmptyBuffers) {
  base::ScopedLogCapture log;
  ExpectEmpty(Buffer::Create(0));
  EXPECT_EQ(log.Count("Check failed: size > 0. "), 1u);
  ExpectEmpty(Buffer::CopyFrom(nullptr, 16));
  ExpectEmpty(Buffer::CopyFromAligned(nullptr, 16));
  // One failure comes from each of the two copy calls, as their size of 16 is not the allowed
  // empty case.
  EXPECT_EQ(log.Count("Check failed: data != nullptr. "), 2u);
}

struct FrameBufferCase {
  int32_t width;
  int32_t height;
  uint32_t size;
};

TEST(BufferTest, VideoFrameBuffersHoldOnePackedI420Picture) {
  // Odd sides count as rounded up to even: 641 x 481 takes 642 * 482 * 3 / 2 = 464166 bytes, and 1
  // x 1 takes 2 * 2 * 3 / 2 = 6.
  const FrameBufferCase cases[] = {
      {640, 480, 460800}, {641, 481, 464166}, {1280, 720, 1382400},
      {1920, 1080, 3110400}, {1, 1, 6},     {0, 0, 0},
      {0, 480, 0},
  };
  for (const FrameBufferCase& c : cases) {
    scoped_refptr<Buffer> buffer = Buffer::CreateForVideoFrame(gfx::Size(c.width, c.height));
    EXPECT_EQ(buffer->size(), c.size) << c.width << "x" << c.height;
    EXPECT_EQ(buffer->data() == nullptr, c.size == 0) << c.width << "x" << c.height;
  }
}

TEST(BufferTest, AVideoFrameBufferTooLargeFor32BitsIsEmptyNotShort) {
  // 65536 x 65536 needs 6 GiB; cut to 32 bits the size would wrap to something far smaller
  // than the picture written into it.
  const gfx::Size huge(65536, 65536);
  // The full size is 6442450944 bytes, of which a cut to 32 bits would leave 2147483648.
  ExpectEmpty(Buffer::CreateForVideoFrame(huge));
}

}  // namespace
}  // namespace media
