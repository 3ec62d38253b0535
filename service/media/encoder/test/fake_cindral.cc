// A stand-in for the outside engine library that the encoder tests load by path: it records
// what it is given and answers what the test scripts. Built twice: with every entry point, and
// (FAKE_CINDRAL_WITHOUT_CODEC_PROCESS) without cdrtcFFCodecProcess, so that the names after it
// show whether the loader kept looking.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/cindral/cindral_api.h"

namespace {

// The state lives in the library, one copy per process however often it is loaded.
struct Recorded {
  std::string codec_params;
  int process_result = 0;
  int frame_type = CDRTC_FRAME_NONE;
  bool clear_output = false;
  int process_calls = 0;
  int last_input_size = 0;
  int last_capacity = 0;
  uint32_t estimate_bps = 0;
  uint8_t fraction_lost = 0;
  int64_t rtt_ms = 0;
  int fps_bitrate = 0;
  int codecs_alive = 0;
  int controllers_alive = 0;
};

Recorded& State() {
  static Recorded recorded;
  return recorded;
}

int codec_token;
int controller_token;

}  // namespace

extern "C" {

// The test's side.
CINDRAL_EXPORT void fakeCindralScript(int process_result, int frame_type, bool clear_output) {
  State().process_result = process_result;
  State().frame_type = frame_type;
  State().clear_output = clear_output;
}
CINDRAL_EXPORT const char* fakeCindralCodecParams() { return State().codec_params.c_str(); }
CINDRAL_EXPORT int fakeCindralProcessCalls() { return State().process_calls; }
CINDRAL_EXPORT int fakeCindralLastInputSize() { return State().last_input_size; }
CINDRAL_EXPORT int fakeCindralLastCapacity() { return State().last_capacity; }
CINDRAL_EXPORT void fakeCindralTargetRates(uint32_t* bps, uint8_t* fraction, int64_t* rtt) {
  *bps = State().estimate_bps;
  *fraction = State().fraction_lost;
  *rtt = State().rtt_ms;
}
CINDRAL_EXPORT int fakeCindralFpsBitrate() { return State().fps_bitrate; }
CINDRAL_EXPORT int fakeCindralObjectsAlive() {
  return State().codecs_alive + State().controllers_alive;
}

// The entry points.
CdrtcCodecHandle cdrtcFFCreateCodec(int, int, int, const char* codec_params, int, int) {
  State().codec_params = codec_params != nullptr ? codec_params : "";
  ++State().codecs_alive;
  return reinterpret_cast<CdrtcCodecHandle>(&codec_token);
}

void cdrtcFFDeleteCodec(CdrtcCodecHandle codec) {
  if (codec != nullptr)
    --State().codecs_alive;
}

#ifndef FAKE_CINDRAL_WITHOUT_CODEC_PROCESS
int cdrtcFFCodecProcess(CdrtcCodecHandle, const void*, int input_size, uint8_t** output,
                        int capacity, int* frame_type) {
  Recorded& state = State();
  ++state.process_calls;
  state.last_input_size = input_size;
  state.last_capacity = capacity;
  *frame_type = state.frame_type;
  // Fills what it claims, within the capacity, so the caller's copy can be checked.
  const int filled = state.process_result < 0 ? 0 : std::min(state.process_result, capacity);
  std::memset(*output, 0x5A, static_cast<size_t>(filled));
  if (state.clear_output)
    *output = nullptr;
  return state.process_result;
}
#endif

CdrtcFpsHandle cdrtcFpsCreate(int video_bitrate) {
  State().fps_bitrate = video_bitrate;
  ++State().controllers_alive;
  return reinterpret_cast<CdrtcFpsHandle>(&controller_token);
}

void cdrtcFpsUpdateTargetRates(CdrtcFpsHandle, uint32_t estimate_bps, uint8_t fraction_lost,
                               int64_t rtt_ms) {
  State().estimate_bps = estimate_bps;
  State().fraction_lost = fraction_lost;
  State().rtt_ms = rtt_ms;
}

void cdrtcFpsUpdateEncodedData(CdrtcFpsHandle, int, uint32_t, uint8_t) {}
bool cdrtcFpsDropFrame(CdrtcFpsHandle) { return false; }

void cdrtcFpsDestroy(CdrtcFpsHandle handle) {
  if (handle != nullptr)
    --State().controllers_alive;
}

int cdrtcFpsSendFrameRate(CdrtcFpsHandle) { return 0; }
int cdrtcFpsSendBitRate(CdrtcFpsHandle) { return 0; }

}  // extern "C"
