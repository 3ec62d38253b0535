/*
 * Drives the control packet encoders and decoders through a DataBuffer and checks their result
 * codes and how far the read and write offsets move. Two tables carry most of the cases:
 * RunDecoder and RunEncoder turn an enumerator into a call with throwaway arguments, and one
 * looping test per table compares the outcome. Decoded ids and answers are dropped, so only header
 * fields are checked by value. Null arguments have tests of their own, because the tables cannot
 * express them.
 */
#include "engine/transport/common/control_packet.h"

#include <string>
#include <vector>

#include "engine/transport/common/hex_fixture.h"
#include "engine/transport/common/rtp_d2p_codec.h"
#include "engine/transport/common/rtp_u2r_codec.h"
#include "gtest/gtest.h"

namespace ostrel {
namespace {

using test::BufferHolding;
using test::FromHex;
using test::PendingHex;
using test::RepeatHex;

TEST(ControlPacketHeaderTest, EncodesMarkerVersionCommandAndLengthBigEndian) {
  // Sized by the announced length: the encoder wants free tail for all 0x12345 (74565) bytes,
  // although it writes only the 8 header bytes here.
  DataBuffer buffer(0x12345);
  ASSERT_EQ(0, encode_cmd_header(&buffer, 0xABCD, 0x00012345));
  EXPECT_EQ("FF01ABCD" "00012345", PendingHex(buffer));

  ControlPacketHeader header;
  ASSERT_EQ(0, decode_cmd_header(&buffer, &header));
  EXPECT_EQ(0xFF, header.marker);
  EXPECT_EQ(0x01, header.version);
  EXPECT_EQ(0xABCD, header.command);
  EXPECT_EQ(0x12345u, header.total_length);
  EXPECT_EQ(8u, buffer.pending());  // decoding consumes nothing
}

// Each length byte is different and the top bit is set, so a swapped, dropped or sign-extended
// byte would show in the result.
TEST(ControlPacketHeaderTest, DecodesAllFourBytesOfTheLength) {
  auto buffer = BufferHolding(FromHex("00 01 0258 89ABCDEF"));
  ControlPacketHeader header;
  // Succeeds with only 8 bytes pending although the length announces far more: this decoder does
  // not compare the length with what is buffered.
  ASSERT_EQ(0, decode_cmd_header(buffer.get(), &header));
  EXPECT_EQ(0x00, header.marker);  // the marker is not checked
  EXPECT_EQ(600, header.command);
  EXPECT_EQ(0x89ABCDEFu, header.total_length);
}

TEST(ControlPacketHeaderTest, NeedsRoomForTheWholePacketNotOnlyTheHeader) {
  DataBuffer buffer(0);  // 64 bytes
  ASSERT_EQ(64u, buffer.free_tail());
  // One byte more than the 64 free, so the call must fail before it writes anything, even though
  // the header alone would fit.
  EXPECT_EQ(-1, encode_cmd_header(&buffer, 502, 65));
  EXPECT_EQ(0u, buffer.write_offset());
  // A length below the header's own size still needs room for the header.
  DataBuffer tiny(0);
  // Leaves 64 - 60 = 4 bytes free.
  tiny.Append(std::vector<uint8_t>(60).data(), 60);
  // The announced length 2 would fit in those 4 bytes, but the check uses the larger of 2 and the
  // header's 8, so the call is refused. Without that maximum the header would be appended to a
  // tail too short for it.
  EXPECT_EQ(-1, encode_cmd_header(&tiny, 502, 2));
  EXPECT_EQ(60u, tiny.write_offset());

  // The earlier refusal left this buffer empty, so a 64-byte packet fits exactly. Only the header
  // is written; appending the other 56 bytes is the caller's part.
  EXPECT_EQ(0, encode_cmd_header(&buffer, 502, 64));
  EXPECT_EQ(8u, buffer.write_offset());
  EXPECT_EQ(-1, encode_cmd_header(nullptr, 502, 8));
}

// ---- Result codes of every decoder, and what each one consumes ----

enum class Decoder { kHeader, kU2rAnswer, kU2rRtcp, kD2pRtp, kD2pRtcp };

// Gives the decoders one signature so that the table can name them. What they decode goes into
// locals and is lost; only the result code and the buffer's offsets reach the test.
int RunDecoder(Decoder decoder, DataBuffer* buffer) {
  StreamId id;
  switch (decoder) {
    case Decoder::kHeader: {
      ControlPacketHeader header;
      return decode_cmd_header(buffer, &header);
    }
    case Decoder::kU2rAnswer: {
      RtpU2rRspState answer;
      return decode_rtp_u2r_rsp_state(&answer, buffer);
    }
    case Decoder::kU2rRtcp:
      return decode_rtcp_u2r_packet(&id, buffer);
    case Decoder::kD2pRtp:
      return decode_rtp_d2p_packet(&id, buffer);
    case Decoder::kD2pRtcp:
      return decode_rtcp_d2p_packet(&id, buffer);
  }
  // Outside the decoders' range of 0 down to -4, so an enumerator without a case fails its
  // comparison instead of passing as a success.
  return 1;
}

// One packet and its expected outcome. The numbers in the table follow from the layout: 8 header
// bytes plus 20 filler bytes give 28, written 0000001C in the length field.
struct DecodeCase {
  const char* name;
  Decoder decoder;
  const char* header_hex;  // the first bytes, usually the 8 header bytes
  size_t body_size;        // filler bytes after them
  int expected_result;
  // How far the read offset moves, counted from the packet's start: 0 when the header is refused
  // or only peeked at, 8 when the header was taken but fewer than 16 bytes of stream id follow, 24
  // when both were read.
  uint32_t expected_consumed;
};

// Commands: 501 = 01F5, 502 = 01F6, 503 = 01F7, 602 = 025A, 603 = 025B.
const DecodeCase kDecodeCases[] = {
    {"header of 7 bytes", Decoder::kHeader, "FF0101F4000000", 0, -1, 0},
    {"header with version 2", Decoder::kHeader, "FF0201F400000049", 0, -2, 0},
    {"header whose marker is not FF", Decoder::kHeader, "000101F400000049", 0, 0, 0},

    {"501 of 7 bytes", Decoder::kU2rAnswer, "FF0101F5000000", 0, -1, 0},
    {"501 with version 0", Decoder::kU2rAnswer, "FF0001F50000001E", 22, -1, 0},
    {"501 of 29 bytes whose header says 30", Decoder::kU2rAnswer, "FF0101F50000001E", 21, -2, 0},
    {"501 of 29 bytes whose header says 29", Decoder::kU2rAnswer, "FF0101F50000001D", 21, -2, 0},
    {"30-byte 501 whose header says 20", Decoder::kU2rAnswer, "FF0101F500000014", 22, -2, 0},
    {"29-byte 502: length is checked before command", Decoder::kU2rAnswer, "FF0101F60000001D",
     21, -2, 0},
    {"30-byte packet with command 502", Decoder::kU2rAnswer, "FF0101F60000001E", 22, -3, 0},
    {"501 of 30 bytes", Decoder::kU2rAnswer, "FF0101F50000001E", 22, 0, 0},
    {"501 whose marker is not FF", Decoder::kU2rAnswer, "7F0101F50000001E", 22, 0, 0},

    {"503 of 7 bytes", Decoder::kU2rRtcp, "FF0101F7000000", 0, -1, 0},
    {"503 with version 2", Decoder::kU2rRtcp, "FF0201F70000001C", 20, -1, 0},
    {"603 given to the 503 decoder", Decoder::kU2rRtcp, "FF01025B0000001C", 20, -3, 0},
    {"503 of exactly 8 bytes", Decoder::kU2rRtcp, "FF0101F700000008", 0, -4, 8},
    {"503 of 23 bytes", Decoder::kU2rRtcp, "FF0101F700000017", 15, -4, 8},
    {"503 of 24 bytes", Decoder::kU2rRtcp, "FF0101F700000018", 16, 0, 24},
    {"503 whose length field disagrees", Decoder::kU2rRtcp, "FF0101F7000003E8", 40, 0, 24},

    {"603 of 7 bytes", Decoder::kD2pRtcp, "FF01025B000000", 0, -1, 0},
    {"603 with version 2", Decoder::kD2pRtcp, "FF02025B0000001C", 20, -1, 0},
    {"503 given to the 603 decoder", Decoder::kD2pRtcp, "FF0101F70000001C", 20, -3, 0},
    {"603 of exactly 8 bytes", Decoder::kD2pRtcp, "FF01025B00000008", 0, -4, 8},
    {"603 with a compound", Decoder::kD2pRtcp, "FF01025B0000001C", 20, 0, 24},

    {"602 of 7 bytes", Decoder::kD2pRtp, "FF01025A000000", 0, -1, 0},
    {"602 with version 2", Decoder::kD2pRtp, "FF02025A0000001C", 20, -1, 0},
    {"603 given to the 602 decoder", Decoder::kD2pRtp, "FF01025B0000001C", 20, -3, 0},
    {"602 one byte longer than buffered", Decoder::kD2pRtp, "FF01025A0000001D", 20, -4, 0},
    {"602 one byte shorter than buffered", Decoder::kD2pRtp, "FF01025A0000001B", 20, -4, 0},
    {"602 with length 0", Decoder::kD2pRtp, "FF01025A00000000", 20, -4, 0},
    {"602 of 8 bytes", Decoder::kD2pRtp, "FF01025A00000008", 0, -4, 8},
    {"602 of 20 bytes", Decoder::kD2pRtp, "FF01025A00000014", 12, -4, 8},
    {"602 of 24 bytes", Decoder::kD2pRtp, "FF01025A00000018", 16, 0, 24},
    {"602 with a packet", Decoder::kD2pRtp, "FF01025A0000001C", 20, 0, 24},
};

// The table also pins the order of checks. A 503 of 23 bytes gives -4 after consuming 8, since 15
// bytes are too few for the id. A 602 whose length is off by one gives -4 too, but consumes
// nothing, because its length is compared first. The 503 decoder accepts a length of 1000 on a
// 48-byte packet.
TEST(ControlPacketDecodeTest, ResultCodesAndConsumedBytes) {
  for (const DecodeCase& c : kDecodeCases) {
    std::vector<uint8_t> bytes = FromHex(c.header_hex + RepeatHex("A5", c.body_size));
    // Once at the start of the storage, once behind bytes already consumed.
    for (uint32_t skipped : {0u, 5u}) {
      SCOPED_TRACE(testing::Message() << c.name << ", read offset " << skipped);
      auto buffer = BufferHolding(bytes, skipped);
      EXPECT_EQ(c.expected_result, RunDecoder(c.decoder, buffer.get()));
      // Subtracting the skipped bytes makes one expectation serve both offsets.
      EXPECT_EQ(c.expected_consumed, buffer->read_offset() - skipped);
      // Decoding must not append, cut off or move data, so the end stays where the fixture put it.
      EXPECT_EQ(bytes.size() + skipped, buffer->write_offset());
    }
  }
}

TEST(ControlPacketDecodeTest, MissingArgumentsAreRefused) {
  // A well-formed 603 packet of 28 bytes. With proper arguments none of these decoders would
  // answer -1 to it: the header and 603 decoders return 0, the 501 decoder -2, the 503 and 602
  // decoders -3. A -1 below therefore comes from the null argument.
  auto buffer = BufferHolding(FromHex("FF01025B0000001C" + RepeatHex("00", 20)));
  ControlPacketHeader header;
  RtpU2rRspState answer;
  StreamId id;
  EXPECT_EQ(-1, decode_cmd_header(nullptr, &header));
  EXPECT_EQ(-1, decode_cmd_header(buffer.get(), nullptr));
  EXPECT_EQ(-1, decode_rtp_u2r_rsp_state(nullptr, buffer.get()));
  EXPECT_EQ(-1, decode_rtp_u2r_rsp_state(&answer, nullptr));
  EXPECT_EQ(-1, decode_rtcp_u2r_packet(nullptr, buffer.get()));
  EXPECT_EQ(-1, decode_rtcp_u2r_packet(&id, nullptr));
  EXPECT_EQ(-1, decode_rtcp_d2p_packet(nullptr, buffer.get()));
  EXPECT_EQ(-1, decode_rtcp_d2p_packet(&id, nullptr));
  EXPECT_EQ(-1, decode_rtp_d2p_packet(nullptr, buffer.get()));
  EXPECT_EQ(-1, decode_rtp_d2p_packet(&id, nullptr));
  EXPECT_EQ(0u, buffer->read_offset());
}

// ---- Encoders refuse a packet that does not fit, and then write nothing ----

enum class Encoder { kU2rRequest, kD2pRequest, kU2rRtp, kU2rRtcp, kD2pRtcp };

// The payload length matters only to the three packet encoders; the two requests always carry the
// device id "abc", which fixes their sizes at 78 and 198 bytes.
int RunEncoder(Encoder encoder, uint16_t payload_length, DataBuffer* buffer) {
  StreamId id;
  // The extra byte keeps the vector from being empty at length 0. An empty vector may return a
  // null data pointer, which the encoders refuse, and the 24-byte 603 case would then fail for the
  // wrong reason.
  std::vector<uint8_t> payload(payload_length + 1, 0x80);
  switch (encoder) {
    case Encoder::kU2rRequest: {
      RtpU2rReqState request;
      return encode_rtp_u2r_req_state(&request, "abc", buffer);
    }
    case Encoder::kD2pRequest: {
      RtpD2pReqState request;
      return encode_rtp_d2p_req_state(&request, "abc", buffer);
    }
    case Encoder::kU2rRtp:
      return encode_rtp_u2r_packet(&id, payload.data(), payload_length, buffer);
    case Encoder::kU2rRtcp:
      return encode_rtcp_u2r_packet(&id, payload.data(), payload_length, buffer);
    case Encoder::kD2pRtcp:
      return encode_rtcp_d2p_packet(&id, payload.data(), payload_length, buffer);
  }
  // No encoder case expects 1, so an enumerator without a case cannot pass.
  return 1;
}

struct EncodeFitCase {
  const char* name;
  Encoder encoder;
  uint16_t payload_length;
  int buffer_size;         // DataBuffer capacity is this rounded down to 64, plus 64
  // Bytes appended before the call, including those consumed afterwards. They alone reduce the
  // free tail: size 64 gives a capacity of 128, and 50 appended bytes leave exactly 78.
  uint32_t already_pending;
  // Must not exceed already_pending, as the test subtracts the two as unsigned numbers.
  uint32_t already_consumed;
  int expected_result;
};

// Media packets need 24 bytes plus the payload, so payloads of 40 and 41 fall on either side of
// 64. In the consumed cases the tail is 128 - 100 = 28 bytes for a packet of 40, and 320 - 200 =
// 120 for one of 198.
const EncodeFitCase kEncodeFitCases[] = {
    {"500 of 78 bytes into 64", Encoder::kU2rRequest, 0, 0, 0, 0, -1},
    {"500 of 78 bytes into exactly 78 free", Encoder::kU2rRequest, 0, 64, 50, 0, 0},
    {"500 of 78 bytes into 77 free", Encoder::kU2rRequest, 0, 64, 51, 0, -1},
    {"600 of 198 bytes into 192", Encoder::kD2pRequest, 0, 128, 0, 0, -1},
    {"600 of 198 bytes into 256", Encoder::kD2pRequest, 0, 192, 0, 0, 0},
    {"502 of 65 bytes into 64", Encoder::kU2rRtp, 41, 0, 0, 0, -1},
    {"502 of 64 bytes into 64", Encoder::kU2rRtp, 40, 0, 0, 0, 0},
    {"503 of 65 bytes into 64", Encoder::kU2rRtcp, 41, 0, 0, 0, -1},
    {"603 of 65 bytes into 64", Encoder::kD2pRtcp, 41, 0, 0, 0, -1},
    {"603 of 24 bytes", Encoder::kD2pRtcp, 0, 0, 0, 0, 0},
    // Only the free tail counts, not the room that compaction would win.
    {"502 behind consumed bytes", Encoder::kU2rRtp, 16, 64, 100, 100, -1},
    {"600 behind consumed bytes", Encoder::kD2pRequest, 0, 256, 200, 200, -1},
};

TEST(ControlPacketEncodeTest, WholePacketMustFitTheFreeTail) {
  for (const EncodeFitCase& c : kEncodeFitCases) {
    SCOPED_TRACE(c.name);
    DataBuffer buffer(c.buffer_size);
    std::vector<uint8_t> before(c.already_pending, 0x11);
    if (!before.empty()) {
      // Stops the test if the setup itself does not fit, since the free tail would then differ
      // from the one the case was worked out for.
      ASSERT_EQ(c.already_pending, buffer.Append(before.data(), c.already_pending));
    }
    buffer.Consume(c.already_consumed);
    const uint32_t read_before = buffer.read_offset();
    const uint32_t write_before = buffer.write_offset();

    EXPECT_EQ(c.expected_result, RunEncoder(c.encoder, c.payload_length, &buffer));
    // Holds for success and refusal alike: encoders only append and leave consuming to the reader.
    EXPECT_EQ(read_before, buffer.read_offset());
    if (c.expected_result != 0) {
      // Catches a header left behind without its body, which a reader would take for the start of
      // a packet.
      EXPECT_EQ(write_before, buffer.write_offset());
    } else {
      ControlPacketHeader header;
      // Steps over the earlier bytes that are still unread, so that the read offset stands on the
      // new packet's header.
      buffer.Consume(c.already_pending - c.already_consumed);
      ASSERT_EQ(0, decode_cmd_header(&buffer, &header));
      // With the earlier bytes gone, the pending count is the size of the new packet, so this
      // proves that the announced length matches header and body together.
      EXPECT_EQ(header.total_length, buffer.pending());
    }
  }
}

TEST(ControlPacketEncodeTest, MissingArgumentsAreRefused) {
  // Far larger than any packet below, so a -1 cannot come from a lack of room.
  DataBuffer buffer(1024);
  StreamId id;
  const uint8_t payload[4] = {0x80, 0x60, 0x00, 0x01};
  RtpU2rReqState publish;
  RtpD2pReqState play;
  EXPECT_EQ(-1, encode_rtp_u2r_req_state(nullptr, "abc", &buffer));
  EXPECT_EQ(-1, encode_rtp_u2r_req_state(&publish, "abc", nullptr));
  EXPECT_EQ(-1, encode_rtp_d2p_req_state(nullptr, "abc", &buffer));
  EXPECT_EQ(-1, encode_rtp_d2p_req_state(&play, "abc", nullptr));
  EXPECT_EQ(-1, encode_rtp_u2r_packet(nullptr, payload, 4, &buffer));
  EXPECT_EQ(-1, encode_rtp_u2r_packet(&id, nullptr, 4, &buffer));
  EXPECT_EQ(-1, encode_rtp_u2r_packet(&id, payload, 4, nullptr));
  EXPECT_EQ(-1, encode_rtcp_u2r_packet(nullptr, payload, 4, &buffer));
  EXPECT_EQ(-1, encode_rtcp_u2r_packet(&id, nullptr, 4, &buffer));
  EXPECT_EQ(-1, encode_rtcp_d2p_packet(nullptr, payload, 4, &buffer));
  EXPECT_EQ(-1, encode_rtcp_d2p_packet(&id, nullptr, 4, &buffer));
  // All the calls share this buffer, so one check at the end shows that none of the refusals left
  // bytes in it.
  EXPECT_EQ(0u, buffer.write_offset());
}

}  // namespace
}  // namespace ostrel
