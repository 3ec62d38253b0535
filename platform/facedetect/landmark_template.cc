#include "platform/facedetect/landmark_template.h"

#include <cmath>

#include "platform/dshow/face_pattern/face_pattern.h"

namespace facedetect {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The point of the feature's outline at `angle` (0 to the right, growing downward).
LandmarkPoint OnOutline(const dshow::FaceFeature& feature, double angle, double shrink = 1.0) {
  return {feature.center_x + shrink * feature.radius_x * std::cos(angle),
          feature.center_y + shrink * feature.radius_y * std::sin(angle)};
}

LandmarkTemplate Build() {
  LandmarkTemplate points{};
  size_t at = 0;
  // Jaw: the oval from eye height on the left, down round the chin, up to eye height on the
  // right.
  const double eye_level = std::asin((dshow::kFaceLeftEye.center_y - dshow::kFaceOval.center_y) /
                                     dshow::kFaceOval.radius_y);
  const double jaw_start = kPi - eye_level;
  const double jaw_end = eye_level;
  for (int i = 0; i < 17; ++i)
    points[at++] = OnOutline(dshow::kFaceOval, jaw_start + (jaw_end - jaw_start) * i / 16.0);
  // Brows: five points along each brow's upper edge, left to right.
  for (const dshow::FaceFeature& brow : {dshow::kFaceLeftBrow, dshow::kFaceRightBrow}) {
    for (int i = 0; i < 5; ++i) points[at++] = OnOutline(brow, kPi + kPi * i / 4.0);
  }
  // Nose: four points down the bridge from between the eyes to the tip, then five along the
  // nostrils.
  const dshow::FaceFeature& nose = dshow::kFaceNose;
  const double bridge_top = dshow::kFaceLeftEye.center_y;
  const double tip = nose.center_y + nose.radius_y;
  for (int i = 0; i < 4; ++i)
    points[at++] = {nose.center_x, bridge_top + (tip - bridge_top) * i / 3.0};
  for (int i = 0; i < 5; ++i)
    points[at++] = OnOutline(nose, kPi * (0.9 - 0.2 * i), 1.0);
  // Eyes: outer corner, two over the top, inner corner, two under.
  for (const dshow::FaceFeature& eye : {dshow::kFaceLeftEye, dshow::kFaceRightEye}) {
    for (int i = 0; i < 6; ++i) points[at++] = OnOutline(eye, kPi + kPi * i / 3.0);
  }
  // Mouth: twelve round the outside from the left corner over the top, eight inside.
  for (int i = 0; i < 12; ++i) points[at++] = OnOutline(dshow::kFaceMouth, kPi + kPi * i / 6.0);
  for (int i = 0; i < 8; ++i)
    points[at++] = OnOutline(dshow::kFaceMouth, kPi + kPi * i / 4.0, 0.6);
  return points;
}

}  // namespace

const LandmarkTemplate& FaceLandmarkTemplate() {
  static const LandmarkTemplate points = Build();
  return points;
}

}  // namespace facedetect
