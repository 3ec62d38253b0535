// Cuts one direction of a framed-TCP connection into whole control packets by the header's
// total length. A header the engine's own TCP channel could not follow either (version not 1,
// total length below the 8 header bytes or above 1 MiB) leaves no way to find the next packet,
// so the framer stops there for good and the relay closes the connection.
#ifndef TESTING_NETEM_PROXY_CONTROL_PACKET_FRAMER_H_
#define TESTING_NETEM_PROXY_CONTROL_PACKET_FRAMER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/transport/util/data_buffer.h"

namespace sorvetil::netem {

class ControlPacketFramer {
 public:
  static constexpr uint32_t kMaxPacketLength = 1048576;

  enum class ReadResult {
    kData,     // bytes were added
    kNothing,  // the socket has nothing now
    kClosed,   // the peer closed its sending side
    kError,    // the socket failed (reset)
  };
  enum class NextResult {
    kPacket,    // one whole packet was taken out
    kNeedMore,  // no whole packet buffered yet
    kBadHeader, // the buffered header cannot be followed; see bad_header_reason()
  };

  ControlPacketFramer();
  ControlPacketFramer(const ControlPacketFramer&) = delete;
  ControlPacketFramer& operator=(const ControlPacketFramer&) = delete;

  // One receive from the non-blocking socket `fd`, at most as much as the buffer has room for.
  ReadResult ReadFrom(int fd);
  // Adds bytes as if they had been received; false when they do not fit.
  bool Append(const uint8_t* bytes, size_t size);

  // Takes the next whole packet, header included, into `packet`.
  NextResult Next(std::vector<uint8_t>* packet);

  const std::string& bad_header_reason() const { return bad_header_reason_; }
  // Bytes received but not yet taken out as packets.
  uint32_t buffered() const { return buffer_.pending(); }

 private:
  // Room for the largest packet plus a full receive behind a partial one.
  static constexpr int kBufferSize = 2 * kMaxPacketLength;

  ostrel::DataBuffer buffer_;
  std::string bad_header_reason_;  // empty while the stream can be followed
};

}  // namespace sorvetil::netem

#endif  // TESTING_NETEM_PROXY_CONTROL_PACKET_FRAMER_H_
