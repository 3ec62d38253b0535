/*
 * Plays the part of a microphone's capture pin from a script, delivering a generated tone. The
 * capabilities, or the format fixed by SetFormat, decide which types the pin proposes and accepts.
 * DecideBufferSize and OnConnected turn the agreed type into buffer sizes, byte rates and a tone
 * generator, and StartStreaming needs both done before its thread calls ProduceOne. lock_ covers
 * suggestion_ and actual_; the tone and the rates are used without it, so the thread is stopped
 * before they are torn down.
 */
#include "platform/dshow/microphone_capture_pin.h"

#include <algorithm>
#include <cstring>

#include "platform/dshow/audio_capability_type.h"
#include "platform/dshow/media_sample.h"
#include "platform/dshow/pin_category_property.h"
#include "platform/dshow/synthetic_microphone.h"

namespace dshow {

// Both the microphone and the script are kept by address and must outlive the pin.
MicrophoneCapturePin::MicrophoneCapturePin(SyntheticMicrophone* microphone,
                                           const MicrophoneScript& script)
    : PinWith(microphone, u"Capture"), microphone_(microphone), script_(script) {}

// The thread's callback uses this object, and lost_sound_ and delivered_ are declared after
// thread_ and so destroyed before it. Stopping has to come first.
MicrophoneCapturePin::~MicrophoneCapturePin() { thread_.Stop(); }

void* MicrophoneCapturePin::CastTo(REFIID iid) {
  // Refusing the interface here makes the pin look like a device that lacks it, although the class
  // still implements it.
  if (iid == IID_IKsPropertySet && script_.category == PinCategoryAnswer::kMissing)
    return nullptr;
  if (iid == IID_IAMBufferNegotiation && !script_.buffer_negotiation) return nullptr;
  return PinWith::CastTo(iid);
}

// The first match wins, so where capabilities overlap their order in the script decides.
int MicrophoneCapturePin::FindCapability(const AM_MEDIA_TYPE& type) const {
  for (size_t i = 0; i < script_.capabilities.size(); ++i)
    if (TypeMatchesAudioCapability(type, script_.capabilities[i])) return static_cast<int>(i);
  return -1;
}

bool MicrophoneCapturePin::AcceptsType(const AM_MEDIA_TYPE& type) {
  const int capability = FindCapability(type);
  if (capability < 0) return false;
  // With a format set, a type must fall on the same capability, though it need not equal that
  // format. If the set format matches capability 0, a type matching capability 1 is refused.
  return set_format_.empty() || FindCapability(set_format_.get()) == capability;
}

bool MicrophoneCapturePin::ProposeType(int index, OwnedMediaType* type) {
  // A set format becomes the only proposal, so an enumerator sees one type and then the end.
  if (!set_format_.empty()) return index == 0 && SUCCEEDED(type->Set(set_format_.get()));
  if (index < 0 || static_cast<size_t>(index) >= script_.capabilities.size()) return false;
  return SUCCEEDED(BuildAudioCapabilityType(script_.capabilities[index], type));
}

HRESULT MicrophoneCapturePin::Get(REFGUID property_set, DWORD property_id,
                                  LPVOID /*instance_data*/, DWORD /*instance_size*/,
                                  LPVOID property_data, DWORD data_size, DWORD* returned) {
  return GetPinCategoryProperty(script_.category, property_set, property_id, property_data,
                                data_size, returned);
}

HRESULT MicrophoneCapturePin::QuerySupported(REFGUID property_set, DWORD property_id,
                                             DWORD* type_support) {
  return QueryPinCategorySupport(property_set, property_id, type_support);
}

HRESULT MicrophoneCapturePin::SetFormat(AM_MEDIA_TYPE* media_type) {
  if (!media_type) return E_POINTER;
  if (script_.set_format_fails) return E_FAIL;
  // The format may change only while stopped and unconnected, because the buffer sizes, the rates
  // and the tone are derived from the type at connection.
  if (!FilterStopped()) return VFW_E_NOT_STOPPED;
  if (IsConnected()) return VFW_E_ALREADY_CONNECTED;
  if (FindCapability(*media_type) < 0) return VFW_E_INVALIDMEDIATYPE;
  return set_format_.Set(*media_type);
}

HRESULT MicrophoneCapturePin::GetFormat(AM_MEDIA_TYPE** media_type) {
  if (!media_type) return E_POINTER;
  *media_type = nullptr;
  OwnedMediaType current;
  // Proposal 0 is the set format if there is one, otherwise the first capability. An empty script
  // therefore ends in VFW_E_NOT_FOUND.
  if (!ProposeType(0, &current)) return VFW_E_NOT_FOUND;
  *media_type = CreateMediaType(current.get());
  return *media_type ? S_OK : E_OUTOFMEMORY;
}

HRESULT MicrophoneCapturePin::GetNumberOfCapabilities(int* count, int* size) {
  if (!count || !size) return E_POINTER;
  *count = static_cast<int>(script_.capabilities.size());
  *size = sizeof(AUDIO_STREAM_CONFIG_CAPS);
  return S_OK;
}

HRESULT MicrophoneCapturePin::GetStreamCaps(int index, AM_MEDIA_TYPE** media_type, BYTE* caps) {
  if (!media_type || !caps) return E_POINTER;
  *media_type = nullptr;
  if (index < 0) return E_INVALIDARG;
  // The script can make one index answer as if the list ended there, while GetNumberOfCapabilities
  // still counts it.
  if (index == script_.caps_false_at || static_cast<size_t>(index) >= script_.capabilities.size())
    return S_FALSE;
  OwnedMediaType type;
  if (FAILED(BuildAudioCapabilityType(script_.capabilities[index], &type))) return E_OUTOFMEMORY;
  *media_type = CreateMediaType(type.get());
  if (!*media_type) return E_OUTOFMEMORY;
  const AUDIO_STREAM_CONFIG_CAPS record = BuildAudioStreamCaps(script_.capabilities[index]);
  // The caller's buffer must hold the size GetNumberOfCapabilities reports. It is a plain byte
  // pointer, so the record is copied in rather than written through a cast.
  std::memcpy(caps, &record, sizeof(record));
  return S_OK;
}

HRESULT MicrophoneCapturePin::SuggestAllocatorProperties(const ALLOCATOR_PROPERTIES* properties) {
  if (!properties) return E_POINTER;
  // A suggestion counts only before connecting, since DecideBufferSize reads it while the
  // connection is being made.
  if (IsConnected()) return VFW_E_ALREADY_CONNECTED;
  std::lock_guard<std::mutex> hold(lock_);
  suggestion_ = *properties;
  return S_OK;
}

HRESULT MicrophoneCapturePin::GetAllocatorProperties(ALLOCATOR_PROPERTIES* properties) {
  if (!properties) return E_POINTER;
  if (!IsConnected()) return VFW_E_NOT_CONNECTED;
  std::lock_guard<std::mutex> hold(lock_);
  *properties = actual_;
  return S_OK;
}

std::optional<ALLOCATOR_PROPERTIES> MicrophoneCapturePin::suggestion() const {
  std::lock_guard<std::mutex> hold(lock_);
  return suggestion_;
}

// The type must carry a wave format with a non-zero block size, which is divided by below. For 48
// kHz 16-bit stereo, 192000 bytes a second give 192 * 50 = 9600 bytes, or 2400 frames of 4 bytes.
void MicrophoneCapturePin::DecideBufferSize(const AM_MEDIA_TYPE& type,
                                            ALLOCATOR_PROPERTIES* properties) {
  const WAVEFORMATEX* format = WaveFormatOf(type);
  const LONG block = format->nBlockAlign;
  ALLOCATOR_PROPERTIES wanted = {kDefaultBuffers,
                                 static_cast<LONG>(format->nAvgBytesPerSec / 1000 *
                                                   kDefaultBufferMs),
                                 block, 0};
  // A suggestion's fields of -1 (or nonsense) leave the pin's own choice in place.
  if (const std::optional<ALLOCATOR_PROPERTIES> suggested = suggestion()) {
    if (suggested->cBuffers > 0) wanted.cBuffers = suggested->cBuffers;
    if (suggested->cbBuffer > 0) wanted.cbBuffer = suggested->cbBuffer;
    if (suggested->cbAlign > 0) wanted.cbAlign = suggested->cbAlign;
  }
  // Whole frames only, at least one.
  wanted.cbBuffer = std::max<LONG>(block, wanted.cbBuffer / block * block);
  // Values already in properties are raised where the pin wants more, but not lowered.
  properties->cBuffers = std::max(properties->cBuffers, wanted.cBuffers);
  properties->cbBuffer = std::max(properties->cbBuffer, wanted.cbBuffer);
  properties->cbAlign = std::max(properties->cbAlign, wanted.cbAlign);
  // Taken only now because suggestion() locks the same mutex, which does not allow a second lock
  // by one thread.
  std::lock_guard<std::mutex> hold(lock_);
  actual_ = *properties;
}

void MicrophoneCapturePin::OnConnected(const AM_MEDIA_TYPE& type) {
  const WAVEFORMATEX* format = WaveFormatOf(type);
  // Kept for the streaming thread, which divides by both figures, so neither may be zero.
  block_align_ = format->nBlockAlign;
  bytes_per_second_ = static_cast<int>(format->nAvgBytesPerSec);
  tone_ = std::make_unique<ToneGenerator>(script_.tone_hz, static_cast<int>(format->nSamplesPerSec),
                                          format->nChannels, format->wBitsPerSample);
  lost_sound_.reset();
  if (script_.lost_sound) lost_sound_ = std::make_unique<FrameTimeLog>(*script_.lost_sound);
}

void MicrophoneCapturePin::OnDisconnect() {
  // The thread goes first, as ProduceOne uses tone_ and lost_sound_ without a lock.
  thread_.Stop();
  OutputPinCore::OnDisconnect();
  tone_.reset();
  lost_sound_.reset();
}

void MicrophoneCapturePin::StartStreaming(bool manual, StreamingClock* clock) {
  // The connection check also guards the division below, as bytes_per_second_ is 0 until a
  // connection sets it. In manual mode no thread starts, and buffers come from direct calls to
  // ProduceOne.
  if (!IsConnected() || manual || microphone_->unplugged()) return;
  ALLOCATOR_PROPERTIES properties{};
  GetAllocatorProperties(&properties);
  // The length of one buffer in microseconds: 9600 bytes at 192000 a second make 50000.
  const long long period_us = 1000000LL * properties.cbBuffer / bytes_per_second_;
  // The number of buffers that cover kOwedMs, rounded up: 20 for buffers of 50 ms, 34 for 30 ms.
  // The max keeps a period that rounds down to 0 from dividing by zero.
  const int64_t owed = (kOwedMs * 1000LL + period_us - 1) / std::max(1LL, period_us);
  thread_.Start(std::chrono::microseconds(period_us), owed,
                [this](int64_t lost) { return ProduceOne(lost); }, clock);
}

void MicrophoneCapturePin::StopStreaming() { thread_.Stop(); }

bool MicrophoneCapturePin::ProduceOne(int64_t lost) {
  if (microphone_->unplugged() || !tone_) return false;
  MediaSample* sample = nullptr;
  if (FAILED(GetDeliveryBuffer(&sample))) return false;
  // Whole frames only; bytes left over at the end of the buffer stay unused.
  const LONG frames = sample->GetSize() / block_align_;
  // The sound of the lost buffers went by unheard: the tone and the times run on past it.
  if (lost > 0) {
    tone_->Skip(lost * frames);
    if (lost_sound_) lost_sound_->Write(lost * frames, std::chrono::steady_clock::now());
  }
  // Times come from the tone's running frame position, not from adding up durations, so rounding
  // does not pile up and each buffer starts where the last one ended. Frame 2400 at 4 bytes and
  // 192000 bytes a second is 500000 units, or 50 ms. The position is read after any skip, so a gap
  // shows in the start time.
  const REFERENCE_TIME start = tone_->position() * 10000000LL * block_align_ / bytes_per_second_;
  tone_->Fill(sample->data(), static_cast<size_t>(frames));
  REFERENCE_TIME end = tone_->position() * 10000000LL * block_align_ / bytes_per_second_;
  // SetTime takes pointers to non-const values, so it gets a copy of start.
  REFERENCE_TIME begin = start;
  sample->SetActualDataLength(frames * block_align_);
  sample->SetTime(&begin, &end);
  // The first buffer has nothing before it to continue, so it is marked as well as one that
  // follows a loss.
  sample->SetDiscontinuity(delivered_.load() == 0 || lost > 0);
  Deliver(sample);
  // Drops the reference that came with the buffer; without this the sample would not return to its
  // allocator.
  sample->Release();
  // Counted once Deliver has returned, whatever it answered.
  delivered_.fetch_add(1);
  return true;
}

}  // namespace dshow
