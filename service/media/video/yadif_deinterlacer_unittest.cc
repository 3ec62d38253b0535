/*
 * Checks the deinterlacer against the ffmpeg program and, in the settings tests, against small
 * pictures made in memory. The parameterised tests generate an interlaced clip, run it through the
 * deinterlacer, and compare the result with ffmpeg's own yadif or let ffmpeg's idet filter judge
 * it. InterlacedFrames has to run first in those tests, because it writes the in.yuv that the
 * later ffmpeg commands read. Throughout, the first two answers are the inputs themselves, and
 * answer k from the third on is picture k - 1 deinterlaced.
 */
#include "service/media/video/yadif_deinterlacer.h"

#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "base/test/scoped_log_capture.h"
#include "gtest/gtest.h"
#include "service/media/video/avfilter_library.h"
#include "service/media/video/test/ffmpeg_judge.h"
#include "service/media/video/test/guarded_buffer.h"

namespace media {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kFrames = 30;
// One packed I420 picture: a full luma plane and two quarter-size chroma planes, here 76800 + 2 *
// 19200 = 115200 bytes.
constexpr size_t kFrameBytes = kWidth * kHeight * 3 / 2;

// One setting, given both as the raw values for our class and as the matching ffmpeg filter
// string. The two must agree, or the byte comparison fails. The name becomes part of the test's
// name, so it must be unique and made of letters, digits and underscores.
struct YadifCase {
  const char* name;
  uint16_t mode;
  uint16_t parity;
  const char* ffmpeg_filter;  // The same setting as ffmpeg's yadif takes it.
};

class YadifDeinterlacerTest : public test::FfmpegJudgeTest,
                              public testing::WithParamInterface<YadifCase> {
 protected:
  // 30 interlaced pictures of ffmpeg's moving test scene, with the field order the setting's
  // parity expects.
  std::vector<std::vector<uint8_t>> InterlacedFrames() {
    // tinterlace weaves two source pictures into one, each giving one field, so the 60 a second
    // source yields 30 interlaced pictures a second. The order decides which field comes from the
    // earlier moment, and it must match the parity.
    const char* order = (GetParam().parity & 1) ? "interleave_bottom" : "interleave_top";
    EXPECT_EQ(Ffmpeg("-f lavfi -i testsrc2=size=" + std::to_string(kWidth) + "x" +
                     std::to_string(kHeight) + ":rate=60 -vf tinterlace=" + order +
                     " " +
                     "-frames:v " + std::to_string(kFrames) +
                     " -pix_fmt yuv420p -f rawvideo -y " + Path("in.yuv")),
              0);
    return Split(test::tools::ReadFileBytes(Path("in.yuv")));
  }

  // Cuts a raw file into pictures. A part picture at the end is left out, so 230399 bytes give one
  // picture and not two; callers check the count to notice a short file.
  static std::vector<std::vector<uint8_t>> Split(const std::vector<uint8_t>& bytes) {
    std::vector<std::vector<uint8_t>> frames;
    for (size_t at = 0; at + kFrameBytes <= bytes.size(); at += kFrameBytes)
      frames.emplace_back(bytes.begin() + static_cast<long>(at),
                          bytes.begin() + static_cast<long>(at + kFrameBytes));
    return frames;
  }

  // Sends the whole clip through a single deinterlacer, since each answer depends on the pictures
  // before it. SetSize comes first because it builds the filter graph. A null answer ends the run
  // early, so callers compare the number of results with the number of inputs.
  static std::vector<std::vector<uint8_t>> Deinterlace(
      const YadifCase& c, const std::vector<std::vector<uint8_t>>& frames) {
    YadifDeinterlacer deinterlacer(c.mode, c.parity);
    deinterlacer.SetSize(gfx::Size(kWidth, kHeight));
    std::vector<std::vector<uint8_t>> out;
    for (const std::vector<uint8_t>& frame : frames) {
      const scoped_refptr<Buffer> input =
          Buffer::CopyFrom(frame.data(), static_cast<uint32_t>(frame.size()));
      const scoped_refptr<Buffer> output = deinterlacer.Process(input);
      EXPECT_TRUE(output);
      // Two results are already stored, so this is the third picture or a later one, which must no
      // longer be the input buffer handed back.
      if (out.size() >= 2) {
        EXPECT_NE(output.get(), input.get());  // A picture of its own from the third on.
      }
      if (!output) return out;
      out.emplace_back(output->data(), output->data() + output->size());
    }
    return out;
  }

  // idet's single-frame verdicts on a raw file: TFF, BFF, progressive, undetermined.
  std::vector<int> Idet(const std::string& path) {
    // idet prints its totals at the info log level, so that level is asked for here and the counts
    // are picked out of the log text.
    std::string log;
    EXPECT_EQ(Ffmpeg("-loglevel info -f rawvideo -pix_fmt yuv420p -s " + std::to_string(kWidth) +
                         "x" + std::to_string(kHeight) + " -i " + path + " -vf idet -f null -",
                     &log),
              0);
    std::smatch match;
    const std::regex single(
        "Single frame detection: TFF: *([0-9]+) BFF: *([0-9]+) Progressive: *([0-9]+) "
        "Undetermined: *([0-9]+)");
    // Four zeros keep the callers' indexing valid after the failure has been recorded.
    if (!std::regex_search(log, match, single)) {
      ADD_FAILURE() << log;
      return {0, 0, 0, 0};
    }
    return {std::stoi(match[1]), std::stoi(match[2]), std::stoi(match[3]), std::stoi(match[4])};
  }
};

TEST_P(YadifDeinterlacerTest, MatchesFfmpegsYadifByteForByte) {
  const YadifCase& c = GetParam();
  const std::vector<std::vector<uint8_t>> frames = InterlacedFrames();
  ASSERT_EQ(frames.size(), static_cast<size_t>(kFrames));
  const std::vector<std::vector<uint8_t>> ours = Deinterlace(c, frames);
  ASSERT_EQ(ours.size(), frames.size());
  // The first two pictures pass as they came.
  EXPECT_EQ(ours[0], frames[0]);
  EXPECT_EQ(ours[1], frames[1]);

  // The reference is made from the same in.yuv, so any difference comes from the deinterlacing and
  // not from the source.
  ASSERT_EQ(Ffmpeg("-f rawvideo -pix_fmt yuv420p -s " + std::to_string(kWidth) + "x" +
                   std::to_string(kHeight) + " -i " + Path("in.yuv") + " -vf " +
                   c.ffmpeg_filter + " -f rawvideo -y " + Path("reference.yuv")),
            0);
  const std::vector<std::vector<uint8_t>> reference =
      Split(test::tools::ReadFileBytes(Path("reference.yuv")));
  // ffmpeg also answers the last picture when the file ends, so the reference has 30 pictures.
  // Ours gets no end signal: the loop below compares references 1 to 28 and leaves out the first
  // and the last.
  ASSERT_EQ(reference.size(), frames.size());
  // ffmpeg answers picture n with picture n - 1 deinterlaced, as ours does from the third on.
  for (int k = 2; k < kFrames; ++k) EXPECT_TRUE(ours[k] == reference[k - 1]) << "picture " << k;

  // Rows of the kept field are the previous picture's own.
  const int parity = c.parity & 1;
  // Samples pictures 2, 11, 20 and 29. With parity 0 the even rows are compared and with parity 1
  // the odd ones, in the luma plane only.
  for (int k = 2; k < kFrames; k += 9) {
    for (int y = 0; y < kHeight; ++y) {
      if (((parity ^ y) & 1) != 0) continue;
      EXPECT_EQ(std::memcmp(&ours[k][y * kWidth], &frames[k - 1][y * kWidth], kWidth), 0)
          << "picture " << k << " row " << y;
    }
  }
}

TEST_P(YadifDeinterlacerTest, IdetCallsTheInputInterlacedAndTheOutputProgressive) {
  const YadifCase& c = GetParam();
  const std::vector<std::vector<uint8_t>> frames = InterlacedFrames();
  ASSERT_EQ(frames.size(), static_cast<size_t>(kFrames));
  const std::vector<int> input = Idet(Path("in.yuv"));
  // Either field order counts as interlaced here; at least 27 of the 30 pictures must be
  // recognised.
  EXPECT_GE(input[0] + input[1], kFrames * 9 / 10);
  const std::vector<std::vector<uint8_t>> ours = Deinterlace(c, frames);
  ASSERT_EQ(ours.size(), frames.size());
  std::vector<uint8_t> deinterlaced;
  // The first two results are left out because they are the interlaced inputs, unchanged.
  for (int k = 2; k < kFrames; ++k) deinterlaced.insert(deinterlaced.end(), ours[k].begin(), ours[k].end());
  const std::vector<int> output = Idet(Write("ours.yuv", deinterlaced));
  const int total = output[0] + output[1] + output[2] + output[3];
  EXPECT_EQ(total, kFrames - 2);
  // At least nine in ten must be judged progressive. Multiplying avoids rounding: with 28
  // pictures, 26 pass (260 >= 252) and 25 do not (250).
  EXPECT_GE(output[2] * 10, total * 9);
}

// Modes 1 and 3 and parity 3 show that other bits are ignored: mode 1 still runs as yadif mode 0,
// and mode 3 as mode 2. Yadif's own mode 1 would give a picture per field and break the
// one-for-one answers.
INSTANTIATE_TEST_SUITE_P(
    Settings, YadifDeinterlacerTest,
    testing::Values(YadifCase{"mode0_top_first", 0, 0, "yadif=mode=0:parity=tff"},
                    YadifCase{"mode1_bottom_first", 1, 1, "yadif=mode=0:parity=bff"},
                    YadifCase{"no_spatial_check", 2, 0, "yadif=mode=2:parity=tff"},
                    YadifCase{"mode3_parity3", 3, 3, "yadif=mode=2:parity=bff"}),
    [](const testing::TestParamInfo<YadifCase>& info) { return std::string(info.param.name); });

TEST(YadifDeinterlacerSettingsTest, ModeBitOneChoosesNoSpatialCheckAndParityItsLowBit) {
  const struct {
    uint16_t mode, parity;
    int yadif_mode, yadif_parity;
  } kCases[] = {{0, 0, 0, 0}, {1, 1, 0, 1}, {2, 0, 2, 0}, {3, 1, 2, 1}, {6, 2, 2, 0}};
  // No size is set, because the two getters work from the constructor's values alone. In the last
  // row 6 & 2 gives mode 2, and 2 & 1 gives parity 0.
  for (const auto& c : kCases) {
    const YadifDeinterlacer deinterlacer(c.mode, c.parity);
    EXPECT_EQ(deinterlacer.yadif_mode(), c.yadif_mode) << c.mode;
    EXPECT_EQ(deinterlacer.yadif_parity(), c.yadif_parity) << c.parity;
  }
}

// The filter's vector loops read past row and plane ends; pictures ending right before an
// unreadable page show that it never reads ours.
TEST(YadifDeinterlacerSettingsTest, ReadsNothingPastThePicture) {
  // The size 34x26 has chroma planes of 17x13, so their sides are odd, and 4x4 is close to the
  // filter's minimum of 3.
  for (const auto& [width, height] : {std::pair{32, 24}, std::pair{34, 26}, std::pair{4, 4},
                                      std::pair{640, 8}}) {
    YadifDeinterlacer deinterlacer(0, 1);
    deinterlacer.SetSize(gfx::Size(width, height));
    std::vector<uint8_t> picture(static_cast<size_t>(width) * height * 3 / 2);
    // Five pictures, so that the filter's own answers are reached after the two that pass through.
    // Multiplying by the frame number makes the contents differ.
    for (int frame = 0; frame < 5; ++frame) {
      for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>(i * frame);
      EXPECT_TRUE(deinterlacer.Process(test::GuardedBuffer::CopyOf(picture))) << width;
    }
  }
}

// Building the graph stops at the size check, so SetSize logs its warning and leaves no graph, and
// Process then returns its input. Four pictures go past the first two, which would come back
// unchanged in any case. Comparing pointers shows that not even a copy is made.
TEST(YadifDeinterlacerSettingsTest, PicturesTooSmallForTheFilterPassAsTheyAre) {
  base::ScopedLogCapture log;
  YadifDeinterlacer deinterlacer(0, 0);
  deinterlacer.SetSize(gfx::Size(2, 2));
  EXPECT_EQ(log.Count("no deinterlacing filter for 2x2"), 1u);
  const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6};
  for (int i = 0; i < 4; ++i) {
    const scoped_refptr<Buffer> picture = Buffer::CopyFrom(bytes.data(), 6);
    EXPECT_EQ(deinterlacer.Process(picture).get(), picture.get());
  }
}

