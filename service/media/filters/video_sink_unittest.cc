// The camera graph's sink: what it proposes, what it takes (through real connections from the
// synthetic camera and as crafted types), and how it hands pictures on.
#include "service/media/filters/video_sink.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/test/scoped_log_capture.h"
#include "platform/dshow/test/dshow_test_util.h"
#include "platform/dshow/video_capability_type.h"
#include "service/media/filters/test/fake_media_sample.h"

namespace media {
namespace {

// Turns each call into a line of text, so that one comparison checks order, count and contents.
// Reading data[0] relies on the sink passing on only pictures of at least one byte.
class RecordingVideoObserver : public VideoSinkObserver {
 public:
  void OnVideoInitialized(const VideoCaptureParams& params) override {
    events.push_back("initialized " + std::to_string(params.width) + "x" +
                     std::to_string(params.height) + "@" + std::to_string(params.frame_rate) +
                     " format " + std::to_string(params.pixel_format));
  }
  void OnVideoReceived(const uint8_t* data, int32_t length, base::TimeTicks) override {
    events.push_back("picture " + std::to_string(length) + " first " + std::to_string(data[0]));
  }
  std::vector<std::string> events;
};

class VideoSinkTest : public dshow::DshowTest {
 protected:
  VideoSinkTest() : sink_(new VideoSink(&observer_)) {}

  // A crafted video type: subtype, compression, size, interval, format type and block size.
  static dshow::OwnedMediaType Type(const GUID& subtype, DWORD compression, LONG width,
                                    LONG height, REFERENCE_TIME interval,
                                    const GUID& format_type = FORMAT_VideoInfo,
                                    ULONG block = sizeof(VIDEOINFOHEADER)) {
    VIDEOINFOHEADER info{};
    info.AvgTimePerFrame = interval;
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biCompression = compression;
    // The block as long as claimed, the header at its start.
    std::vector<BYTE> bytes(std::max<size_t>(block, sizeof(info)), 0);
    std::memcpy(bytes.data(), &info, sizeof(info));
    AM_MEDIA_TYPE type{};
    type.majortype = MEDIATYPE_Video;
    type.subtype = subtype;
    type.formattype = format_type;
    // The claimed size is stored as given, even when the buffer is larger: a block of 87 claims
    // one byte less than the header, while the buffer still holds all 88.
    type.cbFormat = block;
    // Points into the local vector, which goes on return, so only `owned` may leave this function.
    type.pbFormat = bytes.data();
    dshow::OwnedMediaType owned;
    owned.Set(type);
    return owned;
  }

