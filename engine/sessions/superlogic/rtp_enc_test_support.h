// Test helpers for the packetizer: a sink that keeps every failure, and Annex B frames built
// from NAL units.
#ifndef ENGINE_SESSIONS_SUPERLOGIC_RTP_ENC_TEST_SUPPORT_H_
#define ENGINE_SESSIONS_SUPERLOGIC_RTP_ENC_TEST_SUPPORT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "engine/sessions/superlogic/rtp_enc_error_sink.h"

namespace ostrel {
namespace rtp_enc_testing {

using Bytes = std::vector<uint8_t>;

// The payload limit the tests packetize video with.
inline constexpr int kMaxPayload = 1200;

struct RecordedError {
  std::string name;
  std::string location;
  std::string text;
};

class RecordingErrorSink : public RtpEncErrorSink {
 public:
  void OnError(const char* name, const char* location, const std::string& text) override {
    errors.push_back({name, location, text});
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> result;
    for (const RecordedError& error : errors)
      result.push_back(error.text);
    return result;
  }
  std::vector<RecordedError> errors;
};

// A NAL unit of `length` bytes with the header byte `header`; the body counts up from `seed`
// and never holds two zero bytes in a row, so no start code appears inside it.
inline Bytes NalUnit(uint8_t header, int length, uint8_t seed = 1) {
  Bytes unit(static_cast<size_t>(length));
  if (length > 0)
    unit[0] = header;
  for (int i = 1; i < length; ++i)
    unit[static_cast<size_t>(i)] = static_cast<uint8_t>(1 + (seed + i) % 255);
  return unit;
}

// The units joined as an Annex B frame, each behind a 4-byte start code (3-byte when asked).
inline Bytes AnnexB(const std::vector<Bytes>& units, bool short_start_codes = false) {
  Bytes frame;
  for (const Bytes& unit : units) {
    if (!short_start_codes)
      frame.push_back(0);
    frame.insert(frame.end(), {0, 0, 1});
    frame.insert(frame.end(), unit.begin(), unit.end());
  }
  return frame;
}

inline uint16_t LoadLe16(const uint8_t* at) {
  return static_cast<uint16_t>(at[0] | at[1] << 8);
}

}  // namespace rtp_enc_testing
}  // namespace ostrel

#endif  // ENGINE_SESSIONS_SUPERLOGIC_RTP_ENC_TEST_SUPPORT_H_
