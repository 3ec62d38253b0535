/*
 * Builds the camera's part of a DirectShow graph and negotiates its format. Initialize binds the
 * camera, puts it and a sink in the graph and collects the formats ReadVideoCapability can use;
 * the candidates SelectFormats picks from them are then tried in turn until one connects. A failed
 * connection is undone before the next candidate, while a decoder once made stays in the graph for
 * reuse. The sink pin holds the negotiated format that GetResolution reports, and Stop takes out
 * the filters, also after a failed Initialize.
 */
#include "service/media/capture/video_capture_impl.h"

#include <utility>
#include <vector>

#include "base/logging.h"
#include "base/strings/stringprintf.h"
#include "service/media/base/scoped_media_type.h"
#include "service/media/capture/capability_readers.h"
#include "service/media/capture/capture_device_enumeration.h"
#include "service/media/capture/dshow_helpers.h"
#include "service/media/capture/graph_builder_impl.h"
#include "service/media/capture/stream_capabilities.h"
#include "service/media/capture/video_capability_list.h"

namespace media {

namespace {

constexpr char kNoFormatSettings[] = "Can't get the Capture format settings";
constexpr char kSetFormatFailed[] = "Failed to set capture device output format";
constexpr char kConnectFailed[] = "Failed to connect the Capture graph.";

// Sets the frame interval of a VideoInfo or VideoInfo2 type whose block holds the header.
void SetAverageTimePerFrame(AM_MEDIA_TYPE* type, int64_t interval) {
  if (!type->pbFormat) return;
  // The size test keeps the write inside the block; a type of another kind or with a shorter block
  // keeps the interval it came with.
  if (type->formattype == FORMAT_VideoInfo && type->cbFormat >= sizeof(VIDEOINFOHEADER))
    reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat)->AvgTimePerFrame = interval;
  else if (type->formattype == FORMAT_VideoInfo2 && type->cbFormat >= sizeof(VIDEOINFOHEADER2))
    reinterpret_cast<VIDEOINFOHEADER2*>(type->pbFormat)->AvgTimePerFrame = interval;
}

}  // namespace

scoped_refptr<VideoCapture> VideoCapture::Create(GraphBuilderImpl* graph, std::string device,
                                                 const VideoCaptureParams& request,
                                                 VideoSinkObserver* observer) {
  DCHECK(graph && observer);
  return scoped_refptr<VideoCapture>(
      new VideoCaptureImpl(graph, std::move(device), request, observer));
}

VideoCaptureImpl::VideoCaptureImpl(GraphBuilderImpl* graph, std::string device,
                                   const VideoCaptureParams& request, VideoSinkObserver* observer)
    : graph_(graph), device_(std::move(device)), request_(request), observer_(observer) {}

VideoCaptureImpl::~VideoCaptureImpl() = default;

bool VideoCaptureImpl::Initialize() {
  if (!InitializeVideoSource()) {
    LOG(INFO) << "Failed to InitializeVideoSource.";
    return false;
  }
  return ConnectBestFormat(request_);
}

bool VideoCaptureImpl::InitializeVideoSource() {
  if (FAILED(GetCaptureFilter(CaptureDeviceKind::kVideo, device_, capture_filter_.Receive())) ||
      !capture_filter_)
    return false;
  const HRESULT hr = LookupPin(capture_filter_.get(), PINDIR_OUTPUT, PIN_CATEGORY_CAPTURE,
                               capture_output_pin_.Receive());
  if (FAILED(hr) || !capture_output_pin_) {
    LOG(INFO) << "Failed to get capture output pin! hr:" << hr;
    return false;
  }
  // Both filters go in before the formats are read, so a failure from here on leaves them in the
  // graph until Stop.
  graph_->AddFilter(capture_filter_.get());
  video_sink_ = new VideoSink(observer_);
  graph_->AddFilter(video_sink_.get());
  sink_input_pin_ = video_sink_->input_pin();
  return BuildCapabilityList(capture_output_pin_.get());
}

bool VideoCaptureImpl::BuildCapabilityList(IPin* output_pin) {
  const bool listed = ForEachStreamCapability(
      output_pin, [this](int index, const AM_MEDIA_TYPE& type, const BYTE* caps, size_t size) {
        if (std::optional<VideoCapability> capability = ReadVideoCapability(index, type, caps, size))
          capabilities_.Add(*capability);
      });
  // A reading that breaks off fails even when usable formats were already added, and so does a
  // full reading without a usable one.
  return listed && !capabilities_.empty();
}

