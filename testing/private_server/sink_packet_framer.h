// Cuts the byte stream a publisher sends into private-protocol packets (8-byte header: marker
// 0xFF, version 1, u16 command, u32 total size counting the header; big-endian). It holds at
// most one packet, so a hostile size field cannot make it allocate more than the bound; a
// header that breaks the framing stops it for good, as the connection is then unusable.
#ifndef TESTING_PRIVATE_SERVER_SINK_PACKET_FRAMER_H_
#define TESTING_PRIVATE_SERVER_SINK_PACKET_FRAMER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sorvetil::private_server {

inline constexpr size_t kPacketHeaderSize = 8;

class SinkPacketFramer {
 public:
  // Larger than anything a publisher sends (a header block, or one tag of a picture).
  static constexpr uint32_t kMaxPacketSize = 16 * 1024 * 1024;

  using PacketCallback = std::function<void(const std::vector<uint8_t>& packet)>;

  // Takes the bytes and hands every packet they complete to `on_packet`, header included.
  // False once the framing is broken; the reason is then in error() and nothing more is
  // taken.
  bool Feed(const uint8_t* data, size_t size, const PacketCallback& on_packet);

  const std::string& error() const { return error_; }
  // Bytes of an unfinished packet are held (the stream ended inside a packet).
  bool mid_packet() const { return !packet_.empty(); }

 private:
  // Checks the header once it is complete; false with error_ set when it breaks the framing.
  bool CheckHeader();

  std::vector<uint8_t> packet_;
  uint32_t expected_ = 0;  // The size field of the packet being read, once its header is in.
  std::string error_;
};

}  // namespace sorvetil::private_server

#endif  // TESTING_PRIVATE_SERVER_SINK_PACKET_FRAMER_H_
