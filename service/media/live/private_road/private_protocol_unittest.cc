/*
 * Compares built packets byte by byte with literal expected bytes, so a moved field, a changed
 * width or a swapped byte order fails here. The reading side is tested with a hand-made
 * stream-state answer that is then spoiled in one place at a time. Bytes and SampleId supply the
 * plain vectors and the id that the cases share.
 */
#include "service/media/live/private_road/private_protocol.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "service/media/base/live_params.h"

namespace media {
namespace {

std::vector<uint8_t> Bytes(const Buffer& buffer) {
  return std::vector<uint8_t>(buffer.data(), buffer.data() + buffer.size());
}

// The bytes run from 0xA0 to 0xAF, all different, so an id copied from a wrong offset or in a
// wrong order cannot compare equal.
StreamIdBytes SampleId() {
  StreamIdBytes id{};
  for (size_t i = 0; i < id.size(); ++i) id[i] = static_cast<uint8_t>(0xA0 + i);
  return id;
}

TEST(PrivateProtocolTest, StateRequestLayout) {
  struct Case {
    std::string token;
    std::string field;  // the 32 bytes expected
  };
  // One token is shorter than the field (5 + 27 zeros), one is longer (40 cut to 32) and one is
  // empty.
  const Case cases[] = {
      {"short", "short" + std::string(27, '\0')},
      {std::string(40, 'x'), std::string(32, 'x')},
      {"", std::string(32, '\0')},
  };
  for (const Case& c : cases) {
    const scoped_refptr<Buffer> packet =
        BuildStateRequest(SampleId(), LiveParams::kPublishModeByAlias, c.token);
    const std::vector<uint8_t> bytes = Bytes(*packet);
    ASSERT_EQ(bytes.size(), 69u);
    // 0x0162 is command 354 and 69 the total size, header included; the last four bytes are the
    // leading u32 2 of the body.
    const std::vector<uint8_t> head = {0xFF, 0x01, 0x01, 0x62, 0, 0, 0, 69, 0, 0, 0, 2};
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 12), head);
    const StreamIdBytes id = SampleId();
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 12, bytes.begin() + 28),
              std::vector<uint8_t>(id.begin(), id.end()));
    // The mode takes 8 bytes, and this also ties kPublishModeByAlias to the value 2 on the wire.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 28, bytes.begin() + 36),
              std::vector<uint8_t>({0, 0, 0, 0, 0, 0, 0, 2}));
    EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 68), c.field);
    EXPECT_EQ(bytes[68], 0);
  }
}

TEST(PrivateProtocolTest, FlvDataLayout) {
  const std::vector<uint8_t> flv = {'F', 'L', 'V', 1, 5};
  const scoped_refptr<Buffer> packet = BuildFlvData(SampleId(), flv.data(), 5);
  const std::vector<uint8_t> bytes = Bytes(*packet);
  ASSERT_EQ(bytes.size(), 29u + 5u);
  // 0x0164 is command 356, and 34 is the 29 fixed bytes plus 5 bytes of FLV.
  const std::vector<uint8_t> head = {0xFF, 0x01, 0x01, 0x64, 0, 0, 0, 34};
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8), head);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 24, bytes.begin() + 29),
            std::vector<uint8_t>({0, 0, 0, 5, 0}));
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 29, bytes.end()), flv);
}

TEST(PrivateProtocolTest, StateAnswerIsReadOnlyInItsOwnLayout) {
  std::vector<uint8_t> good = {0xFF, 1, 0x01, 0x63, 0, 0, 0, 26};
  const StreamIdBytes id = SampleId();
  good.insert(good.end(), id.begin(), id.end());
  // The state is two bytes, high byte first, so 0 and 2 read as 2.
  good.push_back(0);
  good.push_back(2);
  const auto answer = ReadStateAnswer(*Buffer::CopyFrom(good.data(), 26));
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->state, 2);
  EXPECT_EQ(answer->stream_id, SampleId());

  // Both copies keep 26 bytes, so the length check passes and the header check has to refuse them:
  // one names command 356, the other claims 27 bytes.
  std::vector<uint8_t> other_command = good;
  other_command[3] = 0x64;
  std::vector<uint8_t> other_size = good;
  other_size[7] = 27;
  for (const auto& bad : {other_command, other_size}) {
    EXPECT_FALSE(ReadStateAnswer(*Buffer::CopyFrom(bad.data(), 26)).has_value());
  }
  // Here the header is right but the last byte is cut off, which the length check alone catches.
  EXPECT_FALSE(ReadStateAnswer(*Buffer::CopyFrom(good.data(), 25)).has_value());
}

// id[2] stays zero, so the 'c' behind it is dropped; the second id has no zero and is quoted in
// full.
TEST(PrivateProtocolTest, StreamIdReportTextStopsAtTheFirstZero) {
  StreamIdBytes id{};
  id[0] = 'a';
  id[1] = 'b';
  id[3] = 'c';
  EXPECT_EQ(StreamIdReportText(id), "ab");
  id.fill('z');
  EXPECT_EQ(StreamIdReportText(id), std::string(16, 'z'));
}

}  // namespace
}  // namespace media
