// RTCP source description (type 202) with one CNAME item per chunk.
#ifndef ENGINE_TRANSPORT_AVFORMAT_RTCP_SDES_H_
#define ENGINE_TRANSPORT_AVFORMAT_RTCP_SDES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "engine/transport/avformat/rtcp_packet.h"

namespace avformat {

class Sdes : public RtcpPacket {
 public:
  // The chunk count is a 5-bit field; an item's length is one byte.
  static constexpr size_t kMaxChunks = 31;
  static constexpr size_t kMaxCNameLength = 255;

  struct Chunk {
    uint32_t ssrc = 0;
    std::string cname;
    // 1 to 4 zero bytes end the chunk: the item list's end marker and the padding to the next
    // 32-bit word.
    uint32_t null_octets = 0;
  };

  Sdes() = default;
  ~Sdes() override;

  // Appends a chunk. A CNAME longer than 255 bytes is cut to 255 (the item's length is one
  // byte). With 31 chunks present prints "Max SDES chunks reached." and adds nothing.
  void WithCName(uint32_t ssrc, const std::string& cname);

  const std::vector<Chunk>& chunks() const { return chunks_; }

  void Build(uint8_t* buffer, size_t* length, size_t max_length) const override;

 private:
  std::vector<Chunk> chunks_;
};

}  // namespace avformat

#endif  // ENGINE_TRANSPORT_AVFORMAT_RTCP_SDES_H_