// Without its filter library (it could not be loaded) the deinterlacer says so and passes every
// picture on as it is.
TEST(YadifDeinterlacerSettingsTest, WithoutTheFilterLibraryPicturesPassAsTheyAre) {
  std::string error;
  const std::unique_ptr<AvfilterLibrary> missing =
      AvfilterLibrary::Load("libavfilter.so.0", &error);
  // The test needs the load to fail, since the null pointer passed on below is what stands for a
  // missing library.
  ASSERT_EQ(missing, nullptr);
  base::ScopedLogCapture log;
  YadifDeinterlacer deinterlacer(0, 0, missing.get());
  deinterlacer.SetSize(gfx::Size(64, 48));
  EXPECT_EQ(log.Count("no deinterlacing filter for 64x48"), 1u);
  const std::vector<uint8_t> bytes(64 * 48 * 3 / 2, 7);
  for (int i = 0; i < 4; ++i) {
    const scoped_refptr<Buffer> picture =
        Buffer::CopyFrom(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(deinterlacer.Process(picture).get(), picture.get());
  }
}

// A 64x48 picture needs 4608 bytes, so one of 100 cannot be wrapped as I420 and never reaches the
// filter. Two whole pictures go in first because the first two inputs are handed back whatever the
// filter does; a short one there would not give null.
TEST(YadifDeinterlacerSettingsTest, ABufferTooSmallForThePictureGivesNothingFromTheThirdOn) {
  YadifDeinterlacer deinterlacer(0, 0);
  deinterlacer.SetSize(gfx::Size(64, 48));
  const std::vector<uint8_t> whole(64 * 48 * 3 / 2, 100);
  const std::vector<uint8_t> short_picture(100, 100);
  deinterlacer.Process(Buffer::CopyFrom(whole.data(), static_cast<uint32_t>(whole.size())));
  deinterlacer.Process(Buffer::CopyFrom(whole.data(), static_cast<uint32_t>(whole.size())));
  EXPECT_FALSE(deinterlacer.Process(Buffer::CopyFrom(short_picture.data(), 100)));
  // The filter goes on with whole pictures.
  deinterlacer.Process(Buffer::CopyFrom(whole.data(), static_cast<uint32_t>(whole.size())));
  // The refused picture was counted but left nothing in the filter, so this fifth one gets the
  // fourth, deinterlaced.
  EXPECT_TRUE(deinterlacer.Process(Buffer::CopyFrom(whole.data(), static_cast<uint32_t>(whole.size()))));
}

}  // namespace
}  // namespace media
