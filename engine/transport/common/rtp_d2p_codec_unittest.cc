/*
 * Checks the play-direction codecs against packets written out as hex text. The encoder tests fill
 * a request or take an RTCP payload, append it to an empty buffer and compare the pending bytes
 * with the expected packet. The decoder test goes the other way: it starts from packet bytes, then
 * checks the stream id and what is left to read. TestId(), kIdWire and kIdText give the same
 * stream id as a value, as wire bytes and as text.
 */
#include "engine/transport/common/rtp_d2p_codec.h"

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


// "play-token" and "Mozilla/5.0" padded to their fields.
const std::string kTokenField = "706C61792D746F6B656E" + RepeatHex("00", 22);
// 11 text bytes and 117 zeros fill the 128-byte field, as 10 and 22 fill the 32 bytes of the
// token.
const std::string kUserAgentField = "4D6F7A696C6C612F352E30" + RepeatHex("00", 117);

struct PlayRequestCase {
  const char* name;
  std::string token;
  std::string user_agent;
  std::string device_id;
  std::string expected_hex;
};

// The total length in the header is 193 (0xC1) plus n. For the device id abc the extension takes 5
// bytes (a tag, the length 3 and three letters), which gives 198 (0xC6).
const PlayRequestCase kPlayRequestCases[] = {
    {"device id abc: n = 5, 198 bytes", "play-token", "Mozilla/5.0", "abc",
     std::string("FF01 0258 000000C6") + "00000001" + kIdWire + kTokenField + "02" +
         kUserAgentField + "00000005" + "0A03616263"},
    {"empty device id: 193 bytes, n = 0", "play-token", "Mozilla/5.0", "",
     std::string("FF01 0258 000000C1") + "00000001" + kIdWire + kTokenField + "02" +
         kUserAgentField + "00000000"},
    {"40-character token and 200-character user agent are cut",
     "0123456789abcdefghijklmnopqrstuvwxyzABCD", std::string(128, 'a') + std::string(72, 'b'),
     "",
     std::string("FF01 0258 000000C1") + "00000001" + kIdWire +
         "30313233343536373839" "6162636465666768696A6B6C6D6E6F707172737475 76" + "02" +
         RepeatHex("61", 128) + "00000000"},
    {"empty texts leave zero fields", "", "", "",
     std::string("FF01 0258 000000C1") + "00000001" + kIdWire + RepeatHex("00", 32) + "02" +
         RepeatHex("00", 128) + "00000000"},
};

TEST(RtpD2pCodecTest, PlayRequestBytes) {
  for (const PlayRequestCase& c : kPlayRequestCases) {
    SCOPED_TRACE(c.name);
    RtpD2pReqState request;
    request.stream_id = TestId();
    request.SetToken(c.token);
    request.SetUserAgent(c.user_agent);
    DataBuffer buffer(512);
    ASSERT_EQ(0, encode_rtp_d2p_req_state(&request, c.device_id, &buffer));
    EXPECT_EQ(WithoutBlanks(c.expected_hex), PendingHex(buffer));
  }
}

TEST(RtpD2pCodecTest, RtcpPacketBytes) {
  const StreamId id = TestId();
  const std::vector<uint8_t> rtcp = FromHex("80C9000112345678");
  DataBuffer buffer(64);
  ASSERT_EQ(0, encode_rtcp_d2p_packet(&id, rtcp.data(), static_cast<uint16_t>(rtcp.size()),
                                      &buffer));
  // 8 header bytes, 16 id bytes and 8 RTCP bytes make the total length 32 (0x20).
  EXPECT_EQ(WithoutBlanks(std::string("FF01 025B 00000020") + kIdWire + "80C9000112345678"),
            PendingHex(buffer));
}

struct MediaDecodeCase {
  const char* name;
  int (*decode)(StreamId*, DataBuffer*);
  std::string hex;
  std::string expected_payload_hex;
};

// The 602 rows must state exactly the number of pending bytes, for example 0x1E = 8 + 16 + 6. A
// total of 24 (0x18) is still valid and leaves nothing to read.
TEST(RtpD2pCodecTest, DecodersLeaveTheReadOffsetOnThePayload) {
  const MediaDecodeCase cases[] = {
      {"602", decode_rtp_d2p_packet,
       std::string("FF01025A 0000001E") + kIdWire + "80600001DEAD", "80600001DEAD"},
      {"602 without payload", decode_rtp_d2p_packet, std::string("FF01025A 00000018") + kIdWire,
       ""},
      {"603", decode_rtcp_d2p_packet, std::string("FF01025B 0000001C") + kIdWire + "80C80006",
       "80C80006"},
  };
  for (const MediaDecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Reading starts at offset 7, so a decoder that counted from the start of the storage would
    // fail here.
    auto buffer = BufferHolding(FromHex(c.hex), 7);
    StreamId id;
    ASSERT_EQ(0, c.decode(&id, buffer.get()));
    EXPECT_EQ(kIdText, id.ToString());
    EXPECT_EQ(c.expected_payload_hex, PendingHex(*buffer));
  }
}

}  // namespace
}  // namespace ostrel
