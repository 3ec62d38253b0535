/*
 * Decides which part of a drawn face a picture point belongs to, and which brightness and colour
 * that part has. Features are ellipses given as fractions of the face box, so the face scales with
 * it. Classification comes first; the part it returns is the key to the value functions.
 */
#include "platform/dshow/face_pattern/face_pattern.h"

namespace dshow {

namespace {

bool InFeature(double x, double y, const FaceBox& box, const FaceFeature& feature) {
  const double rx = box.width * feature.radius_x;
  const double ry = box.height * feature.radius_y;
  // An empty box has no inside, and this avoids dividing by zero below.
  if (rx <= 0 || ry <= 0) return false;
  // With a box at x 0 and 100 wide, the left eye has centre 30 and radius 9, so x = 39 gives
  // exactly 1, still inside.
  const double dx = (x - (box.x + box.width * feature.center_x)) / rx;
  const double dy = (y - (box.y + box.height * feature.center_y)) / ry;
  return dx * dx + dy * dy <= 1.0;
}

}  // namespace

FacePart FacePartAt(double x, double y, const FaceBox& box) {
  if (!InFeature(x, y, box, kFaceOval)) return FacePart::kOutside;
  if (InFeature(x, y, box, kFaceLeftEye) || InFeature(x, y, box, kFaceRightEye))
    return FacePart::kEye;
  if (InFeature(x, y, box, kFaceLeftBrow) || InFeature(x, y, box, kFaceRightBrow))
    return FacePart::kBrow;
  if (InFeature(x, y, box, kFaceMouth)) return FacePart::kMouth;
  if (InFeature(x, y, box, kFaceNose)) return FacePart::kNose;
  return FacePart::kSkin;
}

uint8_t FaceLuma(FacePart part) {
  switch (part) {
    case FacePart::kEye:
      return 35;
    case FacePart::kBrow:
      return 60;
    case FacePart::kMouth:
      return 90;
    case FacePart::kNose:
      return 160;
    case FacePart::kSkin:
      return 185;
    case FacePart::kOutside:
      break;
  }
  return 0;
}

bool FacePartHasColour(FacePart part) {
  return part == FacePart::kSkin || part == FacePart::kMouth;
}

uint8_t FaceChromaV(FacePart part) { return part == FacePart::kMouth ? 175 : 155; }

}  // namespace dshow
