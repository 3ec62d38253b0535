/*
 * Translates the service's encoder settings into a complete x264 parameter set. x264's defaults,
 * the preset with SSIM tuning and the High profile lay the ground, then the fixed streaming
 * choices and the caller's values are written over them, and the encode mode's analysis effort
 * comes last. Small lookups turn the level index, rate-control mode and encode mode into x264's
 * values, each with an answer for unknown input. Nothing is reported back: the return values of
 * x264's setup calls are not passed on.
 */
#include "service/media/encoder/x264_params.h"

#include "service/media/base/video_encode_params.h"
#include "service/media/encoder/encoder_presets.h"

namespace media {

namespace {

constexpr int kLevelCount = 16;

// An unknown mode falls back to average bit rate, so the configured bit rate applies.
int RateControlMethod(int32_t mode) {
  switch (mode) {
    case RATE_CONTROL_CQP:
      return X264_RC_CQP;
    case RATE_CONTROL_CRF:
      return X264_RC_CRF;
    default:
      return X264_RC_ABR;
  }
}

// The values are returned by position in AnalysisOf, so the member order must match its lists.
struct Analysis {
  unsigned inter;
  int transform_8x8;
  int subpel_refine;
  int me_range;
  int trellis;
};

// Encode mode 0 is the fastest, 2 the most thorough; others sit between.
Analysis AnalysisOf(int32_t encode_mode) {
  constexpr unsigned kFastInter = X264_ANALYSE_I4x4 | X264_ANALYSE_I8x8 |
                                  X264_ANALYSE_PSUB16x16 | X264_ANALYSE_BSUB16x16;  // 0x113
  constexpr unsigned kFullInter = kFastInter | X264_ANALYSE_PSUB8x8;  // 0x133
  switch (encode_mode) {
    case 0:
      return {kFastInter, 0, 1, 8, 0};
    case 2:
      return {kFullInter, 1, 6, 16, 1};
    default:
      // Mode 1 and any unknown mode, such as -1 or 7, come here; they differ from mode 2 only in
      // subpixel refinement, 4 against 6.
      return {kFullInter, 1, 4, 16, 1};
  }
}

}  // namespace

int32_t X264LevelIdc(int32_t level_index) {
  // Each entry is ten times the level, so index 9 gives 31, level 3.1.
  static constexpr int32_t kLevels[kLevelCount] = {10, 10, 11, 12, 13, 20, 21, 22,
                                                   30, 31, 32, 40, 41, 42, 50, 51};
  if (level_index < 0 || level_index >= kLevelCount)
    return -1;
  return kLevels[level_index];
}

void BuildX264Params(const VideoEncoderSettings& settings, x264_param_t* param) {
  const VideoEncodeParams& encode = settings.encode;
  x264_param_default(param);
  // This must stay ahead of the assignments below: the preset and tune write many of the same
  // fields and would undo them. A null preset name leaves x264's defaults in place before the
  // tune.
  x264_param_default_preset(param, PresetName(encode.x264_preset), "ssim");
  x264_param_apply_profile(param, "high");

  param->i_threads = encode.threads;
  param->b_deterministic = 0;
  param->i_width = settings.width;
  param->i_height = settings.height;
  param->i_csp = X264_CSP_I420;
  param->i_bitdepth = 8;
  param->i_level_idc = X264LevelIdc(encode.level_index);
  param->i_frame_total = 0;
  param->i_nal_hrd = X264_NAL_HRD_CBR;
  param->i_frame_reference = 1;
  param->i_keyint_max = encode.keyframe_interval;
  param->i_keyint_min = 10;
  // Zero turns scene-cut detection off, so a sudden change of content does not insert a key
  // picture.
  param->i_scenecut_threshold = 0;
  param->b_intra_refresh = 0;
  param->i_bframe = 0;
  param->i_bframe_adaptive = X264_B_ADAPT_NONE;
  param->i_bframe_bias = 0;
  param->i_bframe_pyramid = X264_B_PYRAMID_NONE;
  param->b_cabac = 1;
  param->b_interlaced = 0;
  param->i_cqm_preset = X264_CQM_FLAT;
  param->psz_cqm_file = nullptr;
  param->analyse.intra = X264_ANALYSE_I8x8;
  param->analyse.i_weighted_pred = X264_WEIGHTP_NONE;
  param->analyse.b_weighted_bipred = 0;
  param->analyse.i_direct_mv_pred = X264_DIRECT_PRED_NONE;
  param->analyse.i_me_method = X264_ME_DIA;
  param->analyse.b_chroma_me = 0;
  // x264 works out a picture's PSNR only when this is set.
  param->analyse.b_psnr = 1;
  param->rc.i_rc_method = RateControlMethod(encode.rate_control_mode);
  param->rc.f_qcompress = encode.qcompress;
  // x264 counts this and the VBV maximum in kilobits per second, and the VBV buffer in kilobits.
  param->rc.i_bitrate = encode.bit_rate;
  param->rc.i_vbv_max_bitrate = encode.max_bit_rate;
  param->rc.i_vbv_buffer_size = encode.vbv_buffer_size;
  param->rc.f_vbv_buffer_init = 0.6f;
  // The setting is in hundredths: 10 becomes 0.1.
  param->rc.f_rate_tolerance = static_cast<float>(static_cast<uint32_t>(encode.rate_tolerance) /
                                                  100.0);
  param->rc.i_qp_min = encode.min_quantizer;
  param->rc.i_qp_max = encode.max_quantizer;
  param->rc.i_qp_step = 3;
  // The one quality setting fills both the constant quantizer and the rate factor; the chosen
  // method decides which of them x264 uses.
  param->rc.i_qp_constant = encode.quality;
  param->rc.f_rf_constant = static_cast<float>(static_cast<uint32_t>(encode.quality));
  param->rc.i_aq_mode = X264_AQ_AUTOVARIANCE;
  param->rc.b_mb_tree = 0;
  param->rc.i_lookahead = 0;
  param->b_aud = 0;
  // Parameter sets are repeated with each key picture, so a viewer who joins late can start
  // decoding there.
  param->b_repeat_headers = 1;
  // Rate control goes by the fixed frame rate below and not by the timestamps, which are in
  // microseconds.
  param->b_vfr_input = 0;
  param->i_fps_num = static_cast<uint32_t>(settings.frame_rate);
  param->i_fps_den = 1;
  param->i_timebase_num = 1;
  param->i_timebase_den = 1000000;

  // Written after the preset, so the encode mode decides these five fields whichever preset was
  // chosen.
  const Analysis analysis = AnalysisOf(encode.encode_mode);
  param->analyse.inter = analysis.inter;
  param->analyse.b_transform_8x8 = analysis.transform_8x8;
  param->analyse.i_subpel_refine = analysis.subpel_refine;
  param->analyse.i_me_range = analysis.me_range;
  param->analyse.i_trellis = analysis.trellis;
}

}  // namespace media
