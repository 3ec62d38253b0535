// The camera capture over scripted synthetic cameras: which format it connects for a list of
// capabilities and a request, whether the MJPEG decoder went in, what it logs, and that Stop
// leaves the graph empty.
#include "service/media/capture/video_capture_impl.h"

#include <condition_variable>
#include <mutex>
#include <vector>

#include <png.h>

#include <fstream>
#include <string>

#include "base/files/scoped_temp_dir.h"
#include "base/test/scoped_log_capture.h"
#include "libyuv/convert_argb.h"
#include "platform/com/class_registry.h"
#include "platform/dshow/filter_graph.h"
#include "platform/dshow/test/dshow_test_util.h"
#include "platform/dshow/test/recording_sink.h"
#include "service/media/capture/graph_builder_impl.h"
#include "service/media/filters/video_sink_observer.h"
#include "testing/media_tools/outside_tool.h"

namespace media {
namespace {

using dshow::VideoCapabilityScript;

// {6B1E7D2C-0F3A-4B5C-8D9E-1A2B3C4D5E6F}: a subtype no camera format maps to.
constexpr GUID kUnknownSubtype = {0x6B1E7D2C, 0x0F3A, 0x4B5C,
                                  {0x8D, 0x9E, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x6F}};

// Keeps the announced format and a copy of the first picture. The callbacks come on the camera's
// streaming thread while the test waits on its own, so the state they share is guarded by one
// mutex, and each picture wakes the waiting test.
class RecordingVideoObserver : public VideoSinkObserver {
 public:
  void OnVideoInitialized(const VideoCaptureParams& params) override {
    std::lock_guard<std::mutex> hold(lock_);
    format_ = params;
  }
  void OnVideoReceived(const uint8_t* data, int32_t length, base::TimeTicks) override {
    std::lock_guard<std::mutex> hold(lock_);
    // Later pictures are only counted, so the copy stays the first one however long the graph
    // runs.
    if (first_picture_.empty()) first_picture_.assign(data, data + length);
    ++pictures_;
    arrived_.notify_all();
  }
  // The first picture, once one has come (bounded by the camera's own frame rate).
  std::vector<uint8_t> WaitForFirstPicture(VideoCaptureParams* format) {
    std::unique_lock<std::mutex> hold(lock_);
    // The count is tested under the lock, so a picture that came before the wait is not missed.
    // After ten seconds without one the wait gives up and the result is empty, which the tests
    // take as a failure.
    arrived_.wait_for(hold, std::chrono::seconds(10), [this] { return pictures_ > 0; });
    *format = format_;
    return first_picture_;
  }

 private:
  std::mutex lock_;
  std::condition_variable arrived_;
  VideoCaptureParams format_;           // guarded by lock_
  std::vector<uint8_t> first_picture_;  // guarded by lock_
  int pictures_ = 0;                    // guarded by lock_
};

// Gives each test the registered synthetic classes, an initialised graph and an observer. The
// graph and the observer are members, so they outlive the captures the tests hold in local
// variables.
class VideoCaptureImplTest : public dshow::DshowTest {
 protected:
  void SetUp() override {
    DshowTest::SetUp();
    dshow::RegisterClasses();
    ASSERT_TRUE(graph_.Initialize());
  }
  void TearDown() override {
    // An injected failure sits in the class registry, not in this fixture, so it would otherwise
    // deprive later tests of the decoder.
    com::ClassRegistry::Get().ClearFailure(CLSID_MjpegDec);
    DshowTest::TearDown();
  }

  // Installs one camera with the capabilities; `false_at` makes GetStreamCaps answer S_FALSE
  // there.
  static void InstallCameraWith(std::vector<VideoCapabilityScript> capabilities,
                                int false_at = -1, bool set_format_fails = false) {
    dshow::DeviceScript script;
    // The switches are set through the returned reference before the script is installed; a
    // false_at of -1 matches no index.
    dshow::CameraScript& camera = InstallCamera(script, std::move(capabilities));
    camera.caps_false_at = false_at;
    camera.set_format_fails = set_format_fails;
    dshow::InstallDevices(script);
  }

