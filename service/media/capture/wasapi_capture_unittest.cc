// The speaker loopback capture on the virtual audio bus, with the bus clock and the wait clock
// both driven by the test: what it opens and reports for each kind of mix format, how it
// retries when there is no endpoint or the endpoint goes, and that Stop leaves no thread of it
// behind, even when draining fails exactly while Stop runs.
#include "service/media/capture/wasapi_capture.h"

#include <dirent.h>
#include <sched.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/time/time.h"
#include "gtest/gtest.h"
#include "platform/com/scoped_com_initializer.h"
#include "platform/com/task_memory.h"
#include "platform/wasapi/audio_bus/audio_bus.h"
#include "platform/wasapi/core_audio_faults.h"
#include "platform/wasapi/wasapi_classes.h"
#include "platform/winstub/manual_wait_clock.h"
#include "platform/winstub/wait_clock.h"
#include "testing/bus_tone_player/bus_tone_player.h"
#include "testing/media_tools/outside_tool.h"

namespace media {
namespace {

using audio_bus::AudioBus;
using audio_bus::SampleType;
using audio_bus::StreamFormat;
using wasapi::CoreAudioFaults;

// Bounds every wait for the capture thread; far above what a loaded machine needs.
constexpr auto kPatience = std::chrono::seconds(20);

class RecordingWasapiObserver : public AudioWasapiObserver {
 public:
  explicit RecordingWasapiObserver(winstub::ManualWaitClock* clock) : clock_(clock) {}

  void OnWasapiAudoInitialized(const AudioParameters& params) override {
    std::lock_guard<std::mutex> hold(lock_);
    formats_.push_back(params);
  }
  void OnWasapiAudioReceived(const uint8_t* data, int32_t length, base::TimeTicks time,
                             double level) override {
    std::lock_guard<std::mutex> hold(lock_);
    EXPECT_EQ(level, 0.0);
    packet_sizes_.push_back(length);
    times_.push_back(time);
    bytes_.insert(bytes_.end(), data, data + length);
    // The capture thread's wait before this packet has begun; its next one has not.
    waits_begun_at_last_packet_ = clock_->waits_begun();
    changed_.notify_all();
  }
  // Returns once `count` packets have come in all (false when they did not, in time) and the
  // capture thread waits again, its deadline taken before anything the test does next.
  bool WaitForPackets(size_t count) {
    size_t waits_begun = 0;
    {
      std::unique_lock<std::mutex> hold(lock_);
      if (!changed_.wait_for(hold, kPatience, [&] { return packet_sizes_.size() >= count; }))
        return false;
      waits_begun = waits_begun_at_last_packet_;
    }
    clock_->WaitForWaitsBegun(waits_begun + 1);
    return true;
  }
  std::vector<AudioParameters> formats() {
    std::lock_guard<std::mutex> hold(lock_);
    return formats_;
  }
  std::vector<int32_t> packet_sizes() {
    std::lock_guard<std::mutex> hold(lock_);
    return packet_sizes_;
  }
  std::vector<uint8_t> bytes() {
    std::lock_guard<std::mutex> hold(lock_);
    return bytes_;
  }
  std::vector<base::TimeTicks> times() {
    std::lock_guard<std::mutex> hold(lock_);
    return times_;
  }

