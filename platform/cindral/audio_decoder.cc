#include "platform/cindral/audio_decoder.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
}

namespace cindral {

namespace {

// AudioSpecificConfig of AAC LC (object type 2), 48 kHz (index 3), two channels.
constexpr uint8_t kDefaultConfig[] = {0x11, 0x90};

}  // namespace

std::unique_ptr<AudioDecoder> AudioDecoder::Create() {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
  if (codec == nullptr)
    return nullptr;
  AVCodecContext* context = avcodec_alloc_context3(codec);
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  bool ok = context != nullptr && frame != nullptr && packet != nullptr;
  if (ok) {
    context->extradata = static_cast<uint8_t*>(
        av_mallocz(sizeof(kDefaultConfig) + AV_INPUT_BUFFER_PADDING_SIZE));
    ok = context->extradata != nullptr;
  }
  if (ok) {
    memcpy(context->extradata, kDefaultConfig, sizeof(kDefaultConfig));
    context->extradata_size = sizeof(kDefaultConfig);
    ok = avcodec_open2(context, codec, nullptr) >= 0;
  }
  if (!ok) {
    avcodec_free_context(&context);  // frees the extradata too
    av_frame_free(&frame);
    av_packet_free(&packet);
    return nullptr;
  }
  return std::unique_ptr<AudioDecoder>(new AudioDecoder(context, frame, packet));
}

AudioDecoder::AudioDecoder(AVCodecContext* context, AVFrame* frame, AVPacket* packet)
    : context_(context), frame_(frame), packet_(packet) {}

AudioDecoder::~AudioDecoder() {
  avcodec_free_context(&context_);
  av_frame_free(&frame_);
  av_packet_free(&packet_);
}

bool AudioDecoder::Decode(const uint8_t* data, size_t size, std::vector<PcmFrame>* frames) {
  if (data == nullptr || size == 0 || size > 1024 * 1024)
    return false;
  if (av_new_packet(packet_, static_cast<int>(size)) < 0)
    return false;
  memcpy(packet_->data, data, size);
  const int sent = avcodec_send_packet(context_, packet_);
  av_packet_unref(packet_);
  if (sent < 0)
    return false;
  bool ok = true;
  while (true) {
    const int received = avcodec_receive_frame(context_, frame_);
    if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
      break;
    if (received < 0)
      return false;
    const int channels = frame_->ch_layout.nb_channels;
    const int count = frame_->nb_samples;
    const bool planar = frame_->format == AV_SAMPLE_FMT_FLTP;
    if ((!planar && frame_->format != AV_SAMPLE_FMT_FLT) || channels <= 0 ||
        channels > AV_NUM_DATA_POINTERS || count < 0 || frame_->sample_rate <= 0) {
      ok = false;
      av_frame_unref(frame_);
      continue;
    }
    PcmFrame pcm;
    pcm.sample_rate = frame_->sample_rate;
    pcm.channels = channels;
    pcm.samples.resize(static_cast<size_t>(count) * static_cast<size_t>(channels));
    for (int i = 0; i < count; ++i) {
      for (int c = 0; c < channels; ++c) {
        const float* source = reinterpret_cast<const float*>(frame_->data[planar ? c : 0]);
        pcm.samples[static_cast<size_t>(i) * channels + c] =
            planar ? source[i] : source[i * channels + c];
      }
    }
    frames->push_back(std::move(pcm));
    av_frame_unref(frame_);
  }
  return ok;
}

}  // namespace cindral