  scoped_refptr<VideoCapture> NewCapture(int width, int height, int frame_rate,
                                         RecordingVideoObserver* observer = nullptr) {
    return VideoCapture::Create(&graph_, "Test Camera",
                                VideoCaptureParams(width, height, frame_rate, PIXEL_FORMAT_I420),
                                observer ? observer : &observer_);
  }

  size_t FiltersInGraph() const { return Filters().size(); }
  std::vector<IBaseFilter*> Filters() const {
    // The cast holds only while the graph builder is the synthetic dshow::FilterGraph.
    return static_cast<dshow::FilterGraph*>(graph_.graph_builder())->Filters();
  }
  // The synthetic camera in the graph.
  com::ScopedComPtr<ISyntheticSource> Camera() const {
    // Only the synthetic camera is expected to answer this interface; an empty pointer means that
    // the graph has no camera.
    for (IBaseFilter* filter : Filters()) {
      com::ScopedComPtr<ISyntheticSource> source = Query<ISyntheticSource>(filter);
      if (source) return source;
    }
    return com::ScopedComPtr<ISyntheticSource>();
  }

  GraphBuilderImpl graph_;
  RecordingVideoObserver observer_;
};

// The rates are in frames per second, the inverse of the intervals the selection works with: 5 to
// 30 fps spans 2000000 down to 333333 units.
VideoCapabilityScript Caps(const GUID& subtype, int width, int height, int min_fps,
                           int max_fps, bool video_info2 = false) {
  return {subtype, width, height, min_fps, max_fps, video_info2};
}

// A capability the camera offers but cannot connect in.
VideoCapabilityScript Unconnectable(VideoCapabilityScript capability) {
  capability.connect_fails = true;
  return capability;
}

// The size, rate and pixel format the sink got, and whether the MJPEG decoder is in the graph
// (it stays there once made, also when its format could not connect).
TEST_F(VideoCaptureImplTest, ConnectsTheBestMatchingFormat) {
  struct Case {
    const char* what;
    std::vector<VideoCapabilityScript> capabilities;
    int width, height, frame_rate;  // requested
    bool decoder_fails;
    int expected_width, expected_height, expected_rate;
    VideoPixelFormat expected_format;
    bool decoder_in_graph;
  };
  // At 640x480 the 1280x720 entry falls out on aspect, since 1.778 - 1.333 is more than 0.15. For
  // 25 fps the interval is 400000: the 30 fps entry reaches only 333333 and is removed, the 15 fps
  // entry passes with 666666. It then fails the fastest-rate step (400000 - 666666 is negative)
  // and becomes the fallback, giving 10000000 / 666666 = 15.
  const std::vector<VideoCapabilityScript> three = {
      Caps(MEDIASUBTYPE_YUY2, 640, 480, 30, 30), Caps(MEDIASUBTYPE_YUY2, 640, 480, 15, 15),
      Caps(MEDIASUBTYPE_MJPG, 1280, 720, 5, 30)};
  // For 640x500 (aspect 1.28) the heights 520 and 480 are both 20 away; 640x520 wins because its
  // aspect of 1.231 is nearer than 1.333, and the stable sort keeps it first. For 1024x576 (aspect
  // 1.778) the entry with the exact height, 768x576, is already out on aspect, and 1280x720 is 144
  // lines off where 640x360 is 216 off.
  const Case cases[] = {
      {"the fixed 15 fps entry", three, 640, 480, 15, false, 640, 480, 15, PIXEL_FORMAT_YUY2,
       false},
      {"25 fps falls back to the 15 fps entry", three, 640, 480, 25, false, 640, 480, 15,
       PIXEL_FORMAT_YUY2, false},
      {"MJPG 5-30 beats YUY2 5-10 at 30 fps",
       {Caps(MEDIASUBTYPE_MJPG, 1280, 720, 5, 30), Caps(MEDIASUBTYPE_YUY2, 1280, 720, 5, 10)},
       1280, 720, 30, false, 1280, 720, 30, PIXEL_FORMAT_I420, true},
      {"640x520 beats 640x480 for 640x500",
       {Caps(MEDIASUBTYPE_YUY2, 640, 480, 5, 30), Caps(MEDIASUBTYPE_YUY2, 640, 520, 5, 30)}, 640,
       500, 30, false, 640, 520, 30, PIXEL_FORMAT_YUY2, false},
      {"rate 0 asks for 15",
       {Caps(MEDIASUBTYPE_YUY2, 640, 480, 30, 30), Caps(MEDIASUBTYPE_YUY2, 640, 480, 15, 15)},
       640, 480, 0, false, 640, 480, 15, PIXEL_FORMAT_YUY2, false},
      // MJPG is listed first and tried first: through the decoder while it can be made.
      {"MJPG before YUY2 goes through the decoder",
       {Caps(MEDIASUBTYPE_MJPG, 640, 480, 5, 30), Caps(MEDIASUBTYPE_YUY2, 640, 480, 5, 30)}, 640,
       480, 30, false, 640, 480, 30, PIXEL_FORMAT_I420, true},
      {"without a decoder MJPG goes directly",
       {Caps(MEDIASUBTYPE_MJPG, 640, 480, 5, 30), Caps(MEDIASUBTYPE_YUY2, 640, 480, 5, 30)}, 640,
       480, 30, true, 640, 480, 30, PIXEL_FORMAT_MJPEG, false},
      {"MJPG cannot connect, YUY2 goes directly",
       {Unconnectable(Caps(MEDIASUBTYPE_MJPG, 640, 480, 5, 30)),
        Caps(MEDIASUBTYPE_YUY2, 640, 480, 5, 30)},
       640, 480, 30, false, 640, 480, 30, PIXEL_FORMAT_YUY2, true},
      {"YUY2 cannot connect, MJPG goes directly without a decoder",
       {Unconnectable(Caps(MEDIASUBTYPE_YUY2, 640, 480, 5, 30)),
        Caps(MEDIASUBTYPE_MJPG, 640, 480, 5, 30)},
       640, 480, 30, true, 640, 480, 30, PIXEL_FORMAT_MJPEG, false},
      {"4:3 sizes go before sizes are compared",
       {Caps(MEDIASUBTYPE_YUY2, 768, 576, 5, 30), Caps(MEDIASUBTYPE_YUY2, 640, 360, 5, 30),
        Caps(MEDIASUBTYPE_YUY2, 1280, 720, 5, 30)},
       1024, 576, 30, false, 1280, 720, 30, PIXEL_FORMAT_YUY2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InstallCameraWith(c.capabilities);
    // Set either way for each case, and before Initialize, which is where the decoder gets
    // created.
    if (c.decoder_fails)
      com::ClassRegistry::Get().InjectFailure(CLSID_MjpegDec, REGDB_E_CLASSNOTREG);
    else
      com::ClassRegistry::Get().ClearFailure(CLSID_MjpegDec);
    // A new observer for each case, since it keeps the first picture it ever got. Declared before
    // the capture, it is also destroyed after it.
    RecordingVideoObserver observer;
    scoped_refptr<VideoCapture> capture = NewCapture(c.width, c.height, c.frame_rate, &observer);
    ASSERT_TRUE(capture->Initialize());
    int width = 0, height = 0;
    capture->GetResolution(&width, &height);
    EXPECT_EQ(width, c.expected_width);
    EXPECT_EQ(height, c.expected_height);
    // Camera and sink, and the decoder once it was made.
    EXPECT_EQ(FiltersInGraph(), c.decoder_in_graph ? 3u : 2u);

    ASSERT_EQ(graph_.Run(), S_OK);
    VideoCaptureParams format;
    // The wait comes before the checks of the format, which is filled in from the sink's callback
    // and not by Initialize.
    EXPECT_FALSE(observer.WaitForFirstPicture(&format).empty());
    EXPECT_EQ(format.frame_rate, c.expected_rate);
    EXPECT_EQ(format.width, c.expected_width);
    // The format the sink was connected in: what the camera sent, or the decoder's I420.
    EXPECT_EQ(format.pixel_format, c.expected_format);
    // The graph must stand still before the capture removes its filters. The next case reuses the
    // same graph and counts on finding it empty.
    graph_.Stop();
    capture->Stop();
    EXPECT_EQ(FiltersInGraph(), 0u);
  }
}

TEST_F(VideoCaptureImplTest, SuccessIsLoggedAndStopEmptiesTheGraph) {
  InstallCameraWith({Caps(MEDIASUBTYPE_MJPG, 1280, 720, 5, 30)});
  base::ScopedLogCapture log;
  scoped_refptr<VideoCapture> capture = NewCapture(1280, 720, 30);
  ASSERT_TRUE(capture->Initialize());
  EXPECT_EQ(log.Count("result video captured format:1280x720 frame_rate:30"), 1u);
  EXPECT_EQ(FiltersInGraph(), 3u);
  capture->Stop();
  EXPECT_EQ(FiltersInGraph(), 0u);
}

TEST_F(VideoCaptureImplTest, FormatsItCannotUseAreSkippedAndOnlyTheUnknownOnesLogged) {
  // The first three entries match the request exactly, so keeping any of them would show as
  // 1280x720. The 640x480 entry wins despite its other aspect because the spread is measured from
  // the best remaining entry, which is itself.
  InstallCameraWith({Caps(MEDIASUBTYPE_YUY2, 1280, 720, 5, 30, /*video_info2=*/true),
                     Caps(MEDIASUBTYPE_H264, 1280, 720, 5, 30),
                     Caps(kUnknownSubtype, 1280, 720, 5, 30),
                     Caps(MEDIASUBTYPE_YUY2, 640, 480, 5, 30)});
  base::ScopedLogCapture log;
  scoped_refptr<VideoCapture> capture = NewCapture(1280, 720, 30);
  ASSERT_TRUE(capture->Initialize());
  int width = 0, height = 0;
  capture->GetResolution(&width, &height);
  EXPECT_EQ(width, 640);  // the only usable entry
  EXPECT_EQ(log.Count("Device supports (also) an unknown media type "
                      "{6B1E7D2C-0F3A-4B5C-8D9E-1A2B3C4D5E6F}"),
            1u);
  // Together with the count above, this shows that the H264 and VideoInfo2 entries were passed
  // over without such a line.
  EXPECT_EQ(log.Count("unknown media type"), 1u);
  capture->Stop();
}

TEST_F(VideoCaptureImplTest, SetUpFailuresEndInitialize) {
  static constexpr char kConnectFailed[] = "Failed to connect the Capture graph.";
  struct Case {
    const char* what;
    std::vector<VideoCapabilityScript> capabilities;
    int false_at;
    bool set_format_fails;
    const char* logged;
  };
  // The cases follow the order of the set-up: no usable format, a list that breaks off at index 1
  // although index 0 was read, SetFormat refused for both candidates, and last a connection
  // refused for both, which needs the formats to be listed and set first.
  const Case cases[] = {
      {"only formats it cannot use",
       {Caps(MEDIASUBTYPE_H264, 1280, 720, 5, 30),
        Caps(MEDIASUBTYPE_YUY2, 1280, 720, 5, 30, /*video_info2=*/true),
        Caps(kUnknownSubtype, 640, 480, 5, 30)},
       -1, false, "Failed to InitializeVideoSource."},
      {"S_FALSE from GetStreamCaps",
       {Caps(MEDIASUBTYPE_YUY2, 640, 480, 5, 30), Caps(MEDIASUBTYPE_YUY2, 320, 240, 5, 30)}, 1,
       false, "Failed to GetStreamCaps"},
      {"no format can be set",
       {Caps(MEDIASUBTYPE_YUY2, 640, 480, 5, 30), Caps(MEDIASUBTYPE_I420, 640, 480, 5, 30)}, -1,
       true, "Failed to set capture device output format"},
      {"no format can connect, through the decoder or directly",
       {Unconnectable(Caps(MEDIASUBTYPE_MJPG, 640, 480, 5, 30)),
        Unconnectable(Caps(MEDIASUBTYPE_YUY2, 640, 480, 5, 30))},
       -1, false, kConnectFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InstallCameraWith(c.capabilities, c.false_at, c.set_format_fails);
    base::ScopedLogCapture log;
    scoped_refptr<VideoCapture> capture = NewCapture(640, 480, 30);
    EXPECT_FALSE(capture->Initialize());
    // Two formats were tried in the last cases: only the last failure is told.
    EXPECT_EQ(log.Count(c.logged), 1u);
    // Compared as text, since comparing the pointers would not compare the messages. The earlier
    // failures must end before a connection is tried.
    if (std::string(c.logged) != kConnectFailed) {
      EXPECT_EQ(log.Count(kConnectFailed), 0u);
    }
    // Initialize adds the camera and the sink before it reads the formats, so Stop has filters to
    // remove even after these failures.
    capture->Stop();
    EXPECT_EQ(FiltersInGraph(), 0u);
  }
}

TEST_F(VideoCaptureImplTest, AnUnknownCameraFailsWithoutTouchingTheGraph) {
  InstallCameraWith({Caps(MEDIASUBTYPE_YUY2, 640, 480, 5, 30)});
  scoped_refptr<VideoCapture> capture = VideoCapture::Create(
      &graph_, "No Such Camera", VideoCaptureParams(640, 480, 30, PIXEL_FORMAT_I420), &observer_);
  // The lookup fails before the first AddFilter, so no sink exists when Stop runs below.
  EXPECT_FALSE(capture->Initialize());
  EXPECT_EQ(FiltersInGraph(), 0u);
  capture->Stop();
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  // The temporary stream closes at the end of this statement, so the file is complete before an
  // outside tool opens it.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The first 1280x720 MJPG picture of the camera through the capture's decoder, saved as PNG,
// against ffmpeg's decode of the JPEG that camera sends for that picture.
TEST_F(VideoCaptureImplTest, TheFirstDecodedPictureIsJudgedByOutsideTools) {
  // A missing tool fails the test instead of skipping it.
  for (const char* tool : {"ffmpeg", "pngcheck"})
    ASSERT_TRUE(sorvetil::media_tools::ToolInPath(tool))
        << sorvetil::media_tools::MissingToolText(tool);
  constexpr int kWidth = 1280, kHeight = 720;
  InstallCameraWith({Caps(MEDIASUBTYPE_MJPG, kWidth, kHeight, 5, 30)});
  scoped_refptr<VideoCapture> capture = NewCapture(kWidth, kHeight, 30);
  ASSERT_TRUE(capture->Initialize());
  com::ScopedComPtr<ISyntheticSource> camera = Camera();
  // Switched before Run, so that the one picture comes from Pump and can be matched with the first
  // picture of the second camera below.
  camera->SetManualStreaming(true);
  ASSERT_EQ(graph_.Run(), S_OK);
  ASSERT_EQ(camera->Pump(1), 1);
  VideoCaptureParams format;
  const std::vector<uint8_t> i420 = observer_.WaitForFirstPicture(&format);
  graph_.Stop();
  capture->Stop();
  EXPECT_EQ(format.pixel_format, PIXEL_FORMAT_I420);
  // I420 has a full Y plane and two chroma planes of a quarter each: 921600 * 3 / 2 = 1382400
  // bytes.
  ASSERT_EQ(i420.size(), size_t{kWidth} * kHeight * 3 / 2);

  // The JPEG of the same first picture, from the camera connected straight to a recorder.
  com::ScopedComPtr<IBaseFilter> raw_camera = BindDevice(CLSID_VideoInputDeviceCategory, 0);
  // The recorder accepts nothing but MJPG, so it stores the JPEG bytes as sent.
  com::ScopedComPtr<dshow::RecordingSink> recorder(new dshow::RecordingSink(
      [](const AM_MEDIA_TYPE& type) { return type.subtype == MEDIASUBTYPE_MJPG; }));
  com::ScopedComPtr<IGraphBuilder> graph = NewGraph();
  graph->AddFilter(raw_camera.get(), nullptr);
  graph->AddFilter(recorder.get(), nullptr);
  ASSERT_EQ(graph->ConnectDirect(PinOf(raw_camera.get(), PINDIR_OUTPUT).get(), recorder->pin(),
                                 nullptr),
            S_OK);
  Query<ISyntheticSource>(raw_camera.get())->SetManualStreaming(true);
  ASSERT_EQ(Query<IMediaControl>(graph.get())->Run(), S_OK);
  ASSERT_EQ(Query<ISyntheticSource>(raw_camera.get())->Pump(1), 1);
  Query<IMediaControl>(graph.get())->Stop();
  // Fatal, because samples()[0] is read below.
  ASSERT_EQ(recorder->samples().size(), 1u);

  base::ScopedTempDir folder;
  ASSERT_TRUE(folder.CreateUniqueTempDir());
  const std::string dir = folder.GetPath().value();
  WriteFile(dir + "/camera.jpg", recorder->samples()[0].data);
  std::vector<uint8_t> rgb(size_t{kWidth} * kHeight * 3);
  // JPEG values are full range; RAW is R, G, B in memory, as PNG keeps it.
  const uint8_t* u = i420.data() + kWidth * kHeight;
  // Y takes 921600 bytes and U 640 * 360 = 230400, so V starts at byte 1152000.
  const uint8_t* v = u + (kWidth / 2) * (kHeight / 2);
  libyuv::J420ToRAW(i420.data(), kWidth, u, kWidth / 2, v, kWidth / 2, rgb.data(), kWidth * 3,
                    kWidth, kHeight);
  // libpng's simplified API needs the structure zeroed before its version and format are set.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = kWidth;
  image.height = kHeight;
  image.format = PNG_FORMAT_RGB;
  const std::string png = dir + "/captured.png";
  ASSERT_TRUE(png_image_write_to_file(&image, png.c_str(), 0, rgb.data(), kWidth * 3, nullptr));

  // Starts as a failure, so a zero afterwards has to come from the run.
  int status = -1;
  const std::string check =
      sorvetil::media_tools::RunCapture("timeout 60 pngcheck -v '" + png + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << check;
  EXPECT_NE(check.find("1280 x 720 image, 24-bit RGB"), std::string::npos) << check;
  EXPECT_NE(check.find("No errors detected"), std::string::npos) << check;

  // Both inputs are brought to rgb24 so that psnr compares like with like. ffmpeg reports on
  // stderr, hence the redirection into the captured text.
  const std::string psnr = sorvetil::media_tools::RunCapture(
      "timeout 60 ffmpeg -nostdin -hide_banner -f mjpeg -i '" + dir + "/camera.jpg' -i '" + png +
          "' -lavfi \"[0:v]format=rgb24[a];[1:v]format=rgb24[b];[a][b]psnr\" -f null - 2>&1",
      &status);
  EXPECT_EQ(status, 0) << psnr;
  const size_t at = psnr.find("average:");
  ASSERT_NE(at, std::string::npos) << psnr;
  // "average:" has 8 characters and the value ends at the next space: in "average:47.31 min" the
  // space is at + 13, so 13 - 8 = 5 characters are taken.
  const std::string value = psnr.substr(at + 8, psnr.find(' ', at) - at - 8);
  // Identical pictures give "inf", counted here as 1000; otherwise at least 45 dB is required,
  // which leaves room for rounding differences between the decoders.
  EXPECT_GE(value == "inf" ? 1000.0 : std::stod(value), 45.0) << psnr;
}

}  // namespace
}  // namespace media
