// libavcodec's AAC encoder behind the calls and the settings record the AAC encoder was
// written against (the libfaac shape): open with a rate and channel count, which fixes the
// samples taken per call and the largest frame; read and set the configuration; the
// AudioSpecificConfig; one call per frame of samples, each returning at most one raw frame,
// and calls without samples to drain what the encoder still holds.
#ifndef SERVICE_MEDIA_ENCODER_AAC_CODEC_H_
#define SERVICE_MEDIA_ENCODER_AAC_CODEC_H_

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

struct AVCodec;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace media {

// Values of AacCodecConfiguration::input_format.
inline constexpr int32_t kAacInputNone = 0;
inline constexpr int32_t kAacInput16Bit = 1;
inline constexpr int32_t kAacInput24Bit = 2;  // three bytes per sample, packed
inline constexpr int32_t kAacInput32Bit = 3;
inline constexpr int32_t kAacMpeg4 = 0;
inline constexpr int32_t kAacObjectLowComplexity = 2;
inline constexpr int32_t kAacOutputRaw = 0;

// The encoder's settings, field for field as the libfaac record has them.
struct AacCodecConfiguration {
  int32_t mpeg_version = kAacMpeg4;
  int32_t aac_object_type = kAacObjectLowComplexity;
  int32_t input_format = kAacInput16Bit;  // Little-endian signed integers.
  int32_t output_format = kAacOutputRaw;
  int32_t use_lfe = 0;
  // The quality of a stream without a bit rate; every stream here has one, so it is kept only.
  int32_t quant_qual = 100;
  int32_t band_width = 0;  // Hz of sound kept; 0 lets the encoder choose by the bit rate.
  int32_t bit_rate = 0;    // Bits per second per channel.
};

class AacCodec {
 public:
  // Null when libavcodec has no AAC encoder or cannot encode this rate or channel count.
  static std::unique_ptr<AacCodec> Open(int32_t sample_rate, int32_t channels);
  ~AacCodec();
  AacCodec(const AacCodec&) = delete;
  AacCodec& operator=(const AacCodec&) = delete;

  // Samples of all channels taken per Encode call: 1024 per channel.
  uint32_t input_samples() const { return input_samples_; }
  // The largest frame: 6144 bits per channel.
  uint32_t max_output_bytes() const { return max_output_bytes_; }

  // As opened: 16-bit input, raw LC frames, 128 kbit/s per channel, 45 % of the rate kept.
  AacCodecConfiguration GetCurrentConfiguration() const;
  // Opens the encoder with these settings, once. False for settings it cannot work with:
  // another object type or MPEG version, another output than raw frames, an LFE channel, an
  // input format other than 16-, 24- or 32-bit integers, no bit rate, or a refusal of
  // libavcodec's.
  bool SetConfiguration(const AacCodecConfiguration& configuration);
  // The two-byte AudioSpecificConfig (object type, rate index, channel configuration), which
  // FLV sequence headers and peers expect; empty when the encoder is not configured.
  std::vector<uint8_t> GetDecoderSpecificInfo() const;

  // Encodes `sample_count` (input_samples()) interleaved samples in the configured format; a
  // null `samples` drains instead. Writes at most one frame to `output` and returns its bytes:
  // 0 while the encoder holds its first frame back or has nothing left, -1 for an error (not
  // configured, a wrong sample count, a frame larger than `output_size`).
  int Encode(const uint8_t* samples, uint32_t sample_count, uint8_t* output, uint32_t output_size);

 private:
  AacCodec(const AVCodec* codec, int32_t sample_rate, int32_t channels);

  // Opens `context` with the configuration and gives `frame` room for one frame of samples.
  bool OpenContext(const AacCodecConfiguration& configuration, AVCodecContext* context,
                   AVFrame* frame) const;
  bool Send(const uint8_t* samples);
  void Receive();

  const AVCodec* const codec_;
  const int32_t sample_rate_;
  const int32_t channels_;
  const uint32_t input_samples_;
  const uint32_t max_output_bytes_;
  int32_t input_format_ = kAacInputNone;
  AVCodecContext* context_ = nullptr;  // Set once configured.
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  int64_t next_pts_ = 0;
  bool draining_ = false;
  std::deque<std::vector<uint8_t>> frames_out_;
};

}  // namespace media

#endif  // SERVICE_MEDIA_ENCODER_AAC_CODEC_H_
