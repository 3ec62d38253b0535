/*
 * Wraps libavcodec's send and receive calls so that one Decode call takes one packet and drains
 * the frames that are ready. Open builds the context, frame and packet together, and the object
 * then owns all three until its destructor. The frame and packet are reused between calls, so each
 * is unreferenced before its next use.
 */
#include "platform/cindral/libav_decoder.h"

#include <climits>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace cindral {

std::unique_ptr<LibavDecoder> LibavDecoder::Open(
    AVCodecID codec_id, const std::function<bool(AVCodecContext*)>& configure) {
  const AVCodec* codec = avcodec_find_decoder(codec_id);
  if (codec == nullptr)
    return nullptr;
  AVCodecContext* context = avcodec_alloc_context3(codec);
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  // The order matters: `configure` runs only once all three allocations succeeded, and before
  // avcodec_open2, which reads what it set.
  const bool ok = context != nullptr && frame != nullptr && packet != nullptr &&
                  configure(context) && avcodec_open2(context, codec, nullptr) >= 0;
  if (!ok) {
    avcodec_free_context(&context);  // frees what `configure` attached, the extradata too
    av_frame_free(&frame);
    av_packet_free(&packet);
    return nullptr;
  }
  return std::unique_ptr<LibavDecoder>(new LibavDecoder(context, frame, packet));
}

LibavDecoder::LibavDecoder(AVCodecContext* context, AVFrame* frame, AVPacket* packet)
    : context_(context), frame_(frame), packet_(packet) {}

LibavDecoder::~LibavDecoder() {
  avcodec_free_context(&context_);
  av_frame_free(&frame_);
  av_packet_free(&packet_);
}

bool LibavDecoder::Decode(const uint8_t* data, size_t size,
                          const std::function<bool(const AVFrame&)>& take) {
  // av_new_packet takes an int, so a larger size must be refused before the cast.
  if (data == nullptr || size == 0 || size > static_cast<size_t>(INT_MAX))
    return false;
  // av_new_packet adds the zeroed padding that the bitstream reader may read into.
  if (av_new_packet(packet_, static_cast<int>(size)) < 0)
    return false;
  memcpy(packet_->data, data, size);
  const int sent = avcodec_send_packet(context_, packet_);
  // The decoder holds its own reference to the data by now, so this one can go whether or not
  // sending succeeded.
  av_packet_unref(packet_);
  if (sent < 0)
    return false;
  bool ok = true;
  while (true) {
    const int received = avcodec_receive_frame(context_, frame_);
    // EAGAIN means the decoder wants another packet. That is the normal end, even when no frame
    // came out.
    if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
      break;
    if (received < 0)
      return false;
    // Draining goes on after a refused frame, since frames left inside could make the decoder
    // reject the next packet.
    if (!take(*frame_))
      ok = false;
    av_frame_unref(frame_);
  }
  return ok;
}

}  // namespace cindral
