/*
 * Turns blocks of interleaved PCM into AAC packets with libavcodec. Create opens the codec and
 * pushes one silent frame through it, and each Encode then converts its input to half-rate mono in
 * the same reused frame and sends that. Both go through SendFrame, which keeps the timestamps
 * running and leaves the result in the shared packet, so the caller must unref the packet before
 * the next one.
 */
#include "platform/cindral/aac_encoder.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

#include "platform/cindral/cindral_api.h"

namespace cindral {

// static
std::unique_ptr<AacEncoder> AacEncoder::Create(const AudioCodecConfig& config) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (codec == nullptr)
    return nullptr;
  AVCodecContext* context = avcodec_alloc_context3(codec);
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  // The free functions accept null pointers, so whichever allocations succeeded are released here.
  if (context == nullptr || frame == nullptr || packet == nullptr) {
    avcodec_free_context(&context);
    av_frame_free(&frame);
    av_packet_free(&packet);
    return nullptr;
  }
  // From here on the encoder owns the three and frees them however it ends.
  std::unique_ptr<AacEncoder> encoder(new AacEncoder(config, context, frame, packet));
  context->sample_rate = config.sample_rate / 2;
  context->sample_fmt = AV_SAMPLE_FMT_FLTP;
  context->bit_rate = config.bit_rate_bps;
  context->profile = FF_PROFILE_AAC_LOW;
  av_channel_layout_default(&context->ch_layout, 1);
  // The codec sets its frame size when it opens. It must be half the input's, since the converter
  // halves the number of samples and has to fill one codec frame exactly: 2048 in, 1024 out.
  if (avcodec_open2(context, codec, nullptr) < 0 || context->frame_size != config.frame_size / 2)
    return nullptr;
  frame->nb_samples = context->frame_size;
  frame->format = context->sample_fmt;
  frame->sample_rate = context->sample_rate;
  if (av_channel_layout_copy(&frame->ch_layout, &context->ch_layout) < 0 ||
      av_frame_get_buffer(frame, 0) < 0)
    return nullptr;
  // One mono plane of floats, where all zero bits mean 0.0.
  std::memset(frame->data[0], 0, sizeof(float) * static_cast<size_t>(frame->nb_samples));
  bool has_packet = false;
  if (!encoder->SendFrame(&has_packet))
    return nullptr;
  // Anything produced from the silence is discarded, so the caller's output starts with its own
  // sound.
  if (has_packet)
    av_packet_unref(packet);
  return encoder;
}

AacEncoder::AacEncoder(const AudioCodecConfig& config, AVCodecContext* context, AVFrame* frame,
                       AVPacket* packet)
    : channels_(config.channels),
      frame_size_(config.frame_size),
      context_(context),
      frame_(frame),
      packet_(packet) {}

AacEncoder::~AacEncoder() {
  avcodec_free_context(&context_);
  av_frame_free(&frame_);
  av_packet_free(&packet_);
}

bool AacEncoder::SendFrame(bool* has_packet) {
  // Timestamps count samples at the halved rate: with frames of 1024 they run 0, 1024, 2048.
  frame_->pts = next_pts_;
  next_pts_ += frame_->nb_samples;
  if (avcodec_send_frame(context_, frame_) < 0)
    return false;
  const int received = avcodec_receive_packet(context_, packet_);
  *has_packet = received == 0;
  // EAGAIN means the encoder wants more input before it gives a packet, which is no failure.
  return received == 0 || received == AVERROR(EAGAIN);
}

int AacEncoder::Encode(const void* input, int input_size, uint8_t* output, int capacity,
                       int* frame_type) {
  *frame_type = CDRTC_FRAME_NONE;
  const int frame_samples = frame_size_ * channels_;
  if (input == nullptr || input_size <= 0 || input_size % frame_samples != 0)
    return -1;
  // The sample width follows from the size: 2048 stereo frames are 4096 samples, so 8192 bytes
  // mean 2 bytes each. Widths of 2 to 4 are taken.
  const int bytes_per_sample = input_size / frame_samples;
  if (bytes_per_sample < 2 || bytes_per_sample > 4)
    return -1;
  // The encoder may still hold a reference to the last frame's buffer; this gives the frame a
  // buffer of its own before it is overwritten.
  if (av_frame_make_writable(frame_) < 0)
    return -1;
  converter_.Convert(static_cast<const uint8_t*>(input), frame_size_, channels_, bytes_per_sample,
                     reinterpret_cast<float*>(frame_->data[0]));
  bool has_packet = false;
  if (!SendFrame(&has_packet))
    return -1;
  if (!has_packet)
    return 0;
  const int size = packet_->size;
  if (size <= capacity)
    std::memcpy(output, packet_->data, static_cast<size_t>(size));
  // Released before the size is judged, so a packet too large for the output does not stay behind.
  av_packet_unref(packet_);
  if (size > capacity)
    return -1;
  *frame_type = CDRTC_FRAME_AUDIO;
  return size;
}

}  // namespace cindral
