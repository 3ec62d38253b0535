// The microphone capture over scripted synthetic microphones and the effect-filter stand-in:
// the format chosen and set, the buffer suggestion, the mix level, the effect filter's
// settings read back from the file-backed registry, and the fall-backs when the filter is
// missing, switched off or cannot be made again.
#include "service/media/capture/audio_capture_impl.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/files/scoped_temp_dir.h"
#include "base/test/scoped_log_capture.h"
#include "platform/com/class_registry.h"
#include "platform/dshow/filter_graph.h"
#include "platform/dshow/test/dshow_test_util.h"
#include "platform/winstub/registry_api.h"
#include "platform/winstub/win_errors.h"
#include "service/media/capture/audio_filter_settings.h"
#include "service/media/capture/graph_builder_impl.h"
#include "service/media/filters/audio_sink_observer.h"
#include "testing/media_tools/outside_tool.h"

namespace media {
namespace {

using dshow::AudioCapabilityScript;
using dshow::InputMixerScript;

// Collects what the sink delivers. Buffers can arrive on the streaming thread while the test
// reads, so both sides take the lock and the getters return copies.
class RecordingAudioObserver : public AudioSinkObserver {
 public:
  void OnAudoInitialized(const AudioParameters& params) override {
    std::lock_guard<std::mutex> hold(lock_);
    // A later format replaces an earlier one; the value stays unset until a first call, which the
    // tests check before using it.
    format_ = params;
  }
  void OnAudioReceived(const uint8_t* data, int32_t length, base::TimeTicks, double) override {
    std::lock_guard<std::mutex> hold(lock_);
    bytes_.insert(bytes_.end(), data, data + length);
  }
  std::optional<AudioParameters> format() {
    std::lock_guard<std::mutex> hold(lock_);
    return format_;
  }
  std::vector<uint8_t> bytes() {
    std::lock_guard<std::mutex> hold(lock_);
    return bytes_;
  }

 private:
  std::mutex lock_;
  std::optional<AudioParameters> format_;  // guarded by lock_
  std::vector<uint8_t> bytes_;             // guarded by lock_
};

// Wanted settings of 16 bits with 10 ms of frames, 480 at 48000 Hz. The defaults are a neutral
// gain and preset 1, so a test names just what it changes.
AudioParameters Settings(int channels, int sample_rate, bool processing, float gain = 1.0f,
                         int equalizer_mode = 1) {
  AudioParameters settings;
  settings.Reset(channels == 1 ? CHANNEL_LAYOUT_MONO : CHANNEL_LAYOUT_STEREO, channels,
                 sample_rate, 16, sample_rate / 100);
  settings.set_processing_on(processing);
  settings.set_gain(gain);
  settings.set_equalizer_mode(equalizer_mode);
  return settings;
}

// Gives a test its own settings directory, graph and observer. Tests that loop over cases share
// the one graph, so each case has to take its filters out before the next begins.
class AudioCaptureImplTest : public dshow::DshowTest {
 protected:
  void SetUp() override {
    DshowTest::SetUp();
    ASSERT_TRUE(registry_.CreateUniqueTempDir());
    // Set before any setting is written or read, so values from another test cannot be seen in
    // this one.
    setenv("SORVETIL_REGISTRY", registry_.GetPath().value().c_str(), 1);
    dshow::RegisterClasses();
    ASSERT_TRUE(graph_.Initialize());
  }
  void TearDown() override {
    // The class registry is shared by the whole process. Clearing here also covers a test that
    // ended early on a failed assertion with the failure still injected.
    com::ClassRegistry::Get().ClearFailure(CLSID_AudioEffectFilter);
    unsetenv("SORVETIL_REGISTRY");
    DshowTest::TearDown();
  }

  // Installs one microphone under the name that NewCapture asks for. The capability entries are
  // channels, sample rate and bits, and effect_filter says whether the effect filter can be found
  // at all.
  static void InstallMicrophone(std::vector<AudioCapabilityScript> capabilities,
                                bool effect_filter,
                                InputMixerScript mixer = InputMixerScript::kPresent) {
    dshow::DeviceScript script;
    dshow::MicrophoneScript microphone;
    microphone.name = "Test Microphone";
    microphone.capabilities = std::move(capabilities);
    microphone.input_mixer = mixer;
    script.microphones.push_back(microphone);
    script.effect_filter = effect_filter;
    dshow::InstallDevices(script);
  }

