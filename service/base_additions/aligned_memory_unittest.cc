/*
 * Allocates sizes around 16 and just past 4096 at three alignments, checks each address and fills
 * each block to its end, then covers a zero size and freeing null.
 */
#include "service/base_additions/aligned_memory.h"

#include <cstdint>
#include <cstring>

#include "gtest/gtest.h"

namespace base {
namespace {

TEST(AlignedMemoryTest, BlocksStartOnTheAskedBoundary) {
  for (size_t alignment : {16u, 32u, 64u}) {
    for (size_t size : {1u, 15u, 16u, 17u, 4097u}) {
      void* block = AlignedAlloc(size, alignment);
      ASSERT_NE(block, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignment, 0u) << size << "@" << alignment;
      std::memset(block, 0x5A, size);
      AlignedFree(block);
    }
  }
  EXPECT_EQ(AlignedAlloc(0, 16), nullptr);
  AlignedFree(nullptr);
}

}  // namespace
}  // namespace base
