/*
 * Turns interleaved integer samples into raw AAC-LC frames through libavcodec. Open checks the
 * rate and channel count, SetConfiguration opens the encoder once, and each Encode call then sends
 * one frame of samples, collects whatever packets are ready and returns the oldest. The queue
 * between them is needed because libavcodec may give no packet or several at a time, while a
 * caller gets at most one. Once draining has begun, no more samples are accepted.
 */
#include "service/media/encoder/aac_codec.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

namespace media {

namespace {

// Send writes exactly this many floats per channel, so OpenContext refuses an encoder with another
// frame size.
constexpr uint32_t kFrameSamples = 1024;
// 768 bytes per channel, so 1536 for stereo.
constexpr uint32_t kMaxFrameBytesPerChannel = 6144 / 8;
constexpr int32_t kDefaultBitRatePerChannel = 128000;
constexpr int32_t kMaxChannels = 8;

// The list ends with a zero; without a list any positive rate is taken.
bool EncoderTakesRate(const AVCodec* codec, int32_t sample_rate) {
  if (codec->supported_samplerates == nullptr)
    return sample_rate > 0;
  for (const int* rate = codec->supported_samplerates; *rate != 0; ++rate) {
    if (*rate == sample_rate)
      return true;
  }
  return false;
}

bool EncoderTakesChannels(const AVCodec* codec, int32_t channels) {
  if (channels <= 0)
    return false;
  // Without a list the encoder takes the layouts of AAC's channel configurations.
  if (codec->ch_layouts == nullptr)
    return channels <= kMaxChannels;
  for (const AVChannelLayout* layout = codec->ch_layouts; layout->nb_channels != 0; ++layout) {
    if (layout->nb_channels == channels)
      return true;
  }
  return false;
}

// 0 also means "not a usable format", which SetConfiguration relies on to refuse it.
int BytesPerSample(int32_t input_format) {
  switch (input_format) {
    case kAacInput16Bit:
      return 2;
    case kAacInput24Bit:
      return 3;
    case kAacInput32Bit:
      return 4;
    default:
      return 0;
  }
}

// One little-endian signed sample of `bytes` bytes as a fraction of full scale.
float ReadSample(const uint8_t* at, int bytes) {
  // The bytes go to the top of the word, so the sign bit lands in bit 31 at any width. For 16 bits
  // the shifts are 16 and 24: bytes 00 40 give 0x40000000, which is 0.5, and 00 80 give -1.0.
  uint32_t bits = 0;
  for (int i = 0; i < bytes; ++i)
    bits |= static_cast<uint32_t>(at[i]) << (8 * (i + 4 - bytes));
  return static_cast<float>(static_cast<int32_t>(bits) / 2147483648.0);
}

}  // namespace

// static
std::unique_ptr<AacCodec> AacCodec::Open(int32_t sample_rate, int32_t channels) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (codec == nullptr || !EncoderTakesRate(codec, sample_rate) ||
      !EncoderTakesChannels(codec, channels))
    return nullptr;
  return std::unique_ptr<AacCodec>(new AacCodec(codec, sample_rate, channels));
}

AacCodec::AacCodec(const AVCodec* codec, int32_t sample_rate, int32_t channels)
    : codec_(codec),
      sample_rate_(sample_rate),
      channels_(channels),
      input_samples_(kFrameSamples * static_cast<uint32_t>(channels)),
      max_output_bytes_(kMaxFrameBytesPerChannel * static_cast<uint32_t>(channels)) {}

AacCodec::~AacCodec() {
  avcodec_free_context(&context_);
  av_frame_free(&frame_);
  av_packet_free(&packet_);
}

AacCodecConfiguration AacCodec::GetCurrentConfiguration() const {
  AacCodecConfiguration configuration;
  // At 48000 Hz this keeps 21600 Hz.
  configuration.band_width = sample_rate_ * 45 / 100;
  configuration.bit_rate = kDefaultBitRatePerChannel;
  return configuration;
}

