#include "service/media/video/face_smoother.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "opencv2/imgproc.hpp"
#include "platform/facedetect/facedetect.h"

namespace media {

namespace {

constexpr double kCentreWeight = 0.147761;
constexpr double kEdgeWeight = 0.118318;
constexpr double kCornerWeight = 0.0947461;

// trunc(ceil(value / 16) - 1): the block that holds the pixel coordinate `value`.
int BlockOf(double value) { return static_cast<int>(std::ceil(value * 0.0625) - 1.0); }

}  // namespace

FaceSmoother::FaceSmoother() : result_(new uint8_t[kFaceDetectResultBytes]) {}

FaceSmoother::~FaceSmoother() = default;

bool FaceSmoother::DetectFace(const uint8_t* rgb, int width, int height, FaceBlocks* blocks) {
  // The half-size picture needs a pixel on each side.
  if (rgb == nullptr || width < 2 || height < 2) return false;
  if (width != last_width_ || height != last_height_) {
    grey_.assign(static_cast<size_t>(width) * height, 0);
    half_.create(height / 2, width / 2, CV_8UC1);
    upright_.create(height / 2, width / 2, CV_8UC1);
    last_width_ = width;
    last_height_ = height;
  }
  // The green byte of each pixel stands for its brightness.
  const size_t pixels = grey_.size();
  for (size_t i = 0; i < pixels; ++i) grey_[i] = rgb[3 * i + 1];
  const cv::Mat full(height, width, CV_8UC1, grey_.data());
  cv::resize(full, half_, half_.size(), 0, 0, cv::INTER_LINEAR);
  // The rows are stored bottom-up: turned upside down, the picture stands upright.
  cv::flip(half_, upright_, 0);
  const int* result = facedetect_multiview_reinforce(
      result_.get(), upright_.data, upright_.cols, upright_.rows, static_cast<int>(upright_.step),
      kDetectScale, kDetectMinNeighbours, kDetectMinFaceWidth, 0, 1);
  return ReadFirstFace(result, width, height, blocks);
}

bool FaceSmoother::ReadFirstFace(const int* result, int width, int height,
                                 FaceBlocks* blocks) const {
  // The count and the first face must lie in the result buffer, wherever the detector points.
  constexpr size_t kFirstFaceBytes = sizeof(int32_t) + kFaceDetectValuesPerFace * sizeof(int16_t);
  const uintptr_t at = reinterpret_cast<uintptr_t>(result);
  const uintptr_t begin = reinterpret_cast<uintptr_t>(result_.get());
  if (result == nullptr || at < begin || at - begin > kFaceDetectResultBytes - kFirstFaceBytes)
    return false;
  const uint8_t* start = result_.get() + (at - begin);
  int32_t count = 0;
  std::memcpy(&count, start, sizeof(count));
  if (count <= 0) return false;
  int16_t values[kFaceDetectValuesPerFace];
  std::memcpy(values, start + sizeof(count), sizeof(values));

  // The first face's landmarks, back at full size.
  double min_x = 1e9, max_x = -1e9, min_y = 1e9, max_y = -1e9;
  for (int i = 0; i < kFaceDetectLandmarkCount; ++i) {
    const double x = 2.0 * values[6 + 2 * i], y = 2.0 * values[7 + 2 * i];
    min_x = std::min(min_x, x);
    max_x = std::max(max_x, x);
    min_y = std::min(min_y, y);
    max_y = std::max(max_y, y);
  }
  const int columns = static_cast<int>(std::ceil(width * 0.0625));
  const int rows = static_cast<int>(std::ceil(height * 0.0625));
  // The region reaches past the landmarks: a quarter of their width to each side, a third of
  // their height up to the forehead and a fifth down.
  const double extra_x = (max_x - min_x) * 0.25;
  const double extra_y = max_y - min_y;
  FaceBlocks found;
  found.first_column = std::max(BlockOf(min_x - extra_x), 0);
  found.last_column = std::min(BlockOf(max_x + extra_x), columns - 1);
  found.first_row = std::max(BlockOf(min_y - extra_y / 3), 0);
  found.last_row = std::min(BlockOf(max_y + extra_y / 5), rows - 1);
  // A face filling most of the picture is not smoothed.
  if (static_cast<double>(found.last_row - found.first_row) *
          (found.last_column - found.first_column) / (static_cast<double>(columns) * rows) >
      0.5)
    found = FaceBlocks{};
  *blocks = found;
  return true;
}

void FaceSmoother::SharpenRegion(uint8_t* rgb, int width, int height, int x0, int x1, int y0,
                                 int y1, double amount, double threshold) {
  if (rgb == nullptr || x0 > x1 || y0 > y1 || y1 > height || x1 > width || width < 1 ||
      height < 1)
    return;
  const int64_t bytes = int64_t{width} * height * 3;
  if (bytes > kMaxFilterBytes) return;
  // Only pixels whose neighbourhood lies wholly in the picture.
  const int first_column = std::max(x0, 1), end_column = std::min(x1, width - 1);
  const int first_row = std::max(y0, 1), end_row = std::min(y1, height - 1);
  if (first_column >= end_column || first_row >= end_row) return;
  copy_.resize(static_cast<size_t>(kMaxFilterBytes));
  std::memcpy(copy_.data(), rgb, static_cast<size_t>(bytes));
  const ptrdiff_t stride = static_cast<ptrdiff_t>(width) * 3;
  for (int row = first_row; row < end_row; ++row) {
    const uint8_t* above = copy_.data() + (row - 1) * stride;
    const uint8_t* here = above + stride;
    const uint8_t* below = here + stride;
    uint8_t* out = rgb + row * stride;
    for (ptrdiff_t at = first_column * 3; at < end_column * 3; ++at) {
      const double centre = here[at];
      const int edges = above[at] + below[at] + here[at - 3] + here[at + 3];
      const int corners = above[at - 3] + above[at + 3] + below[at - 3] + below[at + 3];
      const double mean = kCentreWeight * centre + kEdgeWeight * edges + kCornerWeight * corners;
      double difference = centre - mean;
      if (std::fabs(difference) < threshold) difference = 0;
      const double value = std::trunc(centre + 0.5 + amount * difference);
      out[at] = static_cast<uint8_t>(std::clamp(value, 0.0, 255.0));
    }
  }
}

}  // namespace media
