/*
 * Ties a record's bytes to the size announced for them, substituting an empty buffer for a missing
 * one so that bytes() has something to dereference.
 */
#include "service/media/video/render_video_buffer.h"

namespace media {

namespace {

scoped_refptr<Buffer> BytesOf(const VideoCaptureData& data) {
  return data.data ? data.data : Buffer::CreateEmpty();
}

}  // namespace

RenderVideoBuffer::RenderVideoBuffer(const VideoCaptureData& data,
                                     const VideoCaptureParams& params)
    : bytes_(BytesOf(data)),
      width_(params.width),
      height_(params.height),
      timestamp_(data.timestamp) {}

RenderVideoBuffer::~RenderVideoBuffer() = default;

}  // namespace media