 private:
  winstub::ManualWaitClock* const clock_;
  std::mutex lock_;
  std::condition_variable changed_;
  size_t waits_begun_at_last_packet_ = 0;  // guarded by lock_
  std::vector<AudioParameters> formats_;  // guarded by lock_
  std::vector<int32_t> packet_sizes_;     // guarded by lock_
  std::vector<uint8_t> bytes_;            // guarded by lock_
  std::vector<base::TimeTicks> times_;    // guarded by lock_
};

// The threads of this process now.
size_t ThreadCount() {
  size_t count = 0;
  DIR* tasks = opendir("/proc/self/task");
  while (dirent* entry = readdir(tasks))
    if (entry->d_name[0] != '.') ++count;
  closedir(tasks);
  return count;
}

// The count a test compares against. One thread is started and joined first: a sanitizer
// starts a helper thread of its own at the first thread creation of the process and keeps it,
// which would otherwise stay counted as a thread the capture left behind.
size_t BaselineThreadCount() {
  std::thread([] {}).join();
  return ThreadCount();
}

// A joined thread leaves /proc/self/task a moment after its join returns (the kernel reaps
// it after waking the joiner); this waits that moment out, bounded.
bool ThreadCountComesBackTo(size_t count) {
  const auto give_up = std::chrono::steady_clock::now() + kPatience;
  while (ThreadCount() != count) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    sched_yield();
  }
  return true;
}

// A mix format of the test's own making, from the task allocator as GetMixFormat's are.
WAVEFORMATEX* MixFormat(WORD tag, int channels, int rate, int bits, WORD extra,
                        const GUID& subformat = KSDATAFORMAT_SUBTYPE_PCM) {
  auto* format = static_cast<WAVEFORMATEXTENSIBLE*>(CoTaskMemAlloc(sizeof(WAVEFORMATEXTENSIBLE)));
  std::memset(format, 0, sizeof(*format));
  format->Format.wFormatTag = tag;
  format->Format.nChannels = static_cast<WORD>(channels);
  format->Format.nSamplesPerSec = static_cast<DWORD>(rate);
  format->Format.wBitsPerSample = static_cast<WORD>(bits);
  format->Format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  format->Format.nAvgBytesPerSec = format->Format.nBlockAlign * format->Format.nSamplesPerSec;
  format->Format.cbSize = extra;
  format->Samples.wValidBitsPerSample = static_cast<WORD>(bits);
  format->dwChannelMask = 3;
  format->SubFormat = subformat;
  return &format->Format;
}

class WasapiCaptureTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(apartment_.succeeded());
    wasapi::RegisterClasses();
    AudioBus::Get().RemoveAllEndpoints();
    AudioBus::Get().UseManualClock(true);
    winstub::SetWaitClockForTesting(&clock_);
  }
  void TearDown() override {
    CoreAudioFaults::Get().Clear();
    winstub::SetWaitClockForTesting(nullptr);
    AudioBus::Get().RemoveAllEndpoints();
    AudioBus::Get().UseManualClock(false);
  }

  static std::shared_ptr<audio_bus::Endpoint> AddDefaultSpeaker(const std::string& id,
                                                                const StreamFormat& format,
                                                                bool extensible = true) {
    std::shared_ptr<audio_bus::Endpoint> endpoint =
        AudioBus::Get().AddEndpoint(id, "Speakers", format, extensible);
    AudioBus::Get().SetDefaultEndpoint(id);
    return endpoint;
  }

  scoped_refptr<CWasapiCapture> NewCapture() {
    std::string failure;
    scoped_refptr<CWasapiCapture> capture =
        CWasapiCapture::Create(AudioParameters(), &observer_, &failure);
    EXPECT_TRUE(capture) << failure;
    return capture;
  }

  // Runs `periods` periods of the bus and waits until the capture has them.
  void Play(int periods, size_t packets_in_all) {
    AudioBus::Get().AdvanceClock(periods);
    ASSERT_TRUE(observer_.WaitForPackets(packets_in_all));
  }

  // Moves the wait clock on and returns once a thread of the capture blocks anew: the one
  // whose wait timed out, or the one it started.
  void AdvanceWaits(int64_t ms) {
    const size_t begun = clock_.waits_begun();
    clock_.Advance(ms);
    clock_.WaitForWaitsBegun(begun + 1);
  }

  com::ScopedCOMInitializer apartment_;
  winstub::ManualWaitClock clock_;
  RecordingWasapiObserver observer_{&clock_};
};

