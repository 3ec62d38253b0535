// The packed I420 pictures the video processor passes from step to step: Y, then U, then V,
// strides width, width / 2, width / 2, for the even sizes the processor works in.
#ifndef SERVICE_MEDIA_VIDEO_I420_PICTURE_H_
#define SERVICE_MEDIA_VIDEO_I420_PICTURE_H_

#include "base/memory/ref_counted.h"
#include "service/media/base/buffer.h"
#include "service/media/base/size.h"
#include "service/media/base/video_frame.h"
#include "service/media/video/picture_buffer_pool.h"

namespace media {

// A frame over the buffer's bytes (visible all over, no release callback: the caller keeps
// the buffer for as long as it uses the frame); null when the buffer is too small.
scoped_refptr<VideoFrame> WrapI420(const scoped_refptr<Buffer>& buffer, const gfx::Size& size);

// A new buffer for one picture of `size`, from `pool` when one is given; null when it cannot be
// made (no pixels, too large, out of memory).
scoped_refptr<Buffer> NewI420(const gfx::Size& size, PictureBufferPool* pool = nullptr);

}  // namespace media

#endif  // SERVICE_MEDIA_VIDEO_I420_PICTURE_H_
