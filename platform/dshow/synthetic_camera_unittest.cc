// The synthetic camera as capture code meets it: its capabilities, its category answers, its
// formats, and the pictures it delivers into a recording pin, judged by ffmpeg and ffprobe.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/files/scoped_temp_dir.h"
#include "libyuv.h"
#include "platform/dshow/camera_capture_pin.h"
#include "platform/dshow/synthetic_source.h"
#include "platform/dshow/test/dshow_test_util.h"
#include "platform/dshow/test/late_wake_clock.h"
#include "platform/dshow/test/recording_sink.h"
#include "platform/dshow/test_pattern.h"
#include "platform/dshow/video_capability_type.h"
#include "platform/dshow/video_layout.h"
#include "testing/media_tools/outside_tool.h"

namespace dshow {
namespace {

using sorvetil::media_tools::RunCapture;

// {0C3D3C51-6B05-4D9C-8A2E-1F44A5A0E3F2}: a subtype no capture code knows.
constexpr GUID kUnknownSubtype = {0x0C3D3C51, 0x6B05, 0x4D9C,
                                  {0x8A, 0x2E, 0x1F, 0x44, 0xA5, 0xA0, 0xE3, 0xF2}};

// Fixture that wires one scripted camera to a recording sink. Connect gives a running graph whose
// pictures come on request; ConnectStreaming stops short of Run, so that a test can set a clock
// first.
class SyntheticCameraTest : public DshowTest {
 protected:
  // Installs one camera, binds it and connects its capture pin to a recording sink in `graph_`
  // with the capability's own type; pictures come only when pumped.
  void Connect(const VideoCapabilityScript& capability, CameraScript extra = {}) {
    DeviceScript script;
    // `extra` brings the oddities a test wants, such as a face or an unplug limit. Its name and
    // capabilities are overwritten here, so setting those in it has no effect.
    extra.name = "Camera";
    extra.capabilities = {capability};
    script.cameras.push_back(extra);
    InstallDevices(script);
    camera_ = BindDevice(CLSID_VideoInputDeviceCategory, 0);
    ASSERT_TRUE(camera_);
    sink_.Reset(new RecordingSink);
    graph_ = NewGraph();
    ASSERT_EQ(graph_->AddFilter(camera_.get(), u"camera"), S_OK);
    ASSERT_EQ(graph_->AddFilter(sink_.get(), u"sink"), S_OK);
    ASSERT_EQ(graph_->ConnectDirect(PinOf(camera_.get(), PINDIR_OUTPUT).get(), sink_->pin(),
                                    nullptr),
              S_OK);
    // Must come before Run: the camera reads this setting when it enters the running state.
    Query<ISyntheticSource>(camera_.get())->SetManualStreaming(true);
    ASSERT_EQ(Query<IMediaControl>(graph_.get())->Run(), S_OK);
  }

  int Pump(int count) { return Query<ISyntheticSource>(camera_.get())->Pump(count); }

  // Installs one camera with `capability` and connects it to a recording sink in `graph_`,
  // to stream on its own thread once the graph runs.
  void ConnectStreaming(const VideoCapabilityScript& capability) {
    DeviceScript script;
    InstallCamera(script, {capability});
    InstallDevices(script);
    camera_ = BindDevice(CLSID_VideoInputDeviceCategory, 0);
    sink_.Reset(new RecordingSink);
    graph_ = NewGraph();
    graph_->AddFilter(camera_.get(), nullptr);
    graph_->AddFilter(sink_.get(), nullptr);
    ASSERT_EQ(graph_->Connect(PinOf(camera_.get(), PINDIR_OUTPUT).get(), sink_->pin()), S_OK);
  }

  void TearDown() override {
    // Some tests call TearDown themselves between rounds, and the framework calls it again at the
    // end. graph_ is null by then if no new one was made, hence the check.
    if (graph_) Query<IMediaControl>(graph_.get())->Stop();
    graph_.Release();
    DshowTest::TearDown();
  }