TEST_F(WasapiCaptureTest, EveryMixFormatIsCapturedAsSixteenBitPcm) {
  struct Case {
    const char* what;
    StreamFormat mix;
    bool extensible;
    size_t frames, bytes;
  };
  const Case cases[] = {
      {"float 48 kHz stereo", {48000, 2, SampleType::kFloat32}, true, 480, 1920},
      {"float 48 kHz stereo, plain", {48000, 2, SampleType::kFloat32}, false, 480, 1920},
      {"six-channel float", {48000, 6, SampleType::kFloat32}, true, 480, 480 * 12},
      {"PCM16 44.1 kHz, used unchanged", {44100, 2, SampleType::kInt16}, false, 441, 1764},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingWasapiObserver observer(&clock_);
    std::shared_ptr<audio_bus::Endpoint> speaker = AddDefaultSpeaker("spk", c.mix, c.extensible);
    std::string failure;
    scoped_refptr<CWasapiCapture> capture =
        CWasapiCapture::Create(AudioParameters(), &observer, &failure);
    ASSERT_TRUE(capture->Initialize());
    ASSERT_EQ(speaker->LoopbackStreams().size(), 1u);
    EXPECT_EQ(speaker->LoopbackStreams()[0]->format().type, SampleType::kInt16);
    // The silent render stream: opened in the mix format and filled, never started.
    ASSERT_EQ(speaker->RenderStreams().size(), 1u);
    const std::shared_ptr<audio_bus::RenderStream> silent = speaker->RenderStreams()[0];
    EXPECT_EQ(silent->format(), c.mix);
    EXPECT_FALSE(silent->started());
    EXPECT_EQ(silent->queued_frames(), silent->capacity_frames());

    AudioBus::Get().AdvanceClock(2);
    ASSERT_TRUE(observer.WaitForPackets(2));
    ASSERT_EQ(observer.formats().size(), 1u);
    const AudioParameters format = observer.formats()[0];
    EXPECT_EQ(format.channels(), c.mix.channels);
    EXPECT_EQ(format.sample_rate(), c.mix.sample_rate);
    EXPECT_EQ(format.bits_per_sample(), 16);
    EXPECT_EQ(format.frames_per_buffer(), static_cast<int>(c.frames));
    EXPECT_EQ(observer.packet_sizes(),
              (std::vector<int32_t>{static_cast<int32_t>(c.bytes), static_cast<int32_t>(c.bytes)}));
    capture->Stop();
    AudioBus::Get().RemoveAllEndpoints();
  }
}

// Periods that pile up while the capture thread waits are drained in one go; each packet
// keeps the time of its own samples, a period after the one before, instead of the moment
// they were drained together.
TEST_F(WasapiCaptureTest, PacketsDrainedTogetherGetTimesOfTheirOwn) {
  AddDefaultSpeaker("spk", {48000, 2, SampleType::kFloat32});
  scoped_refptr<CWasapiCapture> capture = NewCapture();
  ASSERT_TRUE(capture->Initialize());
  const base::TimeTicks before = base::TimeTicks::Now();
  Play(1, 1);
  Play(5, 6);
  const base::TimeTicks after = base::TimeTicks::Now();
  capture->Stop();
  const std::vector<base::TimeTicks> times = observer_.times();
  ASSERT_EQ(times.size(), 6u);
  EXPECT_GE(times.front(), before);
  for (size_t i = 1; i < times.size(); ++i)
    EXPECT_GE(times[i] - times[i - 1], base::TimeDelta::FromMilliseconds(5)) << i;
  // Still on the capture clock: no further ahead of it than the five periods.
  EXPECT_LE(times.back(), after + base::TimeDelta::FromMilliseconds(50));
}

// Real time passes between the packets here (the capture stamps on the monotonic clock): a
// packet late by far more than a delivery's jitter keeps its count, one after periods the
// stream skipped (its device position moved on) is moved on by them, and the first packet of
// a stream opened anew, which counts from 0 again, starts at the clock.
TEST_F(WasapiCaptureTest, OnlySoundTheStreamLostMovesTheTimesOn) {
  AddDefaultSpeaker("first", {48000, 2, SampleType::kFloat32});
  scoped_refptr<CWasapiCapture> capture = NewCapture();
  ASSERT_TRUE(capture->Initialize());
  const auto let_pass = [](base::TimeDelta span) {
    const base::TimeTicks from = base::TimeTicks::Now();
    while (base::TimeTicks::Now() - from < span)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  };
  const base::TimeDelta period = base::TimeDelta::FromMilliseconds(10);
  Play(1, 1);
  let_pass(base::TimeDelta::FromMilliseconds(300));
  Play(1, 2);
  let_pass(base::TimeDelta::FromMilliseconds(300));
  AudioBus::Get().SkipPeriods(20);
  Play(1, 3);

  AddDefaultSpeaker("second", {48000, 2, SampleType::kFloat32});
  AudioBus::Get().RemoveEndpoint("first");
  AdvanceWaits(10);
  AdvanceWaits(3000);
  let_pass(base::TimeDelta::FromMilliseconds(300));
  const base::TimeTicks before = base::TimeTicks::Now();
  Play(1, 4);
  const base::TimeTicks after = base::TimeTicks::Now();
  capture->Stop();

  const std::vector<base::TimeTicks> times = observer_.times();
  ASSERT_EQ(times.size(), 4u);
  EXPECT_EQ(times[1] - times[0], period);
  EXPECT_EQ(times[2] - times[1], base::TimeDelta::FromMilliseconds(10 + 200));
  EXPECT_GE(times[3], before);
  EXPECT_LE(times[3], after);
}

