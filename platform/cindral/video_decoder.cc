#include "platform/cindral/video_decoder.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace cindral {

namespace {

void CopyPlane(const uint8_t* source, int stride, int width, int height,
               std::vector<uint8_t>* plane) {
  plane->resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int row = 0; row < height; ++row)
    memcpy(plane->data() + static_cast<size_t>(row) * static_cast<size_t>(width),
           source + static_cast<ptrdiff_t>(row) * stride, static_cast<size_t>(width));
}

}  // namespace

std::unique_ptr<VideoDecoder> VideoDecoder::Create() {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  if (codec == nullptr)
    return nullptr;
  AVCodecContext* context = avcodec_alloc_context3(codec);
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  if (context != nullptr) {
    // One thread: pictures leave in the order and at the moment their units are fed.
    context->thread_count = 1;
  }
  if (context == nullptr || frame == nullptr || packet == nullptr ||
      avcodec_open2(context, codec, nullptr) < 0) {
    avcodec_free_context(&context);
    av_frame_free(&frame);
    av_packet_free(&packet);
    return nullptr;
  }
  return std::unique_ptr<VideoDecoder>(new VideoDecoder(context, frame, packet));
}

VideoDecoder::VideoDecoder(AVCodecContext* context, AVFrame* frame, AVPacket* packet)
    : context_(context), frame_(frame), packet_(packet) {}

VideoDecoder::~VideoDecoder() {
  avcodec_free_context(&context_);
  av_frame_free(&frame_);
  av_packet_free(&packet_);
}

bool VideoDecoder::Decode(const uint8_t* data, size_t size, std::vector<I420Picture>* pictures) {
  if (data == nullptr || size == 0 || size > static_cast<size_t>(INT32_MAX) / 2)
    return false;
  // av_new_packet adds the zeroed padding that the bitstream reader may read into.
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
    if ((frame_->format != AV_PIX_FMT_YUV420P && frame_->format != AV_PIX_FMT_YUVJ420P) ||
        frame_->width <= 0 || frame_->height <= 0) {
      ok = false;
      av_frame_unref(frame_);
      continue;
    }
    I420Picture picture;
    picture.width = frame_->width;
    picture.height = frame_->height;
    CopyPlane(frame_->data[0], frame_->linesize[0], picture.width, picture.height, &picture.y);
    CopyPlane(frame_->data[1], frame_->linesize[1], picture.chroma_width(),
              picture.chroma_height(), &picture.u);
    CopyPlane(frame_->data[2], frame_->linesize[2], picture.chroma_width(),
              picture.chroma_height(), &picture.v);
    pictures->push_back(std::move(picture));
    av_frame_unref(frame_);
  }
  return ok;
}

}  // namespace cindral
