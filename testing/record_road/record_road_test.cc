// Ten seconds of synthetic capture on each publishing road, encoded by that road's real
// encoders (x264 and the AAC encoder; the engine library's codecs through libcindral.so),
// recorded through the record start-up as the encode context would notify it, and judged by
// ffmpeg, ffprobe, flvmeta and sox.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/message_loop/message_loop.h"
#include "service/media/base/channel_layout.h"
#include "service/media/base/local_profile_impl.h"
#include "service/media/base/publish_protocol.h"
#include "service/media/encoder/encode_context.h"
#include "service/media/encoder/test/encode_loop_drain.h"
#include "service/media/encoder/test/encoder_test_support.h"
#include "service/media/record/record_startup.h"
#include "testing/record_road/encoded_capture.h"
#include "testing/record_road/flv_judges.h"

namespace sorvetil::record_road {
namespace {

constexpr double kSeconds = 10.0;
constexpr double kToneHz = 1000.0;

struct RoadCase {
  const char* name;
  int32_t protocol;
};

// Names the case in test listings, in place of its raw bytes.
void PrintTo(const RoadCase& road, std::ostream* out) {
  *out << road.name;
}

class RecordRoadTest : public testing::TestWithParam<RoadCase> {
 protected:
  void SetUp() override {
    for (const char* tool : {"ffmpeg", "ffprobe", "flvmeta", "sox"})
      ASSERT_TRUE(media_tools::ToolInPath(tool)) << media_tools::MissingToolText(tool);
    ASSERT_TRUE(dir_.CreateUniqueTempDir());
  }

  // Settings that record into `folder` on `protocol`'s road.
  std::unique_ptr<media::LocalProfileImpl> RecordingProfile(const base::FilePath& folder,
                                                            int32_t protocol) {
    const base::FilePath settings = dir_.GetPath().Append("settings.ini");
    EXPECT_TRUE(
        base::WriteFile(settings, "[App]\nenable_record=1\nrecord_path=" + folder.value() + "\n"));
    auto profile = std::make_unique<media::LocalProfileImpl>(settings);
    profile->SetProtocol(protocol);
    return profile;
  }

  // The recordings in `folder`, oldest first.
  static std::vector<std::string> Recordings(const base::FilePath& folder) {
    const std::string listing = RunBounded("ls -tr " + Quoted(folder.value()));
    std::vector<std::string> paths;
    for (size_t at = 0, end; (end = listing.find('\n', at)) != std::string::npos; at = end + 1)
      paths.push_back(folder.Append(listing.substr(at, end - at)).value());
    return paths;
  }

  // Records the capture through the record start-up and answers the file.
  std::string Record(const EncodedCapture& capture, int32_t protocol) {
    const base::FilePath folder = dir_.GetPath().Append("recordings");
    std::unique_ptr<media::LocalProfileImpl> profile = RecordingProfile(folder, protocol);
    base::MessageLoop loop(base::MessageLoop::TYPE_UI);
    media::EncodeObserverList observers;
    media::RecordStartup startup(&observers, profile.get());
    // The synthetic capture's records carry no session: 0, as the file is started for.
    EXPECT_TRUE(startup.Start(0));
    NotifyObservers(capture, &observers);
    startup.Stop();
    const std::vector<std::string> paths = Recordings(folder);
    EXPECT_EQ(paths.size(), 1u);
    return paths.empty() ? std::string() : paths[0];
  }

