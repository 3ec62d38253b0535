/*
 * Builds the picture by stretching a view to the cell and converting it straight into its place in
 * the finished rows, camera first, then the played ones from left to right. FitToCell keeps its
 * result in one shared scratch buffer, so each fitted view must be converted before the next one
 * is made.
 */
#include "service/media/video/preview_composer.h"

#include <cstring>

#include "base/logging.h"
#include "libyuv/convert_argb.h"
#include "libyuv/scale.h"

namespace media {

namespace {

constexpr int32_t kBytesPerPixel = 3;
// A finished picture is handed over on the main thread while the next one is composed.
constexpr size_t kIdleFinished = 2;

// Writes the picture as rows of B, G, R into `rows` bottom-up (libyuv's negative height).
int ConvertToRows(const I420View& picture, uint8_t* rows, int32_t stride) {
  return libyuv::I420ToRGB24(picture.y, picture.y_stride, picture.u, picture.uv_stride,
                             picture.v, picture.uv_stride, rows, stride, picture.width,
                             -picture.height);
}

}  // namespace

PreviewComposer::PreviewComposer() : finished_pool_(new PictureBufferPool(kIdleFinished)) {}
PreviewComposer::~PreviewComposer() = default;

I420View PreviewComposer::FitToCell(const I420View& picture, const gfx::Size& cell, int* result) {
  *result = 0;
  // The view returned here still points at the caller's planes; nothing is copied.
  if (picture.width == cell.width() && picture.height == cell.height()) return picture;
  const int32_t width = cell.width();
  const int32_t height = cell.height();
  const uint32_t bytes = I420View::TightSize(width, height);
  if (bytes == 0) {
    *result = -1;
    return {};
  }
  // The buffer only grows, so changing cell sizes settle on the largest; growing may move the
  // storage, which ends earlier views into it.
  if (scaled_.size() < bytes) scaled_.resize(bytes);
  const size_t luma = static_cast<size_t>(width) * static_cast<size_t>(height);
  // Chroma sides round up: a 240 x 426 cell has 102240 luma bytes and two chroma planes of 120 x
  // 213 = 25560.
  const size_t chroma = static_cast<size_t>((width + 1) / 2) * ((height + 1) / 2);
  I420View fitted = {scaled_.data(), scaled_.data() + luma, scaled_.data() + luma + chroma,
                     width, (width + 1) / 2, width, height};
  *result = libyuv::I420Scale(picture.y, picture.y_stride, picture.u, picture.uv_stride,
                              picture.v, picture.uv_stride, picture.width, picture.height,
                              scaled_.data(), fitted.y_stride, scaled_.data() + luma,
                              fitted.uv_stride, scaled_.data() + luma + chroma, fitted.uv_stride,
                              width, height, libyuv::kFilterBox);
  return fitted;
}

scoped_refptr<Buffer> PreviewComposer::Compose(const I420View& camera,
                                               const std::vector<I420View>& played,
                                               const RenderLayout& layout) {
  const gfx::Size cell = layout.cell_size;
  const int32_t width = layout.render_size.width();
  if (camera.IsEmpty()) return nullptr;
  // The camera's cell is written without a further bounds check, so it must be known here to fit
  // the row.
  if (cell.IsEmpty() || width < cell.width()) {
    // What libyuv answers for a picture without pixels.
    LOG(INFO) << "Render: I420 Scale Failed! ret:" << -1;
    return nullptr;
  }
  const int32_t stride = width * kBytesPerPixel;
  const uint64_t bytes = static_cast<uint64_t>(stride) * static_cast<uint64_t>(cell.height());
  // Take's size has 32 bits, so a larger product would be cut down to a buffer shorter than the
  // rows.
  if (bytes > UINT32_MAX) return nullptr;
  scoped_refptr<Buffer> finished = finished_pool_->Take(static_cast<uint32_t>(bytes));
  uint8_t* rows = finished->data();
  if (!rows) return nullptr;
  // Cells that no picture covers stay black.
  if (layout.cells > 1 || width != cell.width()) std::memset(rows, 0, finished->size());

  int result = 0;
  const I420View fitted = FitToCell(camera, cell, &result);
  if (result != 0) {
    LOG(INFO) << "Render: I420 Scale Failed! ret:" << result;
    return nullptr;
  }
  result = ConvertToRows(fitted, rows, stride);
  if (result != 0) {
    LOG(INFO) << "Render: I420ToRGB24 Failed! ret:" << result;
    return nullptr;
  }

  if (layout.cells <= 1) return finished;
  int32_t x = cell.width();
  for (const I420View& picture : played) {
    // With a width of 720 and cells of 240, x = 240 and x = 480 are drawn and x = 720 ends the
    // loop.
    if (x + cell.width() > width) break;
    if (!picture.IsEmpty()) {
      const I420View fitted_played = FitToCell(picture, cell, &result);
      // The stride is the whole picture's, so each row lands in this cell's columns and leaves its
      // neighbours alone.
      if (result == 0) ConvertToRows(fitted_played, rows + x * kBytesPerPixel, stride);
    }
    x += cell.width();
  }
  return finished;
}

}  // namespace media
