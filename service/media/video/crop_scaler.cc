/*
 * Works out the crop once per pair of sizes, then applies it to each picture by moving the plane
 * pointers, so nothing is copied before the scale. The constructor also decides which scaler does
 * the work, and Scale() follows that choice for all three planes. Results are written into buffers
 * from the pool.
 */
#include "service/media/video/crop_scaler.h"

#include <algorithm>

#include "base/logging.h"
#include "libyuv/scale.h"
#include "service/media/video/i420_picture.h"

namespace media {

namespace {

constexpr size_t kIdleScaledPictures = 3;

}  // namespace

CropScaler::CropScaler(const gfx::Size& source, const gfx::Size& output)
    : source_(source), output_(output), pool_(new PictureBufferPool(kIdleScaledPictures)) {
  // Keeps a zero side out of the divisions below; the crop stays empty and no plane scaler is set.
  if (output.IsEmpty()) return;
  // The smaller ratio is the one that keeps the region inside the source. From 1280x720 to 640x480
  // the ratios are 2 and 1.5, so 1.5 gives 960x720, starting at x = 160.
  const float shrink = std::min(static_cast<float>(source.width()) / output.width(),
                                static_cast<float>(source.height()) / output.height());
  const int width = static_cast<int>(output.width() * shrink);
  const int height = static_cast<int>(output.height() * shrink);
  crop_ = gfx::Rect((source.width() - width) / 2, (source.height() - height) / 2, width, height);
  // The chroma planes' sizes as libyuv's I420 scale works them out.
  const gfx::Size luma_from = crop_.size();
  // Odd sides round up: a 405x720 crop has 203x360 chroma.
  const gfx::Size chroma_from((width + 1) >> 1, (height + 1) >> 1);
  const gfx::Size chroma_to((output.width() + 1) >> 1, (output.height() + 1) >> 1);
  // Luma and chroma must both qualify, because Scale() tests luma_ alone before it uses chroma_.
  if (output_ != source_ && BilinearPlaneScaler::Handles(luma_from, output) &&
      BilinearPlaneScaler::Handles(chroma_from, chroma_to)) {
    luma_.emplace(luma_from, output);
    chroma_.emplace(chroma_from, chroma_to);
  }
}

scoped_refptr<Buffer> CropScaler::Scale(const scoped_refptr<Buffer>& picture) const {
  if (output_ == source_) return picture;
  const scoped_refptr<VideoFrame> in = WrapI420(picture, source_);
  scoped_refptr<Buffer> scaled = NewI420(output_, pool_.get());
  const scoped_refptr<VideoFrame> out = WrapI420(scaled, output_);
  // A crop can be empty even when both sizes are not: 100x2 to 2x400 has the ratio 0.005, and the
  // width 0.01 is cut to 0.
  if (!in || !out || crop_.size().IsEmpty()) return nullptr;
  const int u_stride = in->stride(VideoFrame::kUPlane);
  // Chroma has half the rows and columns, so a crop at y = 30 starts 15 chroma rows down. U and V
  // share this offset and stride.
  const int chroma_offset = u_stride * (crop_.y() >> 1) + (crop_.x() >> 1);
  const uint8_t* const y =
      in->data(VideoFrame::kYPlane) + in->stride(VideoFrame::kYPlane) * crop_.y() + crop_.x();
  const uint8_t* const u = in->data(VideoFrame::kUPlane) + chroma_offset;
  const uint8_t* const v = in->data(VideoFrame::kVPlane) + chroma_offset;
  if (luma_) {
    luma_->Scale(y, in->stride(VideoFrame::kYPlane), out->data(VideoFrame::kYPlane),
                 out->stride(VideoFrame::kYPlane));
    chroma_->Scale(u, u_stride, out->data(VideoFrame::kUPlane), out->stride(VideoFrame::kUPlane));
    chroma_->Scale(v, u_stride, out->data(VideoFrame::kVPlane), out->stride(VideoFrame::kVPlane));
    return scaled;
  }
  const int result = libyuv::I420Scale(
      y, in->stride(VideoFrame::kYPlane), u, u_stride, v, u_stride, crop_.width(),
      crop_.height(), out->data(VideoFrame::kYPlane), out->stride(VideoFrame::kYPlane),
      out->data(VideoFrame::kUPlane), out->stride(VideoFrame::kUPlane),
      out->data(VideoFrame::kVPlane), out->stride(VideoFrame::kVPlane), output_.width(),
      output_.height(), libyuv::kFilterBilinear);
  if (result != 0) {
    LOG(INFO) << "Capture: I420 Scale Failed! ret:" << result;
    return nullptr;
  }
  return scaled;
}

}  // namespace media
