/*
 * Tests the detector through its one public call, from painted picture to raw result bytes. Scene
 * paints the synthetic camera's picture and keeps its brightness plane, Detect runs the search on
 * it with a fixed scale of 1.2, and ReadResult decodes the count and 16-bit values back into Face
 * records. The placement cases compare the box with where the face was painted; the others cover
 * size limits, unusable arguments and a script that takes the search's place.
 */
#include "platform/facedetect/facedetect.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "gtest/gtest.h"
#include "platform/dshow/test_pattern.h"
#include "platform/facedetect/detect_script.h"

namespace {

struct Face {
  int x, y, width, height, neighbours, angle;
  std::vector<int> landmarks;  // x0, y0, x1, y1, ...
};

// The count and the faces as the caller reads them.
std::vector<Face> ReadResult(const int* result) {
  // The values start at byte 4, right after the count, and a face takes 142 values or 284 bytes,
  // so a second face would start at byte 288. Copying with memcpy reads them out of the byte
  // buffer without alignment or aliasing trouble.
  std::vector<Face> faces;
  int32_t count = 0;
  std::memcpy(&count, result, sizeof(count));
  const auto* values = reinterpret_cast<const unsigned char*>(result) + sizeof(count);
  for (int i = 0; i < count; ++i) {
    int16_t v[kFaceDetectValuesPerFace];
    std::memcpy(v, values + i * sizeof(v), sizeof(v));
    Face face{v[0], v[1], v[2], v[3], v[4], v[5], {}};
    face.landmarks.assign(v + 6, v + kFaceDetectValuesPerFace);
    faces.push_back(face);
  }
  return faces;
}

// The camera's scene (luma) with the face where `face` puts it, `step` bytes per row.
std::vector<uint8_t> Scene(int width, int height, const std::optional<dshow::RegionScript>& face,
                           int step, int frame = 3) {
  // The step must be at least the width; bytes between the row's end and the step start out as 0.
  // Paint wants all three planes, so u and v are supplied at half size, rounded up for odd sides,
  // and then dropped.
  dshow::TestPattern pattern(width, height, face);
  const int chroma_width = (width + 1) / 2, chroma_height = (height + 1) / 2;
  std::vector<uint8_t> y(static_cast<size_t>(step) * height, 0);
  std::vector<uint8_t> u(static_cast<size_t>(chroma_width) * chroma_height);
  std::vector<uint8_t> v(u.size());
  pattern.Paint(frame, false, {y.data(), step, u.data(), chroma_width, v.data(), chroma_width});
  return y;
}

// Each test gets a fresh result buffer filled with 0xEE, so a value the detector leaves unwritten
// reads as -4370 and cannot pass for a 0.
class FaceDetectTest : public testing::Test {
 protected:
  std::vector<Face> Detect(std::vector<uint8_t>& grey, int width, int height, int step,
                           int min_width = 48, int max_width = 0, int landmarks = 1) {
    const int* result = facedetect_multiview_reinforce(buffer_.data(), grey.data(), width, height,
                                                       step, 1.2f, 2, min_width, max_width,
                                                       landmarks);
    // This check does not stop the test, so the return below still has to handle a null result.
    EXPECT_EQ(result, reinterpret_cast<int*>(buffer_.data()));
    return result ? ReadResult(result) : std::vector<Face>{};
  }