  com::ScopedComPtr<IBaseFilter> camera_;
  com::ScopedComPtr<RecordingSink> sink_;
  com::ScopedComPtr<IGraphBuilder> graph_;
};

// The delivered picture as I420, whatever its layout.
std::vector<uint8_t> ToI420(PictureLayout layout, const std::vector<uint8_t>& data, int width,
                            int height) {
  // Chroma sizes round up, so an odd edge keeps its samples: 322x241 has chroma planes of 161x121.
  const int cw = (width + 1) / 2, ch = (height + 1) / 2;
  std::vector<uint8_t> i420(ImageBytes(PictureLayout::kI420, width, height));
  uint8_t* y = i420.data();
  uint8_t* u = y + width * height;
  uint8_t* v = u + cw * ch;
  // The layout's own row length is the source stride, so that libyuv steps over any padding at the
  // end of a row.
  const int stride = static_cast<int>(RowBytes(layout, width));
  switch (layout) {
    case PictureLayout::kI420:
      return data;
    case PictureLayout::kYuy2:
      libyuv::YUY2ToI420(data.data(), stride, y, width, u, cw, v, cw, width, height);
      break;
    case PictureLayout::kUyvy:
      libyuv::UYVYToI420(data.data(), stride, y, width, u, cw, v, cw, width, height);
      break;
    case PictureLayout::kRgb24:
      // RGB pictures come bottom row first. A negative height makes libyuv flip them while
      // converting, so the result is top-down like the others.
      libyuv::RGB24ToI420(data.data(), stride, y, width, u, cw, v, cw, width, -height);
      break;
    case PictureLayout::kArgb32:
      libyuv::ARGBToI420(data.data(), stride, y, width, u, cw, v, cw, width, -height);
      break;
    default:
      // Any other layout, a compressed one for example, leaves the picture all zero.
      break;
  }
  return i420;
}

TEST_F(SyntheticCameraTest, CapabilitiesAreListedAsScriptedUpToTheFalseIndex) {
  DeviceScript script;
  CameraScript& camera = InstallCamera(script, {{MEDIASUBTYPE_YUY2, 640, 480, 5, 30, false},
                                                {MEDIASUBTYPE_MJPG, 1280, 720, 15, 30, true},
                                                {MEDIASUBTYPE_H264, 1920, 1080, 30, 30, false},
                                                {kUnknownSubtype, 320, 240, 30, 30, false},
                                                {MEDIASUBTYPE_I420, 320, 240, 30, 30, false}});
  // The fifth capability is still counted, but asking for it answers S_FALSE. This tells the count
  // apart from what can really be read.
  camera.caps_false_at = 4;
  InstallDevices(script);
  com::ScopedComPtr<IBaseFilter> filter = BindDevice(CLSID_VideoInputDeviceCategory, 0);
  auto config = Query<IAMStreamConfig>(PinOf(filter.get(), PINDIR_OUTPUT).get());
  ASSERT_TRUE(config);
  int count = 0, size = 0;
  ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
  EXPECT_EQ(count, 5);
  // The size of VIDEO_STREAM_CONFIG_CAPS, the block a caller must provide to GetStreamCaps.
  EXPECT_EQ(size, 128);

  struct Expected {
    GUID subtype;
    GUID format_type;
    ULONG block;
    DWORD compression;
    REFERENCE_TIME min_interval, max_interval;
  };
  // The blocks are the sizes of VIDEOINFOHEADER (88) and VIDEOINFOHEADER2 (112). Intervals are in
  // units of 100 ns and run opposite to the rates: 5 to 30 pictures a second gives at most
  // 10000000 / 5 = 2000000 and at least 10000000 / 30 = 333333, rounded down.
  const Expected expected[] = {
      {MEDIASUBTYPE_YUY2, FORMAT_VideoInfo, 88, MAKEFOURCC('Y', 'U', 'Y', '2'), 333333, 2000000},
      {MEDIASUBTYPE_MJPG, FORMAT_VideoInfo2, 112, MAKEFOURCC('M', 'J', 'P', 'G'), 333333, 666666},
      {MEDIASUBTYPE_H264, FORMAT_VideoInfo, 88, MAKEFOURCC('H', '2', '6', '4'), 333333, 333333},
      {kUnknownSubtype, FORMAT_VideoInfo, 88, kUnknownSubtype.Data1, 333333, 333333},
  };
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    AM_MEDIA_TYPE* type = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps{};
    ASSERT_EQ(config->GetStreamCaps(i, &type, reinterpret_cast<BYTE*>(&caps)), S_OK);
    EXPECT_EQ(type->majortype, MEDIATYPE_Video);
    EXPECT_EQ(type->subtype, expected[i].subtype);
    EXPECT_EQ(type->formattype, expected[i].format_type);
    EXPECT_EQ(type->cbFormat, expected[i].block);
    // For subtypes built from a FOURCC, the code is also the GUID's first field. The unknown
    // subtype follows the same rule, with its Data1 as compression.
    EXPECT_EQ(BitmapHeaderOf(*type)->biCompression, expected[i].compression);
    EXPECT_EQ(caps.guid, expected[i].format_type);
    EXPECT_EQ(caps.MinFrameInterval, expected[i].min_interval);
    EXPECT_EQ(caps.MaxFrameInterval, expected[i].max_interval);
    // Each successful GetStreamCaps hands the caller a type to free, format block included.
    DeleteMediaType(type);
  }
  // Starts as a non-null value that points nowhere, so the null check below proves that the call
  // itself cleared it.
  AM_MEDIA_TYPE* type = reinterpret_cast<AM_MEDIA_TYPE*>(1);
  VIDEO_STREAM_CONFIG_CAPS caps{};
  EXPECT_EQ(config->GetStreamCaps(4, &type, reinterpret_cast<BYTE*>(&caps)), S_FALSE);
  EXPECT_EQ(type, nullptr);
  // One past the end also answers S_FALSE, while a negative index is an error.
  EXPECT_EQ(config->GetStreamCaps(5, &type, reinterpret_cast<BYTE*>(&caps)), S_FALSE);
  EXPECT_EQ(config->GetStreamCaps(-1, &type, reinterpret_cast<BYTE*>(&caps)), E_INVALIDARG);
  EXPECT_EQ(config->GetStreamCaps(0, nullptr, reinterpret_cast<BYTE*>(&caps)), E_POINTER);
}

TEST_F(SyntheticCameraTest, CategoryIsAnsweredAsScripted) {
  struct Case {
    PinCategoryAnswer answer;
    bool has_property_set;
    DWORD returned;
    GUID category;
  };
  // The wrong-size case reports 8 bytes for a 16-byte GUID, as a faulty driver might. The missing
  // case has no property set on the pin at all, so the loop goes on to the next case after
  // checking that.
  const Case cases[] = {
      {PinCategoryAnswer::kCapture, true, 16, PIN_CATEGORY_CAPTURE},
      {PinCategoryAnswer::kPreview, true, 16, PIN_CATEGORY_PREVIEW},
      {PinCategoryAnswer::kWrongSize, true, 8, PIN_CATEGORY_CAPTURE},
      {PinCategoryAnswer::kMissing, false, 0, GUID_NULL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.answer));
    DeviceScript script;
    // InstallCamera returns a reference into the script, so the category has to be set before
    // InstallDevices is given it.
    InstallCamera(script, {{MEDIASUBTYPE_YUY2, 64, 48, 30, 30, false}}).category = c.answer;
    InstallDevices(script);
    com::ScopedComPtr<IBaseFilter> filter = BindDevice(CLSID_VideoInputDeviceCategory, 0);
    auto properties = Query<IKsPropertySet>(PinOf(filter.get(), PINDIR_OUTPUT).get());
    ASSERT_EQ(static_cast<bool>(properties), c.has_property_set);
    if (!properties) continue;
    GUID category = GUID_NULL;
    DWORD returned = 0;
    ASSERT_EQ(properties->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category,
                              sizeof(category), &returned),
              S_OK);
    EXPECT_EQ(returned, c.returned);
    // The GUID is compared only when a whole one is reported.
    if (c.returned == 16) {
      EXPECT_EQ(category, c.category);
    }
    // A property set other than AMPROPSETID_Pin must be refused.
    EXPECT_TRUE(FAILED(properties->Get(PIN_CATEGORY_CAPTURE, 0, nullptr, 0, &category,
                                       sizeof(category), &returned)));
    // So must a buffer of 4 bytes, too small for a GUID.
    EXPECT_TRUE(FAILED(properties->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0,
                                       &category, 4, &returned)));
  }
}

