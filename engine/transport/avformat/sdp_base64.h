// Base64 with the standard alphabet, as RFC 6184 parameter sets travel in SDP.
#ifndef ENGINE_TRANSPORT_AVFORMAT_SDP_BASE64_H_
#define ENGINE_TRANSPORT_AVFORMAT_SDP_BASE64_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace avformat {

// Encoded with "=" padding.
std::string Base64Encode(const uint8_t* bytes, size_t length);
// Length of Base64Encode's result for `length` bytes.
constexpr size_t Base64EncodedLength(size_t length) {
  return (length + 2) / 3 * 4;
}

// Decodes until the first character outside the alphabet, keeping at most `max_bytes` bytes.
// Returns false (and leaves `out` empty) when decoding stopped anywhere but at the end of
// `text`, at "=" padding or at a NUL: such a part is not a clean Base64 text.
bool Base64Decode(std::string_view text, size_t max_bytes, std::vector<uint8_t>* out);

}  // namespace avformat

#endif  // ENGINE_TRANSPORT_AVFORMAT_SDP_BASE64_H_