bool AacCodec::OpenContext(const AacCodecConfiguration& configuration, AVCodecContext* context,
                           AVFrame* frame) const {
  // SetConfiguration passes its allocations on unchecked, so a failed one is caught here.
  if (context == nullptr || frame == nullptr)
    return false;
  context->sample_rate = sample_rate_;
  context->sample_fmt = AV_SAMPLE_FMT_FLTP;
  av_channel_layout_default(&context->ch_layout, channels_);
  // The setting is per channel but libavcodec wants the total: 128000 becomes 256000 for stereo.
  context->bit_rate = static_cast<int64_t>(configuration.bit_rate) * channels_;
  // Sound above half the rate cannot be represented; 0 passes through and leaves the choice to the
  // encoder.
  context->cutoff = std::min(configuration.band_width, sample_rate_ / 2);
  context->profile = FF_PROFILE_AAC_LOW;
  // The configuration is read from the extradata that a global header brings.
  context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(context, codec_, nullptr) < 0 ||
      context->frame_size != static_cast<int>(kFrameSamples))
    return false;
  // av_frame_get_buffer sizes the planes from these fields and the layout, so they must be set
  // first.
  frame->nb_samples = context->frame_size;
  frame->format = context->sample_fmt;
  frame->sample_rate = sample_rate_;
  return av_channel_layout_copy(&frame->ch_layout, &context->ch_layout) >= 0 &&
         av_frame_get_buffer(frame, 0) >= 0;
}

bool AacCodec::SetConfiguration(const AacCodecConfiguration& configuration) {
  // A context already present means a second call, which is refused and leaves the first
  // configuration working.
  if (context_ != nullptr || configuration.mpeg_version != kAacMpeg4 ||
      configuration.aac_object_type != kAacObjectLowComplexity ||
      configuration.output_format != kAacOutputRaw || configuration.use_lfe != 0 ||
      BytesPerSample(configuration.input_format) == 0 || configuration.bit_rate <= 0 ||
      configuration.band_width < 0)
    return false;
  AVCodecContext* context = avcodec_alloc_context3(codec_);
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  // On failure all three are freed and the members stay untouched, so another configuration can
  // still be tried.
  if (!OpenContext(configuration, context, frame) || packet == nullptr) {
    avcodec_free_context(&context);
    av_frame_free(&frame);
    av_packet_free(&packet);
    return false;
  }
  frame_ = frame;
  packet_ = packet;
  context_ = context;
  input_format_ = configuration.input_format;
  return true;
}

std::vector<uint8_t> AacCodec::GetDecoderSpecificInfo() const {
  // libavcodec's extradata is this config followed by an explicit "no SBR" extension.
  if (context_ == nullptr || context_->extradata_size < 2)
    return {};
  // For 48 kHz stereo these bytes are 11 90 in hex.
  return std::vector<uint8_t>(context_->extradata, context_->extradata + 2);
}

int AacCodec::Encode(const uint8_t* samples, uint32_t sample_count, uint8_t* output,
                     uint32_t output_size) {
  if (context_ == nullptr || output == nullptr)
    return -1;
  if (samples != nullptr) {
    // The count covers all channels, so stereo needs 2048.
    if (sample_count != input_samples_ || draining_ || !Send(samples))
      return -1;
  } else if (!draining_) {
    // The flush is sent once; later calls without samples only empty the queue.
    draining_ = true;
    avcodec_send_frame(context_, nullptr);
  }
  Receive();
  if (frames_out_.empty())
    return 0;
  std::vector<uint8_t> frame = std::move(frames_out_.front());
  frames_out_.pop_front();
  // The frame has already left the queue, so the caller must offer enough room the first time.
  if (frame.size() > output_size)
    return -1;
  std::memcpy(output, frame.data(), frame.size());
  return static_cast<int>(frame.size());
}

bool AacCodec::Send(const uint8_t* samples) {
  // The encoder may still hold the previous frame's buffer; this gives the frame its own copy in
  // that case.
  if (av_frame_make_writable(frame_) < 0)
    return false;
  const int bytes = BytesPerSample(input_format_);
  for (uint32_t i = 0; i < kFrameSamples; ++i) {
    for (int32_t channel = 0; channel < channels_; ++channel) {
      // Interleaved input goes to one plane per channel: in 16-bit stereo, sample 3 of channel 1
      // is at byte (3 * 2 + 1) * 2 = 14.
      const uint8_t* at = samples + (static_cast<size_t>(i) * channels_ + channel) * bytes;
      reinterpret_cast<float*>(frame_->data[channel])[i] = ReadSample(at, bytes);
    }
  }
  frame_->pts = next_pts_;
  next_pts_ += kFrameSamples;
  return avcodec_send_frame(context_, frame_) >= 0;
}

void AacCodec::Receive() {
  // Ends when the encoder wants more input or is fully drained. The bytes are copied because the
  // packet is released for the next round.
  while (avcodec_receive_packet(context_, packet_) == 0) {
    frames_out_.emplace_back(packet_->data, packet_->data + packet_->size);
    av_packet_unref(packet_);
  }
}

}  // namespace media
