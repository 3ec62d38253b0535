/*
 * Turns raw AAC frames into interleaved float samples, opening the libavcodec decoder only once a
 * frame shows which configuration it needs. Decode asks OpenFor until a decoder exists; OpenFor
 * maps the sniffed form to one of two configurations, and OpenWithConfig passes that to
 * libavcodec. The choice then holds for the object's whole life, so a later frame of another form
 * does not reopen the decoder.
 */
#include "platform/cindral/audio_decoder.h"

#include <cstring>
#include <utility>

#include "platform/cindral/aac_frame_form.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
}

namespace cindral {

namespace {

// AudioSpecificConfig of AAC LC (object type 2), 48 kHz (index 3), two channels.
constexpr uint8_t kDefaultConfig[] = {0x11, 0x90};
// The service's engine-road configuration at 48 kHz: AAC LC core at 24 kHz, one channel, with
// SBR (extension rate 48 kHz) and parametric stereo signalled explicitly.
constexpr uint8_t kSingleChannelCoreConfig[] = {0x13, 0x08, 0x56, 0xE5, 0x9D, 0x48, 0x80};

template <size_t N>
std::unique_ptr<LibavDecoder> OpenWithConfig(const uint8_t (&config)[N]) {
  return LibavDecoder::Open(AV_CODEC_ID_AAC, [&config](AVCodecContext* context) {
    // libavcodec frees extradata with the context, so it must come from the av_malloc family. Its
    // readers may run past the end, hence the zeroed padding, which extradata_size leaves out.
    context->extradata =
        static_cast<uint8_t*>(av_mallocz(N + AV_INPUT_BUFFER_PADDING_SIZE));
    if (context->extradata == nullptr)
      return false;
    memcpy(context->extradata, config, N);
    context->extradata_size = N;
    return true;
  });
}

}  // namespace

std::unique_ptr<AudioDecoder> AudioDecoder::Create() {
  if (avcodec_find_decoder(AV_CODEC_ID_AAC) == nullptr)
    return nullptr;
  return std::unique_ptr<AudioDecoder>(new AudioDecoder());
}

AudioDecoder::~AudioDecoder() = default;

bool AudioDecoder::OpenFor(const uint8_t* data, size_t size) {
  switch (SniffAacFrameForm(data, size)) {
    case AacFrameForm::kSingleChannel:
      decoder_ = OpenWithConfig(kSingleChannelCoreConfig);
      break;
    case AacFrameForm::kChannelPair:
    case AacFrameForm::kAdts:
    case AacFrameForm::kOther:
      decoder_ = OpenWithConfig(kDefaultConfig);
      break;
    case AacFrameForm::kUnknown:
      // Fill only: the next frame tells.
      break;
  }
  // False after fill alone or a failed open; decoder_ is then still null and the next frame tries
  // again.
  return decoder_ != nullptr;
}

bool AudioDecoder::Decode(const uint8_t* data, size_t size, std::vector<PcmFrame>* frames) {
  if (data == nullptr || size == 0 || size > 1024 * 1024)
    return false;
  if (!decoder_ && !OpenFor(data, size))
    return false;
  return decoder_->Decode(data, size, [frames](const AVFrame& frame) {
    const int channels = frame.ch_layout.nb_channels;
    const int count = frame.nb_samples;
    const bool planar = frame.format == AV_SAMPLE_FMT_FLTP;
    // Only float samples are taken. The data array has AV_NUM_DATA_POINTERS entries, so more
    // planar channels than that would index past it.
    if ((!planar && frame.format != AV_SAMPLE_FMT_FLT) || channels <= 0 ||
        channels > AV_NUM_DATA_POINTERS || count < 0 || frame.sample_rate <= 0) {
      return false;
    }
    PcmFrame pcm;
    pcm.sample_rate = frame.sample_rate;
    pcm.channels = channels;
    pcm.samples.resize(static_cast<size_t>(count) * static_cast<size_t>(channels));
    for (int i = 0; i < count; ++i) {
      for (int c = 0; c < channels; ++c) {
        // With two channels, sample 1 of channel 1 lands at index 3, read from data[1][1] when
        // planar and from data[0][3] when packed.
        const float* source = reinterpret_cast<const float*>(frame.data[planar ? c : 0]);
        pcm.samples[static_cast<size_t>(i) * channels + c] =
            planar ? source[i] : source[i * channels + c];
      }
    }
    frames->push_back(std::move(pcm));
    return true;
  });
}

}  // namespace cindral
