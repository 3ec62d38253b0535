/*
 * Feeds PCM to an AacCodec in pieces of exactly one codec frame and returns copies of the raw AAC
 * that comes out. Initialize has to succeed first: it opens the codec, takes the frame sizes from
 * it, configures it and fills the header if one is given. Encode then joins incoming packets
 * through pending_ and runs the codec once per whole frame. Destruction flushes the codec.
 */
#include "service/media/encoder/audio_encoder_impl.h"

#include <vector>

#include "base/logging.h"
#include "service/media/encoder/encoder_report.h"

namespace media {

namespace {

constexpr int32_t kBitRateBeforeInitialize = 50;  // kbit/s
// Below this many kbit/s the encoder chooses the band width by the bit rate.
constexpr int32_t kAutomaticBandWidthBelow = 81;

int32_t InputFormat(int32_t bits_per_sample) {
  switch (bits_per_sample) {
    case 16:
      return kAacInput16Bit;
    case 24:
      return kAacInput24Bit;
    case 32:
      return kAacInput32Bit;
    default:
      return kAacInputNone;
  }
}

}  // namespace

AudioEncoderImpl::AudioEncoderImpl() {
  settings_.bit_rate = kBitRateBeforeInitialize;
}

AudioEncoderImpl::~AudioEncoderImpl() {
  DCHECK(thread_checker_.CalledOnValidThread());
  if (!encoder_)
    return;
  std::vector<uint8_t> output(max_output_bytes_);
  // Null input asks the codec for frames it still holds; a count of zero or less ends the loop.
  while (encoder_->Encode(nullptr, 0, output.data(), max_output_bytes_) > 0) {
  }
}

bool AudioEncoderImpl::Initialize(const AudioEncoderSettings& settings, AudioHeader* header) {
  DCHECK(thread_checker_.CalledOnValidThread());
  DCHECK(encoder_ == NULL);
  settings_ = settings;
  encoder_ = AacCodec::Open(settings.sample_rate, settings.channels);
  if (!encoder_) {
    ReportEncoderEvent(kEventAacOpenFailed);
    LOG(INFO) << "faacEncOpen Error!";
    return false;
  }
  input_samples_ = encoder_->input_samples();
  max_output_bytes_ = encoder_->max_output_bytes();
  // The codec's sample count already covers all channels, so they aren't multiplied in again: 16
  // bits * 2048 samples >> 3 = 4096 bytes for a stereo frame.
  input_bytes_per_frame_ = static_cast<uint32_t>(settings.bits_per_sample) * input_samples_ >> 3;

  configuration_ = encoder_->GetCurrentConfiguration();
  configuration_.mpeg_version = kAacMpeg4;
  configuration_.aac_object_type = kAacObjectLowComplexity;
  configuration_.input_format = InputFormat(settings.bits_per_sample);
  configuration_.output_format = kAacOutputRaw;
  configuration_.use_lfe = 0;
  configuration_.quant_qual = 100;
  if (settings.bit_rate < kAutomaticBandWidthBelow)
    configuration_.band_width = 0;
  // libfaac's rate is per channel, whatever the channel count.
  configuration_.bit_rate = settings.bit_rate * 500;
  if (!encoder_->SetConfiguration(configuration_)) {
    LOG(INFO) << "faacEncSetConfiguration Error!";
    // The sizes set above stay nonzero after a refusal, so the null encoder_ is what makes Encode
    // and the destructor skip the codec.
    encoder_.reset();
    ReportEncoderEvent(kEventAacConfigurationRefused);
    return false;
  }

  const std::vector<uint8_t> config = encoder_->GetDecoderSpecificInfo();
  if (!config.empty() && header)
    header->config = Buffer::CopyFrom(config.data(), static_cast<uint32_t>(config.size()));
  return true;
}

AacFrames AudioEncoderImpl::Encode(const scoped_refptr<Buffer>& buffer) {
  DCHECK(thread_checker_.CalledOnValidThread());
  AacFrames frames;
  DCHECK((max_output_bytes_ > 0) && encoder_);
  // DCHECK may log and carry on, so this condition is what keeps a refused encoder from reaching
  // the null codec.
  if (max_output_bytes_ == 0 || !encoder_ || input_bytes_per_frame_ == 0)
    return frames;

  std::vector<uint8_t> output(max_output_bytes_);
  pending_.TakeFrames(buffer, input_bytes_per_frame_, [&](const uint8_t* frame) {
    // One output area serves all frames of the packet, hence the copy below. Zero, as when the
    // codec holds a frame back, or a negative count adds nothing.
    const int bytes = encoder_->Encode(frame, input_samples_, output.data(), max_output_bytes_);
    if (bytes > 0)
      frames.push_back(Buffer::CopyFrom(output.data(), static_cast<uint32_t>(bytes)));
  });
  return frames;
}

}  // namespace media
