/*
 * Builds the JSON texts for the video and the audio encoder from one shared set of members. Each
 * public function fills the differing values, adds the members its own codec needs and has the
 * result wrapped under "codecParams". Nothing is kept between calls, but the environment is read
 * each time.
 */
#include "service/media/encoder/codec_params_text.h"

#include <cstdlib>
#include <memory>

#include "base/json/json_writer.h"
#include "base/json/values.h"
#include "service/media/encoder/encoder_presets.h"

namespace media {

namespace {

constexpr char kStreamNameVariable[] = "SORVETIL_ENCODER_STREAM_NAME";

// The members whose values differ between the two codecs.
struct Varying {
  // Filled by position in both callers. All members have one type, so reordering them here would
  // swap values without a compile error.
  int64_t width, height, gop_size, frame_rate, min_bit_rate, max_bit_rate;
  int64_t in_channels, in_sample_rate, out_channels, out_sample_rate;
};

// The key is taken as one literal name, not split at dots into nested dictionaries.
void SetNumber(base::DictionaryValue* params, const char* key, int64_t value) {
  params->SetStringWithoutPathExpansion(key, std::to_string(value));
}

// The members both codecs carry.
std::unique_ptr<base::DictionaryValue> CommonParams(const Varying& varying) {
  auto params = std::make_unique<base::DictionaryValue>();
  // Null when the variable is unset; the table below turns that into an empty string, so the
  // member is present either way.
  const char* stream_name = std::getenv(kStreamNameVariable);
  const struct {
    const char* key;
    const char* value;
  } fixed[] = {
      {"out_flag", "8"},         {"in_data_format", "0"},     {"mtu_size", "1200"},
      {"out_data_format", "0"},  {"frame_size", "2048"},      {"in_sample_fmt", "8"},
      {"out_sample_fmt", "1"},   {"audio_port", "18001"},     {"in_filename", ""},
      {"out_filename", "live.flv"}, {"sdp_filename", "video.sdp"}, {"filePath", ""},
      {"ipaddr", "127.0.0.1"},   {"out_streamname", stream_name ? stream_name : ""},
  };
  for (const auto& member : fixed)
    params->SetStringWithoutPathExpansion(member.key, member.value);
  SetNumber(params.get(), "width", varying.width);
  SetNumber(params.get(), "height", varying.height);
  SetNumber(params.get(), "gop_size", varying.gop_size);
  SetNumber(params.get(), "frame_rate", varying.frame_rate);
  SetNumber(params.get(), "min_bits_rate", varying.min_bit_rate);
  SetNumber(params.get(), "max_bits_rate", varying.max_bit_rate);
  SetNumber(params.get(), "in_channel_count", varying.in_channels);
  SetNumber(params.get(), "in_sample_rate", varying.in_sample_rate);
  SetNumber(params.get(), "out_channel_count", varying.out_channels);
  SetNumber(params.get(), "out_sample_rate", varying.out_sample_rate);
  return params;
}

std::string Write(std::unique_ptr<base::DictionaryValue> params) {
  base::DictionaryValue root;
  root.SetWithoutPathExpansion("codecParams", std::move(params));
  std::string text;
  base::JSONWriter::Write(root, &text);
  return text;
}

}  // namespace

// The shape is tested before the preset: 1280x720 with preset 9 gives "faster", while 360x640 with
// preset 9 gives "placebo". A square picture is not wider than high, so its preset counts.
std::string EnginePresetName(int32_t engine_preset, int32_t width, int32_t height) {
  if (width > height)
    return "faster";
  const char* name = PresetName(engine_preset);
  return name ? name : "medium";
}

std::string VideoCodecParamsText(const VideoEncoderSettings& settings) {
  // Widened before it is multiplied: 2000000 kbit/s doubled is 4000000000 bit/s, more than a
  // signed 32-bit number holds.
  const int64_t bit_rate = settings.encode.bit_rate;
  // The frame rate is passed twice, first as gop_size, which makes a group one second long. The
  // rate in kbit/s becomes bit/s, with the maximum at twice the minimum: 800 gives 800000 and
  // 1600000.
  std::unique_ptr<base::DictionaryValue> params = CommonParams(
      {settings.width, settings.height, settings.frame_rate, settings.frame_rate,
       bit_rate * 1000, bit_rate * 2000, 2, 44100, 2, 44100});
  // The numbered members repeat the one size and rate there is.
  SetNumber(params.get(), "width1", settings.width);
  SetNumber(params.get(), "height1", settings.height);
  SetNumber(params.get(), "width2", settings.width);
  SetNumber(params.get(), "height2", settings.height);
  SetNumber(params.get(), "video_bits_rate", bit_rate * 1000);
  SetNumber(params.get(), "video_bits_rate1", bit_rate * 1000);
  SetNumber(params.get(), "video_bits_rate2", bit_rate * 1000);
  params->SetStringWithoutPathExpansion("video_codec_id", "28");
  params->SetStringWithoutPathExpansion(
      "preset", EnginePresetName(settings.encode.engine_preset, settings.width, settings.height));
  return Write(std::move(params));
}

std::string AudioCodecParamsText(const AudioEncoderSettings& settings) {
  // Only the channels and the sample rate come from the settings, the same for input and output.
  // The picture members are there because the shared set carries them, with fixed values.
  std::unique_ptr<base::DictionaryValue> params =
      CommonParams({640, 480, 50, 15, 12000, 24000, settings.channels, settings.sample_rate,
                    settings.channels, settings.sample_rate});
  params->SetStringWithoutPathExpansion("audio_bits_rate", "24000");
  params->SetStringWithoutPathExpansion("audio_codec_id", "86018");
  return Write(std::move(params));
}

}  // namespace media