TEST_F(SyntheticCameraTest, SetFormatTakesOnlyWholeTypesOfItsCapabilities) {
  DeviceScript script;
  InstallCamera(script, {{MEDIASUBTYPE_YUY2, 640, 480, 5, 30, false},
                         {MEDIASUBTYPE_RGB24, 320, 240, 5, 30, false}});
  InstallDevices(script);
  com::ScopedComPtr<IBaseFilter> filter = BindDevice(CLSID_VideoInputDeviceCategory, 0);
  auto config = Query<IAMStreamConfig>(PinOf(filter.get(), PINDIR_OUTPUT).get());
  OwnedMediaType rgb;
  ASSERT_EQ(BuildVideoCapabilityType(script.cameras[0].capabilities[1], &rgb), S_OK);

  // Copies the structure only; the format block still belongs to `rgb`. These copies must
  // therefore not be passed to DeleteMediaType.
  AM_MEDIA_TYPE short_block = rgb.get();
  short_block.cbFormat = 40;  // claims a header it does not hold
  EXPECT_EQ(config->SetFormat(&short_block), VFW_E_INVALIDMEDIATYPE);
  AM_MEDIA_TYPE too_fast = rgb.get();
  // The block is copied before its interval is changed. Writing through the shared pointer would
  // also alter `rgb`, which must stay valid for the accepted SetFormat below.
  std::vector<BYTE> block(too_fast.pbFormat, too_fast.pbFormat + too_fast.cbFormat);
  // 100000 units of 100 ns are 10 ms, shorter than the 333333 that the capability's 30 pictures a
  // second allow.
  reinterpret_cast<VIDEOINFOHEADER*>(block.data())->AvgTimePerFrame = 100000;  // 100 fps
  too_fast.pbFormat = block.data();
  EXPECT_EQ(config->SetFormat(&too_fast), VFW_E_INVALIDMEDIATYPE);
  EXPECT_EQ(config->SetFormat(nullptr), E_POINTER);

  AM_MEDIA_TYPE chosen = rgb.get();
  ASSERT_EQ(config->SetFormat(&chosen), S_OK);
  AM_MEDIA_TYPE* current = nullptr;
  ASSERT_EQ(config->GetFormat(&current), S_OK);
  EXPECT_EQ(current->subtype, MEDIASUBTYPE_RGB24);
  DeleteMediaType(current);
  // Only the format set is offered now.
  com::ScopedComPtr<IEnumMediaTypes> types;
  PinOf(filter.get(), PINDIR_OUTPUT)->EnumMediaTypes(types.Receive());
  AM_MEDIA_TYPE* offered[3] = {};
  ULONG fetched = 0;
  // S_FALSE says that fewer than the three types asked for were left; `fetched` tells how many
  // came.
  EXPECT_EQ(types->Next(3, offered, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 1u);
  EXPECT_EQ(offered[0]->subtype, MEDIASUBTYPE_RGB24);
  DeleteMediaType(offered[0]);

  // The same type was accepted above, so the failure now can come only from the script's flag. The
  // camera is bound again because the filter bound before was made from the earlier script.
  script.cameras[0].set_format_fails = true;
  InstallDevices(script);
  filter = BindDevice(CLSID_VideoInputDeviceCategory, 0);
  config = Query<IAMStreamConfig>(PinOf(filter.get(), PINDIR_OUTPUT).get());
  EXPECT_EQ(config->SetFormat(&chosen), E_FAIL);
}

TEST_F(SyntheticCameraTest, EveryLayoutCarriesTheFrameNumbersInOrder) {
  const GUID subtypes[] = {MEDIASUBTYPE_I420, MEDIASUBTYPE_IYUV, MEDIASUBTYPE_YUY2,
                           MEDIASUBTYPE_UYVY, MEDIASUBTYPE_HDYC, MEDIASUBTYPE_RGB24,
                           MEDIASUBTYPE_ARGB32};
  for (const GUID& subtype : subtypes) {
    // The second size is the awkward one: 322 pixels of RGB24 take 966 bytes, not a multiple of
    // four, and 241 rows have no even split for chroma.
    for (const auto& [width, height] : {std::pair{320, 240}, std::pair{322, 241}}) {
      SCOPED_TRACE(com::GuidToString(subtype) + " " + std::to_string(width));
      Connect({subtype, width, height, 30, 30, false});
      ASSERT_EQ(Pump(6), 6);
      const PictureLayout layout = DescribeVideoSubtype(subtype).layout;
      const std::vector<RecordedSample> samples = sink_->samples();
      ASSERT_EQ(samples.size(), 6u);
      for (int frame = 0; frame < 6; ++frame) {
        ASSERT_EQ(samples[frame].data.size(), ImageBytes(layout, width, height));
        // Times are whole multiples of the truncated interval, so frame 5 starts at 1666665 and
        // not at 1666666.
        EXPECT_EQ(samples[frame].start, frame * 333333);
        const std::vector<uint8_t> i420 = ToI420(layout, samples[frame].data, width, height);
        // The number is read back from the picture itself, so a picture that was repeated, swapped
        // or upside down would show.
        EXPECT_EQ(TestPattern::ReadFrameNumber(i420.data(), width, width, height), frame);
      }
      // Stops and releases this round's graph before Connect builds the next one.
      TearDown();
    }
  }
}

TEST_F(SyntheticCameraTest, FrameTimesNoteEachPictureItsNumberAndHandOverTime) {
  base::ScopedTempDir folder;
  ASSERT_TRUE(folder.CreateUniqueTempDir());
  const std::string path = folder.GetPath().Append("camera.times").value();
  CameraScript timed;
  timed.frame_times = path;
  // Reads the same monotonic clock, in the same unit, as the times the camera notes, so the two
  // can be compared directly.
  const auto micros_now = [] {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  const int64_t before = micros_now();
  Connect({MEDIASUBTYPE_YUY2, 64, 48, 30, 30, false}, timed);
  ASSERT_EQ(Pump(5), 5);
  const int64_t after = micros_now();
  TearDown();

  std::ifstream lines(path);
  std::vector<std::pair<int64_t, int64_t>> noted;
  // Each entry is a picture number and a time, parted by white space. The loop ends at the first
  // pair that cannot be read, so a broken line shows up as a short count.
  for (int64_t frame, at; lines >> frame >> at;) noted.emplace_back(frame, at);
  ASSERT_EQ(noted.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(noted[i].first, i);
    // The first time is held against the moment before connecting, each later one against its
    // predecessor. Equal times pass, since two pictures can be handed over within one microsecond.
    EXPECT_GE(noted[i].second, i ? noted[i - 1].second : before);
    EXPECT_LE(noted[i].second, after);
  }
}

TEST_F(SyntheticCameraTest, AFrameTimeFileThatCannotBeOpenedStopsNoPicture) {
  base::ScopedTempDir folder;
  ASSERT_TRUE(folder.CreateUniqueTempDir());
  CameraScript timed;
  timed.frame_times = folder.GetPath().value();  // a folder, not a file
  // A folder cannot be opened as a file for writing, which makes the open fail whatever rights the
  // test runs with.
  Connect({MEDIASUBTYPE_YUY2, 64, 48, 30, 30, false}, timed);
  EXPECT_EQ(Pump(3), 3);
  EXPECT_EQ(sink_->samples().size(), 3u);
}

// ffmpeg's pixel format for each layout, and whether its rows come bottom-up.
struct FfmpegFormat {
  GUID subtype;
  const char* pixel_format;
  bool bottom_up;
};

// Every other uncompressed layout is converted by ffmpeg and compared with the camera's own I420
// picture. Because ffmpeg does the conversion, a byte order mistaken in the same way by the camera
// and the test helpers would still be found.
TEST_F(SyntheticCameraTest, FfmpegConvertsEveryLayoutBackToTheScene) {
  base::ScopedTempDir folder;
  ASSERT_TRUE(folder.CreateUniqueTempDir());
  const std::string dir = folder.GetPath().value();
  constexpr int kWidth = 640, kHeight = 480;
  // The scene itself, as the I420 layout delivers it.
  Connect({MEDIASUBTYPE_I420, kWidth, kHeight, 30, 30, false});
  ASSERT_EQ(Pump(1), 1);
  {
    // The unnamed stream is closed at the end of the statement, so the file is complete before
    // ffmpeg opens it.
    std::ofstream(dir + "/scene.yuv", std::ios::binary)
        .write(reinterpret_cast<const char*>(sink_->samples()[0].data.data()),
               static_cast<std::streamsize>(sink_->samples()[0].data.size()));
  }
  TearDown();
  // ffmpeg names formats by byte order in memory, so RGB24 is bgr24 and ARGB32 is bgra. HDYC has
  // the bytes of UYVY and differs in its colour matrix alone.
  const FfmpegFormat formats[] = {
      {MEDIASUBTYPE_YUY2, "yuyv422", false}, {MEDIASUBTYPE_UYVY, "uyvy422", false},
      {MEDIASUBTYPE_HDYC, "uyvy422", false}, {MEDIASUBTYPE_RGB24, "bgr24", true},
      {MEDIASUBTYPE_ARGB32, "bgra", true},   {MEDIASUBTYPE_IYUV, "yuv420p", false},
  };
  for (const FfmpegFormat& format : formats) {
    SCOPED_TRACE(format.pixel_format);
    Connect({format.subtype, kWidth, kHeight, 30, 30, false});
    ASSERT_EQ(Pump(1), 1);
    const std::string raw = dir + "/picture.raw";
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(sink_->samples()[0].data.data()),
               static_cast<std::streamsize>(sink_->samples()[0].data.size()));
    const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
    // The picture is the first input and the scene the second; psnr compares them after any flip.
    // The report goes to stderr, hence the redirection, and a run cut off by `timeout` gives a
    // nonzero status.
    const std::string command =
        "timeout 60 ffmpeg -nostdin -hide_banner -f rawvideo -pix_fmt " +
        std::string(format.pixel_format) + " -s " + size + " -i '" + raw +
        "' -f rawvideo -pix_fmt yuv420p -s " + size + " -i '" + dir +
        "/scene.yuv' -lavfi \"[0:v]" + (format.bottom_up ? "vflip," : "") +
        "format=yuv420p[a];[a][1:v]psnr\" -f null - 2>&1";
    int status = -1;
    const std::string output = RunCapture(command, &status);
    ASSERT_EQ(status, 0) << output;
    const size_t at = output.find("average:");
    ASSERT_NE(at, std::string::npos) << output;
    // The value starts after the 8 characters of \"average:\" and ends at the next space:
    // \"average:47.31 min:\" gives 47.31.
    const std::string value = output.substr(at + 8, output.find(' ', at) - at - 8);
    // Identical pictures have no error and are reported as \"inf\", which is turned into a number
    // well above the limit.
    const double psnr = value == "inf" ? 1000.0 : std::stod(value);
    // A limit rather than equality, because going through another layout and back rounds the
    // samples.
    EXPECT_GE(psnr, 40.0) << output;
    TearDown();
  }
}

TEST_F(SyntheticCameraTest, EveryMjpegPictureIsAJpegFfprobeReads) {
  constexpr int kPictures = 12;
  Connect({MEDIASUBTYPE_MJPG, 640, 480, 30, 30, false});
  ASSERT_EQ(Pump(kPictures), kPictures);
  base::ScopedTempDir folder;
  ASSERT_TRUE(folder.CreateUniqueTempDir());
  const std::string stream = folder.GetPath().value() + "/camera.mjpeg";
  {
    std::ofstream out(stream, std::ios::binary);
    for (const RecordedSample& sample : sink_->samples()) {
      ASSERT_GT(sample.data.size(), 1000u);
      // The upper bound is 614400 bytes, what the picture would take uncompressed at two bytes a
      // pixel.
      ASSERT_LE(sample.data.size(), 640u * 480 * 2);
      // JPEG pictures written one after another, with nothing between them, are what ffprobe's
      // mjpeg reader expects.
      out.write(reinterpret_cast<const char*>(sample.data.data()),
                static_cast<std::streamsize>(sample.data.size()));
    }
  }
  int status = -1;
  const std::string output = RunCapture(
      "timeout 60 ffprobe -v error -f mjpeg -count_frames -select_streams v:0 -show_entries "
      "stream=nb_read_frames,width,height,pix_fmt -of default=noprint_wrappers=1 '" +
          stream + "' 2>&1",
      &status);
  EXPECT_EQ(status, 0);
  // nb_read_frames counts decoded frames, so 12 means that none was dropped. As stderr is part of
  // the output, a single decoder complaint would also break the equality. yuvj422p is 4:2:2 at
  // full range.
  EXPECT_EQ(output, "width=640\nheight=480\npix_fmt=yuvj422p\nnb_read_frames=12\n");
}

TEST_F(SyntheticCameraTest, InterlacedOddRowsShowTheSceneHalfAFrameLater) {
  CameraScript interlaced;
  interlaced.interlaced = true;
  Connect({MEDIASUBTYPE_I420, 320, 240, 30, 30, false}, interlaced);
  ASSERT_EQ(Pump(3), 3);
  // The bar's middle, found as the centre of the bright columns at the dark left side of a
  // row below the code; it moves 4 pixels per frame.
  auto bar_column = [](const std::vector<uint8_t>& picture, int row) {
    int sum = 0, count = 0;
    for (int x = 0; x < 100; ++x) {
      // Row `row` of the Y plane, which comes first in I420 and is 320 bytes wide here. Only the
      // left 100 columns are searched, to keep other bright parts of the scene out of the mean.
      if (picture[row * 320 + x] > 140) {
        sum += x;
        ++count;
      }
    }
    // -1 means that no bright column was found, which the check for at least 0 below turns into a
    // failure.
    return count ? static_cast<double>(sum) / count : -1.0;
  };
  for (int frame = 0; frame < 3; ++frame) {
    const std::vector<uint8_t> picture = sink_->samples()[frame].data;
    ASSERT_GE(bar_column(picture, 100), 0.0);
    // Half a frame at 4 pixels a frame is 2 pixels, so odd row 101 must show the bar 2 to the
    // right of even row 100.
    EXPECT_NEAR(bar_column(picture, 100) + 2, bar_column(picture, 101), 0.6);
    // Even rows keep the frame's own time: in frame 2 the bar stands 8 pixels right of where it
    // was in frame 0.
    EXPECT_NEAR(bar_column(picture, 100), bar_column(sink_->samples()[0].data, 100) + 4 * frame,
                0.6);
  }
}

TEST_F(SyntheticCameraTest, FaceIsPaintedWhereTheScriptPutsIt) {
  CameraScript with_face;
  // Left, top, width and height as fractions of the picture: 0.5 of 400 is column 200, and 0.25 of
  // 300 is row 75.
  with_face.face = RegionScript{0.5, 0.25, 0.25, 0.5};
  Connect({MEDIASUBTYPE_I420, 400, 300, 30, 30, false}, with_face);
  ASSERT_EQ(Pump(1), 1);
  const std::vector<uint8_t> picture = sink_->samples()[0].data;
  // Takes fractions of the whole picture, so a point in the face is written as the box's corner
  // plus a share of its size.
  auto luma = [&](double fx, double fy) {
    return picture[static_cast<int>(fy * 300) * 400 + static_cast<int>(fx * 400)];
  };
  // Face box x 200..300, y 75..225: skin in the cheek, dark eyes, and none of it outside.
  EXPECT_EQ(luma(0.5 + 0.25 * 0.2, 0.25 + 0.5 * 0.6), 185);
  // The eyes lie two fifths down the box, at three and seven tenths of its width: near columns 230
  // and 270, row 135.
  EXPECT_EQ(luma(0.5 + 0.25 * 0.3, 0.25 + 0.5 * 0.4), 35);
  EXPECT_EQ(luma(0.5 + 0.25 * 0.7, 0.25 + 0.5 * 0.4), 35);
  // Near column 80, well left of the box.
  EXPECT_NE(luma(0.2, 0.6), 185);
}

TEST_F(SyntheticCameraTest, EmptyAndPointerlessSamplesComeAsScripted) {
  CameraScript odd;
  odd.empty_sample_every = 3;
  odd.pointerless_sample_every = 4;
  Connect({MEDIASUBTYPE_YUY2, 64, 48, 30, 30, false}, odd);
  // Odd samples count as delivered too, so the whole dozen is reported.
  ASSERT_EQ(Pump(12), 12);
  const std::vector<RecordedSample> samples = sink_->samples();
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    // The script counts samples from 1, so every fourth is index 3, 7 and 11.
    EXPECT_EQ(samples[i].had_pointer, (i + 1) % 4 != 0);
    // Index 11 is due to be both empty and without a pointer. The missing pointer wins, and its
    // data is not judged.
    if (samples[i].had_pointer) {
      EXPECT_EQ(samples[i].data.empty(), (i + 1) % 3 == 0);
    }
  }
}

