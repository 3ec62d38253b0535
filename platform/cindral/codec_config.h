// What a publisher's codec is made from: the JSON text handed to cdrtcFFCreateCodec, read into
// the few values each encoder needs. The text comes from the host, so every value is checked
// against the range the encoders can work with; anything else makes no codec.
#ifndef PLATFORM_CINDRAL_CODEC_CONFIG_H_
#define PLATFORM_CINDRAL_CODEC_CONFIG_H_

#include <optional>
#include <string>
#include <string_view>

namespace cindral {

struct VideoCodecConfig {
  int width = 0;
  int height = 0;
  int frame_rate = 0;
  int gop_size = 0;        // Pictures from one key picture to the next.
  int bit_rate_bps = 0;    // The average the encoder aims at.
  int max_bit_rate_bps = 0;
  std::string preset;      // An x264 preset name.
};

struct AudioCodecConfig {
  int sample_rate = 0;  // Of the input; the AAC stream runs at half of it.
  int channels = 0;     // Of the input; the AAC stream is mono.
  int bit_rate_bps = 0;
  int frame_size = 0;   // Sample frames per input.
};

// The codec id of H.264 in the older numbering of the codec ids that hosts write, and AAC's.
inline constexpr int kVideoCodecIdH264 = 28;
inline constexpr int kAudioCodecIdAac = 86018;
// One input frame of the audio codec: two AAC frames' worth, taken down to one at half rate.
inline constexpr int kAudioFrameSize = 2048;

// Nothing when the text is not a JSON object with an object "codecParams" whose members give
// every value above within range (numbers as decimal strings or JSON integers).
std::optional<VideoCodecConfig> ParseVideoCodecConfig(std::string_view json);
std::optional<AudioCodecConfig> ParseAudioCodecConfig(std::string_view json);

}  // namespace cindral

#endif  // PLATFORM_CINDRAL_CODEC_CONFIG_H_
