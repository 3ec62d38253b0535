/*
 * Turns a camera script into a stream of test pictures on an output pin. Format questions go
 * through one capability lookup, and a format that has been set narrows the pin to that single
 * choice. Connecting builds the pattern, the writer, the scene buffer and the frame interval; from
 * then on either the streaming thread or a manual caller runs ProduceOne, which paints an I420
 * scene, converts it into a delivery buffer, stamps it and sends it on. Those objects are shared
 * with the thread, so it has to be stopped before they are released.
 */
#include "platform/dshow/camera_capture_pin.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/com/task_memory.h"
#include "platform/dshow/dshow_guids.h"
#include "platform/dshow/media_sample.h"
#include "platform/dshow/pin_category_property.h"
#include "platform/dshow/synthetic_camera.h"
#include "platform/dshow/video_capability_type.h"

namespace dshow {

namespace {

// The least number of buffers asked for. The count agreed on also limits how many overdue pictures
// the thread may deliver at once.
constexpr int kSampleBuffers = 4;

}  // namespace

CameraCapturePin::CameraCapturePin(SyntheticCamera* camera, const CameraScript& script,
                                   PinCategoryAnswer category, std::u16string name)
    : PinWith(camera, std::move(name)), camera_(camera), script_(script), category_(category) {}

// The thread's callback uses this object, so it is stopped while the members still exist.
CameraCapturePin::~CameraCapturePin() { thread_.Stop(); }

void* CameraCapturePin::CastTo(REFIID iid) {
  // A pin without the property set does not even answer for it.
  if (iid == IID_IKsPropertySet && category_ == PinCategoryAnswer::kMissing) return nullptr;
  return PinWith::CastTo(iid);
}

// The first match in script order wins. The result points into the script, so callers can tell
// whether two types mean the same capability by comparing addresses.
const VideoCapabilityScript* CameraCapturePin::FindCapability(const AM_MEDIA_TYPE& type) const {
  for (const VideoCapabilityScript& capability : script_.capabilities)
    if (TypeMatchesVideoCapability(type, capability)) return &capability;
  return nullptr;
}

bool CameraCapturePin::AcceptsType(const AM_MEDIA_TYPE& type) {
  const VideoCapabilityScript* capability = FindCapability(type);
  // These conditions are checked at connection only: GetStreamCaps still lists such a capability
  // and SetFormat still takes it, yet the pin will not connect with it.
  if (!capability || capability->connect_fails ||
      DescribeVideoSubtype(capability->subtype).layout == PictureLayout::kNone)
    return false;
  // Once a format is set, the pin connects only in that format.
  return set_format_.empty() || FindCapability(set_format_.get()) == capability;
}

// With a format set there is one proposal, at index 0; otherwise the index walks the capabilities
// in script order. GetFormat relies on index 0 being the current choice.
bool CameraCapturePin::ProposeType(int index, OwnedMediaType* type) {
  if (!set_format_.empty())
    return index == 0 && SUCCEEDED(type->Set(set_format_.get()));
  if (index < 0 || static_cast<size_t>(index) >= script_.capabilities.size()) return false;
  return SUCCEEDED(BuildVideoCapabilityType(script_.capabilities[index], type));
}

HRESULT CameraCapturePin::Get(REFGUID property_set, DWORD property_id, LPVOID /*instance_data*/,
                              DWORD /*instance_size*/, LPVOID property_data, DWORD data_size,
                              DWORD* returned) {
  return GetPinCategoryProperty(category_, property_set, property_id, property_data, data_size,
                                returned);
}

HRESULT CameraCapturePin::QuerySupported(REFGUID property_set, DWORD property_id,
                                         DWORD* type_support) {
  return QueryPinCategorySupport(property_set, property_id, type_support);
}

HRESULT CameraCapturePin::SetFormat(AM_MEDIA_TYPE* media_type) {
  if (!media_type) return E_POINTER;
  // The scripted failure comes before the state checks, so it is reported even while the filter
  // runs or the pin is connected.
  if (script_.set_format_fails) return E_FAIL;
  if (!FilterStopped()) return VFW_E_NOT_STOPPED;
  if (IsConnected()) return VFW_E_ALREADY_CONNECTED;
  if (!FindCapability(*media_type)) return VFW_E_INVALIDMEDIATYPE;
  return set_format_.Set(*media_type);
}

HRESULT CameraCapturePin::GetFormat(AM_MEDIA_TYPE** media_type) {
  if (!media_type) return E_POINTER;
  *media_type = nullptr;
  OwnedMediaType current;
  // Without a set format this yields the first capability, and it fails when the script has none.
  if (!ProposeType(0, &current)) return VFW_E_NOT_FOUND;
  *media_type = CreateMediaType(current.get());
  return *media_type ? S_OK : E_OUTOFMEMORY;
}

// The count includes the index named by caps_false_at, so a caller looping up to it can meet
// S_FALSE before the end.
HRESULT CameraCapturePin::GetNumberOfCapabilities(int* count, int* size) {
  if (!count || !size) return E_POINTER;
  *count = static_cast<int>(script_.capabilities.size());
  *size = sizeof(VIDEO_STREAM_CONFIG_CAPS);
  return S_OK;
}

HRESULT CameraCapturePin::GetStreamCaps(int index, AM_MEDIA_TYPE** media_type, BYTE* caps) {
  if (!media_type || !caps) return E_POINTER;
  *media_type = nullptr;
  if (index < 0) return E_INVALIDARG;
  // Only the one index is refused: with five capabilities and caps_false_at 2, index 2 gives
  // S_FALSE while 3 and 4 still answer.
  if (index == script_.caps_false_at || static_cast<size_t>(index) >= script_.capabilities.size())
    return S_FALSE;
  const VideoCapabilityScript& capability = script_.capabilities[index];
  OwnedMediaType type;
  if (FAILED(BuildVideoCapabilityType(capability, &type))) return E_OUTOFMEMORY;
  *media_type = CreateMediaType(type.get());
  if (!*media_type) return E_OUTOFMEMORY;
  const VIDEO_STREAM_CONFIG_CAPS record = BuildVideoStreamCaps(capability);
  // `caps` must have room for the whole record, whose size GetNumberOfCapabilities reports. It is
  // written only once the media type exists.
  std::memcpy(caps, &record, sizeof(record));
  return S_OK;
}

void CameraCapturePin::DecideBufferSize(const AM_MEDIA_TYPE& type,
                                        ALLOCATOR_PROPERTIES* properties) {
  const BITMAPINFOHEADER* header = BitmapHeaderOf(type);
  const VideoSubtypeInfo info = DescribeVideoSubtype(type.subtype);
  // This writer serves only to measure the largest picture. biHeight is negative for top-down
  // pictures, hence the absolute value.
  const PictureWriter writer(info.layout, header->biWidth, std::labs(header->biHeight), false);
  // Requests are only ever raised: 2 buffers become 4, while 10 stay 10.
  properties->cBuffers = std::max<LONG>(properties->cBuffers, kSampleBuffers);
  properties->cbBuffer =
      std::max<LONG>(properties->cbBuffer, static_cast<LONG>(writer.MaxBytes()));
  properties->cbAlign = std::max<LONG>(properties->cbAlign, 16);
}

void CameraCapturePin::OnConnected(const AM_MEDIA_TYPE& type) {
  const BITMAPINFOHEADER* header = BitmapHeaderOf(type);
  const int width = header->biWidth;
  const int height = std::labs(header->biHeight);
  const VideoSubtypeInfo info = DescribeVideoSubtype(type.subtype);
  const bool rgb = info.layout == PictureLayout::kRgb24 || info.layout == PictureLayout::kArgb32;
  pattern_ = std::make_unique<TestPattern>(width, height, script_.face);
  // The last argument is true only for RGB with a positive biHeight, which means that the bottom
  // row is stored first; YUV pictures are not flipped.
  writer_ = std::make_unique<PictureWriter>(info.layout, width, height,
                                            rgb && header->biHeight > 0);
  // The scene is I420 whatever the connected format is; 64 x 48 needs 3072 bytes of luma and twice
  // 768 of chroma, 4608 in all.
  scene_.resize(ImageBytes(PictureLayout::kI420, width, height));
  interval_ = AverageTimePerFrameOf(type);
  // A type without a frame time falls back to the capability's highest rate; 30 frames per second
  // give 333333 units of 100 ns.
  if (interval_ <= 0) interval_ = kUnitsPerSecond / FindCapability(type)->max_fps;
  // Numbers and times restart with each connection, not with each run, so stopping and running
  // again continues both. delivered_ is not reset here.
  frames_made_ = 0;
  intervals_ = 0;
  frame_times_.reset();
  if (script_.frame_times) frame_times_ = std::make_unique<FrameTimeLog>(*script_.frame_times);
}

void CameraCapturePin::OnDisconnect() {
  // ProduceOne uses the writer, the pattern and the log on the thread, so the thread stops before
  // they go.
  thread_.Stop();
  OutputPinCore::OnDisconnect();
  writer_.reset();
  pattern_.reset();
  frame_times_.reset();
}

void CameraCapturePin::StartStreaming(bool manual, StreamingClock* clock) {
  if (!IsConnected() || manual || camera_->unplugged()) return;
  // The interval goes from 100 ns units to microseconds, 333333 becoming 33333. At least one
  // picture may be owed, even if the buffer count is zero.
  thread_.Start(std::chrono::microseconds(interval_ / 10), std::max<LONG>(1, BufferCount()),
                [this](int64_t lost) { return ProduceOne(lost); }, clock);
}

void CameraCapturePin::StopStreaming() { thread_.Stop(); }

bool CameraCapturePin::ProduceOne(int64_t lost) {
  if (camera_->unplugged() || !writer_) return false;
  MediaSample* sample = nullptr;
  // Failing here leaves both counters untouched, so no frame number or interval is used up.
  if (FAILED(GetDeliveryBuffer(&sample))) return false;
  const int64_t frame = frames_made_++;
  // After five pictures without loss, lost = 3 moves intervals_ from 5 to 8: the next picture is
  // still number 5 but starts at 8 intervals, leaving a gap in time and none in the numbers.
  intervals_ += lost > 0 ? lost : 0;
  const int64_t interval = intervals_++;
  const int width = pattern_->width(), height = pattern_->height();
  // Chroma planes round up for odd sizes: a width of 5 gives 3.
  const int chroma_width = (width + 1) / 2;
  uint8_t* y = scene_.data();
  uint8_t* u = y + static_cast<size_t>(width) * height;
  uint8_t* v = u + static_cast<size_t>(chroma_width) * ((height + 1) / 2);
  // A setting of 3 empties frames 2, 5 and 8; zero turns this off and also keeps the remainder
  // from dividing by zero. An empty sample is still timed and delivered, with length 0.
  const bool empty = script_.empty_sample_every && (frame + 1) % script_.empty_sample_every == 0;
  size_t written = 0;
  if (!empty) {
    pattern_->Paint(frame, script_.interlaced, {y, width, u, chroma_width, v, chroma_width});
    writer_->Write({y, width, u, chroma_width, v, chroma_width}, sample->data(),
                   static_cast<size_t>(sample->GetSize()), &written);
  }
  sample->SetActualDataLength(static_cast<LONG>(written));
  REFERENCE_TIME start = interval * interval_, end = start + interval_;
  sample->SetTime(&start, &end);
  sample->SetSyncPoint(TRUE);
  sample->SetDiscontinuity(frame == 0 || lost > 0);
  sample->SetPointerless(script_.pointerless_sample_every &&
                         (frame + 1) % script_.pointerless_sample_every == 0);
  if (frame_times_) frame_times_->Write(frame, std::chrono::steady_clock::now());
  // A receiver's refusal of one sample does not stop a camera; the next frame comes anyway.
  Deliver(sample);
  sample->Release();
  // fetch_add returns the old value, so one is added to count this picture, even if the receiver
  // refused it. The unplugged state is read again afterwards, as it may have changed during
  // delivery.
  camera_->OnPictureDelivered(delivered_.fetch_add(1) + 1);
  return !camera_->unplugged();
}

}  // namespace dshow