TEST_F(SyntheticCameraTest, AnUnpluggedCameraStopsAndLeavesTheDeviceList) {
  CameraScript unplugging;
  unplugging.unplug_after_frames = 5;
  Connect({MEDIASUBTYPE_YUY2, 64, 48, 30, 30, false}, unplugging);
  // The request for 20 ends at the fifth picture, when the camera unplugs itself. The graph is
  // still running, so the 0 from the next Pump comes from the unplugging and not from a stopped
  // filter.
  EXPECT_EQ(Pump(20), 5);
  EXPECT_EQ(Pump(1), 0);
  EXPECT_EQ(sink_->samples().size(), 5u);
  com::ScopedComPtr<ICreateDevEnum> devices;
  ASSERT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                             IID_ICreateDevEnum, devices.ReceiveVoid()),
            S_OK);
  com::ScopedComPtr<IEnumMoniker> monikers;
  // A category without devices answers S_FALSE and gives no enumerator, which is a success code:
  // callers have to check the pointer. The only camera has gone, so the list is empty.
  EXPECT_EQ(devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.Receive(), 0),
            S_FALSE);
  EXPECT_FALSE(monikers);
}

TEST_F(SyntheticCameraTest, ItsOwnThreadDeliversInTimeOrderAndNothingAfterStop) {
  ConnectStreaming({MEDIASUBTYPE_I420, 160, 120, 60, 60, false});
  ASSERT_EQ(Query<IMediaControl>(graph_.get())->Run(), S_OK);
  ASSERT_TRUE(sink_->WaitForSamples(10));
  ASSERT_EQ(Query<IMediaControl>(graph_.get())->Stop(), S_OK);
  const std::vector<RecordedSample> samples = sink_->samples();
  const int64_t delivered = Query<ISyntheticSource>(camera_.get())->SamplesDelivered();
  for (size_t i = 0; i < samples.size(); ++i) {
    // The test thread calls only Run and Stop, so a picture bearing its id would have been
    // delivered inside one of those calls.
    EXPECT_NE(samples[i].thread, std::this_thread::get_id());
    // I420 begins with the luma plane, so the number can be read without converting. Number equal
    // to index means that nothing was skipped or repeated.
    EXPECT_EQ(TestPattern::ReadFrameNumber(samples[i].data.data(), 160, 160, 120),
              static_cast<int>(i));
  }
  // The graph stops the sink before the camera, so pictures the camera sent in between were
  // refused: it may have sent more than the sink kept, never fewer.
  EXPECT_GE(delivered, static_cast<int64_t>(samples.size()));
  // Stop has joined the streaming thread: six frame times later nothing more was sent.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(Query<ISyntheticSource>(camera_.get())->SamplesDelivered(), delivered);
  EXPECT_EQ(sink_->samples().size(), samples.size());
}

