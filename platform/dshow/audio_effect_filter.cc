/*
 * Takes PCM sound on one pin, scales it by a volume percentage and passes it on in the same format
 * from another. The constructor loads the settings from the registry. The input has to be
 * connected first, since the output pin takes its format from the input's connection. A received
 * sample goes from the input pin to Process, which copies it into a buffer from the output pin,
 * scales the copy and delivers it; the output's allocator is committed when the filter leaves the
 * stopped state.
 */
#include "platform/dshow/audio_effect_filter.h"

#include <algorithm>
#include <cstring>

#include "platform/dshow/dshow_guids.h"
#include "platform/dshow/media_sample.h"
#include "platform/winstub/registry_api.h"
#include "platform/winstub/win_errors.h"

namespace dshow {

namespace {

constexpr int kOutputBuffers = 8;

// The connection's format, which the input pin only takes when it is whole.
const WAVEFORMATEX* ConnectionFormat(const PinCore& pin, OwnedMediaType* type) {
  // The format is reached through *type, so the caller must keep that object alive while using the
  // pointer; null means the pin had no connection type to copy.
  return pin.CopyConnectionType(type) ? WaveFormatOf(type->get()) : nullptr;
}

template <class Sample>
Sample Scaled(Sample value, long long percent, long long low, long long high) {
  // Loud samples are clipped instead of wrapping round: a 16-bit 20000 at 200 percent gives 40000
  // and is held at 32767. The product fits long long even for 32-bit samples with the largest
  // DWORD percentage, staying just under 2 to the 63rd.
  return static_cast<Sample>(std::clamp(value * percent / 100, low, high));
}

void ApplyVolume(uint8_t* data, size_t bytes, int bits, DWORD percent) {
  const long long scale = percent;
  switch (bits) {
    case 8:
      for (size_t i = 0; i < bytes; ++i)
        data[i] = static_cast<uint8_t>(128 + Scaled<long long>(data[i] - 128LL, scale, -128, 127));
      break;
    case 16:
      for (size_t i = 0; i + 2 <= bytes; i += 2) {
        int16_t sample;
        std::memcpy(&sample, data + i, 2);
        sample = static_cast<int16_t>(Scaled<long long>(sample, scale, -32768, 32767));
        std::memcpy(data + i, &sample, 2);
      }
      break;
    case 24:
      for (size_t i = 0; i + 3 <= bytes; i += 3) {
        int32_t sample = static_cast<int32_t>(static_cast<uint32_t>(data[i]) |
                                              static_cast<uint32_t>(data[i + 1]) << 8 |
                                              static_cast<uint32_t>(data[i + 2]) << 16);
        // Bit 23 is the sign: 0xFFFFFF, read as 16777215, becomes -1.
        if (sample & 0x800000) sample -= 0x1000000;
        sample = static_cast<int32_t>(Scaled<long long>(sample, scale, -8388608, 8388607));
        data[i] = static_cast<uint8_t>(sample);
        data[i + 1] = static_cast<uint8_t>(sample >> 8);
        data[i + 2] = static_cast<uint8_t>(sample >> 16);
      }
      break;
    case 32:
      for (size_t i = 0; i + 4 <= bytes; i += 4) {
        int32_t sample;
        std::memcpy(&sample, data + i, 4);
        sample = static_cast<int32_t>(
            Scaled<long long>(sample, scale, -2147483648LL, 2147483647LL));
        std::memcpy(data + i, &sample, 4);
      }
      break;
  }
}

}  // namespace

EffectInputPin::EffectInputPin(AudioEffectFilter* filter)
    : InputPinCore(filter, u"In"), effect_(filter) {}

bool EffectInputPin::AcceptsType(const AM_MEDIA_TYPE& type) {
  const WAVEFORMATEX* format = WaveFormatOf(type);
  if (type.majortype != MEDIATYPE_Audio || type.subtype != MEDIASUBTYPE_PCM ||
      !IsPcmWaveFormat(format, type.cbFormat))
    return false;
  const int bits = format->wBitsPerSample;
  // Depths are limited to those ApplyVolume can scale; with 2 channels of 24 bits the block
  // alignment must be 6.
  return format->nChannels >= 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32) &&
         format->nBlockAlign == format->nChannels * bits / 8 && format->nSamplesPerSec > 0;
}

bool EffectInputPin::ProposeType(int /*index*/, OwnedMediaType* /*type*/) { return false; }

HRESULT EffectInputPin::OnReceive(IMediaSample* sample) { return effect_->Process(sample); }

EffectOutputPin::EffectOutputPin(AudioEffectFilter* filter)
    : PinWith(filter, u"Out"), effect_(filter) {}

bool EffectOutputPin::AcceptsType(const AM_MEDIA_TYPE& type) {
  OwnedMediaType input;
  // Null until the input is connected, so the output refuses any type before that.
  const WAVEFORMATEX* in = ConnectionFormat(*effect_->input(), &input);
  const WAVEFORMATEX* out = WaveFormatOf(type);
  // The filter changes no format: what leaves is what came in.
  return in && out && type.majortype == MEDIATYPE_Audio && type.subtype == MEDIASUBTYPE_PCM &&
         IsPcmWaveFormat(out, type.cbFormat) && out->nChannels == in->nChannels &&
         out->nSamplesPerSec == in->nSamplesPerSec && out->wBitsPerSample == in->wBitsPerSample &&
         out->nBlockAlign == in->nBlockAlign;
}

