/*
 * Turns encoder settings into text that lets two x264 runs be compared: the arguments for the
 * command-line program, and the option text the library reports about itself. Both start from
 * media::BuildX264Params, so they describe the same parameter set. The second path opens an
 * encoder only for its headers and hands each SEI payload to X264OptionsText, which can equally
 * search a longer stream.
 */
#include "bench/x264_cli_options.h"

#include <sstream>

#include "service/media/encoder/encoder_presets.h"
#include "service/media/encoder/x264_options_text.h"
#include "service/media/encoder/x264_params.h"

namespace bench {

std::string X264CliOptions(const media::VideoEncoderSettings& settings) {
  x264_param_t p;
  media::BuildX264Params(settings, &p);
  std::ostringstream o;
  const char* preset = media::PresetName(settings.encode.x264_preset);
  if (preset)
    o << " --preset " << preset;
  o << " --tune ssim --profile high";
  o << " --demuxer raw --input-csp i420 --input-res " << p.i_width << "x" << p.i_height;
  o << " --fps " << p.i_fps_num << "/" << p.i_fps_den << " --force-cfr";
  o << " --threads " << p.i_threads << (p.b_deterministic ? "" : " --non-deterministic");
  // The level is held as ten times its number, so 31 is written as 3.1; at 0 or below no level is
  // written and the program chooses one.
  if (p.i_level_idc > 0)
    o << " --level " << p.i_level_idc / 10 << "." << p.i_level_idc % 10;
  o << " --nal-hrd " << (p.i_nal_hrd == X264_NAL_HRD_CBR ? "cbr" : "none");
  o << " --ref " << p.i_frame_reference << " --keyint " << p.i_keyint_max << " --min-keyint "
    << p.i_keyint_min << " --scenecut " << p.i_scenecut_threshold;
  o << " --bframes " << p.i_bframe << " --b-adapt " << p.i_bframe_adaptive << " --b-bias "
    << p.i_bframe_bias << " --b-pyramid none";
  // Features the program turns on by default have only a --no- form here, so an enabled one adds
  // nothing to the line.
  o << (p.b_cabac ? "" : " --no-cabac") << " --cqm flat";
  o << " --partitions " << media::X264PartitionNames(p.analyse.inter);
  o << " --weightp " << p.analyse.i_weighted_pred
    << (p.analyse.b_weighted_bipred ? "" : " --no-weightb");
  o << " --direct none --me dia" << (p.analyse.b_chroma_me ? "" : " --no-chroma-me") << " --psnr";
  o << (p.analyse.b_transform_8x8 ? "" : " --no-8x8dct") << " --subme "
    << p.analyse.i_subpel_refine << " --merange " << p.analyse.i_me_range << " --trellis "
    << p.analyse.i_trellis;
  // The number must match the option name written next: the bitrate for ABR, the quantiser for
  // CQP, and the rate factor for anything else.
  const int quality = p.rc.i_rc_method == X264_RC_ABR ? p.rc.i_bitrate
                      : p.rc.i_rc_method == X264_RC_CQP ? p.rc.i_qp_constant
                                                        : static_cast<int>(p.rc.f_rf_constant);
  o << " --" << media::X264RateControlName(p.rc.i_rc_method) << " " << quality;
  o << " --qcomp " << p.rc.f_qcompress << " --vbv-maxrate " << p.rc.i_vbv_max_bitrate
    << " --vbv-bufsize " << p.rc.i_vbv_buffer_size << " --vbv-init " << p.rc.f_vbv_buffer_init
    << " --ratetol " << p.rc.f_rate_tolerance << " --qpmin " << p.rc.i_qp_min << " --qpmax "
    << p.rc.i_qp_max << " --qpstep " << p.rc.i_qp_step << " --aq-mode " << p.rc.i_aq_mode
    << (p.rc.b_mb_tree ? "" : " --no-mbtree") << " --rc-lookahead " << p.rc.i_lookahead;
  return o.str();
}

std::string X264OptionsText(const std::string& stream) {
  const size_t at = stream.find("options: ");
  if (at == std::string::npos)
    return std::string();
  // Skips the nine characters of the marker, so "options: cabac=1" yields "cabac=1".
  const size_t begin = at + 9;
  // The text ends at its zero byte; without one, the rest of the stream is taken.
  const size_t end = stream.find('\0', begin);
  return stream.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

std::string ServiceX264OptionsText(const media::VideoEncoderSettings& settings) {
  x264_param_t param;
  media::BuildX264Params(settings, &param);
  param.i_log_level = X264_LOG_NONE;
  x264_t* encoder = x264_encoder_open(&param);
  if (!encoder)
    return std::string();
  x264_nal_t* units = nullptr;
  int count = 0;
  std::string text;
  if (x264_encoder_headers(encoder, &units, &count) >= 0) {
    for (int i = 0; i < count; ++i) {
      // The payload memory belongs to the encoder, so the text has to be copied out before the
      // encoder is closed.
      if (units[i].i_type == NAL_SEI)
        text = X264OptionsText(std::string(reinterpret_cast<char*>(units[i].p_payload),
                                           static_cast<size_t>(units[i].i_payload)));
    }
  }
  x264_encoder_close(encoder);
  return text;
}

}  // namespace bench
