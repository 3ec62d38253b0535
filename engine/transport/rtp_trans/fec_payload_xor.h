// The XOR at the heart of both FEC formats, done on wide words. A FEC packet is built once per
// group of up to 24 media packets of about 1100 bytes each, so this loop is most of what FEC
// costs the publisher: it works on 16-byte vectors (SSE2 on every x86-64, so no run-time
// dispatch), touches each byte once and needs neither a zero-padded copy of the member nor a
// cleared buffer to XOR into.
#ifndef ENGINE_TRANSPORT_RTP_TRANS_FEC_PAYLOAD_XOR_H_
#define ENGINE_TRANSPORT_RTP_TRANS_FEC_PAYLOAD_XOR_H_

#include <cstddef>
#include <cstdint>

namespace ostrel {

// destination[i] ^= source[i] for i < length. The two ranges must not overlap.
void XorBytesInto(uint8_t* destination, const uint8_t* source, size_t length);

// The payload recovery field of one FEC packet being built: the XOR of its members' bytes from
// offset 12, each zero-padded to the longest. Bytes beyond the longest member so far are
// known to be zero without being cleared: a longer member is copied there instead of XORed.
// After the last member, the first extent() bytes of the output are the whole field.
class FecPayloadXor {
 public:
  // `output` must have room for the longest member that will be added.
  explicit FecPayloadXor(uint8_t* output) : output_(output) {}

  void Add(const uint8_t* payload, size_t length);

  size_t extent() const { return extent_; }

 private:
  uint8_t* const output_;
  size_t extent_ = 0;
};

}  // namespace ostrel

#endif  // ENGINE_TRANSPORT_RTP_TRANS_FEC_PAYLOAD_XOR_H_
