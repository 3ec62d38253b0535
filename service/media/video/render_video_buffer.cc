#include "service/media/video/render_video_buffer.h"

namespace media {

namespace {

scoped_refptr<Buffer> CopyOf(const VideoCaptureData& data) {
  if (!data.data) return Buffer::CreateEmpty();
  return Buffer::CopyFrom(data.data->data(), data.data->size());
}

}  // namespace

RenderVideoBuffer::RenderVideoBuffer(const VideoCaptureData& data,
                                     const VideoCaptureParams& params)
    : bytes_(CopyOf(data)),
      width_(params.width),
      height_(params.height),
      timestamp_(data.timestamp) {}

RenderVideoBuffer::~RenderVideoBuffer() = default;

}  // namespace media
