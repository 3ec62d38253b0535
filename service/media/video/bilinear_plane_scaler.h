// libyuv's bilinear scale of one 8-bit plane, computed the way libyuv computes it on x86, for
// the sizes where libyuv takes its general bilinear road down or up. Down, every output row is
// blended from the two source rows around it (libyuv's own row blend, 8-bit weight), then
// every output pixel from the two pixels around it with libyuv's 7-bit column weights, rounded
// as libyuv rounds. Up, the columns of each source row are filtered that way first, once per
// source row, and every output row is blended from the two filtered rows around it. So the
// bytes are libyuv's, byte for byte.
//
// The column step is where libyuv spends its time: it fetches the two pixels of each output
// pixel one at a time. The source positions and weights are the same for every row, so here
// they are worked out once, and eight output pixels are made from one 16-byte load through a
// byte shuffle.
#ifndef SERVICE_MEDIA_VIDEO_BILINEAR_PLANE_SCALER_H_
#define SERVICE_MEDIA_VIDEO_BILINEAR_PLANE_SCALER_H_

#include <array>
#include <cstdint>
#include <vector>

#include "service/media/base/size.h"

namespace media {

// Eight output pixels from the 16 source bytes at `offset`: the shuffle puts each pixel's two
// source bytes side by side, the weights are (128 - f, f) for each.
struct BilinearColumnBlock {
  int offset = 0;
  std::array<uint8_t, 16> shuffle{};
  std::array<uint8_t, 16> weights{};
};

class BilinearPlaneScaler {
 public:
  // Whether this machine's libyuv scales a plane of `source` to `output` on one of the roads
  // this class computes, and the column step fits its shuffle (a source span of at most 16
  // bytes for eight output pixels: shrinking by at most two). Elsewhere libyuv itself scales.
  static bool Handles(const gfx::Size& source, const gfx::Size& output);

  // Only for sizes that Handles() takes.
  BilinearPlaneScaler(const gfx::Size& source, const gfx::Size& output);
  ~BilinearPlaneScaler();

  void Scale(const uint8_t* source, int source_stride, uint8_t* output,
             int output_stride) const;

 private:
  // Larger in both directions: libyuv's road up.
  static bool IsUp(const gfx::Size& source, const gfx::Size& output);
  void ScaleDown(const uint8_t* source, int source_stride, uint8_t* output,
                 int output_stride) const;
  void ScaleUp(const uint8_t* source, int source_stride, uint8_t* output,
               int output_stride) const;
  void FilterColumns(const uint8_t* row, uint8_t* output) const;

  const gfx::Size source_;
  const gfx::Size output_;
  // 16.16 fixed point, as libyuv steps through the rows.
  int first_y_ = 0;
  int step_y_ = 0;
  // Per output column: the left source pixel and its 7-bit weight of the right one.
  std::vector<int> column_index_;
  std::vector<uint8_t> column_fraction_;
  std::vector<BilinearColumnBlock> blocks_;
};

}  // namespace media

#endif  // SERVICE_MEDIA_VIDEO_BILINEAR_PLANE_SCALER_H_
