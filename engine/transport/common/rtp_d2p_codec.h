// Codecs of the play direction: the request (600), the RTP packets the server relays (602) and
// the RTCP both ends exchange on a play connection (603). The server's answer (601) is not
// interpreted by the engine. They never throw and never log.
#ifndef ENGINE_TRANSPORT_COMMON_RTP_D2P_CODEC_H_
#define ENGINE_TRANSPORT_COMMON_RTP_D2P_CODEC_H_

#include <cstdint>
#include <string>

#include "engine/transport/common/rtp_d2p_state.h"
#include "engine/transport/common/stream_id.h"
#include "engine/transport/util/data_buffer.h"

namespace ostrel {

// Encoders append one whole packet and return 0, or -1 when an argument is missing or the
// packet does not fit the buffer's free tail; then nothing is written.

// Command 600, 193 + n bytes; n is the size of the serialized RtpD2pExtension carrying
// `device_id` (0 for an empty device id).
int encode_rtp_d2p_req_state(const RtpD2pReqState* state, const std::string& device_id,
                             DataBuffer* buffer);
// Command 603 (one RTCP compound), `length` + 24 bytes.
int encode_rtcp_d2p_packet(const StreamId* stream_id, const uint8_t* rtcp, uint16_t length,
                           DataBuffer* buffer);

// Decoders read the one control packet the buffer holds at its read offset.

// Command 602. -1 fewer than 8 bytes or a foreign version, -3 another command, -4 a total
// length that is not the number of pending bytes (nothing consumed in these cases); -4 also when
// fewer than 16 bytes follow the header (the header consumed). On 0 the read offset stands on
// the RTP packet.
int decode_rtp_d2p_packet(StreamId* stream_id, DataBuffer* buffer);
// Command 603, decoded like 503: -1, -3 (nothing consumed), -4 (header consumed); on 0 the read
// offset stands on the RTCP compound.
int decode_rtcp_d2p_packet(StreamId* stream_id, DataBuffer* buffer);

}  // namespace ostrel

#endif  // ENGINE_TRANSPORT_COMMON_RTP_D2P_CODEC_H_
