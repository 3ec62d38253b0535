/*
 * Checks the publish-direction codecs byte by byte against hex text. Encoder tests run from a
 * filled record or payload to the pending bytes of a fresh buffer, and decoder tests run from
 * packet bytes to the decoded fields and the read offset. The tables drive loops in which
 * SCOPED_TRACE names the failing row. The token setter is also tested directly, because its
 * padding ends up on the wire.
 */
#include "engine/transport/common/rtp_u2r_codec.h"

#include <string>
#include <vector>

#include "engine/transport/common/hex_fixture.h"
#include "gtest/gtest.h"

namespace ostrel {
namespace {

using test::BufferHolding;
using test::FromHex;
using test::kIdText;
using test::kIdWire;
using test::PendingHex;
using test::RepeatHex;
using test::TestId;
using test::WithoutBlanks;


struct PublishRequestCase {
  const char* name;
  std::string token;
  std::string device_id;
  uint32_t first_word;
  uint64_t second_word;
  uint8_t flag;
  std::string expected_hex;
};

// Without an extension the total is 73 (0x49); the 5 extension bytes for abc raise it to 78
// (0x4E). A cut token ends at its 32nd character, v (0x76), directly followed by the flag. The
// last row uses words with distinct bytes, so a wrong byte order or swapped fields would show.
const PublishRequestCase kPublishRequestCases[] = {
    {"empty device id: 73 bytes, n = 0", "upload-token", "", 1, 2, 2,
     std::string("FF01 01F4 00000049") + "00000001" + kIdWire + "0000000000000002" +
         "75706C6F61642D746F6B656E" + RepeatHex("00", 20) + "02" + "00000000"},
    {"device id abc: n = 5 and the extension", "upload-token", "abc", 1, 2, 2,
     std::string("FF01 01F4 0000004E") + "00000001" + kIdWire + "0000000000000002" +
         "75706C6F61642D746F6B656E" + RepeatHex("00", 20) + "02" + "00000005" + "0A03616263"},
    {"40-character token cut to its first 32", "0123456789abcdefghijklmnopqrstuvwxyzABCD", "",
     1, 2, 2,
     std::string("FF01 01F4 00000049") + "00000001" + kIdWire + "0000000000000002" +
         "30313233343536373839" "6162636465666768696A6B6C6D6E6F707172737475 76" + "02" +
         "00000000"},
    {"32-character token has no terminating zero", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", "", 1,
     2, 2,
     std::string("FF01 01F4 00000049") + "00000001" + kIdWire + "0000000000000002" +
         "4142434445464748494A4B4C4D4E4F505152535455565758595A" "303132333435" + "02" +
         "00000000"},
    {"record words written big-endian", "", "", 0x0A0B0C0D, 0x0102030405060708, 0x7E,
     std::string("FF01 01F4 00000049") + "0A0B0C0D" + kIdWire + "0102030405060708" +
         RepeatHex("00", 32) + "7E" + "00000000"},
};

TEST(RtpU2rCodecTest, PublishRequestBytes) {
  for (const PublishRequestCase& c : kPublishRequestCases) {
    SCOPED_TRACE(c.name);
    RtpU2rReqState request;
    request.first_word = c.first_word;
    request.stream_id = TestId();
    request.second_word = c.second_word;
    request.flag = c.flag;
    request.SetToken(c.token);
    DataBuffer buffer(512);
    ASSERT_EQ(0, encode_rtp_u2r_req_state(&request, c.device_id, &buffer));
    EXPECT_EQ(WithoutBlanks(c.expected_hex), PendingHex(buffer));
  }
}

// The setter must overwrite the whole field. Otherwise 30 bytes of the earlier token would be sent
// after "ab".
TEST(RtpU2rCodecTest, SettingAShorterTokenClearsTheRestOfTheField) {
  RtpU2rReqState request;
  request.SetToken(std::string(32, 'x'));
  request.SetToken("ab");
  // The field need not end in a zero, so its 32 raw bytes are compared instead of a C string.
  EXPECT_EQ("6162" + RepeatHex("00", 30),
            test::ToHexText(reinterpret_cast<const uint8_t*>(request.token), 32));
}

struct StreamPacketCase {
  const char* name;
  int (*encode)(const StreamId*, const uint8_t*, uint16_t, DataBuffer*);
  std::vector<uint8_t> payload;  // never empty: the encoders refuse a missing payload
  // Passed separately from the payload, so that a row can offer a valid pointer with length 0.
  uint16_t length;
  std::string expected_hex;
};

// The total is the payload length plus 24: 6 gives 30 (0x1E), 4 gives 28 (0x1C) and 0 gives 24
// (0x18).
TEST(RtpU2rCodecTest, RtpAndRtcpPacketBytes) {
  const StreamPacketCase cases[] = {
      {"502 with an RTP packet", encode_rtp_u2r_packet, FromHex("80600001DEAD"), 6,
       std::string("FF01 01F6 0000001E") + kIdWire + "80600001DEAD"},
      {"503 with an RTCP compound", encode_rtcp_u2r_packet, FromHex("80C80006"), 4,
       std::string("FF01 01F7 0000001C") + kIdWire + "80C80006"},
      {"502 with an empty packet", encode_rtp_u2r_packet, {0x00}, 0,
       std::string("FF01 01F6 00000018") + kIdWire},
  };
  const StreamId id = TestId();
  for (const StreamPacketCase& c : cases) {
    SCOPED_TRACE(c.name);
    DataBuffer buffer(256);
    ASSERT_EQ(0, c.encode(&id, c.payload.data(), c.length, &buffer));
    EXPECT_EQ(WithoutBlanks(c.expected_hex), PendingHex(buffer));
  }
}

// The largest 16-bit payload length gives 65535 + 24 = 65559 (0x00010017), which needs more than
// 16 bits in the header. The buffer has exactly that capacity, so this also covers a packet that
// fills the free tail completely.
TEST(RtpU2rCodecTest, LargestRtpPacketLength) {
  std::vector<uint8_t> rtp(65535, 0x42);
  const StreamId id = TestId();
  DataBuffer buffer(65535 + 24);
  ASSERT_EQ(0, encode_rtp_u2r_packet(&id, rtp.data(), 65535, &buffer));
  ASSERT_EQ(65559u, buffer.pending());
  EXPECT_EQ("FF0101F600010017", test::ToHexText(buffer.data(), 8));
}

struct AnswerCase {
  std::string hex;
  uint32_t value;
  uint16_t result;
};

// The first two rows are the 30-byte minimum (0x1E). The third states 32 (0x20) and has two extra
// bytes, which the decoder accepts and ignores. The results 1 and 0xFFFE still decode with return
// code 0: a refusal by the server is not a decoding error.
TEST(RtpU2rCodecTest, DecodesThePublishAnswerWithoutConsuming) {
  const AnswerCase cases[] = {
      {std::string("FF0101F5 0000001E 0000002A") + kIdWire + "0001", 42, 1},
      {std::string("FF0101F5 0000001E 89ABCDEF") + kIdWire + "0000", 0x89ABCDEF, 0},
      {std::string("FF0101F5 00000020 00000000") + kIdWire + "FFFE" + "0000", 0, 0xFFFE},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.hex);
    auto buffer = BufferHolding(FromHex(c.hex), 3);
    RtpU2rRspState answer;
    ASSERT_EQ(0, decode_rtp_u2r_rsp_state(&answer, buffer.get()));
    EXPECT_EQ(c.value, answer.value);
    EXPECT_EQ(kIdText, answer.stream_id.ToString());
    EXPECT_EQ(c.result, answer.result);
    // Still the starting offset of 3, so the caller has to step past the packet itself.
    EXPECT_EQ(3u, buffer->read_offset());
  }
}

// The stated length 32 (0x20) covers 24 bytes of header and id plus the 8 RTCP bytes that stay
// pending.
TEST(RtpU2rCodecTest, RtcpDecoderLeavesTheReadOffsetOnTheCompound) {
  auto buffer =
      BufferHolding(FromHex(std::string("FF0101F7 00000020") + kIdWire + "80C9000112345678"));
  StreamId id;
  ASSERT_EQ(0, decode_rtcp_u2r_packet(&id, buffer.get()));
  EXPECT_EQ(kIdText, id.ToString());
  EXPECT_EQ("80C9000112345678", PendingHex(*buffer));
}

}  // namespace
}  // namespace ostrel
