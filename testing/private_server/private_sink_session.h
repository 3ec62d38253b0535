// The server side of one publisher connection in the C++ sink: in private mode it reads each
// request of stream state (354), answers it with an acceptance (355, state 0, the request's
// stream id), checks the framing of every FLV-data packet (356) and hands their payloads on; in
// FLV mode the connection carries a plain FLV stream (as `ffmpeg -f flv tcp://` sends it) and
// every byte is payload. Either way the payload bytes are walked as one FLV stream and its tags
// counted. No sockets here: the caller reads and writes.
#ifndef TESTING_PRIVATE_SERVER_PRIVATE_SINK_SESSION_H_
#define TESTING_PRIVATE_SERVER_PRIVATE_SINK_SESSION_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "testing/private_server/flv_tag_walker.h"
#include "testing/private_server/sink_packet_framer.h"

namespace sorvetil::private_server {

enum class SinkMode { kPrivate, kFlv };

struct SinkCounts {
  uint64_t bytes_in = 0;       // everything read from the connection
  uint64_t requests = 0;       // 354s answered
  uint64_t data_packets = 0;   // sound 356s
  uint64_t payload_bytes = 0;  // FLV bytes handed on
  uint64_t audio_tags = 0;
  uint64_t video_tags = 0;
  uint64_t script_tags = 0;
};

class PrivateSinkSession {
 public:
  using PayloadCallback = std::function<void(const uint8_t* data, size_t size)>;

  PrivateSinkSession(SinkMode mode, PayloadCallback on_payload);
  PrivateSinkSession(const PrivateSinkSession&) = delete;
  PrivateSinkSession& operator=(const PrivateSinkSession&) = delete;

  // Takes bytes read from the connection and appends what is to be written back to `reply`.
  // False once the connection broke the protocol (error() says how): it is then to be closed.
  bool Feed(const uint8_t* data, size_t size, std::string* reply);
  // The connection ended: false when it ended inside a packet. A payload stream that ended
  // inside a tag is an FLV fault.
  bool Finish();

  const std::string& error() const { return error_; }
  // The payloads stopped being a sound FLV stream (the protocol itself may still be sound).
  std::string flv_error() const;
  const SinkCounts& counts() const { return counts_; }

 private:
  void OnPacket(const std::vector<uint8_t>& packet, std::string* reply);
  void OnStateRequest(const std::vector<uint8_t>& packet, std::string* reply);
  void OnFlvData(const std::vector<uint8_t>& packet);
  void Payload(const uint8_t* data, size_t size);
  void OnTag(const FlvTag& tag);

  const SinkMode mode_;
  const PayloadCallback on_payload_;
  SinkPacketFramer framer_;
  FlvTagWalker walker_;
  // The stream id of the last accepted request, wire order.
  std::optional<std::array<uint8_t, 16>> accepted_id_;
  SinkCounts counts_;
  std::string error_;
  bool payload_cut_ = false;  // The payloads ended inside a tag.
};

}  // namespace sorvetil::private_server

#endif  // TESTING_PRIVATE_SERVER_PRIVATE_SINK_SESSION_H_