TEST_F(WasapiCaptureTest, PcmOfAnotherWidthIsAskedForAsSixteenBits) {
  std::shared_ptr<audio_bus::Endpoint> speaker =
      AddDefaultSpeaker("spk", {48000, 2, SampleType::kInt16});
  // The capture stream's mix format says 24-bit PCM (the silent stream gets the bus's own).
  bool answered = false;
  CoreAudioFaults::Get().SetMixFormatHook([&answered]() -> WAVEFORMATEX* {
    if (std::exchange(answered, true)) return nullptr;
    return MixFormat(WAVE_FORMAT_EXTENSIBLE, 2, 48000, 24, kWaveFormatExtensibleExtraSize);
  });
  scoped_refptr<CWasapiCapture> capture = NewCapture();
  ASSERT_TRUE(capture->Initialize());
  ASSERT_EQ(speaker->LoopbackStreams().size(), 1u);
  EXPECT_EQ(speaker->LoopbackStreams()[0]->format().type, SampleType::kInt16);
  Play(1, 1);
  EXPECT_EQ(observer_.formats()[0].bits_per_sample(), 16);
  EXPECT_EQ(observer_.packet_sizes()[0], 1920);
  capture->Stop();
}

TEST_F(WasapiCaptureTest, WithoutAnEndpointItOpensOneAtTheNextAttempt) {
  scoped_refptr<CWasapiCapture> capture = NewCapture();
  EXPECT_TRUE(capture->Initialize());
  clock_.WaitForSleepers(1);  // the reopen thread
  std::shared_ptr<audio_bus::Endpoint> speaker =
      AddDefaultSpeaker("spk", {48000, 2, SampleType::kFloat32});
  AdvanceWaits(2999);
  EXPECT_TRUE(speaker->LoopbackStreams().empty());
  EXPECT_TRUE(observer_.formats().empty());
  // The attempt 3000 ms after Initialize opens it; then the capture thread waits.
  AdvanceWaits(1);
  EXPECT_EQ(speaker->LoopbackStreams().size(), 1u);
  Play(1, 1);
  EXPECT_EQ(observer_.packet_sizes()[0], 1920);
  capture->Stop();
}

