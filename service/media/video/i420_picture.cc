#include "service/media/video/i420_picture.h"

#include <limits>

namespace media {

scoped_refptr<VideoFrame> WrapI420(const scoped_refptr<Buffer>& buffer, const gfx::Size& size) {
  if (!buffer || !buffer->data()) return nullptr;
  return VideoFrame::WrapExternalPackedMemory(size, gfx::Rect(size), size, buffer->data(),
                                              buffer->size(), base::Closure(), base::TimeDelta());
}

scoped_refptr<Buffer> NewI420(const gfx::Size& size, PictureBufferPool* pool) {
  scoped_refptr<Buffer> buffer;
  if (!pool) {
    buffer = Buffer::CreateForVideoFrame(size);
  } else {
    const size_t bytes = VideoFrame::AllocationSize(VideoFrame::I420, size);
    // A size cut to 32 bits would make a buffer shorter than the picture written into it.
    if (bytes == 0 || bytes > std::numeric_limits<uint32_t>::max()) return nullptr;
    buffer = pool->Take(static_cast<uint32_t>(bytes));
  }
  if (!buffer->data()) return nullptr;
  return buffer;
}

}  // namespace media
