/*
 * Lays an I420 picture over memory the caller supplies, without copying it. The wrapping call
 * first compares the buffer's size with the sum of the plane sizes, then sets strides and plane
 * pointers into the one block. The release callback is stored in the frame and runs from its
 * destructor, so the memory must stay valid until then.
 */
#include "service/media/base/video_frame.h"

#include "base/logging.h"

namespace media {

namespace {

// Chroma planes of 4:2:0 cover two by two luma samples, so an odd side still needs the last
// half-covered row or column: both sides are counted rounded up to even.
size_t EvenRoundedArea(const gfx::Size& size) {
  // Adding one and clearing the lowest bit turns 5 into 6 and leaves 6 alone. A 5 x 3 picture
  // counts as 6 x 4: 24 luma bytes and 6 for each chroma plane.
  const size_t width = (static_cast<size_t>(size.width()) + 1) & ~static_cast<size_t>(1);
  const size_t height = (static_cast<size_t>(size.height()) + 1) & ~static_cast<size_t>(1);
  return width * height;
}

}  // namespace

// static
size_t VideoFrame::NumPlanes(Format format) {
  switch (format) {
    case NATIVE_TEXTURE:
      return 0;
    case YV12:
    case YV16:
    case I420:
      return 3;
    case YV12A:
      return 4;
    case UNKNOWN:
      break;
  }
  // Reached by UNKNOWN and by numbers outside the enum, such as 5.
  NOTREACHED() << "Unsupported video frame format: " << static_cast<int>(format);
  return 0;
}

// static
size_t VideoFrame::PlaneAllocationSize(Format format, size_t plane, const gfx::Size& coded_size) {
  if (format == I420) {
    const size_t area = EvenRoundedArea(coded_size);
    switch (plane) {
      case kYPlane:
        return area;
      case kUPlane:
      case kVPlane:
        return area / 4;
      default:
        break;
    }
  }
  NOTREACHED() << "Unsupported video frame format/plane: " << static_cast<int>(format) << "/"
               << plane;
  return 0;
}

// static
size_t VideoFrame::AllocationSize(Format format, const gfx::Size& coded_size) {
  size_t total = 0;
  const size_t planes = NumPlanes(format);
  for (size_t plane = 0; plane < planes; ++plane)
    total += PlaneAllocationSize(format, plane, coded_size);
  return total;
}

// static
scoped_refptr<VideoFrame> VideoFrame::WrapExternalPackedMemory(
    const gfx::Size& coded_size, const gfx::Rect& visible_rect, const gfx::Size& natural_size,
    uint8_t* data, size_t data_size, const base::Closure& no_longer_needed,
    base::TimeDelta timestamp) {
  // On either null return the callback is neither stored nor run, so releasing the memory stays
  // with the caller.
  if (data_size < AllocationSize(I420, coded_size)) return nullptr;
  // An empty picture may come with no memory; anything else needs some.
  if (!data && !coded_size.IsEmpty()) return nullptr;

  scoped_refptr<VideoFrame> frame =
      new VideoFrame(I420, coded_size, visible_rect, natural_size, timestamp);
  const size_t luma = static_cast<size_t>(coded_size.GetArea());
  frame->strides_[kYPlane] = coded_size.width();
  frame->strides_[kUPlane] = coded_size.width() / 2;
  frame->strides_[kVPlane] = coded_size.width() / 2;
  frame->data_[kYPlane] = data;
  frame->data_[kUPlane] = data ? data + luma : nullptr;
  // Multiplied before dividing: at 640 x 480 luma is 307200, so U starts there and V at 384000.
  frame->data_[kVPlane] = data ? data + luma * 5 / 4 : nullptr;
  frame->no_longer_needed_ = no_longer_needed;
  return frame;
}

VideoFrame::VideoFrame(Format format, const gfx::Size& coded_size, const gfx::Rect& visible_rect,
                       const gfx::Size& natural_size, base::TimeDelta timestamp)
    : format_(format),
      coded_size_(coded_size),
      visible_rect_(visible_rect),
      natural_size_(natural_size),
      timestamp_(timestamp) {}

VideoFrame::~VideoFrame() {
  if (no_longer_needed_.is_null()) return;
  // Cleared before it runs, so nothing it does can reach it a second time.
  base::Closure callback = no_longer_needed_;
  // The local copy keeps the bound arguments alive during the run; a buffer reference held there
  // is dropped as the destructor ends.
  no_longer_needed_.Reset();
  callback.Run();
}

bool VideoFrame::IsValidPlane(size_t plane) const { return plane < NumPlanes(format_); }

int32_t VideoFrame::stride(size_t plane) const {
  DCHECK(IsValidPlane(plane));
  // Tested again because DCHECK may be compiled out, and a plane past the array would read outside
  // it.
  if (!IsValidPlane(plane)) return 0;
  return strides_[plane];
}

uint8_t* VideoFrame::data(size_t plane) const {
  DCHECK(IsValidPlane(plane));
  if (!IsValidPlane(plane)) return nullptr;
  return data_[plane];
}

}  // namespace media
