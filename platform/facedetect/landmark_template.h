// The 68 landmark points the detector reports for a face, as fractions of the face box, laid
// on the features of the camera's face pattern in the usual order: jaw 0-16 (from the left
// side at eye height round the chin to the right), brows 17-26, nose 27-35 (bridge, then the
// nostrils), eyes 36-47 (six points each, from the outer corner over the top) and mouth
// 48-67 (twelve outer points, eight inner).
#ifndef PLATFORM_FACEDETECT_LANDMARK_TEMPLATE_H_
#define PLATFORM_FACEDETECT_LANDMARK_TEMPLATE_H_

#include <array>

#include "platform/facedetect/facedetect.h"

namespace facedetect {

struct LandmarkPoint {
  double x;
  double y;
};

using LandmarkTemplate = std::array<LandmarkPoint, kFaceDetectLandmarkCount>;

const LandmarkTemplate& FaceLandmarkTemplate();

}  // namespace facedetect

#endif  // PLATFORM_FACEDETECT_LANDMARK_TEMPLATE_H_
