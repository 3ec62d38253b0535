/*
 * Turns publish-direction records and payloads into control packets and reads the server's packets
 * back. The request encoder builds its own body, while the RTP and RTCP functions pass their
 * command number to the shared stream packet helpers. Encoders append to the buffer's tail. The
 * answer decoder leaves the read offset alone, whereas the RTCP decoder moves it to the payload.
 */
#include "engine/transport/common/rtp_u2r_codec.h"

#include <cstring>
#include <limits>

#include "engine/transport/common/big_endian.h"
#include "engine/transport/common/control_packet.h"
#include "engine/transport/common/proto_rtp_ext.pb.h"
#include "engine/transport/common/stream_packet.h"

namespace ostrel {
namespace {

// Request body before the extension: first word, stream id, second word, token, flag, n.
constexpr uint32_t kU2rReqFieldsSize = 4 + StreamId::kSize + 8 + RtpU2rReqState::kTokenSize + 1 + 4;
// 8 header bytes plus 4 + 16 + 8 + 32 + 1 + 4 = 65 body bytes give 73.
constexpr uint32_t kU2rReqFixedSize = kControlPacketHeaderSize + kU2rReqFieldsSize;
static_assert(kU2rReqFixedSize == 73);

// 8 header bytes, a 4-byte value, the 16-byte stream id and a 2-byte result.
constexpr uint32_t kRspMinSize = 30;

}  // namespace

int encode_rtp_u2r_req_state(const RtpU2rReqState* state, const std::string& device_id,
                             DataBuffer* buffer) {
  if (!state || !buffer)
    return -1;
  std::string extension_bytes;
  if (!device_id.empty()) {
    RtpU2rExtension extension;
    extension.set_deviceid(device_id);
    extension_bytes = extension.SerializeAsString();
  }
  // Keeps both the narrowing to 32 bits and the sum with the fixed size from wrapping.
  if (extension_bytes.size() > std::numeric_limits<uint32_t>::max() - kU2rReqFixedSize)
    return -1;
  const auto n = static_cast<uint32_t>(extension_bytes.size());
  // The header carries the length of the whole packet, so n must be known first. This is the last
  // step that can fail, which is why the body is appended without further checks.
  if (encode_cmd_header(buffer, CMD_RTP_U2R_REQ_STATE, kU2rReqFixedSize + n) != 0)
    return -1;

  uint8_t fields[kU2rReqFieldsSize];
  uint8_t* p = store_be32(fields, state->first_word);
  std::memcpy(p, state->stream_id.bytes, StreamId::kSize);
  p = store_be64(p + StreamId::kSize, state->second_word);
  std::memcpy(p, state->token, RtpU2rReqState::kTokenSize);
  p += RtpU2rReqState::kTokenSize;
  *p++ = state->flag;
  store_be32(p, n);
  // The header check reserved room for the whole packet in the free tail.
  buffer->Append(fields, sizeof(fields));
  if (n > 0)
    buffer->Append(extension_bytes.data(), n);
  return 0;
}

int encode_rtp_u2r_packet(const StreamId* stream_id, const uint8_t* rtp, uint16_t length,
                          DataBuffer* buffer) {
  return internal::encode_stream_packet(CMD_RTP_U2R_RTP, stream_id, rtp, length, buffer);
}

int encode_rtcp_u2r_packet(const StreamId* stream_id, const uint8_t* rtcp, uint16_t length,
                           DataBuffer* buffer) {
  return internal::encode_stream_packet(CMD_RTP_U2R_RTCP, stream_id, rtcp, length, buffer);
}

int decode_rtp_u2r_rsp_state(RtpU2rRspState* answer, const DataBuffer* buffer) {
  ControlPacketHeader header;
  if (!answer || decode_cmd_header(buffer, &header) != 0)
    return -1;
  // The pending bytes bound the reads below, and the stated length must cover the same fields.
  // Because this comes before the command check, a short packet of another command gives -2, not
  // -3.
  if (buffer->pending() < kRspMinSize || header.total_length < kRspMinSize)
    return -2;
  if (header.command != CMD_RTP_U2R_RSP_STATE)
    return -3;
  const uint8_t* bytes = buffer->data();
  answer->value = load_be32(bytes + 8);
  std::memcpy(answer->stream_id.bytes, bytes + 12, StreamId::kSize);
  // Bytes 28 and 29 end the 30-byte minimum; anything after them is ignored.
  answer->result = load_be16(bytes + 28);
  return 0;
}

int decode_rtcp_u2r_packet(StreamId* stream_id, DataBuffer* buffer) {
  return internal::decode_stream_rtcp_packet(CMD_RTP_U2R_RTCP, stream_id, buffer);
}

}  // namespace ostrel