  scoped_refptr<AudioCapture> NewCapture(const AudioParameters& settings) {
    return AudioCapture::Create(&graph_, "Test Microphone", settings, &observer_);
  }

  std::vector<IBaseFilter*> Filters() const {
    // The cast relies on the graph builder being the test platform's own FilterGraph, which can
    // list its filters.
    return static_cast<dshow::FilterGraph*>(graph_.graph_builder())->Filters();
  }
  // The synthetic microphone in the graph.
  com::ScopedComPtr<ISyntheticSource> Microphone() const {
    // Recognizes the microphone by the interface it answers, and gives the first match. An empty
    // pointer means the graph has none.
    for (IBaseFilter* filter : Filters()) {
      com::ScopedComPtr<ISyntheticSource> source = Query<ISyntheticSource>(filter);
      if (source) return source;
    }
    return com::ScopedComPtr<ISyntheticSource>();
  }
  // Runs the graph with the microphone fed by hand for `buffers` buffers.
  void RunFor(int buffers) {
    com::ScopedComPtr<ISyntheticSource> microphone = Microphone();
    ASSERT_TRUE(microphone);
    // Switched to manual before the graph runs, so that the bytes received come from the pumped
    // buffers alone and can be counted exactly.
    microphone->SetManualStreaming(true);
    ASSERT_EQ(graph_.Run(), S_OK);
    EXPECT_EQ(microphone->Pump(buffers), buffers);
  }

  // Gives no value for a missing key, a missing name or a type other than REG_DWORD, so a test can
  // tell a setting never written from one written as 0.
  static std::optional<DWORD> Setting(const char16_t* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kAudioFilterSettingsKey, 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
      return std::nullopt;
    // The size goes in as the room available, as RegQueryValueExW expects.
    DWORD value = 0, type = 0, size = sizeof(value);
    const LONG result =
        RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    // Closed before the result is looked at, so the early return does not leave the key open.
    RegCloseKey(key);
    if (result != ERROR_SUCCESS || type != REG_DWORD) return std::nullopt;
    return value;
  }
  static std::vector<DWORD> Bands() {
    std::vector<DWORD> bands;
    // Reads eq0 to eq9 in order. A missing band shows as 0, so the absence of bands has to be
    // tested with Setting instead.
    for (char16_t band = u'0'; band <= u'9'; ++band) {
      const std::u16string name = std::u16string(u"eq") + band;
      bands.push_back(Setting(name.c_str()).value_or(0));
    }
    return bands;
  }

