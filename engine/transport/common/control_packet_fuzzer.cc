// Feeds arbitrary bytes to every control packet decoder, and as text to the stream id parser.
// The sanitizers catch reads outside the input; the checks here catch a decoder that moves the
// read offset past the bytes it was given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "engine/transport/common/control_packet.h"
#include "engine/transport/common/rtp_d2p_codec.h"
#include "engine/transport/common/rtp_u2r_codec.h"
#include "engine/transport/common/stream_id.h"
#include "engine/transport/util/data_buffer.h"

namespace {

using ostrel::DataBuffer;

// Runs one decoder on a fresh buffer holding exactly `bytes`, as the channels deliver a packet,
// and checks the offsets and the result code afterwards.
template <typename Decode>
void CheckDecoder(const uint8_t* bytes, size_t size, Decode decode) {
  DataBuffer buffer(static_cast<int>(size));
  if (size > 0 && buffer.Append(bytes, static_cast<uint32_t>(size)) != size)
    std::abort();
  const int result = decode(&buffer);
  if (buffer.read_offset() > buffer.write_offset() || buffer.write_offset() != size)
    std::abort();
  if (result > 0 || result < -4)
    std::abort();
  // A successful media decoder leaves the read offset on the payload, right after the header
  // and the stream id; the answer decoder and the header decoder consume nothing.
  if (result == 0 && buffer.read_offset() != 0 && buffer.read_offset() != 24)
    std::abort();
}

// Runs the decoder on the input as it is, and once more with version 1 and `command` stamped
// into the header. The command is compared as a whole 16-bit word, which the fuzzer's
// comparison tracing rarely guesses at the right place; the stamped copy lets it spend its time
// on the lengths and bodies behind the header checks.
template <typename Decode>
void CheckDecoderOnCommand(const uint8_t* data, size_t size, uint16_t command, Decode decode) {
  CheckDecoder(data, size, decode);
  if (size < 4)
    return;
  std::vector<uint8_t> stamped(data, data + size);
  stamped[1] = ostrel::kControlPacketVersion;
  stamped[2] = static_cast<uint8_t>(command >> 8);
  stamped[3] = static_cast<uint8_t>(command);
  CheckDecoder(stamped.data(), size, decode);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > DataBuffer::kMaxTransfer)
    return 0;
  CheckDecoder(data, size, [](DataBuffer* buffer) {
    ostrel::ControlPacketHeader header;
    return ostrel::decode_cmd_header(buffer, &header);
  });
  CheckDecoderOnCommand(data, size, ostrel::CMD_RTP_U2R_RSP_STATE, [](DataBuffer* buffer) {
    ostrel::RtpU2rRspState answer;
    return ostrel::decode_rtp_u2r_rsp_state(&answer, buffer);
  });
  CheckDecoderOnCommand(data, size, ostrel::CMD_RTP_U2R_RTCP, [](DataBuffer* buffer) {
    ostrel::StreamId id;
    return ostrel::decode_rtcp_u2r_packet(&id, buffer);
  });
  CheckDecoderOnCommand(data, size, ostrel::CMD_RTP_D2P_RTCP, [](DataBuffer* buffer) {
    ostrel::StreamId id;
    return ostrel::decode_rtcp_d2p_packet(&id, buffer);
  });
  CheckDecoderOnCommand(data, size, ostrel::CMD_RTP_D2P_RTP, [](DataBuffer* buffer) {
    ostrel::StreamId id;
    return ostrel::decode_rtp_d2p_packet(&id, buffer);
  });

  ostrel::StreamId id;
  id.FromString(std::string_view(reinterpret_cast<const char*>(data), size));
  // Whatever was read, the hex text reads back to the same id.
  ostrel::StreamId again;
  again.FromString(id.ToString());
  if (!(again == id))
    std::abort();
  return 0;
}
