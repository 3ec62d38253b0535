#include "service/media/record/record_startup.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <string>
#include <vector>

#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/message_loop/message_loop.h"
#include "service/media/base/local_profile_impl.h"
#include "service/media/base/publish_protocol.h"
#include "testing/media_tools/outside_tool.h"
#include "testing/record_road/encoded_capture.h"
#include "testing/record_road/flv_judges.h"

namespace media {
namespace {

using sorvetil::record_road::CaptureRecipe;
using sorvetil::record_road::EncodedCapture;

// The synthetic captures' records carry no capture session: 0.
constexpr uint32_t kSession = 0;

// Threads of this process named `name`.
int ThreadsNamed(const std::string& name) {
  int count = 0;
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks)
    return -1;
  while (dirent* entry = readdir(tasks)) {
    std::string comm;
    if (entry->d_name[0] != '.' &&
        base::ReadFileToString(
            base::FilePath("/proc/self/task").Append(entry->d_name).Append("comm"), &comm) &&
        comm == name + "\n")
      ++count;
  }
  closedir(tasks);
  return count;
}

std::vector<std::string> Recordings(const base::FilePath& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.value().c_str());
  if (!dir)
    return names;
  while (dirent* entry = readdir(dir))
    if (entry->d_name[0] != '.')
      names.push_back(folder.Append(entry->d_name).value());
  closedir(dir);
  return names;
}

class RecordStartupTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.CreateUniqueTempDir()); }

  std::unique_ptr<LocalProfileImpl> Profile(const std::string& settings) {
    const base::FilePath file = dir_.GetPath().Append("settings.ini");
    EXPECT_TRUE(base::WriteFile(file, settings));
    return std::make_unique<LocalProfileImpl>(file);
  }

  base::FilePath Folder() const { return dir_.GetPath().Append("rec"); }

  base::MessageLoop loop_{base::MessageLoop::TYPE_UI};
  base::ScopedTempDir dir_;
  EncodeObserverList observers_;
};

TEST_F(RecordStartupTest, RecordingOffStartsNothing) {
  std::unique_ptr<LocalProfileImpl> profile = Profile("[App]\nenable_record=0\n");
  RecordStartup startup(&observers_, profile.get());
  EXPECT_FALSE(startup.Start(kSession));
  EXPECT_FALSE(startup.Start(kSession));
  EXPECT_FALSE(startup.started());
  EXPECT_FALSE(observers_.HasObserver(&startup));
  EXPECT_EQ(ThreadsNamed("RecordThread"), 0);
  startup.Stop();
}

// Each Start makes a new file that gets the headers and units announced after it; between a
// Stop and the next Start nothing is written.
TEST_F(RecordStartupTest, EachStartRecordsANewFile) {
  ASSERT_TRUE(sorvetil::media_tools::ToolInPath("ffprobe"))
      << sorvetil::media_tools::MissingToolText("ffprobe");
  std::unique_ptr<LocalProfileImpl> profile =
      Profile("[App]\nenable_record=1\nrecord_path=" + Folder().value() + "\n");
  CaptureRecipe recipe;
  recipe.width = 160;
  recipe.height = 120;
  recipe.seconds = 1.5;
  EncodedCapture capture;
  ASSERT_TRUE(sorvetil::record_road::EncodeSyntheticCapture(recipe, &capture));

  RecordStartup startup(&observers_, profile.get());
  for (int session = 1; session <= 2; ++session) {
    ASSERT_TRUE(startup.Start(kSession));
    EXPECT_TRUE(startup.Start(kSession)) << "recording already";
    EXPECT_TRUE(observers_.HasObserver(&startup));
    EXPECT_EQ(ThreadsNamed("RecordThread"), 1);
    sorvetil::record_road::NotifyObservers(capture, &observers_);
    startup.Stop();
    EXPECT_FALSE(observers_.HasObserver(&startup));
    EXPECT_EQ(ThreadsNamed("RecordThread"), 0);
    sorvetil::record_road::NotifyObservers(capture, &observers_);  // reaches nobody
    ASSERT_EQ(Recordings(Folder()).size(), static_cast<size_t>(session));
  }

  size_t units = 0;
  for (const sorvetil::record_road::EncodedUnit& unit : capture.units)
    units += unit.video ? unit.picture.units.size() : unit.sound.frames.size();
  for (const std::string& path : Recordings(Folder())) {
    const std::string streams = sorvetil::record_road::RunBounded(
        "ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 " +
        sorvetil::record_road::Quoted(path));
    EXPECT_EQ(streams, "h264,160,120\naac\n") << path;
    // Metadata, two sequence headers and every unit, less the pictures ahead of the first key
    // picture after the first audio frame.
    const size_t tags = sorvetil::record_road::FlvmetaTags(path).size();
    EXPECT_LE(tags, 3 + units) << path;
    EXPECT_GE(tags, 3 + units - 2 * recipe.frame_rate) << path;
    std::unique_ptr<base::DictionaryValue> metadata = sorvetil::record_road::FlvmetaMetadata(path);
    double width = 0;
    double rate = 0;
    ASSERT_TRUE(metadata && metadata->GetDouble("width", &width) &&
                metadata->GetDouble("audiosamplerate", &rate));
    EXPECT_EQ(width, 160);
    EXPECT_EQ(rate, 44100);
    std::string report;
    EXPECT_TRUE(sorvetil::record_road::FlvmetaFindsNoError(path, &report)) << report;
  }
}

