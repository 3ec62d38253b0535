/*
 * Drives PlayHost directly, with made-up pictures and messages and no engine. The picture tests
 * finish the file, have ffmpeg decode it and compare the result byte for byte with the pictures
 * that should have been kept, so ffmpeg and ffprobe must be installed. The other tests cover a
 * path that cannot be opened and the record of messages, errors and announced sizes.
 */
#include "testing/demo/play_host.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "testing/publish_road/media_clip.h"
#include "testing/publish_road/outside_tools.h"

namespace sorvetil::demo {
namespace {

using publish_road::Bytes;

// A picture as the engine hands it out: three tightly packed planes, each byte telling the
// picture's number.
class EnginePicture {
 public:
  // Chroma sides round up for odd sizes. A 6x4 picture has 24 luma bytes and two chroma planes of
  // 3x2, so 36 bytes in all. Luma bytes hold number * 9 + 1, for example 19 in picture 2.
  EnginePicture(int width, int height, int number)
      : data_(static_cast<size_t>(width) * height +
                  2 * static_cast<size_t>((width + 1) / 2) * ((height + 1) / 2),
              static_cast<char>(number * 9 + 1)) {
    const size_t luma = static_cast<size_t>(width) * height;
    const size_t chroma = (data_.size() - luma) / 2;
    planes_[0] = data_.data();
    planes_[1] = data_.data() + luma;
    planes_[2] = data_.data() + luma + chroma;
    // Each plane apart from the others, so that a plane read from the wrong place shows.
    std::fill(planes_[1], planes_[1] + chroma, static_cast<char>(200 - number));
    std::fill(planes_[2], planes_[2] + chroma, static_cast<char>(100 + number));
  }
  char** planes() { return planes_; }
  Bytes bytes() const { return Bytes(data_.begin(), data_.end()); }

 private:
  std::vector<char> data_;
  // These point into data_, so a picture has to be used in place: a copy would hand out the first
  // object's planes.
  char* planes_[3];
};

class PlayHostTest : public ::testing::Test {
 protected:
  // The result is ignored, since some tests never make the file.
  void TearDown() override { std::remove(path_.c_str()); }

  // ffmpeg's decode of the host's file as packed yuv420p.
  Bytes Decoded() {
    const std::string raw = path_ + ".yuv";
    // Starts as a failure, so only a status of 0 reported by the run lets the output be read.
    int status = -1;
    publish_road::RunCapture("ffmpeg -nostdin -v error -y -i '" + path_ +
                                 "' -f rawvideo -pix_fmt yuv420p '" + raw + "'",
                             &status);
    // A failed decode gives no bytes, which cannot equal the non-empty pictures expected, so the
    // comparison fails instead of passing by accident.
    Bytes bytes = status == 0 ? publish_road::ReadFileBytes(raw) : Bytes();
    std::remove(raw.c_str());
    return bytes;
  }