bool EffectOutputPin::ProposeType(int index, OwnedMediaType* type) {
  return index == 0 && effect_->input()->CopyConnectionType(type);
}

void EffectOutputPin::DecideBufferSize(const AM_MEDIA_TYPE& type,
                                       ALLOCATOR_PROPERTIES* properties) {
  const ALLOCATOR_PROPERTIES upstream = effect_->input()->upstream_properties();
  const WAVEFORMATEX* format = WaveFormatOf(type);
  properties->cBuffers = std::max<LONG>({properties->cBuffers, upstream.cBuffers, kOutputBuffers});
  // At least a tenth of a second of sound: 176400 bytes a second ask for 17640. The final 1 keeps
  // the size above zero.
  properties->cbBuffer = std::max<LONG>(
      {properties->cbBuffer, upstream.cbBuffer,
       static_cast<LONG>(format ? format->nAvgBytesPerSec / 10 : 0), 1});
  properties->cbAlign = std::max<LONG>(properties->cbAlign, 1);
}

HRESULT AudioEffectFilter::CreateInstance(REFIID iid, void** object) {
  // The local pointer's reference ends on return, so the filter survives only if QueryInterface
  // gave the caller one.
  com::ScopedComPtr<IBaseFilter> filter(new AudioEffectFilter);
  return filter->QueryInterface(iid, object);
}

AudioEffectFilter::AudioEffectFilter()
    : FilterWith(CLSID_AudioEffectFilter),
      input_(std::make_unique<EffectInputPin>(this)),
      output_(std::make_unique<EffectOutputPin>(this)) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kAudioEffectSettingsKey, 0, KEY_QUERY_VALUE, &key) !=
      ERROR_SUCCESS)
    return;
  std::vector<std::u16string> names = {u"isVolume", u"volume", u"isEQ"};
  for (int band = 0; band < 10; ++band) names.push_back(u"eq" + std::u16string(1, u'0' + band));
  for (const std::u16string& name : names) {
    DWORD type = 0, value = 0, size = sizeof(value);
    // Values missing or of another type are not stored, so ReadSetting answers S_FALSE for them.
    if (RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value),
                         &size) == ERROR_SUCCESS &&
        type == REG_DWORD && size == sizeof(value))
      settings_[name] = value;
  }
  RegCloseKey(key);
  // The stored volume counts only when isVolume is exactly 1; otherwise volume_percent_ keeps its
  // initial value.
  auto on = settings_.find(u"isVolume");
  auto volume = settings_.find(u"volume");
  if (on != settings_.end() && on->second == 1 && volume != settings_.end())
    volume_percent_ = volume->second;
}

AudioEffectFilter::~AudioEffectFilter() = default;

int AudioEffectFilter::PinCount() const { return 2; }

PinCore* AudioEffectFilter::PinAt(int index) const {
  if (index == 0) return input_.get();
  if (index == 1) return output_.get();
  return nullptr;
}

HRESULT AudioEffectFilter::ReadSetting(LPCWSTR name, DWORD* value) {
  if (!name || !value) return E_POINTER;
  auto found = settings_.find(name);
  // S_FALSE passes SUCCEEDED while *value is left untouched, so callers must compare with S_OK.
  if (found == settings_.end()) return S_FALSE;
  *value = found->second;
  return S_OK;
}

HRESULT AudioEffectFilter::OnStateChange(FILTER_STATE from, FILTER_STATE to) {
  // Process needs delivery buffers as soon as samples arrive, so the commit happens on leaving
  // State_Stopped; going between paused and running touches nothing.
  if (from == State_Stopped && output_->IsConnected()) {
    const HRESULT hr = output_->CommitAllocator();
    if (FAILED(hr)) return hr;
  }
  if (to == State_Stopped) output_->DecommitAllocator();
  return S_OK;
}

HRESULT AudioEffectFilter::Process(IMediaSample* sample) {
  BYTE* data = nullptr;
  const LONG length = sample->GetActualDataLength();
  // An empty sample is dropped as a success, so the upstream side does not take it for an error.
  if (FAILED(sample->GetPointer(&data)) || !data || length <= 0) return S_OK;
  OwnedMediaType input;
  const WAVEFORMATEX* format = ConnectionFormat(*input_, &input);
  if (!format || !output_->IsConnected()) return VFW_E_NOT_CONNECTED;
  MediaSample* processed = nullptr;
  HRESULT hr = output_->GetDeliveryBuffer(&processed);
  if (FAILED(hr)) return hr;
  const LONG bytes = std::min(length, processed->GetSize());
  std::memcpy(processed->data(), data, static_cast<size_t>(bytes));
  if (volume_percent_ != 100)
    ApplyVolume(processed->data(), static_cast<size_t>(bytes), format->wBitsPerSample,
                volume_percent_);
  processed->SetActualDataLength(bytes);
  REFERENCE_TIME start = 0, end = 0;
  if (SUCCEEDED(sample->GetTime(&start, &end))) processed->SetTime(&start, &end);
  // A gap in the microphone's sound is one after the filter too.
  processed->SetDiscontinuity(sample->IsDiscontinuity() == S_OK);
  hr = output_->Deliver(processed);
  // Gives up the reference from GetDeliveryBuffer, whether or not Deliver succeeded.
  processed->Release();
  return hr;
}

}  // namespace dshow
