// Base of the RTCP packet builders. A packet writes itself into the caller's buffer and may
// carry further packets appended to it, which BuildCompound writes after it, depth first, so a
// caller can chain a report, an SDES and more into one compound datagram.
#ifndef ENGINE_TRANSPORT_AVFORMAT_RTCP_PACKET_H_
#define ENGINE_TRANSPORT_AVFORMAT_RTCP_PACKET_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace avformat {

// RTCP packet types the engine writes and reads.
enum RtcpPacketType : uint8_t {
  kRtcpTypeSr = 200,
  kRtcpTypeRr = 201,
  kRtcpTypeSdes = 202,
  kRtcpTypeBye = 203,
  kRtcpTypeApp = 204,
  kRtcpTypeRtpfb = 205,
  kRtcpTypePsfb = 206,
};

// The feedback message type of a generic NACK, in a kRtcpTypeRtpfb packet's count field.
inline constexpr uint8_t kRtcpNackFormat = 1;

class RtcpPacket {
 public:
  RtcpPacket() = default;
  virtual ~RtcpPacket();
  RtcpPacket(const RtcpPacket&) = delete;
  RtcpPacket& operator=(const RtcpPacket&) = delete;

  // Writes this one packet at buffer[*length] and advances *length by its size. When the packet
  // does not fit below `max_length`, prints "Max packet size reached." to standard output,
  // writes nothing and leaves *length alone.
  virtual void Build(uint8_t* buffer, size_t* length, size_t max_length) const = 0;

  // Adds `packet` after the ones appended before. The packet is not owned: it must stay alive
  // until the compound has been built.
  void Append(RtcpPacket* packet);

  // Build of this packet, then BuildCompound of each appended packet in order. A packet that
  // does not fit is left out; the ones after it are still tried.
  void BuildCompound(uint8_t* buffer, size_t* length, size_t max_length) const;

 protected:
  static constexpr size_t kHeaderLength = 4;

  // True when `block_length` more bytes fit behind `length` below `max_length` and in the
  // header's 16-bit word count; otherwise prints the message and returns false.
  static bool HasRoom(size_t length, size_t block_length, size_t max_length);
  // The common header: version 2, no padding, `count_or_format` in the low 5 bits, the type
  // and the length in 32-bit words minus one.
  static void WriteHeader(uint8_t count_or_format,
                          uint8_t packet_type,
                          size_t block_length,
                          uint8_t* out);

 private:
  std::vector<RtcpPacket*> appended_;
};

}  // namespace avformat

#endif  // ENGINE_TRANSPORT_AVFORMAT_RTCP_PACKET_H_
