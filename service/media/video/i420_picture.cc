#include "service/media/video/i420_picture.h"

namespace media {

scoped_refptr<VideoFrame> WrapI420(const scoped_refptr<Buffer>& buffer, const gfx::Size& size) {
  if (!buffer || !buffer->data()) return nullptr;
  return VideoFrame::WrapExternalPackedMemory(size, gfx::Rect(size), size, buffer->data(),
                                              buffer->size(), base::Closure(), base::TimeDelta());
}

scoped_refptr<Buffer> NewI420(const gfx::Size& size) {
  scoped_refptr<Buffer> buffer = Buffer::CreateForVideoFrame(size);
  if (!buffer->data()) return nullptr;
  return buffer;
}

}  // namespace media
