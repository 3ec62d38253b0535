/*
 * Checks face detection and the sharpening filter of FaceSmoother separately. For detection, a
 * script usually stands in for the detector: it is installed before DetectFace, records what it is
 * asked or writes a made-up answer into the result buffer, and the test then looks at the returned
 * blocks. One test runs without a script on a painted camera picture and turns the blocks into
 * memory rows. The filter tests compare bytes either with worked values or with Expected, a second
 * statement of the rule that reads an untouched copy.
 */
#include "service/media/video/face_smoother.h"

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "gtest/gtest.h"
#include "platform/facedetect/detect_script.h"
#include "platform/facedetect/facedetect.h"
#include "service/media/base/video_capture_params.h"
#include "service/media/video/test/camera_pictures.h"

namespace media {
namespace {

// This size makes 23 block columns, the last only half inside the picture (360 / 16 = 22.5), and
// 40 whole block rows. The detector sees 180 x 320.
constexpr int kWidth = 360;
constexpr int kHeight = 640;

// A detector answer: `count` faces claimed, the first with landmarks spread over the box
// (half-size coordinates), written at `offset` bytes into the result buffer.
facedetect::DetectScript Answer(int32_t count, int x0, int y0, int x1, int y1,
                                ptrdiff_t offset = 0) {
  // The pointer is returned even when nothing could be written, so offsets outside the buffer can
  // be tried: the two guards keep the script's own writes inside while the reader still gets the
  // bad address.
  return [=](unsigned char* result, const facedetect::DetectRequest&) {
    auto* at = reinterpret_cast<unsigned char*>(reinterpret_cast<intptr_t>(result) + offset);
    if (offset >= 0 && offset <= kFaceDetectResultBytes - 4) std::memcpy(at, &count, 4);
    int16_t values[kFaceDetectValuesPerFace] = {};
    for (int i = 0; i < kFaceDetectLandmarkCount; ++i) {
      // Successive landmarks cycle through the box's corners: (x0, y0), (x1, y0), (x0, y1), (x1,
      // y1). The reader takes only the smallest and largest coordinates, so this gives exactly the
      // box. The six values before the landmarks stay 0 and are not read.
      values[6 + 2 * i] = static_cast<int16_t>(x0 + (x1 - x0) * (i % 2));
      values[7 + 2 * i] = static_cast<int16_t>(y0 + (y1 - y0) * ((i / 2) % 2));
    }
    if (offset >= 0 && offset + 4 + static_cast<ptrdiff_t>(sizeof(values)) <= kFaceDetectResultBytes)
      std::memcpy(at + 4, values, sizeof(values));
    return reinterpret_cast<int*>(at);
  };
}

// DetectFace takes no length and reads width x height x 3 bytes, so a picture passed to it must
// have at least that many.
std::vector<uint8_t> Rgb(int width = kWidth, int height = kHeight, uint8_t value = 100) {
  return std::vector<uint8_t>(static_cast<size_t>(width) * height * 3, value);
}

TEST(FaceSmootherTest, TheDetectorGetsTheUprightHalfSizeGreenPicture) {
  // Green counts memory rows; red and blue are noise the detector must not see.
  std::vector<uint8_t> rgb = Rgb();
  for (int row = 0; row < kHeight; ++row) {
    for (int column = 0; column < kWidth; ++column) {
      uint8_t* pixel = &rgb[(static_cast<size_t>(row) * kWidth + column) * 3];
      pixel[0] = static_cast<uint8_t>(column * 13);
      // Dividing by 3 keeps the largest value, 639 / 3 = 213, within a byte, so brightness grows
      // with the memory row and never wraps.
      pixel[1] = static_cast<uint8_t>(row / 3);
      pixel[2] = static_cast<uint8_t>(column * 7 + row);
    }
  }
  facedetect::DetectRequest seen;
  std::vector<uint8_t> grey;
  facedetect::ScopedDetectScript script(
      [&](unsigned char* result, const facedetect::DetectRequest& request) {
        seen = request;
        // Copied row by row because a row may be longer than its visible width; the copy is
        // exactly 180 bytes a row, which the index further down relies on.
        for (int row = 0; row < request.height; ++row)
          grey.insert(grey.end(), request.grey + row * request.step,
                      request.grey + row * request.step + request.width);
        // A count of 0 ends DetectFace before it writes the blocks.
        std::memset(result, 0, 4);
        return reinterpret_cast<int*>(result);
      });
  FaceSmoother smoother;
  FaceBlocks blocks{7, 7, 7, 7};
  EXPECT_FALSE(smoother.DetectFace(rgb.data(), kWidth, kHeight, &blocks));
  EXPECT_EQ(blocks.first_column, 7);  // Written only when a face was found.
  EXPECT_EQ(seen.width, kWidth / 2);
  EXPECT_EQ(seen.height, kHeight / 2);
  EXPECT_GE(seen.step, kWidth / 2);
  EXPECT_FLOAT_EQ(seen.scale, 1.2f);
  EXPECT_EQ(seen.min_neighbours, 2);
  EXPECT_EQ(seen.min_face_width, 48);
  EXPECT_EQ(seen.max_face_width, 0);
  EXPECT_EQ(seen.landmarks, 1);
  // Upright: its first row is the picture's last memory rows.
  for (int row : {0, 100, 319}) {
    // Upright row r averages memory rows 638 - 2r and 639 - 2r, whose middle is 638.5 - 2r. Row 0
    // thus expects 638.5 / 3, about 212.8, from bytes 212 and 213; the tolerance of 1 takes up the
    // whole-number division and the rounding.
    const double memory_row = kHeight - 1.5 - 2 * row;
    for (int column : {0, 90, 179})
      EXPECT_NEAR(grey[row * 180 + column], memory_row / 3, 1.0) << row;
  }
}

TEST(FaceSmootherTest, LandmarksBecomeBlockBoundsWithinThePicture) {
  // "middle" traced: doubled, x runs 80 to 160 and widens by 20 to 60 and 180, giving ceil(3.75) -
  // 1 = 3 and ceil(11.25) - 1 = 11. y runs 120 to 220 and widens to 86.7 and 240, giving 5 and 14;
  // 240 lies exactly on a block edge and counts to the block before it. The edge cases come out at
  // -1, 23 or 40 before they are clamped. The last spans 39 x 22 of 920 blocks, about 0.93.
  const struct {
    const char* name;
    int x0, y0, x1, y1;  // Landmarks' extent, half size.
    FaceBlocks expected;
  } kCases[] = {
      {"middle", 40, 60, 80, 110, {3, 11, 5, 14}},
      {"at_the_far_edges", 150, 280, 179, 319, {17, 22, 33, 39}},
      {"at_the_near_edges", 0, 0, 20, 20, {0, 3, 0, 2}},
      // More than half the picture's blocks: nothing to filter.
      {"most_of_the_picture", 0, 0, 179, 319, {0, 0, 0, 0}},
  };
  for (const auto& c : kCases) {
    facedetect::ScopedDetectScript script(Answer(1, c.x0, c.y0, c.x1, c.y1));
    FaceSmoother smoother;
    const std::vector<uint8_t> rgb = Rgb();
    // Starting from -1 shows that the all-zero region is really written, since default blocks
    // would already be zero.
    FaceBlocks blocks{-1, -1, -1, -1};
    ASSERT_TRUE(smoother.DetectFace(rgb.data(), kWidth, kHeight, &blocks)) << c.name;
    EXPECT_EQ(blocks.first_column, c.expected.first_column) << c.name;
    EXPECT_EQ(blocks.last_column, c.expected.last_column) << c.name;
    EXPECT_EQ(blocks.first_row, c.expected.first_row) << c.name;
    EXPECT_EQ(blocks.last_row, c.expected.last_row) << c.name;
  }
}

TEST(FaceSmootherTest, TheResultIsReadForItsFirstFaceAndWithinItsBuffer) {
  // The count only has to be positive, because just one face is read, so a million claimed faces
  // do no harm. Near the end of the buffer, the count alone fitting is not enough: the whole first
  // face must fit too.
  const struct {
    const char* name;
    facedetect::DetectScript script;
    bool found;
  } kCases[] = {
      {"no_result", [](unsigned char*, const facedetect::DetectRequest&) { return nullptr; },
       false},
      {"no_face", Answer(0, 40, 60, 80, 110), false},
      {"negative_count", Answer(-5, 40, 60, 80, 110), false},
      {"a_million_faces", Answer(1000000, 40, 60, 80, 110), true},
      {"unaligned", Answer(1, 40, 60, 80, 110, 1), true},
      {"first_face_past_the_end", Answer(1, 40, 60, 80, 110, kFaceDetectResultBytes - 100),
       false},
      {"count_at_the_last_bytes", Answer(1, 40, 60, 80, 110, kFaceDetectResultBytes - 4), false},
      {"before_the_buffer", Answer(1, 40, 60, 80, 110, -8), false},
      {"far_away",
       [](unsigned char* result, const facedetect::DetectRequest&) {
         // The address is compared as a number and refused before anything is read through it.
         return reinterpret_cast<int*>(reinterpret_cast<uintptr_t>(result) + (1u << 30));
       },
       false},
  };
  for (const auto& c : kCases) {
    facedetect::ScopedDetectScript script(c.script);
    FaceSmoother smoother;
    const std::vector<uint8_t> rgb = Rgb();
    FaceBlocks blocks;
    EXPECT_EQ(smoother.DetectFace(rgb.data(), kWidth, kHeight, &blocks), c.found) << c.name;
    if (c.found) {
      // Row 14 comes from the box's lower edge, (220 + 20) / 16 - 1, so the landmarks were read
      // from the right place, also at the odd offset.
      EXPECT_EQ(blocks.last_row, 14) << c.name;
    }
  }
}

TEST(FaceSmootherTest, PicturesWithoutAHalfSizeFindNothing) {
  FaceSmoother smoother;
  FaceBlocks blocks;
  const std::vector<uint8_t> rgb = Rgb(4, 4);
  // These five calls return at the size and null checks, before the buffer is touched, so the
  // claimed size need not match it.
  EXPECT_FALSE(smoother.DetectFace(nullptr, kWidth, kHeight, &blocks));
  EXPECT_FALSE(smoother.DetectFace(rgb.data(), 1, 4, &blocks));
  EXPECT_FALSE(smoother.DetectFace(rgb.data(), 4, 1, &blocks));
  EXPECT_FALSE(smoother.DetectFace(rgb.data(), 0, 0, &blocks));
  EXPECT_FALSE(smoother.DetectFace(rgb.data(), -4, -4, &blocks));
  // Sizes change from call to call; the work buffers follow.
  EXPECT_FALSE(smoother.DetectFace(rgb.data(), 2, 2, &blocks));
  const std::vector<uint8_t> large = Rgb(200, 300);
  EXPECT_FALSE(smoother.DetectFace(large.data(), 200, 300, &blocks));
}

// The camera's own face, painted where the script puts it in a portrait RGB24 picture, is
// found by the detector, and the region the router makes of the blocks holds it.
TEST(FaceSmootherTest, TheCamerasFaceIsFoundWhereItIsPainted) {
  const struct {
    dshow::RegionScript face;
  } kCases[] = {{{0.2, 0.35, 0.6, 0.3}}, {{0.05, 0.05, 0.5, 0.25}}, {{0.4, 0.6, 0.45, 0.25}}};
  for (const auto& c : kCases) {
    const std::vector<uint8_t> rgb =
        test::CameraPicture(PIXEL_FORMAT_RGB24, kWidth, kHeight, 12, c.face);
    ASSERT_EQ(rgb.size(), static_cast<size_t>(kWidth) * kHeight * 3);
    FaceSmoother smoother;
    FaceBlocks blocks;
    ASSERT_TRUE(smoother.DetectFace(rgb.data(), kWidth, kHeight, &blocks)) << c.face.x;
    // As the router turns blocks of the upright picture into memory rows.
    const int x0 = 16 * blocks.first_column, x1 = 16 * blocks.last_column;
    // Block rows count from the top and memory rows from the bottom, so the last block row gives
    // the first memory row: rows 5 to 14 become memory rows 416 up to 560.
    const int y0 = kHeight - 16 * blocks.last_row, y1 = kHeight - 16 * blocks.first_row;
    const double left = c.face.x * kWidth, right = left + c.face.width * kWidth;
    const double top = c.face.y * kHeight, bottom = top + c.face.height * kHeight;
    const double brows = top + 0.29 * c.face.height * kHeight;
    // Side to side, and from the brows to the chin (memory rows count from the bottom).
    EXPECT_LE(x0, left + 2) << c.face.x;
    // The last column is at most 22, so x1 cannot exceed 352 even for a face that reaches further
    // right.
    EXPECT_GE(x1, std::min(right - 2, 16.0 * 22)) << c.face.x;
    EXPECT_LE(y0, kHeight - bottom + 2) << c.face.x;
    EXPECT_GE(y1, kHeight - brows - 2) << c.face.x;
    // The whole oval within one block of the region.
    EXPECT_GE(y1 + 16, kHeight - top) << c.face.x;
  }
  // The same scene without a face has none.
  const std::vector<uint8_t> empty = test::CameraPicture(PIXEL_FORMAT_RGB24, kWidth, kHeight, 12);
  FaceSmoother smoother;
  FaceBlocks blocks;
  EXPECT_FALSE(smoother.DetectFace(empty.data(), kWidth, kHeight, &blocks));
}

// The filter's rule, read from the unfiltered picture.
uint8_t Expected(const std::vector<uint8_t>& in, int width, int x, int y, int k, double amount,
                 double threshold) {
  // Valid only for pixels off the border; callers must keep x and y at least one away from each
  // edge.
  auto at = [&](int dx, int dy) {
    return in[(static_cast<size_t>(y + dy) * width + (x + dx)) * 3 + k];
  };
  const double centre = at(0, 0);
  const double mean = 0.147761 * centre +
                      0.118318 * (at(0, -1) + at(0, 1) + at(-1, 0) + at(1, 0)) +
                      0.0947461 * (at(-1, -1) + at(1, -1) + at(-1, 1) + at(1, 1));
  double d = centre - mean;
  if (std::fabs(d) < threshold) d = 0;
  // Adding 0.5 before cutting off the fraction rounds to the nearest value; negative results end
  // at 0.
  return static_cast<uint8_t>(std::clamp(std::trunc(centre + 0.5 + amount * d), 0.0, 255.0));
}

TEST(FaceSmootherTest, SharpeningPushesBytesAwayFromTheirNeighbourhood) {
  // For centre 100 among 200s the mean is about 185.23, so d is about -85.23 and 100.5 - 55.4 =
  // 45.1 is cut to 45.
  const struct {
    uint8_t centre, around;
    double threshold;
    uint8_t result;
  } kCases[] = {
      {120, 120, 0.01, 120},  // Flat: unchanged.
      {0, 0, 0.01, 0},        {255, 255, 0.01, 255},
      {200, 100, 0.01, 255},  // d about 85.2: clamped.
      {100, 200, 0.01, 45},
      {101, 100, 0.5, 102},   // d about 0.85.
      {101, 100, 1.0, 101},   // Below the threshold.
  };
  for (const auto& c : kCases) {
    std::vector<uint8_t> rgb = Rgb(11, 11, c.around);
    for (int k = 0; k < 3; ++k) rgb[(5 * 11 + 5) * 3 + k] = c.centre;
    FaceSmoother smoother;
    // The end bounds are exclusive, so this filters the single pixel (5, 5).
    smoother.SharpenRegion(rgb.data(), 11, 11, 5, 6, 5, 6, 0.65, c.threshold);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(rgb[(5 * 11 + 5) * 3 + k], c.result) << int{c.centre};
  }
}

TEST(FaceSmootherTest, OnlyTheRectangleInsideThePictureIsFiltered) {
  std::mt19937 random(7);
  std::vector<uint8_t> original = Rgb(64, 48);
  for (uint8_t& byte : original) byte = static_cast<uint8_t>(random());
  std::vector<uint8_t> rgb = original;
  FaceSmoother smoother;
  smoother.SharpenRegion(rgb.data(), 64, 48, 0, 64, 10, 20, 0.65, 0.01);
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) {
      // Columns 0 and 63 are asked for but lack a neighbour on one side, so they keep their bytes.
      const bool inside = y >= 10 && y < 20 && x >= 1 && x < 63;
      for (int k = 0; k < 3; ++k) {
        const size_t at = (static_cast<size_t>(y) * 64 + x) * 3 + k;
        EXPECT_EQ(rgb[at], inside ? Expected(original, 64, x, y, k, 0.65, 0.01) : original[at])
            << x << "," << y;
      }
    }
  }
}

