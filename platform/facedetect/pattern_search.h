// The stand-in's detector: the face pattern's inner part (from the cheeks to the chin, brows,
// eyes, nose and mouth, all inside the oval, so no background takes part) is rendered at each
// face size and compared with every place of the picture by normalised cross-correlation
// (OpenCV's matchTemplate, TM_CCOEFF_NORMED). Face widths run from the minimum upward, each
// `scale` times the last, up to the maximum or the picture; at each width the face heights
// of kFaceAspects are tried, on the picture shrunk so that the face is kCoarseFaceWidth
// wide. The best coarse place is then matched again at full size, with sizes within
// kRefineSteps x kRefineStride of it around where it was found; the best of those wins when
// its score reaches kMinScore.
#ifndef PLATFORM_FACEDETECT_PATTERN_SEARCH_H_
#define PLATFORM_FACEDETECT_PATTERN_SEARCH_H_

#include <array>
#include <optional>

#include "opencv2/core.hpp"

namespace facedetect {

struct FaceMatch {
  cv::Rect box;  // The whole face oval's box, in pixels of the picture.
  double score;  // -1 to 1.
};

struct SearchSizes {
  int min_face_width = 0;
  int max_face_width = 0;  // 0: up to the picture.
  double scale = 1.2;
};

class PatternSearch {
 public:
  static constexpr double kMinScore = 0.6;
  // Face heights as multiples of the width.
  static constexpr std::array<double, 3> kFaceAspects = {1.0, 1.3, 1.6};
  // Faces narrower than this are not looked for, whatever the caller asks.
  static constexpr int kSmallestFaceWidth = 16;
  static constexpr int kCoarseFaceWidth = 32;
  static constexpr int kRefineSteps = 4;
  static constexpr double kRefineStride = 0.025;

  // The best match in the 8-bit grey picture; none when nothing reaches kMinScore, when the
  // sizes give no face that fits or when `scale` is not above 1.
  static std::optional<FaceMatch> FindBest(const cv::Mat& grey, const SearchSizes& sizes);
};

}  // namespace facedetect

#endif  // PLATFORM_FACEDETECT_PATTERN_SEARCH_H_