bool VideoCaptureImpl::ConnectBestFormat(const VideoCaptureParams& request) {
  std::vector<VideoCapability> candidates;
  int frame_rate = 0;
  capabilities_.SelectFormats(request.width, request.height, request.frame_rate, &candidates,
                              &frame_rate);
  const char* failure = nullptr;
  // The candidates have the same size, so the camera's order decides, for example for MJPEG when
  // it is listed before YUY2.
  for (const VideoCapability& capability : candidates) {
    if (TryFormat(capability, frame_rate, &failure)) {
      // Read from the sink pin, because the decoder can change the pixel format from the
      // candidate's.
      capture_format_ = sink_input_pin_->resulting_format();
      LOG(INFO) << "result video captured format:"
                << base::StringPrintf("%dx%d", capture_format_.width, capture_format_.height)
                << " frame_rate:" << capture_format_.frame_rate;
      return true;
    }
  }
  // Only the last failure tells the story.
  if (failure) LOG(INFO) << failure;
  return false;
}

bool VideoCaptureImpl::TryFormat(const VideoCapability& capability, int frame_rate,
                                 const char** failure) {
  const VideoCaptureParams format(capability.width, capability.height, frame_rate,
                                  capability.pixel_format, request_.limit_width);
  com::ScopedComPtr<IAMStreamConfig> config;
  if (FAILED(config.QueryFrom(capture_output_pin_.get())) || !config) {
    *failure = kNoFormatSettings;
    return false;
  }
  ScopedMediaType type;
  // stream_index is the camera's own index, which differs from the position in capabilities_ once
  // an unusable format was skipped.
  if (FAILED(GetStreamCapsType(config.get(), capability.stream_index, &type))) {
    *failure = kSetFormatFailed;
    return false;
  }
  // At 30 fps the interval is 10000000 / 30 = 333333 units of 100 ns.
  if (frame_rate > 0) SetAverageTimePerFrame(type.get(), kIntervalUnitsPerSecond / frame_rate);
  // The sink pin is told the format before either way of connecting below uses it.
  sink_input_pin_->SetRequestedFormat(format);
  if (FAILED(config->SetFormat(type.get()))) {
    *failure = kSetFormatFailed;
    return false;
  }
  // Without a decoder an MJPEG format is still tried, straight into the sink.
  const HRESULT hr = capability.pixel_format == PIXEL_FORMAT_MJPEG && EnsureDecoder()
                         ? ConnectThroughDecoder()
                         : graph_->ConnectDirect(capture_output_pin_.get(), sink_input_pin_.get());
  if (FAILED(hr)) {
    DisconnectAttempt();
    *failure = kConnectFailed;
    return false;
  }
  return true;
}

bool VideoCaptureImpl::EnsureDecoder() {
  // Kept from an earlier candidate: already in the graph, with both pins found.
  if (decoder_filter_) return true;
  HRESULT hr = CoCreateInstance(CLSID_MjpegDec, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                decoder_filter_.ReceiveVoid());
  if (SUCCEEDED(hr))
    hr = LookupPin(decoder_filter_.get(), PINDIR_INPUT, GUID_NULL, decoder_input_pin_.Receive());
  if (SUCCEEDED(hr))
    hr = LookupPin(decoder_filter_.get(), PINDIR_OUTPUT, GUID_NULL, decoder_output_pin_.Receive());
  if (SUCCEEDED(hr)) hr = graph_->AddFilter(decoder_filter_.get());
  if (SUCCEEDED(hr) && decoder_filter_) return true;
  // All three are cleared so that the test at the top does not take a half-made decoder for a
  // ready one, and the next MJPEG candidate tries again.
  decoder_output_pin_.Release();
  decoder_input_pin_.Release();
  decoder_filter_.Release();
  return false;
}

HRESULT VideoCaptureImpl::ConnectThroughDecoder() {
  // The camera-to-decoder result does not count: the decoder-to-sink one tells whether the
  // whole chain stands.
  graph_->ConnectDirect(capture_output_pin_.get(), decoder_input_pin_.get());
  return graph_->ConnectDirect(decoder_output_pin_.get(), sink_input_pin_.get());
}

void VideoCaptureImpl::DisconnectAttempt() {
  // A camera whose pin stays connected would refuse the next format.
  DisconnectPin(graph_->graph_builder(), capture_output_pin_.get());
  DisconnectPin(graph_->graph_builder(), decoder_output_pin_.get());
}

void VideoCaptureImpl::Stop() {
  // A filter may be missing here, when Initialize failed early or no MJPEG format was tried.
  if (capture_filter_) graph_->RemoveFilter(capture_filter_.get());
  if (video_sink_) graph_->RemoveFilter(video_sink_.get());
  if (decoder_filter_) graph_->RemoveFilter(decoder_filter_.get());
  video_sink_ = nullptr;
}

void VideoCaptureImpl::GetResolution(int* width, int* height) {
  // Before the sink pin exists, the size stays that of a default VideoCaptureParams.
  if (sink_input_pin_) capture_format_ = sink_input_pin_->resulting_format();
  *width = capture_format_.width;
  *height = capture_format_.height;
}

}  // namespace media
