/*
 * Checks that the logged options text really reproduces the encoder's settings. Each case builds a
 * parameter set with BuildX264Params, writes it with X264OptionsText, and lets x264 parse the text
 * into a second set; the two are then compared field by field. ParseBack applies the preset and
 * tune, the profile and the options in that order, as the builder does, so a difference points to
 * an option that is missing or wrongly written.
 */
#include "service/media/encoder/x264_options_text.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "service/media/encoder/encoder_presets.h"
#include "service/media/encoder/x264_params.h"

namespace media {
namespace {

// What x264 itself makes of the text: the named preset and tune, the profile, then every
// option through x264_param_parse; false when x264 refuses one of them.
bool ParseBack(const std::string& text, x264_param_t* param, std::string* refused) {
  std::istringstream words(text);
  std::string preset, tune, profile, options;
  // Reading by whitespace works because the text is exactly four words; a space inside an option
  // value would cut the list short.
  words >> preset >> tune >> profile >> options;
  if (preset.rfind("preset=", 0) != 0 || tune != "tune=ssim" || profile != "profile=high" ||
      options.rfind("options=", 0) != 0) {
    *refused = text;
    return false;
  }
  x264_param_default(param);
  // The preset and profile must come before the options, since applying a preset rewrites fields
  // that the options set. substr(7) skips "preset=".
  if (x264_param_default_preset(param, preset.substr(7).c_str(), "ssim") < 0 ||
      x264_param_apply_profile(param, "high") < 0) {
    *refused = preset;
    return false;
  }
  // substr(8) skips "options=", leaving the pairs between colons.
  std::istringstream pairs(options.substr(8));
  for (std::string pair; std::getline(pairs, pair, ':');) {
    const size_t equals = pair.find('=');
    // The name is copied up to the equals sign, while the value is passed as the rest of the same
    // string. x264_param_parse returns 0 only when it accepts both name and value.
    if (equals == std::string::npos ||
        x264_param_parse(param, pair.substr(0, equals).c_str(), pair.c_str() + equals + 1) != 0) {
      *refused = pair;
      return false;
    }
  }
  return true;
}

// The cases cover encode modes and rate-control modes 0 to 2. Level indexes 9, 12 and 3 become 31,
// 41 and 12, while -1 leaves the level out of the text. Preset 12 lies outside x264's list, so the
// text must say "medium" and still match.
TEST(X264OptionsTextTest, X264ParsesItBackToTheEncodersSettings) {
  const struct {
    int32_t preset, mode, rate_control, level, threads;
  } cases[] = {{6, 0, 0, 9, 2}, {6, 1, 0, -1, 0}, {0, 2, 2, 12, 4}, {4, 1, 1, 3, 1}, {12, 1, 0, 9, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "preset " << c.preset << " mode " << c.mode);
    VideoEncoderSettings settings;
    settings.width = 360;
    settings.height = 640;
    settings.frame_rate = 15;
    VideoEncodeParams& e = settings.encode;
    e.x264_preset = c.preset;
    e.encode_mode = c.mode;
    e.rate_control_mode = c.rate_control;
    e.level_index = c.level;
    e.threads = c.threads;
    e.keyframe_interval = 45;
    e.bit_rate = 800;
    e.max_bit_rate = 900;
    e.vbv_buffer_size = 1000;
    e.quality = 26;
    // This fraction differs from x264's default of 0.6, and the tolerance of 10 below becomes 0.1,
    // so a dropped or badly printed option would show.
    e.qcompress = 0.65f;
    e.rate_tolerance = 10;
    x264_param_t built;
    BuildX264Params(settings, &built);

    // The name is looked up from the same index that the builder used, so both sets start from the
    // same preset.
    const std::string text = X264OptionsText(PresetName(c.preset), built);
    x264_param_t parsed;
    std::string refused;
    ASSERT_TRUE(ParseBack(text, &parsed, &refused)) << refused << " in " << text;
    EXPECT_EQ(parsed.i_threads, built.i_threads);
    // x264's default is 1 and the builder sets 0, so this holds only if the inverted
    // "non-deterministic" option was written correctly.
    EXPECT_EQ(parsed.b_deterministic, built.b_deterministic);
    EXPECT_EQ(parsed.i_keyint_max, built.i_keyint_max);
    EXPECT_EQ(parsed.i_keyint_min, built.i_keyint_min);
    EXPECT_EQ(parsed.i_scenecut_threshold, built.i_scenecut_threshold);
    EXPECT_EQ(parsed.i_bframe, built.i_bframe);
    EXPECT_EQ(parsed.i_bframe_adaptive, built.i_bframe_adaptive);
    EXPECT_EQ(parsed.i_bframe_pyramid, built.i_bframe_pyramid);
    EXPECT_EQ(parsed.i_frame_reference, built.i_frame_reference);
    EXPECT_EQ(parsed.b_cabac, built.b_cabac);
    // For level index -1 both sides are -1: the builder sets it, and the parsed set keeps x264's
    // default.
    EXPECT_EQ(parsed.i_level_idc, built.i_level_idc);
    EXPECT_EQ(parsed.i_nal_hrd, built.i_nal_hrd);
    EXPECT_EQ(parsed.i_cqm_preset, built.i_cqm_preset);
    EXPECT_EQ(parsed.analyse.inter, built.analyse.inter);
    EXPECT_EQ(parsed.analyse.b_transform_8x8, built.analyse.b_transform_8x8);
    EXPECT_EQ(parsed.analyse.i_weighted_pred, built.analyse.i_weighted_pred);
    EXPECT_EQ(parsed.analyse.b_weighted_bipred, built.analyse.b_weighted_bipred);
    EXPECT_EQ(parsed.analyse.i_direct_mv_pred, built.analyse.i_direct_mv_pred);
    EXPECT_EQ(parsed.analyse.i_me_method, built.analyse.i_me_method);
    EXPECT_EQ(parsed.analyse.i_me_range, built.analyse.i_me_range);
    EXPECT_EQ(parsed.analyse.i_subpel_refine, built.analyse.i_subpel_refine);
    EXPECT_EQ(parsed.analyse.b_chroma_me, built.analyse.b_chroma_me);
    EXPECT_EQ(parsed.analyse.i_trellis, built.analyse.i_trellis);
    EXPECT_EQ(parsed.rc.i_rc_method, built.rc.i_rc_method);
    // Only the rate of the method in use is written and means anything.
    if (built.rc.i_rc_method == X264_RC_ABR) {
      EXPECT_EQ(parsed.rc.i_bitrate, built.rc.i_bitrate);
    } else if (built.rc.i_rc_method == X264_RC_CQP) {
      EXPECT_EQ(parsed.rc.i_qp_constant, built.rc.i_qp_constant);
    } else {
      EXPECT_FLOAT_EQ(parsed.rc.f_rf_constant, built.rc.f_rf_constant);
    }
    EXPECT_EQ(parsed.rc.i_vbv_max_bitrate, built.rc.i_vbv_max_bitrate);
    EXPECT_EQ(parsed.rc.i_vbv_buffer_size, built.rc.i_vbv_buffer_size);
    // Fractions pass through decimal text of six digits, so they are compared with float tolerance
    // and not bit for bit.
    EXPECT_FLOAT_EQ(parsed.rc.f_vbv_buffer_init, built.rc.f_vbv_buffer_init);
    EXPECT_FLOAT_EQ(parsed.rc.f_rate_tolerance, built.rc.f_rate_tolerance);
    EXPECT_FLOAT_EQ(parsed.rc.f_qcompress, built.rc.f_qcompress);
    EXPECT_EQ(parsed.rc.i_qp_min, built.rc.i_qp_min);
    EXPECT_EQ(parsed.rc.i_qp_max, built.rc.i_qp_max);
    EXPECT_EQ(parsed.rc.i_qp_step, built.rc.i_qp_step);
    EXPECT_EQ(parsed.rc.i_aq_mode, built.rc.i_aq_mode);
    EXPECT_EQ(parsed.rc.b_mb_tree, built.rc.b_mb_tree);
    EXPECT_EQ(parsed.rc.i_lookahead, built.rc.i_lookahead);
  }
}

}  // namespace
}  // namespace media
