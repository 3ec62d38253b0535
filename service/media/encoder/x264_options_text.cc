/*
 * Turns a filled x264 parameter set into one line of text that x264's own parser can read back.
 * The option list is built first as name and value pairs, using x264's name tables for its
 * enumerations and small helpers for partitions, rate control and fractions. It is then joined
 * behind the preset, tune and profile words. A field changed in the parameter builder but absent
 * from the list would be lost when the text is replayed.
 */
#include "service/media/encoder/x264_options_text.h"

#include <cstdio>
#include <utility>
#include <vector>

namespace media {

namespace {

// "%g" drops trailing zeros and keeps six significant digits, so 0.65f is written as 0.65, where
// std::to_string would give 0.650000.
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%g", value);
  return text;
}

}  // namespace

std::string X264PartitionNames(unsigned inter) {
  // The table's order is the order of the names in the text. x264 calls the 16x16 sub-partition
  // flags p8x8 and b8x8, after the block size they allow. The value 0x113 gives
  // "i4x4,i8x8,p8x8,b8x8".
  static constexpr std::pair<unsigned, const char*> kNames[] = {
      {X264_ANALYSE_I4x4, "i4x4"},        {X264_ANALYSE_I8x8, "i8x8"},
      {X264_ANALYSE_PSUB16x16, "p8x8"},   {X264_ANALYSE_PSUB8x8, "p4x4"},
      {X264_ANALYSE_BSUB16x16, "b8x8"}};
  std::string names;
  for (const auto& [flag, name] : kNames) {
    if (inter & flag)
      names += (names.empty() ? "" : ",") + std::string(name);
  }
  return names.empty() ? "none" : names;
}

const char* X264RateControlName(int method) {
  switch (method) {
    case X264_RC_CQP:
      return "qp";
    case X264_RC_CRF:
      return "crf";
    // Average bit rate and any unknown method end here, in step with the rate chosen in
    // X264OptionsText.
    default:
      return "bitrate";
  }
}

std::string X264OptionsText(const char* preset, const x264_param_t& p) {
  const char* rate_control = X264RateControlName(p.rc.i_rc_method);
  // Only one rate is written, because parsing "qp", "crf" or "bitrate" also selects that method; a
  // second one would switch it.
  const std::string rate = p.rc.i_rc_method == X264_RC_CQP   ? std::to_string(p.rc.i_qp_constant)
                           : p.rc.i_rc_method == X264_RC_CRF ? Number(p.rc.f_rf_constant)
                                                             : std::to_string(p.rc.i_bitrate);
  // "non-deterministic" is the inverse of its field, so b_deterministic 0 is written as 1. The
  // name tables are indexed directly, so those fields must hold valid x264 values. "cqm" is a
  // fixed word that agrees with the flat matrices set by BuildX264Params.
  std::vector<std::pair<const char*, std::string>> options = {
      {"threads", std::to_string(p.i_threads)},
      {"non-deterministic", std::to_string(!p.b_deterministic)},
      {"keyint", std::to_string(p.i_keyint_max)},
      {"min-keyint", std::to_string(p.i_keyint_min)},
      {"scenecut", std::to_string(p.i_scenecut_threshold)},
      {"intra-refresh", std::to_string(p.b_intra_refresh)},
      {"bframes", std::to_string(p.i_bframe)},
      {"b-adapt", std::to_string(p.i_bframe_adaptive)},
      {"b-bias", std::to_string(p.i_bframe_bias)},
      {"b-pyramid", x264_b_pyramid_names[p.i_bframe_pyramid]},
      {"ref", std::to_string(p.i_frame_reference)},
      {"cabac", std::to_string(p.b_cabac)},
      {"nal-hrd", x264_nal_hrd_names[p.i_nal_hrd]},
      {"cqm", "flat"},
      {"partitions", X264PartitionNames(p.analyse.inter)},
      {"8x8dct", std::to_string(p.analyse.b_transform_8x8)},
      {"weightp", std::to_string(p.analyse.i_weighted_pred)},
      {"weightb", std::to_string(p.analyse.b_weighted_bipred)},
      {"direct", x264_direct_pred_names[p.analyse.i_direct_mv_pred]},
      {"me", x264_motion_est_names[p.analyse.i_me_method]},
      {"merange", std::to_string(p.analyse.i_me_range)},
      {"subme", std::to_string(p.analyse.i_subpel_refine)},
      {"chroma-me", std::to_string(p.analyse.b_chroma_me)},
      {"trellis", std::to_string(p.analyse.i_trellis)},
      {rate_control, rate},
      {"vbv-maxrate", std::to_string(p.rc.i_vbv_max_bitrate)},
      {"vbv-bufsize", std::to_string(p.rc.i_vbv_buffer_size)},
      {"vbv-init", Number(p.rc.f_vbv_buffer_init)},
      {"ratetol", Number(p.rc.f_rate_tolerance)},
      {"qcomp", Number(p.rc.f_qcompress)},
      {"qpmin", std::to_string(p.rc.i_qp_min)},
      {"qpmax", std::to_string(p.rc.i_qp_max)},
      {"qpstep", std::to_string(p.rc.i_qp_step)},
      {"aq-mode", std::to_string(p.rc.i_aq_mode)},
      {"mbtree", std::to_string(p.rc.b_mb_tree)},
      {"rc-lookahead", std::to_string(p.rc.i_lookahead)},
  };
  // With -1 x264 chooses the level itself, so the option is left out and the parser keeps its
  // default.
  if (p.i_level_idc > 0)
    options.emplace_back("level", std::to_string(p.i_level_idc));
  // No preset leaves x264's defaults, which are its "medium".
  std::string text = std::string("preset=") + (preset ? preset : "medium") +
                     " tune=ssim profile=high options=";
  bool first = true;
  for (const auto& [name, value] : options) {
    text += (first ? "" : ":") + std::string(name) + "=" + value;
    first = false;
  }
  return text;
}

}  // namespace media
