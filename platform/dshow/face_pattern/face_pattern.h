// The face the synthetic camera paints where its device script puts one: a frontal face made
// of a skin oval with brows, eyes, a nose and a mouth. The face-detector stand-in searches
// pictures for this same pattern, so both read the geometry and the values from here.
#ifndef PLATFORM_DSHOW_FACE_PATTERN_FACE_PATTERN_H_
#define PLATFORM_DSHOW_FACE_PATTERN_FACE_PATTERN_H_

#include <cstdint>

namespace dshow {

// The box the face fills, in pixels of the picture.
struct FaceBox {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// An ellipse as fractions of the face box: centre and radii.
struct FaceFeature {
  double center_x;
  double center_y;
  double radius_x;
  double radius_y;
};

inline constexpr FaceFeature kFaceOval = {0.50, 0.50, 0.50, 0.50};
inline constexpr FaceFeature kFaceLeftEye = {0.30, 0.40, 0.09, 0.05};
inline constexpr FaceFeature kFaceRightEye = {0.70, 0.40, 0.09, 0.05};
inline constexpr FaceFeature kFaceLeftBrow = {0.30, 0.31, 0.12, 0.02};
inline constexpr FaceFeature kFaceRightBrow = {0.70, 0.31, 0.12, 0.02};
inline constexpr FaceFeature kFaceNose = {0.50, 0.58, 0.05, 0.08};
inline constexpr FaceFeature kFaceMouth = {0.50, 0.76, 0.20, 0.05};

// Where features overlap, the earlier one in this list is painted.
enum class FacePart { kOutside, kEye, kBrow, kMouth, kNose, kSkin };

// The part of the face under the point (x, y) of the picture (pixel centres are at + 0.5).
FacePart FacePartAt(double x, double y, const FaceBox& box);

// The luma the camera paints a part with (kOutside: 0, the scene shows through).
uint8_t FaceLuma(FacePart part);

// Skin and mouth carry colour; eyes, brows and nose stay neutral (the scene's chroma).
bool FacePartHasColour(FacePart part);
inline constexpr uint8_t kFaceChromaU = 110;
uint8_t FaceChromaV(FacePart part);

}  // namespace dshow

#endif  // PLATFORM_DSHOW_FACE_PATTERN_FACE_PATTERN_H_
