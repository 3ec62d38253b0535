// Face smoothing for portrait pictures: finding the first face in a 24-bit RGB picture (with
// the face detector, on a half-size grey copy made with OpenCV) and filtering a region of the
// picture in place with a thresholded unsharp mask over a 3 x 3 Gaussian neighbourhood.
//
// The capture router calls both on its thread with bottom-up RGB24 pictures of exactly
// width x height x 3 bytes: detection on every eighth picture, filtering on every picture with
// the last region it found.
#ifndef SERVICE_MEDIA_VIDEO_FACE_SMOOTHER_H_
#define SERVICE_MEDIA_VIDEO_FACE_SMOOTHER_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "opencv2/core.hpp"

namespace media {

// A face region in 16 x 16 blocks of the upright picture, bounds included.
struct FaceBlocks {
  int first_column = 0;
  int last_column = 0;
  int first_row = 0;
  int last_row = 0;
};

class FaceSmoother {
 public:
  static constexpr int kBlockSize = 16;
  // The largest picture the filter works on.
  static constexpr int64_t kMaxFilterBytes = 1280 * 720 * 3;
  // How the detector is asked.
  static constexpr float kDetectScale = 1.2f;
  static constexpr int kDetectMinNeighbours = 2;
  static constexpr int kDetectMinFaceWidth = 48;

  FaceSmoother();
  ~FaceSmoother();
  FaceSmoother(const FaceSmoother&) = delete;
  FaceSmoother& operator=(const FaceSmoother&) = delete;

  // True when a face was found; `blocks` is written only then. A region over more than half
  // of the picture's blocks comes out as (0, 0, 0, 0), which filters nothing.
  bool DetectFace(const uint8_t* rgb, int width, int height, FaceBlocks* blocks);

  // Filters columns x0 .. x1 - 1 and memory rows y0 .. y1 - 1 in place (only pixels whose
  // whole neighbourhood lies in the picture): each byte is pushed away from its neighbourhood
  // mean by `amount` of the difference, unless the difference is below `threshold`. Does
  // nothing for a rectangle out of order or beyond the picture, or a picture larger than
  // kMaxFilterBytes.
  void SharpenRegion(uint8_t* rgb, int width, int height, int x0, int x1, int y0, int y1,
                     double amount, double threshold);

 private:
  // The detector's answer, read within the result buffer only.
  bool ReadFirstFace(const int* result, int width, int height, FaceBlocks* blocks) const;

  int last_width_ = 0;
  int last_height_ = 0;
  std::vector<uint8_t> grey_;
  cv::Mat half_;
  cv::Mat upright_;
  std::unique_ptr<uint8_t[]> result_;  // The detector's result buffer.
  // The unfiltered picture, read while the picture itself is written. Made at the first
  // filtering and kept for the smoother's life.
  std::vector<uint8_t> copy_;
};

}  // namespace media

#endif  // SERVICE_MEDIA_VIDEO_FACE_SMOOTHER_H_