// A quick stop and start leaves the encoder working off the stopped capture's tail while the
// next capture's file is open: the tail (another session, with a time base of its own, here
// far past the new capture's) reaches the observers before and between the new capture's
// headers and records, and the file takes none of it.
TEST_F(RecordStartupTest, AFileTakesOnlyTheRecordsOfItsOwnCaptureSession) {
  for (const char* tool : {"ffmpeg", "ffprobe", "flvmeta"})
    ASSERT_TRUE(sorvetil::media_tools::ToolInPath(tool))
        << sorvetil::media_tools::MissingToolText(tool);
  std::unique_ptr<LocalProfileImpl> profile =
      Profile("[App]\nenable_record=1\nrecord_path=" + Folder().value() + "\n");
  CaptureRecipe recipe;
  recipe.width = 160;
  recipe.height = 120;
  recipe.seconds = 3;
  recipe.first_capture_us = 60000000;
  EncodedCapture stopped;
  ASSERT_TRUE(sorvetil::record_road::EncodeSyntheticCapture(recipe, &stopped));
  recipe.seconds = 1.5;
  recipe.first_capture_us = 5000000;
  EncodedCapture next;
  ASSERT_TRUE(sorvetil::record_road::EncodeSyntheticCapture(recipe, &next));
  sorvetil::record_road::SetCaptureSession(6, &stopped);
  sorvetil::record_road::SetCaptureSession(7, &next);
  // The stopped capture's last second and a half is its tail.
  std::vector<sorvetil::record_road::EncodedUnit> tail(
      stopped.units.begin() + static_cast<long>(stopped.units.size() / 2), stopped.units.end());

  RecordStartup startup(&observers_, profile.get());
  ASSERT_TRUE(startup.Start(7));
  auto notify = [&](const sorvetil::record_road::EncodedUnit& unit) {
    if (unit.video)
      startup.OnVideoEncodeCompleted(unit.picture);
    else
      startup.OnAudioEncodeCompleted(unit.sound);
  };
  size_t stale = 0;
  for (; stale < tail.size() / 3; ++stale)
    notify(tail[stale]);
  startup.OnVideoEncodeHeader(stopped.video_format, stopped.video_header, 1000);
  startup.OnVideoEncodeHeader(next.video_format, next.video_header, 1000);
  startup.OnAudioEncodeHeader(next.audio_format, next.audio_header);
  startup.OnAudioEncodeHeader(stopped.audio_format, stopped.audio_header);
  for (const sorvetil::record_road::EncodedUnit& unit : next.units) {
    notify(unit);
    if (stale < tail.size())
      notify(tail[stale++]);
  }
  startup.Stop();

  const std::vector<std::string> files = Recordings(Folder());
  ASSERT_EQ(files.size(), 1u);
  const std::string& path = files[0];
  std::string report;
  EXPECT_TRUE(sorvetil::record_road::FlvmetaFindsNoError(path, &report)) << report;
  int status = 0;
  const std::string errors = sorvetil::record_road::RunBounded(
      "ffmpeg -v error -i " + sorvetil::record_road::Quoted(path) + " -f null - 2>&1", &status);
  EXPECT_EQ(errors, "");
  EXPECT_EQ(status, 0);
  // The tags are the new capture's: its headers once each, and its audio frames, every one.
  size_t next_frames = 0;
  for (const sorvetil::record_road::EncodedUnit& unit : next.units)
    next_frames += unit.video ? 0 : unit.sound.frames.size();
  size_t sequence_headers = 0;
  size_t audio_frames = 0;
  double last_audio = -1;
  for (const sorvetil::record_road::FlvmetaTag& tag : sorvetil::record_road::FlvmetaTags(path)) {
    if (tag.packet_type == "AVC sequence header" || tag.packet_type == "AAC sequence header")
      ++sequence_headers;
    if (tag.packet_type == "AAC raw") {
      ++audio_frames;
      EXPECT_GE(tag.timestamp, last_audio);
      last_audio = tag.timestamp;
    }
  }
  EXPECT_EQ(sequence_headers, 2u);
  EXPECT_EQ(audio_frames, next_frames);
  EXPECT_LE(last_audio, recipe.seconds * 1000) << "a time of the stopped capture's clock";
}

// A folder that cannot be made leaves the profile without one: the record thread runs, opens
// nothing, and the session ends cleanly.
TEST_F(RecordStartupTest, NoFolderRecordsNothing) {
  ASSERT_TRUE(base::WriteFile(dir_.GetPath().Append("blocker"), "file"));
  std::unique_ptr<LocalProfileImpl> profile = Profile(
      "[App]\nenable_record=1\nrecord_path=" + dir_.GetPath().Append("blocker/sub").value() +
      "\n");
  ASSERT_TRUE(profile->GetRecordPath().empty());
  RecordStartup startup(&observers_, profile.get());
  ASSERT_TRUE(startup.Start(kSession));
  EncodedCapture capture;
  CaptureRecipe recipe;
  recipe.width = 64;
  recipe.height = 48;
  recipe.seconds = 0.5;
  ASSERT_TRUE(sorvetil::record_road::EncodeSyntheticCapture(recipe, &capture));
  sorvetil::record_road::NotifyObservers(capture, &observers_);
  startup.Stop();
  EXPECT_EQ(Recordings(dir_.GetPath()).size(), 2u);  // settings.ini and blocker
}

}  // namespace
}  // namespace media