  base::ScopedTempDir registry_;
  GraphBuilderImpl graph_;
  RecordingAudioObserver observer_;
};

// Stereo at 44100 Hz wins over mono at the wanted 48000 Hz, because the channel count is compared
// first. The rest follows that choice through the buffer suggestion, the pin's format and the
// observer.
TEST_F(AudioCaptureImplTest, TheClosestFormatIsSetWithTenMillisecondBuffers) {
  InstallMicrophone({{2, 44100, 16}, {1, 48000, 16}}, false);
  scoped_refptr<AudioCapture> capture = NewCapture(Settings(2, 48000, false));
  base::ScopedLogCapture log;
  ASSERT_TRUE(capture->Initialize());
  EXPECT_EQ(log.Count("Matched audio captured format!channels:2 bits_per_sample:16 "
                      "sample_rate:44100"),
            1u);
  // Microphone and sink, connected directly.
  EXPECT_EQ(Filters().size(), 2u);

  com::ScopedComPtr<ISyntheticSource> microphone = Microphone();
  ALLOCATOR_PROPERTIES suggested{};
  ASSERT_TRUE(microphone->SuggestedAllocatorProperties(&suggested));
  EXPECT_EQ(suggested.cBuffers, 8);
  // 10 ms at 44100 Hz are 441 frames of 4 bytes each.
  EXPECT_EQ(suggested.cbBuffer, 1764);
  EXPECT_EQ(suggested.cbAlign, 4);
  EXPECT_EQ(suggested.cbPrefix, 0);

  // GetFormat's answer was rewritten as PCM and set.
  com::ScopedComPtr<IAMStreamConfig> config =
      Query<IAMStreamConfig>(PinOf(Query<IBaseFilter>(microphone.get()).get(), PINDIR_OUTPUT).get());
  AM_MEDIA_TYPE* type = nullptr;
  ASSERT_EQ(config->GetFormat(&type), S_OK);
  const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(type->pbFormat);
  EXPECT_EQ(wave->wFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(wave->nChannels, 2);
  EXPECT_EQ(wave->nSamplesPerSec, 44100u);
  EXPECT_EQ(wave->wBitsPerSample, 16);
  EXPECT_EQ(wave->nBlockAlign, 4);
  EXPECT_EQ(wave->nAvgBytesPerSec, 176400u);
  // GetFormat hands over a media type that the caller must free.
  dshow::DeleteMediaType(type);

  RunFor(3);
  graph_.Stop();
  const std::optional<AudioParameters> format = observer_.format();
  ASSERT_TRUE(format.has_value());
  EXPECT_EQ(format->channels(), 2);
  EXPECT_EQ(format->sample_rate(), 44100);
  EXPECT_EQ(format->bits_per_sample(), 16);
  EXPECT_EQ(format->frames_per_buffer(), 441);
  // The mix level read at connect travels in the format.
  EXPECT_DOUBLE_EQ(format->mix_level(), 0.8);
  // Three pumped buffers of 1764 bytes, 5292 in all, with nothing lost or repeated on the way.
  EXPECT_EQ(observer_.bytes().size(), 3u * 1764);
  capture->Stop();
  EXPECT_TRUE(Filters().empty());
}

// Exercises the choice alone, without a graph or a microphone. In the second case the differences
// from 2 channels are -1, +1 and -1; the cut at +1 also drops the third format, although its 44100
// Hz is exactly the wanted rate. In the last case 44100 Hz is 3900 away from 48000, nearer than
// 22050 (25950) and 96000 (48000).
TEST(AudioCapabilityListTest, ChannelsComeFirstThenBitsThenRate) {
  struct Case {
    const char* what;
    std::vector<AudioCapability> capabilities;
    int channels, rate, bits;
    int expected_index;
  };
  const Case cases[] = {
      {"stereo 44.1 kHz beats mono 48 kHz", {{0, 2, 44100, 16}, {1, 1, 48000, 16}}, 2, 48000, 16,
       0},
      {"1 and 3 channels: the first stays, everything after goes",
       {{0, 1, 48000, 16}, {1, 3, 48000, 16}, {2, 1, 44100, 16}}, 2, 44100, 16, 0},
      {"bits before rate", {{0, 2, 48000, 8}, {1, 2, 44100, 16}}, 2, 48000, 16, 1},
      {"the rate decides last", {{0, 2, 22050, 16}, {1, 2, 44100, 16}, {2, 2, 96000, 16}}, 2,
       48000, 16, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AudioCapabilityList list;
    for (const AudioCapability& capability : c.capabilities) list.Add(capability);
    // The stream index identifies the chosen entry, so each case numbers its formats in the order
    // they are added.
    EXPECT_EQ(list.SelectFormat(c.channels, c.rate, c.bits).stream_index, c.expected_index);
  }
}

// A missing mixer and a failing one look the same from outside: the level reads as 0.5 and cannot
// be set. Neither prevents the capture from starting.
TEST_F(AudioCaptureImplTest, TheMixLevelIsTheMicrophonesOrAHalf) {
  struct Case {
    InputMixerScript mixer;
    double level;
    bool settable;
  };
  const Case cases[] = {{InputMixerScript::kPresent, 0.8, true},
                        {InputMixerScript::kAbsent, 0.5, false},
                        {InputMixerScript::kFailing, 0.5, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mixer));
    InstallMicrophone({{1, 48000, 16}}, false, c.mixer);
    // A new observer per case, so the format check cannot be met by what an earlier case received.
    RecordingAudioObserver observer;
    scoped_refptr<AudioCapture> capture =
        AudioCapture::Create(&graph_, "Test Microphone", Settings(1, 48000, false), &observer);
    ASSERT_TRUE(capture->Initialize());
    EXPECT_DOUBLE_EQ(capture->GetMixLevel(), c.level);
    EXPECT_EQ(capture->SetMixLevel(0.25), c.settable);
    if (c.settable) {
      EXPECT_DOUBLE_EQ(capture->GetMixLevel(), 0.25);
    }
    com::ScopedComPtr<ISyntheticSource> microphone = Microphone();
    microphone->SetManualStreaming(true);
    ASSERT_EQ(graph_.Run(), S_OK);
    microphone->Pump(1);
    graph_.Stop();
    ASSERT_TRUE(observer.format().has_value());
    // Still the level from the connect, even in the first case, where 0.25 was set afterwards.
    EXPECT_DOUBLE_EQ(observer.format()->mix_level(), c.level);
    // Empties the shared graph; otherwise Microphone() could find this case's microphone in the
    // next one.
    capture->Stop();
  }
}

// Follows the settings from the start through gain and equalizer changes. A gain of 1.25 is
// written as a volume of 125, and preset 1 writes the equalizer as off with no bands.
TEST_F(AudioCaptureImplTest, TheEffectFilterTakesItsSettingsFromTheRegistry) {
  InstallMicrophone({{2, 48000, 16}}, true);
  scoped_refptr<AudioCapture> capture = NewCapture(Settings(2, 48000, true, 1.25f, 1));
  ASSERT_TRUE(capture->Initialize());
  EXPECT_EQ(Filters().size(), 3u);  // microphone, effect filter, sink
  EXPECT_EQ(Setting(u"isVolume"), 1u);
  EXPECT_EQ(Setting(u"volume"), 125u);
  EXPECT_EQ(Setting(u"isEQ"), 0u);
  EXPECT_FALSE(Setting(u"eq0").has_value());

  base::ScopedLogCapture log;
  EXPECT_TRUE(capture->SetGain(0.01));
  // A gain of 0.01 is written as 3 and not 1, while 1.5 below is written as 150.
  EXPECT_EQ(Setting(u"volume"), 3u);
  EXPECT_TRUE(capture->SetGain(1.5));
  EXPECT_EQ(Setting(u"volume"), 150u);
  EXPECT_EQ(log.Count("set gain sucessful"), 2u);

  capture->SetEqualizer(3);
  EXPECT_EQ(Setting(u"isEQ"), 1u);
  // All ten bands are replaced by a preset, so the values of preset 3 leave no trace once preset 2
  // is set.
  EXPECT_EQ(Bands(), (std::vector<DWORD>{113, 125, 133, 112, 92, 100, 116, 129, 138, 142}));
  capture->SetEqualizer(2);
  EXPECT_EQ(Bands(), (std::vector<DWORD>{125, 113, 100, 81, 62, 62, 81, 100, 106, 119}));
  // Preset 1 switches the equalizer off and leaves the bands alone.
  capture->SetEqualizer(1);
  EXPECT_EQ(Setting(u"isEQ"), 0u);
  EXPECT_EQ(Bands(), (std::vector<DWORD>{125, 113, 100, 81, 62, 62, 81, 100, 106, 119}));
  // Three calls, the one that switches the equalizer off included, since that also needs a new
  // filter instance.
  EXPECT_EQ(log.Count("set setequalizer sucessful"), 3u);
  // The equalizer rebuilds must leave the last gain in place, because each new instance reads both
  // settings.
  EXPECT_EQ(Setting(u"volume"), 150u);
  // Every rebuild left the chain whole and the graph running.
  EXPECT_EQ(Filters().size(), 3u);
  // Starts as stopped, so a query that wrote nothing would fail the check. The test never ran the
  // graph itself; the rebuilds did.
  OAFilterState state = State_Stopped;
  com::ScopedComPtr<IMediaControl> control = Query<IMediaControl>(graph_.graph_builder());
  control->GetState(0, &state);
  EXPECT_EQ(state, State_Running);
  graph_.Stop();
  capture->Stop();
  EXPECT_TRUE(Filters().empty());
}

// Two ways to be without the filter: in the first it was wanted but cannot be made, in the second
// it is installed but processing is off. SetGain answers false in both, and just the first leaves
// log lines.
TEST_F(AudioCaptureImplTest, WithoutTheEffectFilterTheCallerAppliesTheGain) {
  struct Case {
    const char* what;
    bool installed;
    bool processing;
    size_t log_lines;
  };
  const Case cases[] = {
      {"not installed", false, true, 1},
      {"switched off in the settings", true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InstallMicrophone({{2, 48000, 16}}, c.installed);
    base::ScopedLogCapture log;
    RecordingAudioObserver observer;
    scoped_refptr<AudioCapture> capture =
        AudioCapture::Create(&graph_, "Test Microphone", Settings(2, 48000, c.processing),
                             &observer);
    ASSERT_TRUE(capture->Initialize());
    EXPECT_EQ(Filters().size(), 2u);  // connected directly
    // Counted before SetGain and SetEqualizer are called, whose own messages begin with the same
    // words.
    EXPECT_EQ(log.Count("no ffdshow install"), c.log_lines);
    EXPECT_FALSE(capture->SetGain(1.5));
    EXPECT_EQ(log.Count("no ffdshow install so use own algorithm"), c.log_lines);
    capture->SetEqualizer(3);
    EXPECT_EQ(log.Count("no ffdshow install so setequalizer failed"), c.log_lines);
    // Nothing reached the registry after the start.
    EXPECT_NE(Setting(u"volume"), 150u);
    EXPECT_FALSE(Setting(u"eq0").has_value());
    capture->Stop();
  }
}

// Breaks the creation of the effect filter while the graph is running, checks that sound still
// reaches the sink, then repairs it and expects the full chain back.
TEST_F(AudioCaptureImplTest, AFailedRebuildConnectsTheMicrophoneDirectly) {
  InstallMicrophone({{2, 48000, 16}}, true);
  scoped_refptr<AudioCapture> capture = NewCapture(Settings(2, 48000, true));
  ASSERT_TRUE(capture->Initialize());
  com::ScopedComPtr<ISyntheticSource> microphone = Microphone();
  microphone->SetManualStreaming(true);
  ASSERT_EQ(graph_.Run(), S_OK);

  // Injected after Initialize, so the capture already counts the filter as inserted and SetGain
  // goes as far as the rebuild.
  com::ClassRegistry::Get().InjectFailure(CLSID_AudioEffectFilter, E_OUTOFMEMORY);
  base::ScopedLogCapture log;
  // False although sound goes on: the caller now has to apply the gain itself.
  EXPECT_FALSE(capture->SetGain(1.5));
  EXPECT_EQ(log.Count("Failed to connect the Capture graph."), 1u);
  EXPECT_EQ(log.Count("no ffdshow install"), 1u);
  // Microphone and sink remain; the old effect filter was taken out before the new one failed.
  EXPECT_EQ(Filters().size(), 2u);
  // The sound keeps coming, straight from the microphone.
  const size_t before = observer_.bytes().size();
  EXPECT_EQ(microphone->Pump(2), 2);
  // One buffer of 10 ms at 48000 Hz stereo is 480 * 4 = 1920 bytes.
  EXPECT_EQ(observer_.bytes().size(), before + 2 * 1920);

  // Once the filter can be made again, a rebuild puts it back between them.
  com::ClassRegistry::Get().ClearFailure(CLSID_AudioEffectFilter);
  // Possible because the inserted flag outlives the failed rebuild; a test of the filter pointer
  // would have refused this call.
  EXPECT_TRUE(capture->SetGain(1.0));
  EXPECT_EQ(Filters().size(), 3u);
  EXPECT_EQ(microphone->Pump(1), 1);
  EXPECT_EQ(observer_.bytes().size(), before + 3 * 1920);
  graph_.Stop();
  capture->Stop();
}

// Covers starts that end while the formats are being read, which is before any filter is added to
// the graph.
TEST_F(AudioCaptureImplTest, SetUpFailuresEndInitialize) {
  struct Case {
    const char* what;
    // The index at which the scripted microphone answers S_FALSE, or -1 for nowhere. With 1, an
    // error at the second of two formats must fail the start despite the first.
    int caps_false_at;
    std::vector<AudioCapabilityScript> capabilities;
    const char* logged;
  };
  const Case cases[] = {
      {"S_FALSE from GetStreamCaps", 1, {{2, 48000, 16}, {1, 48000, 16}},
       "Failed to GetStreamCaps"},
      {"no formats", -1, {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dshow::DeviceScript script;
    dshow::MicrophoneScript microphone;
    microphone.name = "Test Microphone";
    microphone.capabilities = c.capabilities;
    microphone.caps_false_at = c.caps_false_at;
    script.microphones.push_back(microphone);
    dshow::InstallDevices(script);
    base::ScopedLogCapture log;
    scoped_refptr<AudioCapture> capture = NewCapture(Settings(2, 48000, false));
    EXPECT_FALSE(capture->Initialize());
    if (c.logged) {
      EXPECT_EQ(log.Count(c.logged), 1u);
    }
    // Called after a failed start on purpose: Stop must accept a capture whose sink was never
    // made.
    capture->Stop();
    EXPECT_TRUE(Filters().empty());
  }
}

// ffmpeg's RMS level (dB) of 16-bit stereo 48 kHz samples.
double RmsLevel(const std::string& path, const std::vector<uint8_t>& pcm) {
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // ffmpeg opens it.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(pcm.size()));
  int status = -1;
  // The statistics are printed to the error stream, hence the redirection. Leaving out the
  // per-channel figures makes the first level found the overall one.
  const std::string astats = sorvetil::media_tools::RunCapture(
      "timeout 60 ffmpeg -nostdin -hide_banner -nostats -f s16le -ar 48000 -ac 2 -i '" + path +
          "' -af astats=measure_perchannel=none -f null - 2>&1",
      &status);
  EXPECT_EQ(status, 0) << astats;
  const size_t at = astats.find("RMS level dB:");
  if (at == std::string::npos) {
    ADD_FAILURE() << astats;
    return 0;
  }
  // 13 is the length of "RMS level dB:"; std::stod skips the blank that follows and stops after
  // the number.
  return std::stod(astats.substr(at + 13));
}

// "volume" 150 against 100 through the effect filter: 20 log10(1.5) = 3.52 dB louder.
TEST_F(AudioCaptureImplTest, TheEffectFiltersVolumeIsHeardByFfmpeg) {
  // A missing ffmpeg fails the test instead of skipping it.
  ASSERT_TRUE(sorvetil::media_tools::ToolInPath("ffmpeg"))
      << sorvetil::media_tools::MissingToolText("ffmpeg");
  InstallMicrophone({{2, 48000, 16}}, true);
  double levels[2] = {0, 0};
  const float gains[2] = {1.0f, 1.5f};
  for (int i = 0; i < 2; ++i) {
    RecordingAudioObserver observer;
    scoped_refptr<AudioCapture> capture =
        AudioCapture::Create(&graph_, "Test Microphone", Settings(2, 48000, true, gains[i]),
                             &observer);
    ASSERT_TRUE(capture->Initialize());
    // The gain comes from the settings at the start, without a SetGain call, so this also checks
    // that they are written before the filter is made.
    ASSERT_EQ(Setting(u"volume"), i == 0 ? 100u : 150u);
    com::ScopedComPtr<ISyntheticSource> microphone = Microphone();
    microphone->SetManualStreaming(true);
    ASSERT_EQ(graph_.Run(), S_OK);
    ASSERT_EQ(microphone->Pump(100), 100);  // one second
    graph_.Stop();
    capture->Stop();
    // 100 buffers of 1920 bytes are one second. Equal lengths in both rounds keep the two levels
    // comparable.
    ASSERT_EQ(observer.bytes().size(), 100u * 1920);
    levels[i] = RmsLevel(registry_.GetPath().value() + "/tone.raw", observer.bytes());
  }
  // Comparing the two levels cancels the loudness of the tone itself, so just the factor of 1.5 is
  // left.
  EXPECT_NEAR(levels[1] - levels[0], 3.52, 0.1) << levels[0] << " " << levels[1];
}

}  // namespace
}  // namespace media
