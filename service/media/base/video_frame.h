// An I420 picture that points into memory owned elsewhere (usually a media::Buffer kept alive
// by the release callback). References may be taken and dropped on any thread.
//
// Packed I420 at coded size W x H: Y (W x H bytes, stride W), then U and V (stride W / 2),
// U starting at W * H and V at W * H * 5 / 4. A buffer for it holds AllocationSize bytes,
// which counts both sides rounded up to even.
#ifndef SERVICE_MEDIA_BASE_VIDEO_FRAME_H_
#define SERVICE_MEDIA_BASE_VIDEO_FRAME_H_

#include <cstddef>
#include <cstdint>

#include "base/callback.h"
#include "base/memory/ref_counted.h"
#include "base/time/time.h"
#include "service/media/base/rect.h"
#include "service/media/base/size.h"

namespace media {

class VideoFrame : public base::RefCountedThreadSafe<VideoFrame> {
 public:
  // Fixed numbers: formats are logged and compared by number.
  enum Format : int32_t {
    UNKNOWN = 0,
    YV12 = 1,
    YV16 = 2,
    I420 = 3,
    YV12A = 4,  // YV12 with an alpha plane.
    NATIVE_TEXTURE = 6,
  };

  enum {
    kYPlane = 0,
    kUPlane = 1,
    kVPlane = 2,
    kAPlane = 3,
    kMaxPlanes = 4,
  };

  // 3 for YV12, YV16 and I420, 4 for YV12A, 0 for a native texture; any other format fails a
  // check and gives 0.
  static size_t NumPlanes(Format format);

  // Bytes of one plane of a packed picture. Only I420 planes 0 to 2 have a size; anything else
  // fails a check and counts 0.
  static size_t PlaneAllocationSize(Format format, size_t plane, const gfx::Size& coded_size);
  // The sum over the format's planes.
  static size_t AllocationSize(Format format, const gfx::Size& coded_size);

  // A frame over `data`, a packed I420 picture of `coded_size`; null when `data_size` is below
  // AllocationSize(I420, coded_size) or `data` is null. `no_longer_needed` (may be null) runs
  // once when the frame is destroyed.
  static scoped_refptr<VideoFrame> WrapExternalPackedMemory(
      const gfx::Size& coded_size, const gfx::Rect& visible_rect, const gfx::Size& natural_size,
      uint8_t* data, size_t data_size, const base::Closure& no_longer_needed,
      base::TimeDelta timestamp);

  Format format() const { return format_; }
  const gfx::Size& coded_size() const { return coded_size_; }
  const gfx::Rect& visible_rect() const { return visible_rect_; }
  const gfx::Size& natural_size() const { return natural_size_; }

  // A plane beyond the format's planes fails a check and gives 0 and null.
  int32_t stride(size_t plane) const;
  uint8_t* data(size_t plane) const;

  base::TimeDelta GetTimestamp() const { return timestamp_; }
  void SetTimestamp(base::TimeDelta timestamp) { timestamp_ = timestamp; }

 private:
  friend class base::RefCountedThreadSafe<VideoFrame>;

  VideoFrame(Format format, const gfx::Size& coded_size, const gfx::Rect& visible_rect,
             const gfx::Size& natural_size, base::TimeDelta timestamp);
  virtual ~VideoFrame();

  bool IsValidPlane(size_t plane) const;

  const Format format_;
  const gfx::Size coded_size_;
  const gfx::Rect visible_rect_;
  const gfx::Size natural_size_;
  int32_t strides_[kMaxPlanes] = {0, 0, 0, 0};
  uint8_t* data_[kMaxPlanes] = {nullptr, nullptr, nullptr, nullptr};
  base::Closure no_longer_needed_;
  base::TimeDelta timestamp_;
};

}  // namespace media

#endif  // SERVICE_MEDIA_BASE_VIDEO_FRAME_H_