// 25 pictures a second on a clock whose wake-ups come late: the camera hands over the
// pictures it owes at once, as many as its four buffers hold; the pictures of a longer stall
// are lost. The pictures are numbered in the order they come, their times are the camera's
// clock, and the one after a loss is marked.
TEST_F(SyntheticCameraTest, LateWakeUpsDeliverThePicturesItsBuffersHold) {
  using std::chrono::milliseconds;
  constexpr REFERENCE_TIME kInterval = 400000;  // 40 ms
  struct Case {
    const char* name;
    // Gives the lateness for the wait with the given number, so a case can delay one wake-up or
    // all.
    LateWakeClock::Lateness lateness;
    int64_t lost;  // pictures the camera could not hold
  };
  // In the first case a wake-up 90 ms late finds three pictures due, at 0, 40 and 80 ms past the
  // deadline. That is within the four held, so none is lost.
  const Case cases[] = {
      {"every wake-up 90 ms late", [](int) { return milliseconds(90); }, 0},
      // Woken at 1.4 s for the picture due at 0.4 s: 26 pictures are owed, the newest 4 held.
      {"stalled 1 s once", [](int i) { return milliseconds(i == 10 ? 1000 : 0); }, 26 - 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConnectStreaming({MEDIASUBTYPE_I420, 160, 120, 25, 25, false});
    LateWakeClock clock(std::chrono::seconds(4), c.lateness);
    // Set before Run, as the camera hands the clock to its pins when it starts running. It keeps a
    // bare pointer, so the clock must outlive the streaming, which Stop ends below.
    Query<ISyntheticSource>(camera_.get())->SetStreamingClock(&clock);
    ASSERT_EQ(Query<IMediaControl>(graph_.get())->Run(), S_OK);
    ASSERT_TRUE(clock.WaitForEnd(milliseconds(60000)));
    ASSERT_EQ(Query<IMediaControl>(graph_.get())->Stop(), S_OK);

    const std::vector<RecordedSample> samples = sink_->samples();
    // Both ends count: pictures at 0, 40, and so on up to 4000 ms make 101. The stalled case keeps
    // 101 - 22 = 79.
    const int64_t due = 4000 / 40 + 1;
    EXPECT_EQ(static_cast<int64_t>(samples.size()), due - c.lost);
    ASSERT_FALSE(samples.empty());
    // A loss must not shift the times: the last picture still starts at 100 intervals, which is 4
    // s.
    EXPECT_EQ(samples.back().start, (due - 1) * kInterval);
    int gaps = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
      EXPECT_EQ(TestPattern::ReadFrameNumber(samples[i].data.data(), 160, 160, 120),
                static_cast<int>(i));
      if (i == 0) continue;
      const REFERENCE_TIME step = samples[i].start - samples[i - 1].start;
      // The mark must be there exactly when the time jumps; a burst handed over late but whole
      // carries none.
      EXPECT_EQ(samples[i].discontinuity, step != kInterval) << i;
      if (step != kInterval) {
        ++gaps;
        // With 22 lost, the picture after the gap starts 23 intervals, or 920 ms, after the one
        // before it.
        EXPECT_EQ(step, (c.lost + 1) * kInterval) << i;
      }
    }
    EXPECT_EQ(gaps, c.lost > 0 ? 1 : 0);
    graph_->RemoveFilter(sink_.get());
    // Leaves graph_ empty for the next round, and for TearDown, which then has no graph to stop.
    graph_.Release();
  }
}

}  // namespace
}  // namespace dshow
