// The effect-filter stand-in: present only when installed, reading its settings from the
// registry when it is made, and scaling the microphone's sound by the volume it read.
#include "platform/dshow/audio_effect_filter.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/files/scoped_temp_dir.h"
#include "platform/dshow/test/dshow_test_util.h"
#include "platform/dshow/test/recording_sink.h"
#include "platform/dshow/tone_generator.h"
#include "platform/winstub/registry_api.h"
#include "platform/winstub/win_errors.h"

namespace dshow {
namespace {

// Each test gets a fresh temporary directory, named by SORVETIL_REGISTRY, so settings written in
// one test do not carry over into the next.
class AudioEffectFilterTest : public DshowTest {
 protected:
  void SetUp() override {
    DshowTest::SetUp();
    ASSERT_TRUE(registry_.CreateUniqueTempDir());
    setenv("SORVETIL_REGISTRY", registry_.GetPath().value().c_str(), 1);
  }
  void TearDown() override {
    unsetenv("SORVETIL_REGISTRY");
    DshowTest::TearDown();
  }

  // RegCreateKeyExW opens the key when it already exists, so repeated calls add or replace values
  // under one key. The ASSERT needs a void function, and its failure leaves only Write, not the
  // calling test.
  static void Write(const char16_t* name, DWORD value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kAudioEffectSettingsKey, 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
    RegCloseKey(key);
  }

  // The one format offered, mono 48000 Hz with 16 bits, is what the sample arithmetic in
  // TonePassedThrough and the tone comparison below rely on.
  static void Install(bool effect_filter) {
    DeviceScript script;
    MicrophoneScript microphone;
    microphone.capabilities = {{1, 48000, 16}};
    script.microphones.push_back(microphone);
    script.effect_filter = effect_filter;
    InstallDevices(script);
  }

  // The pointer is empty when creation fails; pass `result` to learn the code.
  static com::ScopedComPtr<IBaseFilter> CreateEffect(HRESULT* result = nullptr) {
    com::ScopedComPtr<IBaseFilter> effect;
    const HRESULT hr = CoCreateInstance(CLSID_AudioEffectFilter, nullptr, CLSCTX_INPROC_SERVER,
                                        IID_IBaseFilter, effect.ReceiveVoid());
    if (result) *result = hr;
    return effect;
  }

  // The first samples of the microphone's tone after passing the effect filter.
  std::vector<int16_t> TonePassedThrough(IBaseFilter* effect) {
    // A microphone is bound anew for each call, because callers compare sample i with the tone's
    // value at i, counted from the start of the sound.
    com::ScopedComPtr<IBaseFilter> microphone = BindDevice(CLSID_AudioInputDeviceCategory, 0);
    com::ScopedComPtr<RecordingSink> sink(new RecordingSink);
    com::ScopedComPtr<IGraphBuilder> graph = NewGraph();
    graph->AddFilter(microphone.get(), nullptr);
    graph->AddFilter(effect, nullptr);
    graph->AddFilter(sink.get(), nullptr);
    EXPECT_EQ(graph->Connect(PinOf(microphone.get(), PINDIR_OUTPUT).get(),
                             PinOf(effect, PINDIR_INPUT).get()),
              S_OK);
    EXPECT_EQ(graph->Connect(PinOf(effect, PINDIR_OUTPUT).get(), sink->pin()), S_OK);
    // Manual streaming is chosen before Run, so that the buffers come from Pump(2) alone and the
    // count checked below is exact.
    Query<ISyntheticSource>(microphone.get())->SetManualStreaming(true);
    Query<IMediaControl>(graph.get())->Run();
    Query<ISyntheticSource>(microphone.get())->Pump(2);
    Query<IMediaControl>(graph.get())->Stop();
    // The microphone's times and marks pass through: its first buffer begins the sound (a
    // discontinuity), the second follows on.
    const std::vector<RecordedSample> recorded = sink->samples();
    EXPECT_EQ(recorded.size(), 2u);
    if (recorded.size() == 2) {
      EXPECT_TRUE(recorded[0].discontinuity);
      EXPECT_FALSE(recorded[1].discontinuity);
      // 500000 units of 100 ns are 50 ms, which is 2400 samples at 48000 Hz; the two buffers
      // together give 4800.
      EXPECT_EQ(recorded[1].start, 500000);
    }
    std::vector<int16_t> samples;
    for (const RecordedSample& sample : recorded) {
      const size_t at = samples.size();
      // A 16-bit sample takes two bytes. The vector grows before the copy, and `at` keeps the
      // buffers in sequence.
      samples.resize(at + sample.data.size() / 2);
      std::memcpy(&samples[at], sample.data.data(), sample.data.size());
    }
    return samples;
  }

  base::ScopedTempDir registry_;
};

TEST_F(AudioEffectFilterTest, OnlyAnInstalledFilterCanBeMade) {
  Install(false);
  HRESULT hr = S_OK;
  EXPECT_FALSE(CreateEffect(&hr));
  EXPECT_EQ(hr, REGDB_E_CLASSNOTREG);
  Install(true);
  EXPECT_TRUE(CreateEffect(&hr));
  EXPECT_EQ(hr, S_OK);
}

TEST_F(AudioEffectFilterTest, VolumeFromTheRegistryScalesTheSoundAndBandsAreOnlyRead) {
  Install(true);
  // The settings must be written before CreateEffect, as the filter reads them once, when it is
  // made.
  Write(u"isVolume", 1);
  Write(u"volume", 50);
  Write(u"isEQ", 1);
  Write(u"eq3", 112);
  com::ScopedComPtr<IBaseFilter> effect = CreateEffect();
  // What a later write says reaches only a filter made after it.
  Write(u"volume", 150);
  auto settings = Query<IAudioEffectSettings>(effect.get());
  DWORD value = 0;
  ASSERT_EQ(settings->ReadSetting(u"eq3", &value), S_OK);
  EXPECT_EQ(value, 112u);
  EXPECT_EQ(settings->ReadSetting(u"eq4", &value), S_FALSE);

  const std::vector<int16_t> halved = TonePassedThrough(effect.get());
  const ToneGenerator tone(1000, 48000, 1, 16);
  ASSERT_GE(halved.size(), 4800u);
  // The integer division drops the fraction towards zero, so a sample of -3 must come out as -1,
  // not -2. The exact half also shows that the eq3 value changed nothing.
  for (size_t i = 0; i < halved.size(); ++i)
    ASSERT_EQ(halved[i], std::lround(32767.0 * tone.ValueAt(static_cast<int64_t>(i))) / 2) << i;

  // 150 % of half scale, and the volume switched off: the sound as it came.
  const std::vector<int16_t> louder = TonePassedThrough(CreateEffect().get());
  // A 1000 Hz tone has 48 samples a period at 48000 Hz, so sample 12 lies a quarter period in,
  // where a sine begun at zero peaks. A half-scale 16384 becomes 24576, still within 16 bits.
  EXPECT_EQ(louder[12], std::lround(32767.0 * tone.ValueAt(12)) * 3 / 2);
  // The stored volume is still 150, so an unscaled result shows that isVolume alone decides
  // whether it is applied.
  Write(u"isVolume", 0);
  const std::vector<int16_t> unchanged = TonePassedThrough(CreateEffect().get());
  EXPECT_EQ(unchanged[12], std::lround(32767.0 * tone.ValueAt(12)));
}

}  // namespace
}  // namespace dshow
