#include "platform/facedetect/pattern_search.h"

#include <cmath>

#include "opencv2/imgproc.hpp"
#include "platform/dshow/face_pattern/face_pattern.h"

namespace facedetect {

namespace {

// The part of the face box that the template covers; it lies wholly inside the oval.
constexpr double kInnerLeft = 0.15;
constexpr double kInnerRight = 0.85;
constexpr double kInnerTop = 0.25;
constexpr double kInnerBottom = 0.85;

// The inner part of a face box of `face_width` x `face_height`, as the camera paints it.
cv::Mat RenderInnerFace(int face_width, int face_height, const cv::Size& inner) {
  const dshow::FaceBox box{-kInnerLeft * face_width, -kInnerTop * face_height,
                           static_cast<double>(face_width), static_cast<double>(face_height)};
  cv::Mat templ(inner, CV_8UC1);
  for (int row = 0; row < inner.height; ++row) {
    uint8_t* line = templ.ptr<uint8_t>(row);
    for (int column = 0; column < inner.width; ++column)
      line[column] = dshow::FaceLuma(dshow::FacePartAt(column + 0.5, row + 0.5, box));
  }
  return templ;
}

cv::Size InnerSize(int face_width, int face_height) {
  return {static_cast<int>(std::lround((kInnerRight - kInnerLeft) * face_width)),
          static_cast<int>(std::lround((kInnerBottom - kInnerTop) * face_height))};
}

// The best place for one face size within `area` of the picture, when its score beats `best`.
void MatchSize(const cv::Mat& grey, const cv::Rect& area, int face_width, int face_height,
               std::optional<FaceMatch>* best) {
  const cv::Size inner = InnerSize(face_width, face_height);
  if (inner.width < 1 || inner.height < 1 || inner.width > area.width ||
      inner.height > area.height)
    return;
  cv::Mat scores;
  cv::matchTemplate(grey(area), RenderInnerFace(face_width, face_height, inner), scores,
                    cv::TM_CCOEFF_NORMED);
  double top = 0;
  cv::Point at;
  cv::minMaxLoc(scores, nullptr, &top, nullptr, &at);
  if (!(top >= PatternSearch::kMinScore) || (*best && top <= (*best)->score)) return;
  *best = FaceMatch{
      cv::Rect(area.x + at.x - static_cast<int>(std::lround(kInnerLeft * face_width)),
               area.y + at.y - static_cast<int>(std::lround(kInnerTop * face_height)),
               face_width, face_height),
      top};
}

}  // namespace

// static
std::optional<FaceMatch> PatternSearch::FindBest(const cv::Mat& grey, const SearchSizes& sizes) {
  if (grey.empty() || grey.type() != CV_8UC1 || !(sizes.scale > 1.0)) return std::nullopt;
  const int widest = sizes.max_face_width > 0 ? std::min(sizes.max_face_width, grey.cols)
                                              : grey.cols;
  const cv::Rect whole(0, 0, grey.cols, grey.rows);
  // Coarse: the picture shrunk so that each face width becomes kCoarseFaceWidth, against one
  // small template per aspect.
  std::optional<FaceMatch> coarse;
  cv::Mat shrunk;
  int last_width = 0;
  for (double width = std::max(sizes.min_face_width, kSmallestFaceWidth); width <= widest;
       width *= sizes.scale) {
    const int face_width = static_cast<int>(std::lround(width));
    if (face_width == last_width) continue;  // A scale close to 1 repeats small widths.
    last_width = face_width;
    const double shrink = std::max(1.0, face_width / static_cast<double>(kCoarseFaceWidth));
    const cv::Size shrunk_size(static_cast<int>(grey.cols / shrink),
                               static_cast<int>(grey.rows / shrink));
    if (shrunk_size.width < 1 || shrunk_size.height < 1) break;
    cv::resize(grey, shrunk, shrunk_size, 0, 0, cv::INTER_AREA);
    const int small_width = static_cast<int>(std::lround(face_width / shrink));
    for (double aspect : kFaceAspects) {
      const int face_height = static_cast<int>(std::lround(face_width * aspect));
      if (face_height > grey.rows) continue;
      std::optional<FaceMatch> found;
      MatchSize(shrunk, cv::Rect(0, 0, shrunk.cols, shrunk.rows), small_width,
                static_cast<int>(std::lround(small_width * aspect)), &found);
      if (!found || (coarse && found->score <= coarse->score)) continue;
      coarse = FaceMatch{cv::Rect(static_cast<int>(found->box.x * shrink),
                                  static_cast<int>(found->box.y * shrink), face_width,
                                  face_height),
                         found->score};
    }
  }
  if (!coarse) return coarse;
  // Fine, in the full picture around the coarse place: sizes close to the coarse one, width
  // first, then height at the best width (the two barely depend on each other).
  const cv::Rect start = coarse->box;
  const int margin_x = start.width / 4, margin_y = start.height / 4;
  const cv::Rect around = cv::Rect(start.x - margin_x, start.y - margin_y,
                                   start.width + 2 * margin_x, start.height + 2 * margin_y) &
                          whole;
  std::optional<FaceMatch> best;
  for (int step = -kRefineSteps; step <= kRefineSteps; ++step) {
    const int face_width =
        static_cast<int>(std::lround(start.width * (1.0 + kRefineStride * step)));
    if (face_width >= kSmallestFaceWidth && face_width <= widest)
      MatchSize(grey, around, face_width, start.height, &best);
  }
  if (!best) return best;
  const int best_width = best->box.width;
  for (int step = -kRefineSteps; step <= kRefineSteps; ++step) {
    const int face_height =
        static_cast<int>(std::lround(start.height * (1.0 + kRefineStride * step)));
    MatchSize(grey, around, best_width, face_height, &best);
  }
  return best;
}

}  // namespace facedetect
