// Codecs of the publish direction: the request (500) and its answer (501), the RTP packets the
// publisher sends (502) and the RTCP both ends exchange on a publish connection (503).
// They never throw and never log; the sessions turn the result codes into log lines.
#ifndef ENGINE_TRANSPORT_COMMON_RTP_U2R_CODEC_H_
#define ENGINE_TRANSPORT_COMMON_RTP_U2R_CODEC_H_

#include <cstdint>
#include <string>

#include "engine/transport/common/rtp_u2r_state.h"
#include "engine/transport/common/stream_id.h"
#include "engine/transport/util/data_buffer.h"

namespace ostrel {

// Encoders append one whole packet and return 0, or -1 when an argument is missing or the
// packet does not fit the buffer's free tail; then nothing is written.

// Command 500, 73 + n bytes; n is the size of the serialized RtpU2rExtension carrying
// `device_id` (0 for an empty device id).
int encode_rtp_u2r_req_state(const RtpU2rReqState* state, const std::string& device_id,
                             DataBuffer* buffer);
// Command 502 (one RTP packet) and 503 (one RTCP compound), `length` + 24 bytes.
int encode_rtp_u2r_packet(const StreamId* stream_id, const uint8_t* rtp, uint16_t length,
                          DataBuffer* buffer);
int encode_rtcp_u2r_packet(const StreamId* stream_id, const uint8_t* rtcp, uint16_t length,
                           DataBuffer* buffer);

// Decoders read the one control packet the buffer holds at its read offset.

// Command 501; consumes nothing. -1 fewer than 8 bytes or a foreign version, -2 fewer than 30
// bytes pending or a total length below 30, -3 another command.
int decode_rtp_u2r_rsp_state(RtpU2rRspState* answer, const DataBuffer* buffer);
// Command 503. -1 fewer than 8 bytes or a foreign version, -3 another command (nothing
// consumed); -4 fewer than 16 bytes after the header (the header consumed). On 0 the read
// offset stands on the RTCP compound.
int decode_rtcp_u2r_packet(StreamId* stream_id, DataBuffer* buffer);

}  // namespace ostrel

#endif  // ENGINE_TRANSPORT_COMMON_RTP_U2R_CODEC_H_
