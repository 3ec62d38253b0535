/*
 * Checks the request format by encoding a sample and feeding it to the reader, whole or in pieces.
 * One test proves that the reader waits for the very last byte and then returns each field
 * unchanged. The other damages a good encoding in one way at a time and expects a refusal.
 */
#include "platform/winstub/copy_data_wire.h"

#include <cstring>

#include "gtest/gtest.h"

namespace winstub {
namespace {

using State = CopyDataRequestReader::State;

// The values differ from field to field, so a mix-up of offsets would show.
CopyDataRequest Sample() {
  CopyDataRequest request;
  request.message = 0x4A;
  request.wparam = 7;
  request.dw_data = 0x1122334455667788ULL;
  request.data = {1, 2, 3, 4, 5};
  return request;
}

TEST(CopyDataWireTest, ARequestArrivingByteByByteIsRebuiltExactly) {
  const auto bytes = EncodeCopyDataRequest(Sample());
  ASSERT_EQ(bytes.size(), kCopyDataHeaderSize + 5);
  CopyDataRequestReader reader;
  // Stops one byte short of the end: 32 of the 33 bytes must leave the reader waiting.
  for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
    ASSERT_EQ(reader.Append(&bytes[i], 1), State::kNeedMore) << "byte " << i;
  }
  ASSERT_EQ(reader.Append(&bytes.back(), 1), State::kComplete);
  EXPECT_EQ(reader.request().message, 0x4Au);
  EXPECT_EQ(reader.request().wparam, 7u);
  EXPECT_EQ(reader.request().dw_data, 0x1122334455667788ULL);
  EXPECT_EQ(reader.request().data, Sample().data);
}

TEST(CopyDataWireTest, BrokenRequestsAreRefused) {
  const auto good = EncodeCopyDataRequest(Sample());
  auto bad_magic = good;
  bad_magic[0] ^= 0xFF;
  auto too_large = good;
  const std::uint32_t huge = kMaxCopyDataBytes + 1;
  // Overwrites the byte count, at offset 24 of the header, with one more than the limit.
  std::memcpy(&too_large[24], &huge, 4);
  too_large.resize(kCopyDataHeaderSize);  // refused on the header alone, before any allocation
  auto trailing = good;
  trailing.push_back(0);
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
  } kCases[] = {
      {"bad magic", bad_magic}, {"size over the limit", too_large}, {"bytes after it", trailing}};
  for (const auto& c : kCases) {
    CopyDataRequestReader reader;
    EXPECT_EQ(reader.Append(c.bytes.data(), c.bytes.size()), State::kBad) << c.name;
  }
}

}  // namespace
}  // namespace winstub
