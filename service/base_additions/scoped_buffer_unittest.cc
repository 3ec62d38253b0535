/*
 * Takes a ScopedBuffer from 4096 bytes to 16 and then to none, filling each block, and checks that
 * a zero size fails its check and gives no block.
 */
#include "service/base_additions/scoped_buffer.h"

#include <cstring>

#include "base/test/scoped_log_capture.h"
#include "gtest/gtest.h"

namespace base {
namespace {

TEST(ScopedBufferTest, OwnsABlockOfTheRequestedSize) {
  ScopedBuffer empty;
  EXPECT_EQ(empty.data(), nullptr);
  EXPECT_EQ(empty.size(), 0u);

  ScopedBuffer buffer(4096);
  ASSERT_NE(buffer.data(), nullptr);
  EXPECT_EQ(buffer.size(), 4096u);
  // The whole block is ours to write (AddressSanitizer watches the ends).
  std::memset(buffer.data(), 0xAB, buffer.size());

  buffer.Reset(16);
  ASSERT_NE(buffer.data(), nullptr);
  EXPECT_EQ(buffer.size(), 16u);
  std::memset(buffer.data(), 0xCD, buffer.size());

  buffer.Reset(0);
  EXPECT_EQ(buffer.data(), nullptr);
  EXPECT_EQ(buffer.size(), 0u);
}

TEST(ScopedBufferTest, ZeroSizeFailsItsCheckAndStaysEmpty) {
  ScopedLogCapture log;
  // The failed check does not end the process: the constructor goes on to Reset(0), which leaves
  // the buffer empty.
  ScopedBuffer buffer(0);
  EXPECT_EQ(log.Count("Check failed: buffer_size > 0. "), 1u);
  EXPECT_EQ(buffer.data(), nullptr);
  EXPECT_EQ(buffer.size(), 0u);
}

}  // namespace
}  // namespace base