  base::ScopedTempDir dir_;
};

std::unique_ptr<base::DictionaryValue> Probe(const std::string& path) {
  return JsonObjectOf("ffprobe -v error -flv_full_metadata 1 -show_streams -show_format -of json " +
                      Quoted(path));
}

TEST_P(RecordRoadTest, TenSecondsJudgedByOutsideTools) {
  CaptureRecipe recipe;
  recipe.protocol = GetParam().protocol;
  recipe.width = 640;
  recipe.height = 480;
  recipe.frame_rate = 15;
  recipe.seconds = kSeconds;
  recipe.tone_hz = kToneHz;
  EncodedCapture capture;
  ASSERT_TRUE(EncodeSyntheticCapture(recipe, &capture));
  const std::string path = Record(capture, recipe.protocol);
  const int64_t length = static_cast<int64_t>(media_tools::ReadFileBytes(path).size());
  ASSERT_GT(length, 272);

  // ffmpeg decodes every tag without a word.
  int status = -1;
  const std::string errors =
      RunBounded("ffmpeg -nostdin -v error -i " + Quoted(path) + " -f null - 2>&1", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(errors, "");

  // Streams, format and the metadata as written.
  std::unique_ptr<base::DictionaryValue> probe = Probe(path);
  ASSERT_TRUE(probe);
  const base::ListValue* streams = nullptr;
  ASSERT_TRUE(probe->GetList("streams", &streams));
  std::map<std::string, const base::DictionaryValue*> by_type;
  for (size_t i = 0; i < streams->GetSize(); ++i) {
    const base::DictionaryValue* stream = nullptr;
    std::string type;
    ASSERT_TRUE(streams->GetDictionary(i, &stream) && stream->GetString("codec_type", &type));
    by_type[type] = stream;
  }
  ASSERT_EQ(by_type.size(), 2u);
  std::string codec;
  int width = 0, height = 0, channels = 0;
  std::string sample_rate;
  EXPECT_TRUE(by_type["video"]->GetString("codec_name", &codec) && codec == "h264") << codec;
  EXPECT_TRUE(by_type["video"]->GetInteger("width", &width) && width == 640);
  EXPECT_TRUE(by_type["video"]->GetInteger("height", &height) && height == 480);
  EXPECT_TRUE(by_type["audio"]->GetString("codec_name", &codec) && codec == "aac") << codec;
  EXPECT_TRUE(by_type["audio"]->GetString("sample_rate", &sample_rate) &&
              sample_rate == "44100")
      << sample_rate;
  EXPECT_TRUE(by_type["audio"]->GetInteger("channels", &channels) && channels == 2)
      << channels;

  std::string duration;
  ASSERT_TRUE(probe->GetString("format.duration", &duration));
  EXPECT_NEAR(std::atof(duration.c_str()), kSeconds, 1.0);
  std::string tag;
  EXPECT_TRUE(probe->GetString("format.tags.width", &tag) && tag == "640") << tag;
  EXPECT_TRUE(probe->GetString("format.tags.height", &tag) && tag == "480") << tag;
  EXPECT_TRUE(probe->GetString("format.tags.filesize", &tag)) << tag;
  EXPECT_EQ(std::atoll(tag.c_str()), length);
  std::unique_ptr<base::DictionaryValue> metadata = FlvmetaMetadata(path);
  ASSERT_TRUE(metadata);
  double written_duration = 0, written_rate = 0;
  ASSERT_TRUE(metadata->GetDouble("duration", &written_duration) &&
              metadata->GetDouble("framerate", &written_rate));
  EXPECT_NEAR(written_duration, kSeconds, 1.0);
  int pictures_out = 0;  // What the recorder was offered: each counts for the frame rate.
  for (const EncodedUnit& unit : capture.units)
    pictures_out += unit.video ? 1 : 0;
  EXPECT_NEAR(written_rate, pictures_out / written_duration, 1e-6);
  EXPECT_TRUE(probe->GetString("format.tags.framerate", &tag)) << tag;
  EXPECT_EQ(tag, std::to_string(std::lround(written_rate)));  // ffprobe prints "%.f"

  // Packet times never go back within a stream.
  const std::string packets = RunBounded(
      "ffprobe -v error -show_entries packet=stream_index,pts -of csv=p=0 " + Quoted(path));
  std::map<int, long> last = {{0, -1}, {1, -1}};
  std::map<int, int> counted;
  size_t at = 0;
  while (at < packets.size()) {
    const size_t end = packets.find('\n', at);
    const std::string line = packets.substr(at, end - at);
    at = end == std::string::npos ? packets.size() : end + 1;
    const size_t comma = line.find(',');
    if (comma == std::string::npos)
      continue;
    const int stream = std::atoi(line.c_str());
    const long pts = std::atol(line.c_str() + comma + 1);
    EXPECT_GE(pts, last[stream]) << "stream " << stream;
    last[stream] = pts;
    ++counted[stream];
  }
  EXPECT_GT(counted[0] + counted[1], static_cast<int>(kSeconds * 15));

  std::string report;
  EXPECT_TRUE(FlvmetaFindsNoError(path, &report)) << report;

  // The sound is the source tone.
  const std::string wav = dir_.GetPath().Append("sound.wav").value();
  RunBounded("ffmpeg -nostdin -v error -y -i " + Quoted(path) + " -vn " + Quoted(wav), &status);
  ASSERT_EQ(status, 0);
  const double frequency = media::test::SoxStat(wav, "remix 1", "Rough   frequency");
  EXPECT_NEAR(frequency, kToneHz, kToneHz * 0.01);
}

// Sound that starts after the first pictures (a microphone slow to open): the recording
// begins at the first key picture after it, and every picture in the file decodes.
TEST_P(RecordRoadTest, SoundStartingLateStillDecodesFromTheFirstPicture) {
  CaptureRecipe recipe;
  recipe.protocol = GetParam().protocol;
  recipe.frame_rate = 15;
  recipe.seconds = 3.0;
  EncodedCapture capture;
  ASSERT_TRUE(EncodeSyntheticCapture(recipe, &capture));
  // The sound of the first five pictures never came.
  std::vector<EncodedUnit> late;
  int pictures = 0;
  for (const EncodedUnit& unit : capture.units) {
    pictures += unit.video ? 1 : 0;
    if (unit.video || pictures > 5)
      late.push_back(unit);
  }
  capture.units = late;
  const std::string path = Record(capture, recipe.protocol);

  int status = -1;
  const std::string errors =
      RunBounded("ffmpeg -nostdin -v error -i " + Quoted(path) + " -f null - 2>&1", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(errors.substr(0, 2000), "");
  const std::string first = RunBounded(
      "ffprobe -v error -select_streams v -show_entries packet=pts,flags -read_intervals "
      "%+#1 -of csv=p=0 " + Quoted(path));
  // "pts,flags": a key picture.
  EXPECT_NE(first.find(",K"), std::string::npos) << first;
  std::string report;
  EXPECT_TRUE(FlvmetaFindsNoError(path, &report)) << report;
}

// The first packet of each kind in a recording, as ffprobe reads it: its time in seconds and
// whether it is a key picture.
struct FirstPacket {
  double time = -1;
  bool key = false;
};
std::map<std::string, FirstPacket> FirstPackets(const std::string& path) {
  const std::string packets = RunBounded(
      "ffprobe -v error -show_entries packet=codec_type,pts_time,flags -of csv=p=0 " +
      Quoted(path));
  std::map<std::string, FirstPacket> first;
  size_t at = 0;
  while (at < packets.size()) {
    const size_t end = std::min(packets.find('\n', at), packets.size());
    const std::string line = packets.substr(at, end - at);
    at = end + 1;
    const size_t comma = line.find(',');
    const size_t second_comma = line.find(',', comma + 1);
    if (second_comma == std::string::npos)
      continue;
    const std::string type = line.substr(0, comma);
    if (first.count(type))
      continue;
    first[type].time = std::atof(line.c_str() + comma + 1);
    first[type].key = line.find('K', second_comma) != std::string::npos;
  }
  return first;
}

// The camera runs before the microphone (a microphone slow to open), and the encoders run
// behind the real encode context with a key picture every two seconds: the recording starts
// at its first sound, and its pictures at a key picture close after it. x264 is asked for one
// at the first sound of each recording, so the pictures begin within two pictures of it. The
// RTP road's encoder cannot be asked: its pictures begin at its next key picture, within a
// second.
TEST_P(RecordRoadTest, PicturesBeginCloseAfterTheFirstSound) {
  constexpr int kFrameRate = 15;
  constexpr int kWidth = 320;
  constexpr int kHeight = 240;
  constexpr int kRate = 44100;
  constexpr int kPacketFrames = kRate / 100;  // 10 ms
  constexpr int64_t kMicrophoneLateUs = 500000;
  constexpr int64_t kCaptureUs = 3000000;
  const int32_t protocol = GetParam().protocol;
  const bool own_road = protocol == media::kProtocolFlv;

  const base::FilePath folder = dir_.GetPath().Append("recordings");
  std::unique_ptr<media::LocalProfileImpl> profile = RecordingProfile(folder, protocol);
  // The encode context reads the road from the service's own settings.
  media::LocalProfile::GetInstance()->SetProtocol(protocol);
  base::MessageLoop loop(base::MessageLoop::TYPE_UI);
  media::EncodeContext context;
  ASSERT_TRUE(context.StartThread());
  media::VideoEncodeParams encode;
  encode.keyframe_interval = 2 * kFrameRate;
  encode.bit_rate = 400;
  encode.max_bit_rate = 400;
  encode.x264_preset = 0;
  encode.encode_mode = 0;
  context.SetVideoEncodeParams(encode);
  {
    media::RecordStartup startup(&context, profile.get());
    // Two captures, a file each: each file asks for its own key picture.
    for (int capture = 0; capture < 2; ++capture) {
      context.OnCaptureStarted();
      ASSERT_TRUE(startup.Start(context.capture_session()));
      context.OnVideoInitialized(
          media::VideoCaptureParams(kWidth, kHeight, kFrameRate, media::PIXEL_FORMAT_I420));
      media::AudioParameters audio;
      audio.Reset(media::GuessChannelLayout(2), 2, kRate, 16, kPacketFrames);
      context.OnAudioInitialized(audio);
      // In capture order, each unit encoded and handed on before the next is captured, as an
      // encoder that keeps up with the capture does.
      const int64_t start_us = 10000000 + capture * 20000000;
      int picture = 0;
      for (int64_t t = 0; t < kCaptureUs; t += 10000) {
        if (t >= kMicrophoneLateUs) {
          media::AudioCaptureData packet;
          packet.data = media::test::ToBuffer(media::test::TonePcm(
              kPacketFrames, 2, 16, 1000.0, kRate, (t - kMicrophoneLateUs) / 10000 * kPacketFrames));
          packet.timestamp = start_us + t;
          packet.level = 0.25;
          context.OnAudioReceived(packet);
        }
        if (t >= picture * 1000000LL / kFrameRate) {
          media::VideoCaptureData frame;
          frame.data = media::test::TestPicture(kWidth, kHeight, picture);
          frame.timestamp = start_us + t;
          context.OnVideoReceived(frame);
          ++picture;
        }
        media::test::DrainThrough(context.encode_loop());
      }
      context.OnCaptureStopped();
      media::test::DrainThrough(context.encode_loop());
      startup.Stop();
    }
  }
  media::LocalProfile::GetInstance()->SetProtocol(media::kProtocolFlv);

  const std::vector<std::string> paths = Recordings(folder);
  ASSERT_EQ(paths.size(), 2u);
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    int status = -1;
    const std::string errors =
        RunBounded("ffmpeg -nostdin -v error -i " + Quoted(path) + " -f null - 2>&1", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(errors.substr(0, 2000), "");
    std::map<std::string, FirstPacket> first = FirstPackets(path);
    ASSERT_TRUE(first.count("audio") && first.count("video"));
    EXPECT_TRUE(first["video"].key) << "the pictures begin at a key picture";
    const double gap = first["video"].time - first["audio"].time;
    EXPECT_GE(gap, 0.0);
    // Whole milliseconds in the file: a picture is 66.7 ms.
    EXPECT_LE(gap, own_road ? 2.0 / kFrameRate + 0.002 : 1.0 + 1.0 / kFrameRate) << gap;
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, RecordRoadTest,
                         testing::Values(RoadCase{"own_road", media::kProtocolFlv},
                                         RoadCase{"rtp_road", media::kProtocolRtp}),
                         [](const testing::TestParamInfo<RoadCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace sorvetil::record_road
