#include "engine/transport/common/rtp_d2p_codec.h"

#include <cstring>
#include <limits>

#include "engine/transport/common/big_endian.h"
#include "engine/transport/common/control_packet.h"
#include "engine/transport/common/proto_rtp_ext.pb.h"
#include "engine/transport/common/stream_packet.h"

namespace ostrel {
namespace {

// Request body before the extension: first word, stream id, token, flag, user agent, n.
constexpr uint32_t kReqFieldsSize =
    4 + StreamId::kSize + RtpD2pReqState::kTokenSize + 1 + RtpD2pReqState::kUserAgentSize + 4;
constexpr uint32_t kReqFixedSize = kControlPacketHeaderSize + kReqFieldsSize;
static_assert(kReqFixedSize == 193);

}  // namespace

int encode_rtp_d2p_req_state(const RtpD2pReqState* state, const std::string& device_id,
                             DataBuffer* buffer) {
  if (!state || !buffer)
    return -1;
  std::string extension_bytes;
  if (!device_id.empty()) {
    RtpD2pExtension extension;
    extension.set_deviceid(device_id);
    extension_bytes = extension.SerializeAsString();
  }
  if (extension_bytes.size() > std::numeric_limits<uint32_t>::max() - kReqFixedSize)
    return -1;
  const auto n = static_cast<uint32_t>(extension_bytes.size());
  if (encode_cmd_header(buffer, CMD_RTP_D2P_REQ_STATE, kReqFixedSize + n) != 0)
    return -1;

  uint8_t fields[kReqFieldsSize];
  uint8_t* p = store_be32(fields, state->first_word);
  std::memcpy(p, state->stream_id.bytes, StreamId::kSize);
  p += StreamId::kSize;
  std::memcpy(p, state->token, RtpD2pReqState::kTokenSize);
  p += RtpD2pReqState::kTokenSize;
  *p++ = state->flag;
  std::memcpy(p, state->user_agent, RtpD2pReqState::kUserAgentSize);
  p += RtpD2pReqState::kUserAgentSize;
  store_be32(p, n);
  // The header check reserved room for the whole packet in the free tail.
  buffer->Append(fields, sizeof(fields));
  if (n > 0)
    buffer->Append(extension_bytes.data(), n);
  return 0;
}

int encode_rtcp_d2p_packet(const StreamId* stream_id, const uint8_t* rtcp, uint16_t length,
                           DataBuffer* buffer) {
  return internal::encode_stream_packet(CMD_RTP_D2P_RTCP, stream_id, rtcp, length, buffer);
}

int decode_rtp_d2p_packet(StreamId* stream_id, DataBuffer* buffer) {
  if (!stream_id)
    return -1;
  uint32_t total_length = 0;
  int result = internal::check_stream_packet_header(CMD_RTP_D2P_RTP, buffer, &total_length);
  if (result != 0)
    return result;
  // An RTP packet is handed on with the pending bytes as its length, so the header must agree
  // with them exactly.
  if (total_length == 0 || total_length != buffer->pending())
    return -4;
  return internal::consume_stream_packet_prefix(stream_id, buffer);
}

int decode_rtcp_d2p_packet(StreamId* stream_id, DataBuffer* buffer) {
  return internal::decode_stream_rtcp_packet(CMD_RTP_D2P_RTCP, stream_id, buffer);
}

}  // namespace ostrel