  // The process id keeps test processes running side by side apart. Tests within one process share
  // the name, and TearDown clears it between them.
  const std::string path_ =
      ::testing::TempDir() + "play_host_" + std::to_string(::getpid()) + ".y4m";
};

TEST_F(PlayHostTest, KeepsOnePictureInNAndCountsThemAll) {
  PlayHost host(path_, 30, 3);
  Bytes kept;
  for (int number = 0; number < 8; ++number) {
    EnginePicture picture(6, 4, number);
    host.OnPicture(picture.planes(), 6, 4);
    // The same choice as the host makes: 0, 3 and 6 out of 0 to 7, hence 3 frames and 108 bytes to
    // compare.
    if (number % 3 == 0) {
      const Bytes bytes = picture.bytes();
      kept.insert(kept.end(), bytes.begin(), bytes.end());
    }
  }
  std::string error;
  // The file must be closed before ffmpeg reads it, or its last frames might still be in a buffer.
  ASSERT_TRUE(host.FinishY4m(&error)) << error;
  const PlayHostFigures figures = host.Figures();
  EXPECT_EQ(figures.pictures, 8);
  EXPECT_EQ(figures.y4m_frames, 3);
  EXPECT_EQ(figures.picture_width, 6);
  EXPECT_EQ(figures.picture_height, 4);
  EXPECT_EQ(Decoded(), kept);
  const auto stream = publish_road::CompactFields(
      publish_road::RunCapture("ffprobe -v error -show_entries stream=r_frame_rate -of compact '" +
                               path_ + "'"),
      "stream");
  // 30 pictures per second with one in 3 kept is announced as 10. The count check turns a missing
  // field into a failed comparison rather than an exception.
  EXPECT_EQ(stream.count("r_frame_rate") ? stream.at("r_frame_rate") : "", "10/1");

  // Once finished the file is left alone.
  EnginePicture late(6, 4, 9);
  host.OnPicture(late.planes(), 6, 4);
  EXPECT_EQ(host.Figures().pictures, 9);
  EXPECT_EQ(Decoded(), kept);
}

TEST_F(PlayHostTest, APictureOfAnotherSizeIsCountedButNotKept) {
  PlayHost host(path_, 25, 1);
  EnginePicture first(4, 4, 0);
  EnginePicture larger(8, 6, 1);
  EnginePicture again(4, 4, 2);
  host.OnPicture(first.planes(), 4, 4);
  host.OnPicture(larger.planes(), 8, 6);
  host.OnPicture(again.planes(), 4, 4);
  std::string error;
  // A picture of another size is no failure: the file stays whole and the result true.
  ASSERT_TRUE(host.FinishY4m(&error)) << error;
  const PlayHostFigures figures = host.Figures();
  EXPECT_EQ(figures.pictures, 3);
  // The first picture fixes the size at 4x4, the 8x6 one is set aside, and the third matches
  // again, so 2 of 3 are written.
  EXPECT_EQ(figures.y4m_frames, 2);
  EXPECT_EQ(figures.pictures_of_another_size, 1);
  Bytes kept = first.bytes();
  const Bytes last = again.bytes();
  kept.insert(kept.end(), last.begin(), last.end());
  EXPECT_EQ(Decoded(), kept);
}

TEST_F(PlayHostTest, AFileThatCannotBeMadeIsReportedAndPicturesStillCount) {
  // The folder must not exist, so that opening the file fails at the first picture. The second
  // picture is then counted without another try.
  PlayHost host("/nonexistent-folder/played.y4m", 30, 1);
  for (int number = 0; number < 2; ++number) {
    EnginePicture picture(2, 2, number);
    host.OnPicture(picture.planes(), 2, 2);
  }
  std::string error;
  EXPECT_FALSE(host.FinishY4m(&error));
  // The text comes from the failed open and has to name the path; FinishY4m does not replace it.
  EXPECT_NE(error.find("/nonexistent-folder/played.y4m"), std::string::npos) << error;
  const PlayHostFigures figures = host.Figures();
  EXPECT_EQ(figures.pictures, 2);
  EXPECT_EQ(figures.y4m_frames, 0);
  EXPECT_TRUE(figures.y4m_failed);
}

TEST_F(PlayHostTest, RecordsMessagesInOrderOfFirstArrivalAndTheAnnouncedSize) {
  PlayHost host(path_, 30, 1);
  host.OnMessage(1001, 0, 0);
  host.OnMessage(1007, 0, 0);
  host.OnMessage(1000, 640, 360);
  host.OnMessage(1002, 0, 0);
  host.OnMessage(1000, 1280, 720);
  // The adapter may be null here, as both listener methods ignore it. This call raises its own
  // counter only, so message 1002 is still listed once.
  host.onPlayerFirstPicture(nullptr, 1002, "rtc player first video frame");
  host.onPlayerError(nullptr, 102, "sdp failed");
  // With a timeout of 0 the waits only look at what has already been recorded.
  EXPECT_TRUE(host.WaitForMessage(1000, 0));
  EXPECT_FALSE(host.WaitForMessage(1003, 0));
  const PlayHostFigures figures = host.Figures();
  // Message 1000 came twice but keeps its third place, and the size checked below is that of its
  // second arrival.
  const std::vector<std::pair<unsigned, int>> expected = {
      {1001, 1}, {1007, 1}, {1000, 2}, {1002, 1}};
  EXPECT_EQ(figures.messages, expected);
  EXPECT_EQ(figures.announced_width, 1280);
  EXPECT_EQ(figures.announced_height, 720);
  EXPECT_EQ(figures.first_picture_calls, 1);
  ASSERT_EQ(figures.errors.size(), 1u);
  EXPECT_EQ(figures.errors[0], std::make_pair(102u, std::string("sdp failed")));
}

}  // namespace
}  // namespace sorvetil::demo