TEST_F(WasapiCaptureTest, ACutShortExtensibleMixFormatFailsTheOpenAndTheCaptureRetries) {
  std::shared_ptr<audio_bus::Endpoint> speaker =
      AddDefaultSpeaker("spk", {48000, 2, SampleType::kFloat32});
  for (WORD extra : {WORD{0}, WORD{21}}) {
    SCOPED_TRACE(extra);
    CoreAudioFaults::Get().SetMixFormatHook([extra] {
      return MixFormat(WAVE_FORMAT_EXTENSIBLE, 2, 48000, 32, extra,
                       KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
    });
    RecordingWasapiObserver observer(&clock_);
    std::string failure;
    scoped_refptr<CWasapiCapture> capture =
        CWasapiCapture::Create(AudioParameters(), &observer, &failure);
    EXPECT_TRUE(capture->Initialize());
    clock_.WaitForSleepers(1);
    EXPECT_TRUE(speaker->LoopbackStreams().empty());
    // A sound mix format at the next attempt.
    CoreAudioFaults::Get().Clear();
    AdvanceWaits(3000);
    EXPECT_EQ(speaker->LoopbackStreams().size(), 1u);
    AudioBus::Get().AdvanceClock(1);
    EXPECT_TRUE(observer.WaitForPackets(1));
    capture->Stop();
  }
}

TEST_F(WasapiCaptureTest, ARemovedEndpointIsFollowedByTheNewDefaultAndItsFormatReported) {
  std::shared_ptr<audio_bus::Endpoint> first =
      AddDefaultSpeaker("first", {48000, 2, SampleType::kFloat32});
  scoped_refptr<CWasapiCapture> capture = NewCapture();
  ASSERT_TRUE(capture->Initialize());
  Play(1, 1);

  std::shared_ptr<audio_bus::Endpoint> second =
      AddDefaultSpeaker("second", {44100, 1, SampleType::kFloat32});
  AudioBus::Get().RemoveEndpoint("first");
  // The capture thread's next wake-up finds the device gone and hands over to retrying.
  AdvanceWaits(10);
  EXPECT_TRUE(second->LoopbackStreams().empty());
  AdvanceWaits(3000);
  ASSERT_EQ(second->LoopbackStreams().size(), 1u);
  Play(1, 2);
  // The new rate and channel count are reported before their first packet.
  ASSERT_EQ(observer_.formats().size(), 2u);
  EXPECT_EQ(observer_.formats()[1].channels(), 1);
  EXPECT_EQ(observer_.formats()[1].sample_rate(), 44100);
  EXPECT_EQ(observer_.formats()[1].frames_per_buffer(), 441);
  EXPECT_EQ(observer_.packet_sizes()[1], 882);

  // A reopen in the same format is not reported again.
  std::shared_ptr<audio_bus::Endpoint> third =
      AddDefaultSpeaker("third", {44100, 1, SampleType::kInt16}, false);
  AudioBus::Get().RemoveEndpoint("second");
  AdvanceWaits(10);
  AdvanceWaits(3000);
  Play(1, 3);
  EXPECT_EQ(observer_.formats().size(), 2u);
  capture->Stop();
}

TEST_F(WasapiCaptureTest, StopEndsRetryingAtOnceAndNeedsNoStart) {
  const size_t threads = BaselineThreadCount();
  {
    // Never started: nothing to wait for.
    scoped_refptr<CWasapiCapture> idle = NewCapture();
    idle->Stop();
  }
  scoped_refptr<CWasapiCapture> capture = NewCapture();
  EXPECT_TRUE(capture->Initialize());
  clock_.WaitForSleepers(1);
  // The wait clock never reaches the 3 s: only the stop event can end the wait.
  capture->Stop();
  EXPECT_EQ(clock_.sleepers(), 0u);
  EXPECT_TRUE(ThreadCountComesBackTo(threads));
}

TEST_F(WasapiCaptureTest, LevelGainAndEqualizerDoNothingInEveryState) {
  scoped_refptr<CWasapiCapture> capture = NewCapture();
  auto check = [&] {
    EXPECT_FALSE(capture->SetGain(2.0));
    EXPECT_FALSE(capture->SetMixLevel(0.3));
    EXPECT_EQ(capture->GetMixLevel(), 0.0);
    capture->SetEqualizer(3);
  };
  check();  // idle
  capture->Initialize();
  clock_.WaitForSleepers(1);
  check();  // retrying
  AddDefaultSpeaker("spk", {48000, 2, SampleType::kFloat32});
  AdvanceWaits(3000);
  check();  // capturing
  capture->Stop();
  check();  // stopped
}

int events_made = 0;
int fail_event_at = 0;
HANDLE CountingEventFactory(bool manual_reset) {
  if (++events_made == fail_event_at) return nullptr;
  return CWasapiCapture::CreateUnnamedEvent(manual_reset);
}

TEST_F(WasapiCaptureTest, ConstructionFailsWhenAnEventCannotBeMade) {
  const struct {
    int fail_at;
    const char* reason;
  } cases[] = {{1, "Could not create stop signal"}, {2, "Could not create receive signal"}};
  for (const auto& c : cases) {
    events_made = 0;
    fail_event_at = c.fail_at;
    std::string failure;
    EXPECT_FALSE(
        CWasapiCapture::Create(AudioParameters(), &observer_, &failure, &CountingEventFactory));
    EXPECT_EQ(failure, c.reason);
  }
}

// Lets a test hold the capture thread inside a packet call until Stop has begun.
class StopRace {
 public:
  HRESULT FailWhenStopBegins() {
    std::unique_lock<std::mutex> hold(lock_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait(hold, [this] { return stop_signalled_; });
    return AUDCLNT_E_DEVICE_INVALIDATED;
  }
  bool WaitUntilEntered() {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, kPatience, [this] { return entered_; });
  }
  void StopSignalled() {
    std::lock_guard<std::mutex> hold(lock_);
    stop_signalled_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool entered_ = false;         // guarded by lock_
  bool stop_signalled_ = false;  // guarded by lock_
};

class RacingCapture : public CWasapiCapture {
 public:
  RacingCapture(AudioWasapiObserver* observer, StopRace* race)
      : CWasapiCapture(AudioParameters(), observer, CreateUnnamedEvent(true),
                       CreateUnnamedEvent(false)),
        race_(race) {}

 protected:
  ~RacingCapture() override = default;
  void OnStopSignalled() override { race_->StopSignalled(); }

 private:
  StopRace* const race_;
};

TEST_F(WasapiCaptureTest, ADrainFailingWhileStopRunsLeavesNoThreadBehind) {
  AddDefaultSpeaker("spk", {48000, 2, SampleType::kFloat32});
  const size_t threads = BaselineThreadCount();
  // The race holds the capture thread until Stop has begun, so every round meets the order
  // that matters; the rounds vary only what runs after the signal (a thousand took two
  // minutes under a sanitizer on a busy machine).
  for (int round = 0; round < 200; ++round) {
    StopRace race;
    CoreAudioFaults::Get().SetPacketHook([&race] { return race.FailWhenStopBegins(); });
    RecordingWasapiObserver observer(&clock_);
    scoped_refptr<CWasapiCapture> capture(new RacingCapture(&observer, &race));
    ASSERT_TRUE(capture->Initialize());
    AudioBus::Get().AdvanceClock(1);
    ASSERT_TRUE(race.WaitUntilEntered()) << round;
    // The failing capture thread would start the reopen thread now; Stop has begun, so it
    // must not, and Stop must have joined whatever ran.
    capture->Stop();
    CoreAudioFaults::Get().Clear();
    ASSERT_TRUE(ThreadCountComesBackTo(threads)) << round;
    ASSERT_EQ(clock_.sleepers(), 0u) << round;
  }
}

// What sox and ffmpeg say of three seconds of a 1 kHz tone played into the default endpoint
// and captured back as a WAV file.
TEST_F(WasapiCaptureTest, AToneCapturedFromTheSpeakersIsJudgedByOutsideTools) {
  for (const char* tool : {"ffprobe", "ffmpeg", "sox"})
    ASSERT_TRUE(sorvetil::media_tools::ToolInPath(tool))
        << sorvetil::media_tools::MissingToolText(tool);
  AddDefaultSpeaker("spk", {48000, 2, SampleType::kFloat32});
  constexpr double kAmplitude = 0.5;
  std::unique_ptr<sorvetil::testing_tools::BusTonePlayer> player =
      sorvetil::testing_tools::BusTonePlayer::Create("", 1000.0, kAmplitude);
  ASSERT_TRUE(player);
  scoped_refptr<CWasapiCapture> capture = NewCapture();
  ASSERT_TRUE(capture->Initialize());
  for (int period = 0; period < 300; ++period) {
    ASSERT_TRUE(player->Fill(20));
    Play(1, static_cast<size_t>(period) + 1);
  }
  capture->Stop();
  const std::vector<uint8_t> pcm = observer_.bytes();
  ASSERT_EQ(pcm.size(), 300u * 1920);

  const std::string wav = testing::TempDir() + "loopback_" + std::to_string(getpid()) + ".wav";
  {
    const auto le32 = [](uint32_t v) { return std::string(reinterpret_cast<char*>(&v), 4); };
    const auto le16 = [](uint16_t v) { return std::string(reinterpret_cast<char*>(&v), 2); };
    const uint32_t size = static_cast<uint32_t>(pcm.size());
    std::ofstream out(wav, std::ios::binary);
    out << "RIFF" << le32(36 + size) << "WAVEfmt " << le32(16) << le16(1) << le16(2)
        << le32(48000) << le32(48000 * 4) << le16(4) << le16(16) << "data" << le32(size);
    out.write(reinterpret_cast<const char*>(pcm.data()), size);
  }
  int status = -1;
  const std::string probe = sorvetil::media_tools::RunCapture(
      "timeout 60 ffprobe -v error -show_entries stream=codec_name,sample_rate,channels "
      "-of default=noprint_wrappers=1 '" + wav + "'",
      &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(probe, "codec_name=pcm_s16le\nsample_rate=48000\nchannels=2\n");

  const std::string stat = sorvetil::media_tools::RunCapture(
      "timeout 60 sox '" + wav + "' -n remix 1 stat 2>&1", &status);
  EXPECT_EQ(status, 0) << stat;
  const size_t rough = stat.find("Rough   frequency:");
  ASSERT_NE(rough, std::string::npos) << stat;
  EXPECT_NEAR(std::stoi(stat.substr(rough + 18)), 1000, 10);

  const std::string astats = sorvetil::media_tools::RunCapture(
      "timeout 60 ffmpeg -v info -nostats -i '" + wav +
          "' -af astats=measure_perchannel=none -f null - 2>&1",
      &status);
  EXPECT_EQ(status, 0) << astats;
  const size_t rms = astats.find("RMS level dB:");
  ASSERT_NE(rms, std::string::npos) << astats;
  // A sine's RMS is its amplitude over the square root of two.
  const double played_db = 20 * std::log10(kAmplitude / std::sqrt(2.0));
  EXPECT_NEAR(std::stod(astats.substr(rms + 13)), played_db, 0.5) << astats;
  std::remove(wav.c_str());
}

}  // namespace
}  // namespace media
