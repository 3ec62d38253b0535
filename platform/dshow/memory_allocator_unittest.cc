/*
 * Checks the allocator's limits and its blocking behaviour. The first test needs no commit and
 * looks at which requests are refused and how sizes are rounded. The second uses a single buffer,
 * so that holding it makes any further GetSample wait, and then ends that wait once by a release
 * and once by a decommit.
 */
#include "platform/dshow/memory_allocator.h"

#include <thread>

#include "gtest/gtest.h"
#include "platform/com/scoped_com_ptr.h"
#include "platform/dshow/dshow_errors.h"
#include "platform/dshow/media_sample.h"

namespace dshow {
namespace {

TEST(MemAllocatorTest, RequestsOutsideTheBoundsAreRefused) {
  com::ScopedComPtr<MemAllocator> allocator(new MemAllocator);
  struct Case {
    ALLOCATOR_PROPERTIES request;
    HRESULT expected;
  };
  // The fields are buffer count, buffer size, alignment and prefix. The one valid request stands
  // last, so its result is what GetProperties reports below.
  const Case cases[] = {
      {{0, 100, 1, 0}, E_INVALIDARG},
      {{MemAllocator::kMaxBuffers + 1, 100, 1, 0}, E_INVALIDARG},
      {{2, -1, 1, 0}, E_INVALIDARG},
      {{2, MemAllocator::kMaxBufferBytes + 1, 1, 0}, E_INVALIDARG},
      {{2, 100, 3, 0}, VFW_E_BADALIGN},
      {{2, 100, 16, 0}, S_OK},
  };
  for (const Case& c : cases) {
    ALLOCATOR_PROPERTIES request = c.request, actual{};
    EXPECT_EQ(allocator->SetProperties(&request, &actual), c.expected);
  }
  ALLOCATOR_PROPERTIES actual{};
  allocator->GetProperties(&actual);
  EXPECT_EQ(actual.cbBuffer, 112);  // rounded up to the alignment
  MediaSample* sample = nullptr;
  // Without a commit GetSample fails at once instead of waiting.
  EXPECT_EQ(allocator->GetSample(&sample), VFW_E_NOT_COMMITTED);
}

TEST(MemAllocatorTest, AWaitingProducerGetsTheReleasedSampleOrTheDecommit) {
  com::ScopedComPtr<MemAllocator> allocator(new MemAllocator);
  ALLOCATOR_PROPERTIES request = {1, 64, 16, 0}, actual{};
  ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
  ASSERT_EQ(allocator->Commit(), S_OK);
  MediaSample* held = nullptr;
  ASSERT_EQ(allocator->GetSample(&held), S_OK);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(held->data()) % 16, 0u);
  // One byte more than the 64 the buffer holds.
  EXPECT_EQ(held->SetActualDataLength(65), VFW_E_BUFFER_OVERFLOW);
  ALLOCATOR_PROPERTIES again = request;
  EXPECT_EQ(allocator->SetProperties(&again, &actual), VFW_E_ALREADY_COMMITTED);

  MediaSample* next = nullptr;
  HRESULT waited = E_FAIL;
  // The outcome is the same whether the thread is already waiting when the sample is released or
  // only asks afterwards. waited and next are read only after the join.
  std::thread producer([&] { waited = allocator->GetSample(&next); });
  held->Release();  // hands the only sample to the waiting producer
  producer.join();
  ASSERT_EQ(waited, S_OK);
  EXPECT_EQ(next, held);

  // next still holds the only sample, so this call cannot succeed. GetSample also sets held to
  // null, which is why the sample is released through next.
  std::thread blocked([&] { waited = allocator->GetSample(&held); });
  allocator->Decommit();
  blocked.join();
  EXPECT_EQ(waited, VFW_E_NOT_COMMITTED);
  next->Release();
}

}  // namespace
}  // namespace dshow
