// One captured I420 picture on its way to the render thread, with the size the router
// announced for it. It holds the router's own buffer, not a copy: a picture's maker writes it
// before handing it on, and everyone reads it afterwards (see Buffer), so the render thread
// reads the very bytes the encoder reads.
#ifndef SERVICE_MEDIA_VIDEO_RENDER_VIDEO_BUFFER_H_
#define SERVICE_MEDIA_VIDEO_RENDER_VIDEO_BUFFER_H_

#include <cstdint>

#include "base/memory/ref_counted.h"
#include "service/media/base/buffer.h"
#include "service/media/base/media_types.h"
#include "service/media/base/video_capture_params.h"

namespace media {

class RenderVideoBuffer : public base::RefCountedThreadSafe<RenderVideoBuffer> {
 public:
  // The record's bytes (an empty record gives an empty buffer).
  RenderVideoBuffer(const VideoCaptureData& data, const VideoCaptureParams& params);
  RenderVideoBuffer(const RenderVideoBuffer&) = delete;
  RenderVideoBuffer& operator=(const RenderVideoBuffer&) = delete;

  const Buffer& bytes() const { return *bytes_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int64_t timestamp() const { return timestamp_; }

 private:
  friend class base::RefCountedThreadSafe<RenderVideoBuffer>;
  ~RenderVideoBuffer();

  const scoped_refptr<Buffer> bytes_;
  const int32_t width_;
  const int32_t height_;
  const int64_t timestamp_;
};

}  // namespace media

#endif  // SERVICE_MEDIA_VIDEO_RENDER_VIDEO_BUFFER_H_
