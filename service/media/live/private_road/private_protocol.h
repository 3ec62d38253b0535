// The private publishing protocol over TCP. Every packet starts with an 8-byte header (marker
// 0xFF, version 1, u16 command, u32 total size including the header), integers big-endian:
//   354 request of stream state (service to server), 69 bytes: u32 2, 16 stream-id bytes, the
//       u64 publish mode, the upload token in 32 bytes (cut or zero-padded), a zero byte;
//   355 answer of stream state (server to service), 26 bytes: 16 stream-id bytes, u16 state
//       (0 accepted, 1 invalid upload token, 2 invalid stream id);
//   356 FLV data (service to server), 29 + N bytes: 16 stream-id bytes, u32 N, a zero byte, N
//       bytes of FLV (a header block, or one tag with its previous tag size).
#ifndef SERVICE_MEDIA_LIVE_PRIVATE_ROAD_PRIVATE_PROTOCOL_H_
#define SERVICE_MEDIA_LIVE_PRIVATE_ROAD_PRIVATE_PROTOCOL_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "base/memory/ref_counted.h"
#include "service/media/base/buffer.h"

namespace media {

using StreamIdBytes = std::array<uint8_t, 16>;

inline constexpr uint8_t kProtoMarker = 0xFF;
inline constexpr uint8_t kProtoVersion = 1;
inline constexpr uint32_t kProtoHeaderSize = 8;
inline constexpr uint16_t kCommandStateRequest = 354;
inline constexpr uint16_t kCommandStateAnswer = 355;
inline constexpr uint16_t kCommandFlvData = 356;
inline constexpr uint32_t kStateRequestSize = 69;
inline constexpr uint32_t kStateAnswerSize = 26;
inline constexpr uint32_t kFlvDataFixedSize = 29;
inline constexpr size_t kUploadTokenFieldSize = 32;
// The largest packet the service accepts from its server, whose only packet is 26 bytes.
inline constexpr uint32_t kMaxReceivedPacketSize = 64 * 1024;

inline constexpr uint16_t kStreamStateAccepted = 0;
inline constexpr uint16_t kStreamStateInvalidToken = 1;
inline constexpr uint16_t kStreamStateInvalidStreamId = 2;

struct ProtoHeader {
  uint8_t marker = 0;
  uint8_t version = 0;
  uint16_t command = 0;
  uint32_t size = 0;
};

// The first 8 bytes of `data`.
ProtoHeader ReadProtoHeader(const uint8_t* data);

scoped_refptr<Buffer> BuildStateRequest(const StreamIdBytes& stream_id, uint64_t publish_mode,
                                        const std::string& upload_token);
// Null when the FLV bytes would not fit the size field.
scoped_refptr<Buffer> BuildFlvData(const StreamIdBytes& stream_id, const uint8_t* flv,
                                   uint32_t size);

struct StateAnswer {
  StreamIdBytes stream_id{};
  uint16_t state = 0;
};
// A complete 355 packet of exactly 26 bytes, or nullopt.
std::optional<StateAnswer> ReadStateAnswer(const Buffer& packet);

// The id bytes taken as text up to the first zero byte, as reports quote them.
std::string StreamIdReportText(const StreamIdBytes& stream_id);

}  // namespace media

#endif  // SERVICE_MEDIA_LIVE_PRIVATE_ROAD_PRIVATE_PROTOCOL_H_
