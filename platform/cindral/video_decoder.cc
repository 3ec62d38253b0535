/*
 * Feeds H.264 access units to libavcodec and copies each picture out of the decoder's frame.
 * Decode passes a callback that checks a frame's form, copies its three planes with CopyPlane and
 * appends the result, so the pictures do not depend on the frame's buffers afterwards.
 */
#include "platform/cindral/video_decoder.h"

#include <cstring>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace cindral {

namespace {

// Goes row by row because a frame's rows may be padded. With width 1366 and stride 1408, row 2 is
// read at 2816 and written at 2732. The offset is computed signed, so a negative stride works as
// well.
void CopyPlane(const uint8_t* source, int stride, int width, int height,
               std::vector<uint8_t>* plane) {
  plane->resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int row = 0; row < height; ++row)
    memcpy(plane->data() + static_cast<size_t>(row) * static_cast<size_t>(width),
           source + static_cast<ptrdiff_t>(row) * stride, static_cast<size_t>(width));
}

}  // namespace

std::unique_ptr<VideoDecoder> VideoDecoder::Create() {
  std::unique_ptr<LibavDecoder> decoder =
      LibavDecoder::Open(AV_CODEC_ID_H264, [](AVCodecContext* context) {
        // One thread: pictures leave in the order and at the moment their units are fed.
        context->thread_count = 1;
        return true;
      });
  if (!decoder)
    return nullptr;
  return std::unique_ptr<VideoDecoder>(new VideoDecoder(std::move(decoder)));
}

VideoDecoder::VideoDecoder(std::unique_ptr<LibavDecoder> decoder) : decoder_(std::move(decoder)) {}

VideoDecoder::~VideoDecoder() = default;

bool VideoDecoder::Decode(const uint8_t* data, size_t size, std::vector<I420Picture>* pictures) {
  // libavcodec takes sizes as int; half of its range leaves room for padding behind the data.
  if (data == nullptr || size == 0 || size > static_cast<size_t>(INT32_MAX) / 2)
    return false;
  return decoder_->Decode(data, size, [pictures](const AVFrame& frame) {
    // YUVJ420P has the same plane layout as YUV420P, with full-range samples, so one copy serves
    // both.
    if ((frame.format != AV_PIX_FMT_YUV420P && frame.format != AV_PIX_FMT_YUVJ420P) ||
        frame.width <= 0 || frame.height <= 0) {
      return false;
    }
    I420Picture picture;
    // Set before the planes are copied, because the chroma size is asked of the picture.
    picture.width = frame.width;
    picture.height = frame.height;
    CopyPlane(frame.data[0], frame.linesize[0], picture.width, picture.height, &picture.y);
    CopyPlane(frame.data[1], frame.linesize[1], picture.chroma_width(), picture.chroma_height(),
              &picture.u);
    CopyPlane(frame.data[2], frame.linesize[2], picture.chroma_width(), picture.chroma_height(),
              &picture.v);
    pictures->push_back(std::move(picture));
    return true;
  });
}

}  // namespace cindral
