#include "engine/sessions/superlogic/rtp_enc.h"

#include <memory>
#include <string>

#include "engine/sessions/superlogic/rtp_enc_aac_packetizer.h"
#include "engine/sessions/superlogic/rtp_enc_error_sink.h"
#include "engine/sessions/superlogic/rtp_enc_h264_packetizer.h"
#include "engine/transport/log/log.h"
#include "engine/transport/log/report.h"

namespace ostrel {
namespace {

static_assert(kH264RtpMaxPackets == H264RtpPacketizer::kMaxPacketsPerFrame);
static_assert(kH264RtpMaxPacketOverhead == H264RtpPacketizer::kMaxPacketOverhead);
static_assert(kAacRtpHeaderSize == AacRtpPacketizer::kHeaderSize);

// Every failure is logged here, so the lines carry this file's tag, and goes to the statistics
// service as an exception report naming the step that failed.
class LoggingErrorSink : public RtpEncErrorSink {
 public:
  void OnError(const char* name, const char* location, const std::string& text) override {
    OSTREL_LOGE("%s", text.c_str());
    OstrelOpenSendReport(name, text.c_str(), location);
  }
};

struct PacketizerState {
  H264RtpPacketizer video;
  AacRtpPacketizer audio;
  LoggingErrorSink sink;
};

// Made on first use and kept to the end of the process; a test may replace it.
std::unique_ptr<PacketizerState>& State() {
  static std::unique_ptr<PacketizerState> state = std::make_unique<PacketizerState>();
  return state;
}

}  // namespace

void ResetRtpEncForTesting() {
  State() = std::make_unique<PacketizerState>();
}

}  // namespace ostrel

extern "C" {

void InitPakageRTP() {
  ostrel::State()->video.Start();
}

void DestoryPakageRTP() {
  ostrel::State()->video.Release();
}

int Package_H264_RTP(uint32_t ssrc, const uint8_t* data, int size, uint8_t* out, int16_t* lens,
                     int /*reserved*/, int width, int height, uint32_t timestamp_ms,
                     int max_payload) {
  ostrel::PacketizerState& state = *ostrel::State();
  return state.video.Packetize(ssrc, data, size, out, lens, width, height, timestamp_ms,
                               max_payload, &state.sink);
}

int Package_AAC_RTP(uint32_t ssrc, const uint8_t* data, int size, uint8_t* out,
                    uint32_t timestamp_ms, int tag, int step) {
  ostrel::PacketizerState& state = *ostrel::State();
  return state.audio.Packetize(ssrc, data, size, out, timestamp_ms, tag, step, &state.sink);
}

}  // extern "C"
