// The router between capture and its consumers: face work by the CPU gate and the picture's
// format, loopback mixing and its queue, the processors' lives, and what the observers and the
// delegate hear.
#include "service/media/capture/capture_dispatch_router.h"

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "base/files/file_path.h"
#include "base/test/scoped_log_capture.h"
#include "gtest/gtest.h"
#include "platform/facedetect/detect_script.h"
#include "platform/facedetect/facedetect.h"
#include "service/media/base/local_profile_impl.h"
#include "service/media/media_delegate.h"
#include "service/media/video/test/camera_pictures.h"

namespace media {
namespace {

class RecordingObserver : public CaptureObserver {
 public:
  void OnCaptureStarted() override { ++started; }
  void OnCaptureStopped() override { ++stopped; }
  void OnVideoInitialized(const VideoCaptureParams& params) override {
    video_formats.push_back(params);
  }
  void OnVideoReceived(const VideoCaptureData& data) override { pictures.push_back(data); }
  void OnAudioInitialized(const AudioParameters& params) override {
    audio_formats.push_back(params);
  }
  void OnAudioReceived(const AudioCaptureData& data) override { packets.push_back(data); }

  int started = 0;
  int stopped = 0;
  std::vector<VideoCaptureParams> video_formats;
  std::vector<VideoCaptureData> pictures;
  std::vector<AudioParameters> audio_formats;
  std::vector<AudioCaptureData> packets;
};

class RecordingDelegate : public MediaDelegate {
 public:
  void OnVolume(double) override {}
  void OnRender(const uint8_t*, int32_t, int32_t, int32_t) override {}
  void OnLiveStatus(bool, const std::string&) override {}
  void OnDeviceResult(int32_t width, int32_t height) override {
    results.push_back({width, height});
  }
  void OnUploadStatus(int32_t, const std::string&) override {}
  void OnPlayStatus(int32_t, const std::string&) override {}

  std::vector<std::pair<int32_t, int32_t>> results;
};

// The process's CPU share as a test scripts it: the n-th measurement after the first (which
// the kit answers 0) gives percent[n].
struct ScriptedCpu {
  std::vector<double> percent;
  size_t reads = 0;
  int64_t cpu_us = 0;
  int64_t wall_us = 0;

  CaptureDispatchRouter::CpuMeterFactory Factory() {
    return [this] {
      return std::make_unique<base::ProcessMetrics>(
          [this] {
            // Read once per measurement, before the wall clock.
            const size_t n = reads;
            if (n > 0 && n - 1 < percent.size())
              cpu_us += static_cast<int64_t>(percent[n - 1] * 10000);
            return cpu_us;
          },
          [this] {
            ++reads;
            return wall_us += 1000000;
          },
          1);
    };
  }
};

constexpr int kPortraitWidth = 360;
constexpr int kPortraitHeight = 640;

MediaParams PortraitParams() {
  MediaParams params;
  params.width = kPortraitWidth;
  params.height = kPortraitHeight;
  params.limit_width = kPortraitWidth;
  return params;
}

AudioParameters Stereo48k() {
  AudioParameters format;
  format.Reset(CHANNEL_LAYOUT_STEREO, 2, 48000, 16, 480);
  return format;
}

// A packet of `frames` stereo frames, every sample `value`.
AudioCaptureData Packet(int frames, int16_t value, int channels = 2) {
  std::vector<int16_t> samples(static_cast<size_t>(frames) * channels, value);
  AudioCaptureData packet;
  packet.data = Buffer::CopyFromAligned(reinterpret_cast<const uint8_t*>(samples.data()),
                                        static_cast<uint32_t>(samples.size() * 2));
  return packet;
}

int16_t FirstSample(const AudioCaptureData& packet) {
  int16_t sample = 0;
  std::memcpy(&sample, packet.data->data(), 2);
  return sample;
}

class CaptureDispatchRouterTest : public ::testing::Test {
 protected:
  CaptureDispatchRouterTest() : router_(&delegate_, cpu_.Factory(), &profile_) {
    router_.AddObserver(&observer_);
  }

