#include "platform/cindral/h264_encoder.h"

#include <cstring>

extern "C" {
#include <x264.h>
}

#include "platform/cindral/cindral_api.h"

namespace cindral {

// static
std::unique_ptr<H264Encoder> H264Encoder::Create(const VideoCodecConfig& config) {
  x264_param_t param;
  if (x264_param_default_preset(&param, config.preset.c_str(), "zerolatency") < 0)
    return nullptr;
  param.i_bitdepth = 8;
  param.i_csp = X264_CSP_I420;
  param.i_width = config.width;
  param.i_height = config.height;
  param.i_fps_num = static_cast<uint32_t>(config.frame_rate);
  param.i_fps_den = 1;
  param.i_timebase_num = 1;
  param.i_timebase_den = static_cast<uint32_t>(config.frame_rate);
  param.b_vfr_input = 0;
  // Key pictures at a fixed distance: a player that joins waits at most one group.
  param.i_keyint_max = config.gop_size;
  param.i_keyint_min = config.gop_size;
  param.i_scenecut_threshold = 0;
  param.rc.i_rc_method = X264_RC_ABR;
  param.rc.i_bitrate = config.bit_rate_bps / 1000;
  param.rc.i_vbv_max_bitrate = config.max_bit_rate_bps / 1000;
  param.rc.i_vbv_buffer_size = config.max_bit_rate_bps / 1000;  // one second
  param.b_repeat_headers = 1;
  param.b_annexb = 1;
  param.i_log_level = X264_LOG_NONE;
  // x264 would split each picture's look-ahead analysis (the cost of the picture at a quarter of
  // its size) among as many threads as it has slice threads. A live's pictures are small: every
  // share is a fraction of a millisecond, and waking eight threads for it cost more than the
  // analysis itself (a fifth of the whole service's CPU on an 8-core machine). Two threads share
  // it (x264 takes no more than it has slice threads). Not one: then ThreadSanitizer finds x264's
  // slice threads writing the same memory unordered, on two cores as on eight. The slices, and
  // so the stream's form, stay as they were.
  param.i_lookahead_threads = 2;
  if (x264_param_apply_profile(&param, "high") < 0)
    return nullptr;
  x264_t* encoder = x264_encoder_open(&param);
  if (encoder == nullptr)
    return nullptr;
  return std::unique_ptr<H264Encoder>(new H264Encoder(encoder, config.width, config.height));
}

H264Encoder::H264Encoder(x264_t* encoder, int width, int height)
    : encoder_(encoder), width_(width), height_(height) {}

H264Encoder::~H264Encoder() {
  x264_encoder_close(encoder_);
}

int H264Encoder::Encode(const void* input, int input_size, uint8_t* output, int capacity,
                        int* frame_type) {
  *frame_type = CDRTC_FRAME_NONE;
  const int luma = width_ * height_;
  if (input == nullptr || input_size != luma + luma / 2)
    return -1;
  uint8_t* const* planes = static_cast<uint8_t* const*>(input);
  if (planes[0] == nullptr || planes[1] == nullptr || planes[2] == nullptr)
    return -1;

  x264_picture_t picture;
  x264_picture_init(&picture);
  picture.img.i_csp = X264_CSP_I420;
  picture.img.i_plane = 3;
  for (int plane = 0; plane < 3; ++plane) {
    picture.img.plane[plane] = planes[plane];
    picture.img.i_stride[plane] = plane == 0 ? width_ : width_ / 2;
  }
  picture.i_pts = next_pts_++;

  x264_picture_t encoded;
  x264_picture_init(&encoded);
  x264_nal_t* units = nullptr;
  int unit_count = 0;
  const int size = x264_encoder_encode(encoder_, &units, &unit_count, &picture, &encoded);
  if (size <= 0)
    return size < 0 ? -1 : 0;
  if (size > capacity)
    return -1;
  // x264 lays the units of one picture out one after the other, start codes included.
  std::memcpy(output, units[0].p_payload, static_cast<size_t>(size));
  *frame_type = encoded.b_keyframe ? CDRTC_FRAME_KEY : CDRTC_FRAME_DELTA;
  return size;
}

}  // namespace cindral
