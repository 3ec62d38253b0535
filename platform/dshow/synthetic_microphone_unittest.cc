// The synthetic microphone as the microphone capture meets it: formats, the buffer suggestion,
// the input mixer in its three kinds, a tone that runs on across buffers, and a sample clock
// kept however late its thread wakes.
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "base/files/scoped_temp_dir.h"
#include "platform/dshow/audio_capability_type.h"
#include "platform/dshow/microphone_capture_pin.h"
#include "platform/dshow/synthetic_source.h"
#include "platform/dshow/test/dshow_test_util.h"
#include "platform/dshow/test/late_wake_clock.h"
#include "platform/dshow/test/recording_sink.h"
#include "platform/dshow/tone_generator.h"

namespace dshow {
namespace {

class SyntheticMicrophoneTest : public DshowTest {
 protected:
  com::ScopedComPtr<IBaseFilter> Install(MicrophoneScript microphone) {
    DeviceScript script;
    if (microphone.capabilities.empty())
      microphone.capabilities = {{2, 44100, 16}, {1, 48000, 16}, {2, 48000, 24}};
    script.microphones.push_back(microphone);
    InstallDevices(script);
    return BindDevice(CLSID_AudioInputDeviceCategory, 0);
  }
};

TEST_F(SyntheticMicrophoneTest, FormatsAndTheBufferSuggestionShapeTheSamples) {
  com::ScopedComPtr<IBaseFilter> microphone = Install({});
  com::ScopedComPtr<IPin> pin = PinOf(microphone.get(), PINDIR_OUTPUT);
  auto config = Query<IAMStreamConfig>(pin.get());
  int count = 0, size = 0;
  ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(size, 52);
  AM_MEDIA_TYPE* type = nullptr;
  AUDIO_STREAM_CONFIG_CAPS caps{};
  ASSERT_EQ(config->GetStreamCaps(2, &type, reinterpret_cast<BYTE*>(&caps)), S_OK);
  const WAVEFORMATEX* format = WaveFormatOf(*type);
  ASSERT_NE(format, nullptr);
  EXPECT_EQ(format->wFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(format->nBlockAlign, 6);
  EXPECT_EQ(format->nAvgBytesPerSec, 288000u);
  EXPECT_EQ(caps.MaximumSampleFrequency, 48000u);
  DeleteMediaType(type);

  // What the microphone capture does: 44.1 kHz stereo 16 bits, eight buffers of 10 ms.
  OwnedMediaType chosen;
  ASSERT_EQ(BuildAudioCapabilityType({2, 44100, 16}, &chosen), S_OK);
  AM_MEDIA_TYPE chosen_type = chosen.get();
  ASSERT_EQ(config->SetFormat(&chosen_type), S_OK);
  auto negotiation = Query<IAMBufferNegotiation>(pin.get());
  const ALLOCATOR_PROPERTIES suggestion = {8, 1764, 4, 0};
  ASSERT_EQ(negotiation->SuggestAllocatorProperties(&suggestion), S_OK);
  ALLOCATOR_PROPERTIES recorded{};
  ASSERT_TRUE(Query<ISyntheticSource>(microphone.get())->SuggestedAllocatorProperties(&recorded));
  EXPECT_EQ(recorded.cBuffers, 8);
  EXPECT_EQ(recorded.cbBuffer, 1764);
  EXPECT_EQ(recorded.cbAlign, 4);

  com::ScopedComPtr<RecordingSink> sink(new RecordingSink);
  com::ScopedComPtr<IGraphBuilder> graph = NewGraph();
  graph->AddFilter(microphone.get(), nullptr);
  graph->AddFilter(sink.get(), nullptr);
  ASSERT_EQ(graph->ConnectDirect(pin.get(), sink->pin(), nullptr), S_OK);
  EXPECT_EQ(negotiation->SuggestAllocatorProperties(&suggestion), VFW_E_ALREADY_CONNECTED);
  ALLOCATOR_PROPERTIES actual{};
  ASSERT_EQ(negotiation->GetAllocatorProperties(&actual), S_OK);
  EXPECT_EQ(actual.cBuffers, 8);
  EXPECT_EQ(actual.cbBuffer, 1764);

  Query<ISyntheticSource>(microphone.get())->SetManualStreaming(true);
  ASSERT_EQ(Query<IMediaControl>(graph.get())->Run(), S_OK);
  ASSERT_EQ(Query<ISyntheticSource>(microphone.get())->Pump(5), 5);
  // The tone runs on from buffer to buffer: sample n of the stream is the tone at n.
  const ToneGenerator reference(1000, 44100, 2, 16);
  int64_t index = 0;
  for (const RecordedSample& sample : sink->samples()) {
    ASSERT_EQ(sample.data.size(), 1764u);
    EXPECT_EQ(sample.start, index * 10000000 / 44100);
    for (size_t at = 0; at < sample.data.size(); at += 4, ++index) {
      int16_t left, right;
      std::memcpy(&left, &sample.data[at], 2);
      std::memcpy(&right, &sample.data[at + 2], 2);
      ASSERT_EQ(left, std::lround(32767.0 * reference.ValueAt(index))) << index;
      ASSERT_EQ(right, left);
    }
  }
  Query<IMediaControl>(graph.get())->Stop();
}

// 44.1 kHz stereo in buffers of 10 ms, streamed on a clock whose wake-ups come late: the
// buffers handed over match the time that passed, within one buffer, less what a stall
// longer than the microphone's second of buffer lost. The tone and the times run on past a
// loss, the buffer after it is marked, and the loss is noted in the script's file.
TEST_F(SyntheticMicrophoneTest, LateWakeUpsDeliverTheBuffersOwedUpToASecond) {
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  constexpr int kRate = 44100;
  constexpr int kBufferFrames = 441;
  constexpr REFERENCE_TIME kBufferUnits = 100000;  // 10 ms
  constexpr int kHeld = MicrophoneCapturePin::kOwedMs / 10;
  struct Case {
    const char* name;
    LateWakeClock::Duration run_for;
    LateWakeClock::Lateness lateness;
    int64_t lost;  // buffers the microphone could not hold
  };
  const Case cases[] = {
      {"every wake-up 25 ms late", seconds(10), [](int) { return milliseconds(25); }, 0},
      {"one in three 45 ms late", seconds(10),
       [](int i) { return milliseconds(i % 3 == 2 ? 45 : 0); }, 0},
      {"stalled 900 ms once", seconds(5), [](int i) { return milliseconds(i == 100 ? 900 : 0); },
       0},
      // Woken at 4 s for the buffer due at 1 s: 301 buffers are owed, the newest are held.
      {"stalled 3 s once", seconds(5), [](int i) { return milliseconds(i == 100 ? 3000 : 0); },
       301 - kHeld},
  };
  const ToneGenerator reference(1000, kRate, 2, 16);
  base::ScopedTempDir folder;
  ASSERT_TRUE(folder.CreateUniqueTempDir());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MicrophoneScript noting;
    noting.lost_sound = folder.GetPath().Append(c.name).value();
    com::ScopedComPtr<IBaseFilter> microphone = Install(noting);
    com::ScopedComPtr<IPin> pin = PinOf(microphone.get(), PINDIR_OUTPUT);
    OwnedMediaType chosen;
    ASSERT_EQ(BuildAudioCapabilityType({2, kRate, 16}, &chosen), S_OK);
    AM_MEDIA_TYPE chosen_type = chosen.get();
    ASSERT_EQ(Query<IAMStreamConfig>(pin.get())->SetFormat(&chosen_type), S_OK);
    const ALLOCATOR_PROPERTIES ten_ms = {8, kBufferFrames * 4, 4, 0};
    ASSERT_EQ(Query<IAMBufferNegotiation>(pin.get())->SuggestAllocatorProperties(&ten_ms), S_OK);
    com::ScopedComPtr<RecordingSink> sink(new RecordingSink);
    com::ScopedComPtr<IGraphBuilder> graph = NewGraph();
    graph->AddFilter(microphone.get(), nullptr);
    graph->AddFilter(sink.get(), nullptr);
    ASSERT_EQ(graph->ConnectDirect(pin.get(), sink->pin(), nullptr), S_OK);
    LateWakeClock clock(c.run_for, c.lateness);
    Query<ISyntheticSource>(microphone.get())->SetStreamingClock(&clock);
    ASSERT_EQ(Query<IMediaControl>(graph.get())->Run(), S_OK);
    ASSERT_TRUE(clock.WaitForEnd(milliseconds(60000)));
    ASSERT_EQ(Query<IMediaControl>(graph.get())->Stop(), S_OK);

    // One buffer is due at the start and one every 10 ms after it.
    const std::vector<RecordedSample> samples = sink->samples();
    const int64_t due = std::chrono::duration_cast<milliseconds>(c.run_for).count() / 10 + 1;
    EXPECT_NEAR(static_cast<int64_t>(samples.size()), due - c.lost, 1);
    ASSERT_FALSE(samples.empty());
    // The device's clock stands where the time does: the last buffer is the one due last.
    EXPECT_NEAR(samples.back().start, (due - 1) * kBufferUnits, kBufferUnits);
    int gaps = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
      ASSERT_EQ(samples[i].data.size(), static_cast<size_t>(kBufferFrames * 4));
      if (i == 0) continue;
      const REFERENCE_TIME step = samples[i].start - samples[i - 1].start;
      EXPECT_EQ(samples[i].discontinuity, step != kBufferUnits) << i;
      if (step == kBufferUnits) continue;
      ++gaps;
      EXPECT_EQ(step, (c.lost + 1) * kBufferUnits) << i;
      // The sound after the gap is the tone where the clock stands.
      const int64_t index = samples[i].start * kRate / 10000000;
      int16_t left;
      std::memcpy(&left, samples[i].data.data(), 2);
      EXPECT_EQ(left, std::lround(32767.0 * reference.ValueAt(index)));
    }
    EXPECT_EQ(gaps, c.lost > 0 ? 1 : 0);
    graph->RemoveFilter(sink.get());

    std::ifstream lines(*noting.lost_sound);
    std::vector<std::pair<int64_t, int64_t>> noted;
    for (int64_t frames, at; lines >> frames >> at;) noted.emplace_back(frames, at);
    if (c.lost == 0) {
      EXPECT_TRUE(noted.empty());
    } else {
      ASSERT_EQ(noted.size(), 1u);
      EXPECT_EQ(noted[0].first, c.lost * kBufferFrames);
    }
  }
}

TEST_F(SyntheticMicrophoneTest, InputMixerIsPresentAbsentOrFailingAsScripted) {
  MicrophoneScript present;
  present.mix_level = 0.25;
  auto mixer = Query<IAMAudioInputMixer>(Install(present).get());
  ASSERT_TRUE(mixer);
  double level = 0;
  ASSERT_EQ(mixer->get_MixLevel(&level), S_OK);
  EXPECT_DOUBLE_EQ(level, 0.25);
  EXPECT_EQ(mixer->put_MixLevel(0.75), S_OK);
  mixer->get_MixLevel(&level);
  EXPECT_DOUBLE_EQ(level, 0.75);
  EXPECT_EQ(mixer->put_MixLevel(1.5), E_INVALIDARG);
  EXPECT_EQ(mixer->put_MixLevel(std::nan("")), E_INVALIDARG);

  MicrophoneScript absent;
  absent.input_mixer = InputMixerScript::kAbsent;
  EXPECT_FALSE(Query<IAMAudioInputMixer>(Install(absent).get()));

  MicrophoneScript failing;
  failing.input_mixer = InputMixerScript::kFailing;
  mixer = Query<IAMAudioInputMixer>(Install(failing).get());
  ASSERT_TRUE(mixer);
  EXPECT_EQ(mixer->get_MixLevel(&level), E_FAIL);
  EXPECT_EQ(mixer->put_MixLevel(0.5), E_FAIL);

  MicrophoneScript no_negotiation;
  no_negotiation.buffer_negotiation = false;
  com::ScopedComPtr<IBaseFilter> microphone = Install(no_negotiation);
  EXPECT_FALSE(Query<IAMBufferNegotiation>(PinOf(microphone.get(), PINDIR_OUTPUT).get()));
}

TEST_F(SyntheticMicrophoneTest, ProposalsThatAreNoWholePcmFormatAreRefused) {
  com::ScopedComPtr<IBaseFilter> microphone = Install({});
  // A receiver that proposes a format with only channels, rate and bits filled (as the
  // service's audio sink does): the microphone connects in its own type instead.
  com::ScopedComPtr<RecordingSink> sink(new RecordingSink);
  OwnedMediaType sparse;
  BuildAudioCapabilityType({2, 44100, 16}, &sparse);
  std::vector<BYTE> block(sparse.get().pbFormat, sparse.get().pbFormat + 18);
  auto* format = reinterpret_cast<WAVEFORMATEX*>(block.data());
  format->wFormatTag = 0;
  format->nBlockAlign = 0;
  format->nAvgBytesPerSec = 0;
  AM_MEDIA_TYPE proposal = sparse.get();
  proposal.pbFormat = block.data();
  sink->AddProposal(proposal);
  AM_MEDIA_TYPE short_block = sparse.get();
  short_block.cbFormat = 14;
  sink->AddProposal(short_block);
  com::ScopedComPtr<IGraphBuilder> graph = NewGraph();
  graph->AddFilter(microphone.get(), nullptr);
  graph->AddFilter(sink.get(), nullptr);
  com::ScopedComPtr<IPin> pin = PinOf(microphone.get(), PINDIR_OUTPUT);
  ASSERT_EQ(graph->ConnectDirect(pin.get(), sink->pin(), nullptr), S_OK);
  AM_MEDIA_TYPE connected{};
  ASSERT_EQ(pin->ConnectionMediaType(&connected), S_OK);
  EXPECT_EQ(WaveFormatOf(connected)->wFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(WaveFormatOf(connected)->nBlockAlign, 4);
  FreeMediaType(connected);
}

}  // namespace
}  // namespace dshow