  void StartVideo(const MediaParams& params, const VideoCaptureParams& capture) {
    router_.SetMediaParams(params);
    router_.OnVideoInitialized(capture);
  }

  // One camera picture, 100 ms after the last (within the processor's frame gate).
  scoped_refptr<Buffer> Deliver(const std::vector<uint8_t>& bytes) {
    VideoCaptureData data;
    data.data = Buffer::CopyFrom(bytes.data(), static_cast<uint32_t>(bytes.size()));
    data.timestamp = ++picture_ * 100000;
    router_.OnVideoReceived(data);
    return data.data;
  }

  LocalProfileImpl profile_{base::FilePath("/nonexistent/sorvetil/settings.ini")};
  ScriptedCpu cpu_;
  RecordingDelegate delegate_;
  RecordingObserver observer_;
  CaptureDispatchRouter router_;
  int64_t picture_ = 0;
};

// Where the bytes of `after` differ from `before`, in memory rows and columns of an RGB24
// picture; nullopt when nothing changed.
struct Changed {
  int min_x, max_x, min_row, max_row;
};
std::optional<Changed> ChangedRegion(const std::vector<uint8_t>& before, const Buffer& after,
                                     int width) {
  std::optional<Changed> region;
  for (size_t i = 0; i < before.size(); ++i) {
    if (before[i] == after.data()[i]) continue;
    const int x = static_cast<int>((i / 3) % width), row = static_cast<int>(i / 3 / width);
    if (!region) region = Changed{x, x, row, row};
    region->min_x = std::min(region->min_x, x);
    region->max_x = std::max(region->max_x, x);
    region->min_row = std::min(region->min_row, row);
    region->max_row = std::max(region->max_row, row);
  }
  return region;
}

// The face the scripted detector reports, in half-size coordinates of the upright picture:
// columns 60 to 120, rows 100 to 180 (full size 120 to 240 and 200 to 360).
facedetect::DetectScript ScriptedFace(std::vector<int>* calls, const int64_t* picture) {
  return [calls, picture](unsigned char* result, const facedetect::DetectRequest&) {
    calls->push_back(static_cast<int>(*picture));
    const int32_t count = 1;
    std::memcpy(result, &count, 4);
    int16_t values[kFaceDetectValuesPerFace] = {};
    for (int i = 0; i < kFaceDetectLandmarkCount; ++i) {
      values[6 + 2 * i] = static_cast<int16_t>(60 + 60 * (i % 2));
      values[7 + 2 * i] = static_cast<int16_t>(100 + 80 * ((i / 2) % 2));
    }
    std::memcpy(result + 4, values, sizeof(values));
    return reinterpret_cast<int*>(result);
  };
}

TEST_F(CaptureDispatchRouterTest, FaceWorkAtTenPercent) {
  cpu_.percent = {10, 10, 10};
  std::vector<int> detections;
  facedetect::ScopedDetectScript script(ScriptedFace(&detections, &picture_));
  StartVideo(PortraitParams(), {kPortraitWidth, kPortraitHeight, 15, PIXEL_FORMAT_RGB24, 360});
  ASSERT_EQ(delegate_.results, (std::vector<std::pair<int32_t, int32_t>>{{360, 640}}));
  ASSERT_EQ(observer_.video_formats.size(), 1u);
  EXPECT_EQ(observer_.video_formats[0].width, 360);

  int sharpened = 0;
  for (int n = 0; n < 200; ++n) {
    const std::vector<uint8_t> before =
        test::CameraPicture(PIXEL_FORMAT_RGB24, kPortraitWidth, kPortraitHeight, n);
    const scoped_refptr<Buffer> after = Deliver(before);
    const std::optional<Changed> changed = ChangedRegion(before, *after, kPortraitWidth);
    if (!changed) continue;
    ++sharpened;
    // The smoother widens the landmarks' box (a quarter of its width to each side, a third
    // of its height above, a fifth below) to blocks 5 to 16 across and 9 to 24 down; the
    // router turns those into columns 80 to 256 and, bottom-up, memory rows 640 - 16 x 24 to
    // 640 - 16 x 9.
    EXPECT_GE(changed->min_x, 80) << n;
    EXPECT_LT(changed->max_x, 256) << n;
    EXPECT_GE(changed->min_row, 256) << n;
    EXPECT_LT(changed->max_row, 496) << n;
  }
  EXPECT_EQ(sharpened, 200);
  EXPECT_EQ(observer_.pictures.size(), 200u);
  std::vector<int> expected;
  // Delivered pictures 0, 8, 16, ... (the fixture counts from 1).
  for (int n = 0; n < 200; n += 8) expected.push_back(n + 1);
  EXPECT_EQ(detections, expected);
  EXPECT_TRUE(router_.face_smoothing_on());
}

TEST_F(CaptureDispatchRouterTest, FaceWorkStopsAboveThirtyPercent) {
  base::ScopedLogCapture log;
  cpu_.percent = {45, 30};
  std::vector<int> detections;
  facedetect::ScopedDetectScript script(ScriptedFace(&detections, &picture_));
  StartVideo(PortraitParams(), {kPortraitWidth, kPortraitHeight, 15, PIXEL_FORMAT_RGB24, 360});
  std::vector<bool> sharpened;
  for (int n = 0; n < 200; ++n) {
    const std::vector<uint8_t> before =
        test::CameraPicture(PIXEL_FORMAT_RGB24, kPortraitWidth, kPortraitHeight, n);
    sharpened.push_back(ChangedRegion(before, *Deliver(before), kPortraitWidth).has_value());
  }
  for (int n = 0; n < 200; ++n) EXPECT_EQ(sharpened[n], n < 90 || n >= 180) << n;
  std::vector<int> expected;
  for (int n = 0; n < 200; n += 8)
    if (n < 90 || n >= 180) expected.push_back(n + 1);
  EXPECT_EQ(detections, expected);
  EXPECT_EQ(log.Count("CaptureDispatchRouter::GetCPUUsage:45"), 1u);
  EXPECT_EQ(observer_.pictures.size(), 200u);
}

TEST_F(CaptureDispatchRouterTest, FaceWorkOnlyForPortraitRgb24OfTheOutputSize) {
  std::vector<int> detections;
  facedetect::ScopedDetectScript script(ScriptedFace(&detections, &picture_));
  // A landscape output switches smoothing off at the first picture.
  MediaParams landscape;
  landscape.width = 1280;
  landscape.height = 720;
  landscape.limit_width = 1280;
  StartVideo(landscape, {1280, 720, 30, PIXEL_FORMAT_RGB24, 1280});
  std::vector<uint8_t> wide = test::CameraPicture(PIXEL_FORMAT_RGB24, 1280, 720, 0);
  EXPECT_FALSE(ChangedRegion(wide, *Deliver(wide), 1280));
  EXPECT_FALSE(router_.face_smoothing_on());
  EXPECT_TRUE(detections.empty());

  // A YUY2 camera whose bytes happen to number W x H x 3 of the portrait output.
  router_.SetFaceSmoothing(true);
  StartVideo(PortraitParams(), {720, 480, 15, PIXEL_FORMAT_YUY2, 360});
  ASSERT_EQ(delegate_.results.back(), (std::pair<int32_t, int32_t>{360, 640}));
  const std::vector<uint8_t> yuy2 = test::CameraPicture(PIXEL_FORMAT_YUY2, 720, 480, 0);
  ASSERT_EQ(yuy2.size(), static_cast<size_t>(360 * 640 * 3));
  for (int n = 0; n < 10; ++n) EXPECT_FALSE(ChangedRegion(yuy2, *Deliver(yuy2), 360)) << n;
  EXPECT_TRUE(detections.empty());
  EXPECT_TRUE(router_.face_smoothing_on());
  EXPECT_EQ(observer_.pictures.size(), 11u);
}

TEST_F(CaptureDispatchRouterTest, TheCamerasFaceIsSharpenedInsideItsRegionOnly) {
  // The real detector on the camera's own face pattern.
  const dshow::RegionScript face{0.2, 0.35, 0.6, 0.3};
  StartVideo(PortraitParams(), {kPortraitWidth, kPortraitHeight, 15, PIXEL_FORMAT_RGB24, 360});
  const std::vector<uint8_t> before =
      test::CameraPicture(PIXEL_FORMAT_RGB24, kPortraitWidth, kPortraitHeight, 12, face);
  const std::optional<Changed> changed = ChangedRegion(before, *Deliver(before), kPortraitWidth);
  ASSERT_TRUE(changed);
  // The face, upright from 35 % to 65 % of the height, is in memory rows 35 % to 65 % from
  // the bottom. The smoother widens it by at most a quarter of its width to each side and a
  // third of its height upward and a fifth downward, rounded out to blocks of 16: the filter
  // stays within that, and covers the face's middle.
  const double face_width = 0.6 * kPortraitWidth, face_height = 0.3 * kPortraitHeight;
  const double left = 0.2 * kPortraitWidth, right = left + face_width;
  const double bottom_row = (1 - 0.65) * kPortraitHeight, top_row = bottom_row + face_height;
  EXPECT_GE(changed->min_x, left - face_width / 4 - 16);
  EXPECT_LE(changed->max_x, right + face_width / 4 + 16);
  EXPECT_GE(changed->min_row, bottom_row - face_height / 5 - 16);
  EXPECT_LE(changed->max_row, top_row + face_height / 3 + 16);
  EXPECT_LE(changed->min_x, left + face_width / 2);
  EXPECT_GE(changed->max_x, left + face_width / 2);
  EXPECT_LE(changed->min_row, bottom_row + face_height / 2);
  EXPECT_GE(changed->max_row, bottom_row + face_height / 2);
  // The scene without the face: nothing found, nothing filtered.
  const std::vector<uint8_t> empty =
      test::CameraPicture(PIXEL_FORMAT_RGB24, kPortraitWidth, kPortraitHeight, 12);
  StartVideo(PortraitParams(), {kPortraitWidth, kPortraitHeight, 15, PIXEL_FORMAT_RGB24, 360});
  EXPECT_FALSE(ChangedRegion(empty, *Deliver(empty), kPortraitWidth));
}

TEST_F(CaptureDispatchRouterTest, ProcessorsLiveFromTheFormatToTheStop) {
  base::ScopedLogCapture log;
  router_.AddObserver(&observer_);
  EXPECT_EQ(log.Count("Observers can only be added once!"), 1u);
  router_.OnCaptureStarted();
  EXPECT_EQ(observer_.started, 1);

  // Nothing before the formats.
  Deliver(test::CameraPicture(PIXEL_FORMAT_RGB24, 360, 640, 0));
  router_.OnAudioReceived(Packet(480, 5));
  EXPECT_TRUE(observer_.pictures.empty());
  EXPECT_TRUE(observer_.packets.empty());
  EXPECT_FALSE(router_.SetProcessorGain(2.0));

  StartVideo(PortraitParams(), {640, 480, 15, PIXEL_FORMAT_YUY2, 360});
  EXPECT_EQ(delegate_.results.back(), (std::pair<int32_t, int32_t>{360, 640}));
  int32_t width = 0, height = 0;
  router_.GetOutputSize(&width, &height);
  EXPECT_EQ(width, 360);
  EXPECT_EQ(height, 640);
  router_.OnAudioInitialized(Stereo48k());
  ASSERT_EQ(observer_.audio_formats.size(), 1u);
  EXPECT_EQ(observer_.audio_formats[0].sample_rate(), 48000);
  EXPECT_TRUE(router_.SetProcessorMixGain(0.5));
  Deliver(test::CameraPicture(PIXEL_FORMAT_YUY2, 640, 480, 0));
  router_.OnAudioReceived(Packet(480, 5));
  ASSERT_EQ(observer_.pictures.size(), 1u);
  // The processed picture: I420 of the output size.
  EXPECT_EQ(observer_.pictures[0].data->size(), 360u * 640 * 3 / 2);
  EXPECT_EQ(observer_.packets.size(), 1u);

  router_.OnCaptureStopped();
  EXPECT_EQ(observer_.stopped, 1);
  EXPECT_FALSE(router_.has_video_processor());
  EXPECT_FALSE(router_.has_audio_processor());
  Deliver(test::CameraPicture(PIXEL_FORMAT_YUY2, 640, 480, 1));
  router_.OnAudioReceived(Packet(480, 5));
  EXPECT_EQ(observer_.pictures.size(), 1u);
  EXPECT_EQ(observer_.packets.size(), 1u);
  router_.GetOutputSize(&width, &height);
  EXPECT_EQ(width, 0);
  EXPECT_EQ(log.Count("Check failed: video_processor_.get()."), 1u);
}

TEST_F(CaptureDispatchRouterTest, LoopbackQueueAndMixing) {
  base::ScopedLogCapture log;
  router_.OnAudioInitialized(Stereo48k());
  router_.OnWasapiAudioInitialized(Stereo48k());
  // Loopback audio is queued only while the mixer is on.
  router_.OnWasapiAudioReceived(Packet(480, 100));
  EXPECT_TRUE(router_.loopback_queue().empty());
  router_.SetMixerOn(true);

  // Seven queued: the oldest is mixed, then the three oldest of the six left go.
  for (int16_t k = 1; k <= 7; ++k) router_.OnWasapiAudioReceived(Packet(480, k * 100));
  router_.OnAudioReceived(Packet(480, 0));
  EXPECT_EQ(FirstSample(observer_.packets.back()), 100);
  EXPECT_EQ(router_.loopback_queue().size(), 3u);
  router_.OnAudioReceived(Packet(480, 0));
  EXPECT_EQ(FirstSample(observer_.packets.back()), 500);

  // Six queued: one mixed, five remain.
  router_.ClearLoopbackQueue();
  for (int16_t k = 1; k <= 6; ++k) router_.OnWasapiAudioReceived(Packet(480, k * 100));
  router_.OnAudioReceived(Packet(480, 10000));
  // 10000 + 100 - 10000 x 100 / 32767, truncated.
  EXPECT_EQ(FirstSample(observer_.packets.back()), 10069);
  EXPECT_EQ(router_.loopback_queue().size(), 5u);

  // A microphone packet longer than the loopback buffer goes on unmixed; that buffer is used
  // up all the same.
  router_.OnAudioReceived(Packet(481, 7));
  EXPECT_EQ(FirstSample(observer_.packets.back()), 7);
  EXPECT_EQ(log.Count("CaptureDispatchRouter::Mixer Error:1920"), 1u);
  EXPECT_EQ(router_.loopback_queue().size(), 4u);
  // An empty microphone packet uses one up too and mixes nothing.
  AudioCaptureData empty;
  empty.data = Buffer::CreateEmpty();
  router_.OnAudioReceived(empty);
  EXPECT_EQ(router_.loopback_queue().size(), 3u);
}

// The loopback may report its format before the microphone: the format is applied to the
// processor that comes later, at its first loopback packet, on every capture start.
TEST_F(CaptureDispatchRouterTest, ALoopbackFormatReportedEarlyIsAppliedLater) {
  AudioParameters mono44k;
  mono44k.Reset(CHANNEL_LAYOUT_MONO, 1, 44100, 16, 441);
  router_.SetMixerOn(true);
  for (int start = 0; start < 2; ++start) {
    router_.OnWasapiAudioInitialized(mono44k);
    router_.OnAudioInitialized(Stereo48k());
    router_.OnWasapiAudioReceived(Packet(441, 1000, 1));
    // 441 mono frames at 44.1 kHz become about 480 stereo frames at 48 kHz.
    ASSERT_EQ(router_.loopback_queue().size(), 1u) << start;
    EXPECT_GE(router_.loopback_queue().oldest()->size(), 470u * 4) << start;
    router_.OnAudioReceived(Packet(470, 0));
    int16_t mixed = 0;
    std::memcpy(&mixed, observer_.packets.back().data->data() + 400 * 4, 2);
    EXPECT_EQ(mixed, 1000) << start;
    router_.OnCaptureStopped();
  }
}

}  // namespace
}  // namespace media