  std::vector<unsigned char> buffer_ = std::vector<unsigned char>(kFaceDetectResultBytes, 0xEE);
};

struct PlacedFace {
  // Becomes the last part of the test's name, so it must be unique and hold just letters, digits
  // and underscores.
  const char* name;
  int width, height;
  dshow::RegionScript face;
};

class FaceDetectPlacementTest : public FaceDetectTest,
                                public testing::WithParamInterface<PlacedFace> {};

// The box is found within a few pixels wherever the face stands, at any size from the minimum
// width up and any height of the searched range, and the landmarks lie on it.
TEST_P(FaceDetectPlacementTest, FindsThePaintedFace) {
  const PlacedFace& c = GetParam();
  const int step = c.width + 7;  // Rows with padding, as pictures in memory may have.
  std::vector<uint8_t> grey = Scene(c.width, c.height, c.face, step);
  const std::vector<Face> faces = Detect(grey, c.width, c.height, step);
  ASSERT_EQ(faces.size(), 1u);
  const Face& face = faces[0];
  // The painted face is given in fractions of the picture. For portrait_half in 180 x 320 that is
  // x 36, y 80, width 90 and height 96, which allows 4.5 pixels of error across and 4.8 down.
  const double x = c.face.x * c.width, y = c.face.y * c.height;
  const double w = c.face.width * c.width, h = c.face.height * c.height;
  const double tolerance = 0.05 * w;
  EXPECT_NEAR(face.x, x, tolerance);
  EXPECT_NEAR(face.y, y, 0.05 * h);
  EXPECT_NEAR(face.width, w, tolerance);
  EXPECT_NEAR(face.height, h, 0.05 * h);
  // The score in percent; 60 corresponds to PatternSearch::kMinScore of 0.6.
  EXPECT_GE(face.neighbours, 60);
  EXPECT_EQ(face.angle, 0);
  ASSERT_EQ(face.landmarks.size(), 136u);
  for (int i = 0; i < kFaceDetectLandmarkCount; ++i) {
    // Measured against the reported box, not the painted one, so no tolerance is needed.
    EXPECT_GE(face.landmarks[2 * i], face.x) << i;
    EXPECT_LE(face.landmarks[2 * i], face.x + face.width) << i;
    EXPECT_GE(face.landmarks[2 * i + 1], face.y) << i;
    EXPECT_LE(face.landmarks[2 * i + 1], face.y + face.height) << i;
  }
  // Points 36 and 45, the outer eye corners, sit on the painted eyes' ends.
  EXPECT_NEAR(face.landmarks[72], x + 0.21 * w, tolerance);
  // Each point takes two values, so the x of point 45 is at index 90 and that of point 36 at 72.
  // For portrait_half they are expected near 107.1 and 54.9.
  EXPECT_NEAR(face.landmarks[90], x + 0.79 * w, tolerance);
}

// Painted widths run from 54 pixels (near_minimum), just above the minimum of 48, to 160 (large).
// Heights lie between about 1.07 and 1.58 times the width, inside the 1.0 to 1.6 of kFaceAspects;
// a new case should stay in that range.
INSTANTIATE_TEST_SUITE_P(
    Places, FaceDetectPlacementTest,
    testing::Values(PlacedFace{"portrait_half", 180, 320, {0.2, 0.25, 0.5, 0.3}},
                    PlacedFace{"near_minimum", 180, 320, {0.6, 0.6, 0.3, 0.2}},
                    PlacedFace{"tall", 180, 320, {0.1, 0.1, 0.45, 0.4}},
                    PlacedFace{"corner", 320, 180, {0.0, 0.0, 0.3, 0.6}},
                    PlacedFace{"large", 320, 240, {0.3, 0.1, 0.5, 0.8}}),
    [](const testing::TestParamInfo<PlacedFace>& info) { return std::string(info.param.name); });

TEST_F(FaceDetectTest, TheSceneWithoutAFaceHasNone) {
  for (int frame : {0, 17, 90}) {
    std::vector<uint8_t> grey = Scene(180, 320, std::nullopt, 180, frame);
    EXPECT_TRUE(Detect(grey, 180, 320, 180).empty()) << frame;
  }
}

TEST_F(FaceDetectTest, FacesOutsideTheWidthRangeAreNotReported) {
  // 30 pixels wide: below the minimum of 48.
  std::vector<uint8_t> small = Scene(180, 320, dshow::RegionScript{0.3, 0.3, 30.0 / 180, 0.1}, 180);
  // Refinement goes down to 0.9 of the coarse width, about 43 pixels from a start of 48, so it
  // cannot reach 30 either.
  EXPECT_TRUE(Detect(small, 180, 320, 180).empty());
  // 120 pixels wide with a maximum of 60.
  std::vector<uint8_t> large = Scene(180, 320, dshow::RegionScript{0.1, 0.3, 120.0 / 180, 0.4}, 180);
  // With a scale of 1.2 the widths tried are 48 and 58; the next, 69, is over the maximum.
  EXPECT_TRUE(Detect(large, 180, 320, 180, 48, 60).empty());
  // The same picture without a maximum gives a face, which shows that the limit caused the empty
  // result above.
  EXPECT_EQ(Detect(large, 180, 320, 180, 48, 0).size(), 1u);
}

// The buffer's 0xEE filling means the zeros have to be written by the detector.
TEST_F(FaceDetectTest, WithoutLandmarksThePointsStayZero) {
  std::vector<uint8_t> grey = Scene(180, 320, dshow::RegionScript{0.2, 0.25, 0.5, 0.3}, 180);
  const std::vector<Face> faces = Detect(grey, 180, 320, 180, 48, 0, 0);
  ASSERT_EQ(faces.size(), 1u);
  for (int value : faces[0].landmarks) EXPECT_EQ(value, 0);
}

// Each call spoils one argument of an otherwise valid 64 x 64 picture; the last has a step one
// byte shorter than the row.
TEST_F(FaceDetectTest, ArgumentsThatDescribeNoPictureGiveNull) {
  std::vector<uint8_t> grey(64 * 64, 100);
  unsigned char* buffer = buffer_.data();
  EXPECT_EQ(facedetect_multiview_reinforce(nullptr, grey.data(), 64, 64, 64, 1.2f, 2, 48, 0, 1),
            nullptr);
  EXPECT_EQ(facedetect_multiview_reinforce(buffer, nullptr, 64, 64, 64, 1.2f, 2, 48, 0, 1),
            nullptr);
  EXPECT_EQ(facedetect_multiview_reinforce(buffer, grey.data(), 0, 64, 64, 1.2f, 2, 48, 0, 1),
            nullptr);
  EXPECT_EQ(facedetect_multiview_reinforce(buffer, grey.data(), 64, -1, 64, 1.2f, 2, 48, 0, 1),
            nullptr);
  EXPECT_EQ(facedetect_multiview_reinforce(buffer, grey.data(), 64, 64, 63, 1.2f, 2, 48, 0, 1),
            nullptr);
}

TEST_F(FaceDetectTest, ScalesThatCannotGrowAndTinyPicturesFindNothing) {
  std::vector<uint8_t> grey = Scene(180, 320, dshow::RegionScript{0.2, 0.25, 0.5, 0.3}, 180);
  // A scale of 1 would repeat the same width without end and smaller ones would never grow past
  // the limit. NaN is refused as well, because the search asks for scale > 1.0 and any comparison
  // with NaN is false.
  for (float scale : {1.0f, 0.5f, -3.0f, std::numeric_limits<float>::quiet_NaN()}) {
    const int* result = facedetect_multiview_reinforce(buffer_.data(), grey.data(), 180, 320, 180,
                                                       scale, 2, 48, 0, 1);
    // Unlike a missing picture, a useless scale still yields a result with a count of 0. The check
    // must stop the test, since ReadResult reads through the pointer.
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(ReadResult(result).empty()) << scale;
  }
  // Smaller than the smallest face, and a minimum width far beyond the picture.
  EXPECT_TRUE(Detect(grey, 10, 10, 180).empty());
  EXPECT_TRUE(Detect(grey, 180, 320, 180, 1 << 30).empty());
}

TEST_F(FaceDetectTest, AScriptAnswersInsteadOfTheSearch) {
  std::vector<uint8_t> grey(90 * 160, 7);
  // Declared outside the inner block because the script's lambda writes to both by reference.
  facedetect::DetectRequest seen;
  int answered = 0;
  {
    facedetect::ScopedDetectScript script(
        [&](unsigned char* result, const facedetect::DetectRequest& request) {
          seen = request;
          ++answered;
          // An offset the search itself would not return, so the check below proves that the
          // script's pointer is passed on unchanged.
          return reinterpret_cast<int*>(result + 12);
        });
    // The step of 96 describes more bytes than grey holds (15360 against 14400). The script reads
    // no pixels; the real search further down uses a step of 90.
    EXPECT_EQ(facedetect_multiview_reinforce(buffer_.data(), grey.data(), 90, 160, 96, 1.25f, 3,
                                             40, 80, 1),
              reinterpret_cast<int*>(buffer_.data() + 12));
  }
  EXPECT_EQ(answered, 1);
  EXPECT_EQ(seen.grey, grey.data());
  EXPECT_EQ(seen.width, 90);
  EXPECT_EQ(seen.height, 160);
  EXPECT_EQ(seen.step, 96);
  EXPECT_EQ(seen.scale, 1.25f);
  EXPECT_EQ(seen.min_neighbours, 3);
  EXPECT_EQ(seen.min_face_width, 40);
  EXPECT_EQ(seen.max_face_width, 80);
  EXPECT_EQ(seen.landmarks, 1);
  // Once the script has gone the search answers again.
  const int* result =
      facedetect_multiview_reinforce(buffer_.data(), grey.data(), 90, 160, 90, 1.2f, 2, 48, 0, 1);
  ASSERT_EQ(result, reinterpret_cast<int*>(buffer_.data()));
  EXPECT_TRUE(ReadResult(result).empty());
}

}  // namespace
