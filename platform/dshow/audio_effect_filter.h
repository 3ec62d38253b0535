// The stand-in of the outside audio effect filter (CLSID_AudioEffectFilter), registered only
// where the device script says it is installed. At creation it reads its settings from HKCU
// "Software\GNU\ffdshow_audio_raw\default" ("isVolume", "volume", "isEQ", "eq0" ... "eq9");
// it passes integer PCM through, scaled by "volume" percent when "isVolume" is 1. The band
// values are read and kept, not applied. What it read is visible through
// IAudioEffectSettings, a private interface of this platform.
#ifndef PLATFORM_DSHOW_AUDIO_EFFECT_FILTER_H_
#define PLATFORM_DSHOW_AUDIO_EFFECT_FILTER_H_

#include <map>
#include <memory>
#include <string>

#include "platform/dshow/filter_core.h"
#include "platform/dshow/input_pin_core.h"
#include "platform/dshow/output_pin_core.h"

// {2D7C3E7A-5B9F-4E1D-9C1A-7F0B6E2A9D13}
inline constexpr IID IID_IAudioEffectSettings = {
    0x2D7C3E7A, 0x5B9F, 0x4E1D, {0x9C, 0x1A, 0x7F, 0x0B, 0x6E, 0x2A, 0x9D, 0x13}};

class IAudioEffectSettings : public IUnknown {
 public:
  // S_OK with the value read at creation; S_FALSE when the value was absent.
  virtual HRESULT ReadSetting(LPCWSTR name, DWORD* value) = 0;

 protected:
  ~IAudioEffectSettings() = default;
};

template <>
inline const IID& com::IidOf<IAudioEffectSettings>() { return IID_IAudioEffectSettings; }

namespace dshow {

inline constexpr char16_t kAudioEffectSettingsKey[] = u"Software\\GNU\\ffdshow_audio_raw\\default";

class AudioEffectFilter;

class EffectInputPin : public InputPinCore {
 public:
  explicit EffectInputPin(AudioEffectFilter* filter);

  bool AcceptsType(const AM_MEDIA_TYPE& type) override;
  bool ProposeType(int index, OwnedMediaType* type) override;

 protected:
  HRESULT OnReceive(IMediaSample* sample) override;

 private:
  AudioEffectFilter* const effect_;
};

class EffectOutputPin : public PinWith<OutputPinCore> {
 public:
  explicit EffectOutputPin(AudioEffectFilter* filter);

  bool AcceptsType(const AM_MEDIA_TYPE& type) override;
  bool ProposeType(int index, OwnedMediaType* type) override;

 protected:
  void DecideBufferSize(const AM_MEDIA_TYPE& type, ALLOCATOR_PROPERTIES* properties) override;

 private:
  AudioEffectFilter* const effect_;
};

class AudioEffectFilter : public FilterWith<IAudioEffectSettings> {
 public:
  static HRESULT CreateInstance(REFIID iid, void** object);

  AudioEffectFilter();

  int PinCount() const override;
  PinCore* PinAt(int index) const override;
  HRESULT ReadSetting(LPCWSTR name, DWORD* value) override;

  EffectInputPin* input() const { return input_.get(); }
  // On the upstream streaming thread.
  HRESULT Process(IMediaSample* sample);

 protected:
  HRESULT OnStateChange(FILTER_STATE from, FILTER_STATE to) override;

 private:
  ~AudioEffectFilter() override;

  std::unique_ptr<EffectInputPin> input_;
  std::unique_ptr<EffectOutputPin> output_;
  std::map<std::u16string, DWORD> settings_;  // fixed at creation
  // Percent applied to every sample; 100 when the volume is off.
  DWORD volume_percent_ = 100;
};

}  // namespace dshow

#endif  // PLATFORM_DSHOW_AUDIO_EFFECT_FILTER_H_
