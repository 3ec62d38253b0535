/*
 * Answers a face detection call either from a test's script or by a pattern search over the grey
 * picture. The search reports at most one face, which WriteFace stores in the caller's buffer as a
 * 32-bit count followed by 16-bit values.
 */
#include "platform/facedetect/facedetect.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "opencv2/core.hpp"
#include "platform/facedetect/detect_script.h"
#include "platform/facedetect/landmark_template.h"
#include "platform/facedetect/pattern_search.h"

namespace {

// Limits the value before the cast, since converting an out-of-range double to an integer is
// undefined. A NaN ends up as -32768, because fmax returns its other argument.
int16_t ToValue(double value) {
  const double clamped = std::fmin(std::fmax(std::round(value), -32768.0), 32767.0);
  return static_cast<int16_t>(clamped);
}

// Count 1 and the face's values, written bytewise: the caller's buffer need not be aligned.
void WriteFace(unsigned char* result, const facedetect::FaceMatch& face, bool landmarks) {
  // Starts at zero, so the landmark values read 0 when landmarks aren't requested.
  int16_t values[kFaceDetectValuesPerFace] = {};
  values[0] = ToValue(face.box.x);
  values[1] = ToValue(face.box.y);
  values[2] = ToValue(face.box.width);
  values[3] = ToValue(face.box.height);
  // The score is stored in hundredths: 0.87 becomes 87.
  values[4] = ToValue(face.score * 100.0);
  values[5] = 0;
  if (landmarks) {
    const facedetect::LandmarkTemplate& points = facedetect::FaceLandmarkTemplate();
    for (int i = 0; i < kFaceDetectLandmarkCount; ++i) {
      // The template's points are fractions of the box. Their x and y alternate after the six
      // leading values, so point 1 lands at 8 and 9.
      values[6 + 2 * i] = ToValue(face.box.x + points[i].x * face.box.width);
      values[7 + 2 * i] = ToValue(face.box.y + points[i].y * face.box.height);
    }
  }
  const int32_t count = 1;
  std::memcpy(result, &count, sizeof(count));
  std::memcpy(result + sizeof(count), values, sizeof(values));
}

}  // namespace

int* facedetect_multiview_reinforce(unsigned char* result_buffer, unsigned char* grey,
                                    int width, int height, int step, float scale,
                                    int min_neighbours, int min_face_width, int max_face_width,
                                    int landmarks) {
  // Null means refused arguments, while a search without a match returns the buffer with a count
  // of 0. The checks precede the script, so a script sees only calls that pass them.
  if (result_buffer == nullptr || grey == nullptr || width < 1 || height < 1 || step < width)
    return nullptr;
  // This is a copy, so it stays valid for the call even if another thread replaces the script
  // meanwhile.
  if (facedetect::DetectScript script = facedetect::CurrentDetectScript()) {
    return script(result_buffer, {grey, width, height, step, scale, min_neighbours,
                                  min_face_width, max_face_width, landmarks});
  }
  const int32_t none = 0;
  // Written before the search, so the count is already right if nothing is found.
  std::memcpy(result_buffer, &none, sizeof(none));
  // Wraps the caller's pixels without copying them, so grey must stay valid throughout the search.
  const cv::Mat picture(height, width, CV_8UC1, grey, static_cast<size_t>(step));
  const std::optional<facedetect::FaceMatch> face =
      facedetect::PatternSearch::FindBest(picture, {min_face_width, max_face_width, scale});
  if (face) WriteFace(result_buffer, *face, landmarks != 0);
  // The caller reads the count through this pointer, as it would from the outside library.
  return reinterpret_cast<int*>(result_buffer);
}