TEST(FaceSmootherTest, RectanglesItCannotTakeLeaveThePictureAlone) {
  const std::vector<uint8_t> original = [] {
    std::vector<uint8_t> bytes = Rgb(32, 32);
    // An uneven pattern, because a flat picture would look the same even if it had been filtered.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37);
    return bytes;
  }();
  // The last two rectangles are in order but hold no pixel to filter: columns 0 to 1 shrink to
  // nothing once the border column is left out, and 5 to 5 is empty.
  const struct {
    int x0, x1, y0, y1;
  } kCases[] = {{10, 5, 0, 32}, {0, 32, 20, 10}, {0, 33, 0, 32}, {0, 32, 0, 33}, {0, 1, 0, 32},
                {5, 5, 5, 20}};
  for (const auto& c : kCases) {
    std::vector<uint8_t> rgb = original;
    FaceSmoother smoother;
    smoother.SharpenRegion(rgb.data(), 32, 32, c.x0, c.x1, c.y0, c.y1, 0.65, 0.01);
    EXPECT_EQ(rgb, original) << c.x0 << " " << c.x1 << " " << c.y0 << " " << c.y1;
  }
  FaceSmoother smoother;
  smoother.SharpenRegion(nullptr, 32, 32, 0, 32, 0, 32, 0.65, 0.01);
  // Larger than the filter takes.
  std::vector<uint8_t> full_hd(1920 * 1080 * 3);
  for (size_t i = 0; i < full_hd.size(); ++i) full_hd[i] = static_cast<uint8_t>(i * 31);
  const std::vector<uint8_t> untouched = full_hd;
  smoother.SharpenRegion(full_hd.data(), 1920, 1080, 0, 1920, 0, 1080, 0.65, 0.01);
  EXPECT_TRUE(full_hd == untouched);
  // The largest it takes.
  std::vector<uint8_t> hd(1280 * 720 * 3);
  for (size_t i = 0; i < hd.size(); ++i) hd[i] = static_cast<uint8_t>(i * 31);
  const std::vector<uint8_t> before = hd;
  // Exactly kMaxFilterBytes, which is still accepted; only a larger picture is refused.
  smoother.SharpenRegion(hd.data(), 1280, 720, 0, 1280, 0, 720, 0.65, 0.01);
  EXPECT_FALSE(hd == before);
}

}  // namespace
}  // namespace media