  // Declared before sink_ and so destroyed after it: the sink keeps a plain pointer to the
  // observer.
  RecordingVideoObserver observer_;
  scoped_refptr<VideoSink> sink_;
};

// Fetches the proposals one at a time, so each call must continue where the last one stopped.
TEST_F(VideoSinkTest, ProposesFiveTypesInOrderThenSFalse) {
  sink_->input_pin()->SetRequestedFormat(VideoCaptureParams(640, 480, 25, PIXEL_FORMAT_I420));
  com::ScopedComPtr<IEnumMediaTypes> types;
  ASSERT_EQ(sink_->input_pin()->EnumMediaTypes(types.Receive()), S_OK);
  struct Expected {
    GUID subtype;
    DWORD compression;
    WORD bits;
    ULONG size;
  };
  // 640 × 480 is 307200 pixels. At 3/2, 2 and 3 bytes each that makes 460800, 614400 and 921600.
  const Expected expected[] = {
      {MEDIASUBTYPE_I420, MAKEFOURCC('I', '4', '2', '0'), 12, 460800},
      {MEDIASUBTYPE_YUY2, MAKEFOURCC('Y', 'U', 'Y', '2'), 16, 614400},
      {MEDIASUBTYPE_RGB24, BI_RGB, 24, 921600},
      {MEDIASUBTYPE_UYVY, MAKEFOURCC('U', 'Y', 'V', 'Y'), 16, 614400},
      {MEDIASUBTYPE_MJPG, MAKEFOURCC('M', 'J', 'P', 'G'), 12, 460800},
  };
  for (const Expected& e : expected) {
    AM_MEDIA_TYPE* type = nullptr;
    ULONG fetched = 0;
    ASSERT_EQ(types->Next(1, &type, &fetched), S_OK);
    ASSERT_EQ(fetched, 1u);
    EXPECT_EQ(type->majortype, MEDIATYPE_Video);
    EXPECT_EQ(type->subtype, e.subtype);
    EXPECT_EQ(type->formattype, FORMAT_VideoInfo);
    EXPECT_TRUE(type->bFixedSizeSamples);
    EXPECT_FALSE(type->bTemporalCompression);
    EXPECT_EQ(type->lSampleSize, e.size);
    ASSERT_EQ(type->cbFormat, 88u);
    const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat);
    // 10000000 units per second divided by 25 frames.
    EXPECT_EQ(info->AvgTimePerFrame, 400000);
    EXPECT_EQ(info->bmiHeader.biSize, 40u);
    EXPECT_EQ(info->bmiHeader.biPlanes, 1);
    EXPECT_EQ(info->bmiHeader.biWidth, 640);
    EXPECT_EQ(info->bmiHeader.biHeight, 480);
    EXPECT_EQ(info->bmiHeader.biBitCount, e.bits);
    EXPECT_EQ(info->bmiHeader.biCompression, e.compression);
    EXPECT_EQ(info->bmiHeader.biSizeImage, e.size);
    EXPECT_EQ(info->bmiHeader.biClrUsed, 0u);
    // The record and its format block belong to the caller, so every round frees what it fetched.
    dshow::DeleteMediaType(type);
  }
  AM_MEDIA_TYPE* type = nullptr;
  // Starts at a value Next would not give here, so the 0 below shows that it was written.
  ULONG fetched = 9;
  // Index 5 is past the table, so ProposeMediaType returns false and nothing is given.
  EXPECT_EQ(types->Next(1, &type, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);

  // A rate of 0 proposes no frame interval.
  sink_->input_pin()->SetRequestedFormat(VideoCaptureParams(320, 240, 0, PIXEL_FORMAT_I420));
  // The failed call above left the position past the end, so without this the next call would give
  // S_FALSE again. The same enumerator shows the new request because the pin builds each proposal
  // when asked.
  types->Reset();
  ASSERT_EQ(types->Next(1, &type, nullptr), S_OK);
  EXPECT_EQ(reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat)->AvgTimePerFrame, 0);
  dshow::DeleteMediaType(type);
}

TEST_F(VideoSinkTest, AcceptanceFollowsSubtypeAndCompression) {
  // The last argument is limit_width, which must come through every case unchanged. The rate of 25
  // shows up wherever a type carries no interval.
  const VideoCaptureParams requested(640, 480, 25, PIXEL_FORMAT_I420, 960);
  struct Case {
    const char* what;
    dshow::OwnedMediaType type;
    bool accepted;
    int width, height, fps, pixel_format;
  };
  const DWORD i420 = MAKEFOURCC('I', '4', '2', '0');
  // The numbers are what resulting_format holds after the call, for refused types too. A type
  // refused for its subtype or compression has left its size and rate behind with pixel format 0,
  // while one refused for its format type or block size leaves only zeros. Intervals of 333333,
  // 666666 and 166666 come out as 30, 15 and 60.
  Case cases[] = {
      {"I420", Type(MEDIASUBTYPE_I420, i420, 640, 480, 333333), true, 640, 480, 30, 1},
      {"I420 with another compression", Type(MEDIASUBTYPE_I420, MAKEFOURCC('Y', 'V', '1', '2'),
                                              640, 480, 333333), false, 640, 480, 30, 0},
      {"IYUV", Type(MEDIASUBTYPE_IYUV, MAKEFOURCC('I', 'Y', 'U', 'V'), 640, 480, 333333), false,
       640, 480, 30, 0},
      {"YUY2", Type(MEDIASUBTYPE_YUY2, MAKEFOURCC('Y', 'U', 'Y', '2'), 1280, 720, 666666), true,
       1280, 720, 15, 2},
      {"RGB24 bottom-up", Type(MEDIASUBTYPE_RGB24, BI_RGB, 320, 240, 333333), true, 320, 240, 30,
       4},
      {"RGB24 with a FOURCC", Type(MEDIASUBTYPE_RGB24, i420, 320, 240, 333333), false, 320, 240,
       30, 0},
      {"UYVY", Type(MEDIASUBTYPE_UYVY, MAKEFOURCC('U', 'Y', 'V', 'Y'), 640, 480, 0), true, 640,
       480, 25, 3},
      {"HDYC, any compression", Type(MEDIASUBTYPE_HDYC, MAKEFOURCC('A', 'B', 'C', 'D'), 640,
                                     480, 333333), true, 640, 480, 30, 3},
      {"HDYC without compression", Type(MEDIASUBTYPE_HDYC, 0, 640, 480, 333333), true, 640, 480,
       30, 3},
      {"MJPG", Type(MEDIASUBTYPE_MJPG, MAKEFOURCC('M', 'J', 'P', 'G'), 1920, 1080, 166666), true,
       1920, 1080, 60, 6},
      {"top-down height", Type(MEDIASUBTYPE_I420, i420, 640, -480, 0), true, 640, 480, 25, 1},
      {"negative width", Type(MEDIASUBTYPE_I420, i420, -640, 480, 0), true, 0, 480, 25, 1},
      {"ARGB32", Type(MEDIASUBTYPE_ARGB32, BI_RGB, 640, 480, 0), false, 640, 480, 25, 0},
      {"VideoInfo2", Type(MEDIASUBTYPE_I420, i420, 640, 480, 0, FORMAT_VideoInfo2, 112), false,
       0, 0, 0, 0},
      {"block one byte short", Type(MEDIASUBTYPE_I420, i420, 640, 480, 0, FORMAT_VideoInfo, 87),
       false, 0, 0, 0, 0},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the result of the case before; otherwise a refused type would show the previous pixel
    // format.
    sink_->input_pin()->SetRequestedFormat(requested);
    EXPECT_EQ(sink_->input_pin()->AcceptsMediaType(&c.type.get()), c.accepted);
    const VideoCaptureParams& result = sink_->input_pin()->resulting_format();
    EXPECT_EQ(result.width, c.width);
    EXPECT_EQ(result.height, c.height);
    EXPECT_EQ(result.frame_rate, c.fps);
    EXPECT_EQ(result.pixel_format, c.pixel_format);
    EXPECT_EQ(result.limit_width, 960);
  }
  dshow::OwnedMediaType no_block = Type(MEDIASUBTYPE_I420, i420, 640, 480, 0);
  // A copy of the record that still claims the full block size, so only the missing pointer can
  // cause the refusal. Clearing it here leaves the block with no_block.
  AM_MEDIA_TYPE pointerless = no_block.get();
  pointerless.pbFormat = nullptr;
  EXPECT_FALSE(sink_->input_pin()->AcceptsMediaType(&pointerless));
  EXPECT_FALSE(sink_->input_pin()->AcceptsMediaType(nullptr));
}

// Goes through the graph and the camera's own pin instead of calling AcceptsMediaType directly, so
// the type arrives by way of ReceiveConnection.
TEST_F(VideoSinkTest, RealConnectionsFromTheCameraSettleTheResultingFormat) {
  struct Case {
    GUID subtype;
    int pixel_format;
  };
  // A pixel format of 0 marks the subtypes for which the connection must fail. UYVY and HDYC share
  // 3, as the sink maps both to the same format.
  for (const Case& c : {Case{MEDIASUBTYPE_I420, 1}, Case{MEDIASUBTYPE_YUY2, 2},
                        Case{MEDIASUBTYPE_UYVY, 3}, Case{MEDIASUBTYPE_HDYC, 3},
                        Case{MEDIASUBTYPE_RGB24, 4}, Case{MEDIASUBTYPE_MJPG, 6},
                        Case{MEDIASUBTYPE_IYUV, 0}, Case{MEDIASUBTYPE_ARGB32, 0}}) {
    SCOPED_TRACE(com::GuidToString(c.subtype));
    dshow::DeviceScript script;
    const dshow::VideoCapabilityScript capability{c.subtype, 1280, 720, 5, 30, false};
    InstallCamera(script, {capability});
    dshow::InstallDevices(script);
    com::ScopedComPtr<IBaseFilter> camera = BindDevice(CLSID_VideoInputDeviceCategory, 0);
    com::ScopedComPtr<IPin> output = PinOf(camera.get(), PINDIR_OUTPUT);
    dshow::OwnedMediaType type;
    dshow::BuildVideoCapabilityType(capability, &type);
    AM_MEDIA_TYPE chosen = type.get();
    // `chosen` is a shallow copy, so this writes into the block that `type` owns. 10000000 / 15 is
    // cut to 666666, which the sink turns back into 15.
    reinterpret_cast<VIDEOINFOHEADER*>(chosen.pbFormat)->AvgTimePerFrame = 10000000 / 15;
    ASSERT_EQ(Query<IAMStreamConfig>(output.get())->SetFormat(&chosen), S_OK);
    // A new sink for each subtype, so no format recorded by an earlier round can satisfy the
    // checks below.
    scoped_refptr<VideoSink> sink(new VideoSink(&observer_));
    sink->input_pin()->SetRequestedFormat(VideoCaptureParams(1280, 720, 15, PIXEL_FORMAT_I420));
    com::ScopedComPtr<IGraphBuilder> graph = NewGraph();
    graph->AddFilter(camera.get(), nullptr);
    graph->AddFilter(sink.get(), nullptr);
    // No type is named, so the two pins have to settle on one themselves.
    const HRESULT hr = graph->ConnectDirect(output.get(), sink->input_pin(), nullptr);
    EXPECT_EQ(SUCCEEDED(hr), c.pixel_format != 0);
    if (SUCCEEDED(hr)) {
      EXPECT_EQ(sink->input_pin()->resulting_format().pixel_format, c.pixel_format);
      EXPECT_EQ(sink->input_pin()->resulting_format().width, 1280);
      EXPECT_EQ(sink->input_pin()->resulting_format().frame_rate, 15);
    }
    graph->RemoveFilter(sink.get());
  }
}

TEST_F(VideoSinkTest, FormatIsReportedOnceBeforeTheFirstEvenEmptySample) {
  sink_->input_pin()->SetRequestedFormat(VideoCaptureParams(4, 2, 30, PIXEL_FORMAT_I420));
  dshow::OwnedMediaType type = Type(MEDIASUBTYPE_I420, MAKEFOURCC('I', '4', '2', '0'), 4, 2, 0);
  // Stands in for a connection. The interval of 0 makes the rate fall back on the requested 30,
  // which the expected text below shows.
  ASSERT_TRUE(sink_->input_pin()->AcceptsMediaType(&type.get()));
  FakeMediaSample empty({1, 2, 3});
  empty.set_length(0);
  FakeMediaSample pointerless({9, 9}, false);
  FakeMediaSample lying({7, 7, 7});
  // Claims 1048576 bytes over a buffer of 3, which Receive must notice by comparing with GetSize.
  lying.set_length(1 << 20);
  FakeMediaSample picture({42, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
  // The empty sample comes first on purpose: it triggers the format report but adds no picture,
  // and still counts as accepted.
  EXPECT_EQ(sink_->input_pin()->Receive(&empty), S_OK);
  EXPECT_EQ(sink_->input_pin()->Receive(&pointerless), S_FALSE);
  EXPECT_EQ(sink_->input_pin()->Receive(&lying), S_FALSE);
  EXPECT_EQ(sink_->input_pin()->Receive(&picture), S_OK);
  // The whole list is compared, so a second format report or a picture from one of the first three
  // samples would fail here. The 12 bytes are 4 × 2 × 3 / 2.
  EXPECT_EQ(observer_.events,
            (std::vector<std::string>{"initialized 4x2@30 format 1", "picture 12 first 42"}));
  // The sink takes no reference of the samples it is handed.
  EXPECT_EQ(picture.references(), 0u);
}

TEST_F(VideoSinkTest, ReceiveMultipleStopsAtTheFirstRefusal) {
  FakeMediaSample first({1});
  // Has data but gives out no pointer, so Receive answers S_FALSE, which is a success code and
  // must still stop the batch.
  FakeMediaSample refused({2}, false);
  FakeMediaSample third({3});
  IMediaSample* samples[] = {&first, &refused, &third};
  LONG processed = -1;
  EXPECT_EQ(sink_->input_pin()->ReceiveMultiple(samples, 3, &processed), S_FALSE);
  // Only the first sample counts: the loop ends before counting the refused one.
  EXPECT_EQ(processed, 1);
  // Had the third sample been delivered, the last event would end in 3. Only the last event is
  // checked, because the format report comes before it.
  EXPECT_EQ(observer_.events.back(), "picture 1 first 1");
  base::ScopedLogCapture log;
  // A null array both trips the DCHECK, whose message the capture counts, and returns E_POINTER
  // before any sample is read.
  EXPECT_EQ(sink_->input_pin()->ReceiveMultiple(nullptr, 3, &processed), E_POINTER);
  EXPECT_EQ(log.Count("Check failed: samples. "), 1u);
}

}  // namespace
}  // namespace media
