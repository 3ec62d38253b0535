// The capture start-up over the synthetic camera and microphone: the order it opens and runs
// them in, the texts of each failure and that a failed start leaves nothing running, the mute
// of the microphone level, the copies it posts, and the microphone switch with the loopback
// started again later, whatever comes in between.
#include "service/media/capture/capture_startup.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/message_loop/message_loop.h"
#include "base/run_loop.h"
#include "base/test/simple_test_tick_clock.h"
#include "base/test/scoped_log_capture.h"
#include "platform/dshow/filter_graph.h"
#include "platform/dshow/test/dshow_test_util.h"
#include "platform/wasapi/wasapi_classes.h"
#include "service/media/capture/audio_capture.h"
#include "service/media/capture/capture_sources.h"
#include "service/media/capture/graph_builder_impl.h"
#include "service/media/capture/picture_backlog.h"
#include "service/media/capture/video_capture.h"
#include "service/media/capture_router_component.h"

namespace media {
namespace {

using Log = std::vector<std::string>;

// Records what reaches the router, in the call log the sources write too.
class RecordingRouter : public CaptureRouterComponent {
 public:
  explicit RecordingRouter(Log* log) : log_(log) {}
  void AddObserver(CaptureObserver*) override {}
  void SetMediaParams(const MediaParams&) override {}
  void SetWatermark(const content::LogoParams*) override {}
  void SetMixerOn(bool) override {}
  void SetFaceSmoothing(bool) override {}
  void ClearLoopbackQueue() override {}
  bool SetProcessorMixGain(double) override { return false; }
  bool SetProcessorGain(double) override { return false; }

  void OnCaptureStarted() override { log_->push_back("OnCaptureStarted"); }
  void OnCaptureStopped() override { log_->push_back("OnCaptureStopped"); }
  void OnVideoInitialized(const VideoCaptureParams& params) override {
    picture_formats.push_back(params.width);
  }
  void OnAudioInitialized(const AudioParameters& params) override {
    sound_formats.push_back(params.sample_rate());
  }
  void OnVideoReceived(const VideoCaptureData& data) override { pictures.push_back(data); }
  void OnAudioReceived(const AudioCaptureData& data) override { microphone.push_back(data); }
  void OnWasapiAudioReceived(const AudioCaptureData& data) override { loopback.push_back(data); }

  std::vector<int> picture_formats;  // widths
  std::vector<int> sound_formats;    // sample rates
  std::vector<VideoCaptureData> pictures;
  std::vector<AudioCaptureData> microphone;
  std::vector<AudioCaptureData> loopback;

 private:
  Log* const log_;
};

// A source that logs its calls and runs `after_initialize` once its real Initialize is done.
template <class Capture>
class LoggingCapture;

template <>
class LoggingCapture<VideoCapture> : public VideoCapture {
 public:
  LoggingCapture(scoped_refptr<VideoCapture> real, Log* log, std::function<void()> hook)
      : real_(std::move(real)), log_(log), hook_(std::move(hook)) {}
  bool Initialize() override {
    log_->push_back("camera Initialize");
    const bool ok = real_->Initialize();
    if (ok && hook_) hook_();
    return ok;
  }
  void Stop() override {
    log_->push_back("camera Stop");
    real_->Stop();
  }
  void GetResolution(int* width, int* height) override { real_->GetResolution(width, height); }

 private:
  ~LoggingCapture() override = default;
  const scoped_refptr<VideoCapture> real_;
  Log* const log_;
  const std::function<void()> hook_;
};

template <>
class LoggingCapture<AudioCapture> : public AudioCapture {
 public:
  LoggingCapture(std::string name, scoped_refptr<AudioCapture> real, Log* log,
                 std::function<void()> hook)
      : name_(std::move(name)), real_(std::move(real)), log_(log), hook_(std::move(hook)) {}
  bool Initialize() override {
    log_->push_back(name_ + " Initialize");
    const bool ok = real_->Initialize();
    if (ok && hook_) hook_();
    return ok;
  }
  void Stop() override {
    log_->push_back(name_ + " Stop");
    real_->Stop();
  }
  bool SetMixLevel(double level) override { return real_->SetMixLevel(level); }
  double GetMixLevel() override { return real_->GetMixLevel(); }
  bool SetGain(double gain) override { return real_->SetGain(gain); }
  void SetEqualizer(int mode) override { real_->SetEqualizer(mode); }

 private:
  ~LoggingCapture() override = default;
  const std::string name_;
  const scoped_refptr<AudioCapture> real_;
  Log* const log_;
  const std::function<void()> hook_;
};

// The real sources, logged; a fault may be armed on the camera's or the microphone's filter
// once its capture has put it into its graph.
class LoggingSources : public CaptureSources {
 public:
  struct Fault {
    bool on_camera = true;
    FILTER_STATE state = State_Paused;
  };
  LoggingSources(Log* log, std::optional<Fault> fault) : log_(log), fault_(fault) {}

  scoped_refptr<VideoCapture> CreateCamera(GraphBuilderImpl* graph, std::string device,
                                           const VideoCaptureParams& request,
                                           VideoSinkObserver* observer) override {
    log_->push_back("camera made");
    return new LoggingCapture<VideoCapture>(
        CaptureSources::CreateCamera(graph, std::move(device), request, observer), log_,
        Arm(graph, true));
  }
  scoped_refptr<AudioCapture> CreateMicrophone(GraphBuilderImpl* graph, std::string device,
                                               const AudioParameters& settings,
                                               AudioSinkObserver* observer) override {
    log_->push_back("microphone made");
    return new LoggingCapture<AudioCapture>(
        "microphone",
        CaptureSources::CreateMicrophone(graph, std::move(device), settings, observer), log_,
        Arm(graph, false));
  }
  scoped_refptr<AudioCapture> CreateLoopback(const AudioParameters& settings,
                                             AudioWasapiObserver* observer) override {
    log_->push_back("loopback made, " + std::to_string(settings.sample_rate()) + " Hz");
    return new LoggingCapture<AudioCapture>(
        "loopback", CaptureSources::CreateLoopback(settings, observer), log_, nullptr);
  }

 private:
  // Arms the fault on the capture filter (the graph's first filter) of the source it is for.
  std::function<void()> Arm(GraphBuilderImpl* graph, bool camera) {
    if (!fault_ || fault_->on_camera != camera) return nullptr;
    const FILTER_STATE state = fault_->state;
    return [graph, state] {
      auto* filters = static_cast<dshow::FilterGraph*>(graph->graph_builder());
      dshow::FilterStateFaults::Get().Inject(filters->Filters().front(), state, E_FAIL);
    };
  }

  Log* const log_;
  const std::optional<Fault> fault_;
};

CaptureRequest Request() {
  CaptureRequest request;
  request.video = VideoCaptureParams(640, 480, 15, PIXEL_FORMAT_I420, 640);
  request.audio.Reset(CHANNEL_LAYOUT_STEREO, 2, 48000, 16, 600);
  return request;
}

class CaptureStartupTest : public dshow::DshowTest {
 protected:
  void SetUp() override {
    DshowTest::SetUp();
    dshow::RegisterClasses();
    wasapi::RegisterClasses();
    dshow::InstallDevices(dshow::DefaultDeviceScript());
  }

  std::unique_ptr<CaptureStartup> MakeStartup(
      std::optional<LoggingSources::Fault> fault = std::nullopt,
      std::string camera = "", std::string microphone = "") {
    const dshow::DeviceScript script = dshow::DefaultDeviceScript();
    // The ids of the device lists: a camera's device path, a microphone's description.
    if (camera.empty()) camera = *script.cameras[0].device_path;
    if (microphone.empty()) microphone = *script.microphones[0].description;
    return std::make_unique<CaptureStartup>(camera, microphone,
                                            std::make_unique<LoggingSources>(&log_, fault));
  }

  static OAFilterState GraphState(GraphBuilderImpl* graph) {
    OAFilterState state = -1;
    static_cast<dshow::FilterGraph*>(graph->graph_builder())->GetState(0, &state);
    return state;
  }
  static size_t FiltersIn(GraphBuilderImpl* graph) {
    return static_cast<dshow::FilterGraph*>(graph->graph_builder())->Filters().size();
  }

  // The delayed tasks' clock, for the tests that set it on the loop; it outlives the loop.
  base::SimpleTestTickClock tick_clock_;
  base::MessageLoop loop_;
  Log log_;
  RecordingRouter router_{&log_};
};

TEST_F(CaptureStartupTest, OpensCameraThenMicrophone) {
  std::unique_ptr<CaptureStartup> startup = MakeStartup();
  ASSERT_TRUE(startup->Start(Request(), &router_));
  EXPECT_EQ(log_, (Log{"camera made", "microphone made", "camera Initialize",
                       "microphone Initialize", "OnCaptureStarted"}));
  EXPECT_EQ(startup->state(), CaptureStartup::kCapturing);
  EXPECT_EQ(GraphState(startup->video_graph()), State_Running);
  EXPECT_EQ(GraphState(startup->audio_graph()), State_Running);

  // A second start changes nothing.
  EXPECT_FALSE(startup->Start(Request(), &router_));
  EXPECT_EQ(log_.size(), 5u);
  EXPECT_EQ(GraphState(startup->video_graph()), State_Running);

  startup->Stop();
  EXPECT_EQ(log_, (Log{"camera made", "microphone made", "camera Initialize",
                       "microphone Initialize", "OnCaptureStarted", "camera Stop",
                       "microphone Stop", "OnCaptureStopped"}));
  EXPECT_EQ(startup->state(), CaptureStartup::kIdle);
  startup->Stop();
  EXPECT_EQ(log_.size(), 8u);
}

// Each failure gives its text; what was started is stopped again (camera first), nothing
// stays in the graphs, and the start-up stays idle.
TEST_F(CaptureStartupTest, FailuresAndWhatTheyLeave) {
  const struct {
    const char* what;
    std::optional<LoggingSources::Fault> fault;
    std::string camera, microphone;
    const char* text;
  } kCases[] = {
      {"unknown camera", std::nullopt, "No Such Camera", "", "Failed to capture video device."},
      {"unknown microphone", std::nullopt, "", "No Such Microphone",
       "Failed to capture audio device."},
      {"camera cannot pause", LoggingSources::Fault{true, State_Paused}, "", "",
       "Failed to Pause the Capture device. Is it already occupied?"},
      {"microphone cannot pause", LoggingSources::Fault{false, State_Paused}, "", "",
       "Failed to Pause the Capture device. Is it already occupied?"},
      {"camera cannot run", LoggingSources::Fault{true, State_Running}, "", "",
       "Failed to start the Capture device."},
      {"microphone cannot run", LoggingSources::Fault{false, State_Running}, "", "",
       "Failed to start the Capture device."},
  };
  for (const auto& c : kCases) {
    base::ScopedLogCapture log;
    log_.clear();
    router_.pictures.clear();
    {
      std::unique_ptr<CaptureStartup> startup = MakeStartup(c.fault, c.camera, c.microphone);
      EXPECT_FALSE(startup->Start(Request(), &router_)) << c.what;
      EXPECT_EQ(log.Count(c.text), 1u) << c.what;
      EXPECT_EQ(startup->state(), CaptureStartup::kIdle) << c.what;
      EXPECT_EQ(GraphState(startup->video_graph()), State_Stopped) << c.what;
      EXPECT_EQ(GraphState(startup->audio_graph()), State_Stopped) << c.what;
      EXPECT_EQ(FiltersIn(startup->video_graph()), 0u) << c.what;
      EXPECT_EQ(FiltersIn(startup->audio_graph()), 0u) << c.what;
      // Both captures were stopped, the camera first, and the router heard no start.
      const Log tail(log_.end() - 2, log_.end());
      EXPECT_EQ(tail, (Log{"camera Stop", "microphone Stop"})) << c.what;
      EXPECT_EQ(std::count(log_.begin(), log_.end(), "OnCaptureStarted"), 0) << c.what;
    }
    dshow::FilterStateFaults::Get().Clear();
    // Whatever the camera posted before it was stopped is run now; the start-up is gone and
    // nothing posts any more.
    base::RunLoop().RunUntilIdle();
    const size_t pictures = router_.pictures.size();
    base::RunLoop().RunUntilIdle();
    EXPECT_EQ(router_.pictures.size(), pictures) << c.what;
  }
}

// The sink faces are called here as the capture threads call them; the running microphone
// and camera deliver beside them, so the test's own records are told apart by their time.
TEST_F(CaptureStartupTest, ALevelOfZeroMutesMicrophoneAndLoopback) {
  std::unique_ptr<CaptureStartup> startup = MakeStartup();
  ASSERT_TRUE(startup->Start(Request(), &router_));
  const std::vector<uint8_t> sound(1920, 0x5A);
  constexpr int64_t kTime = 123456;
  const base::TimeTicks time = base::TimeTicks::FromInternalValue(kTime);

  EXPECT_TRUE(startup->SetVolume(0.0));
  EXPECT_TRUE(startup->muted());
  startup->OnAudioReceived(sound.data(), 1920, time, 0.25);
  startup->OnWasapiAudioReceived(sound.data(), 1920, time, 0.0);
  EXPECT_TRUE(startup->SetVolume(0.3));
  EXPECT_FALSE(startup->muted());
  EXPECT_NEAR(startup->GetVolume(), 0.3, 1e-6);
  startup->OnAudioReceived(sound.data(), 1920, time, 0.25);
  startup->OnWasapiAudioReceived(sound.data(), 1920, time, 0.0);
  // A zero-length sample posts an empty buffer.
  startup->OnAudioReceived(nullptr, 0, time, 0.0);
  startup->OnVideoReceived(nullptr, 0, time);
  // What a capture posted reaches the router while it captures.
  base::RunLoop().RunUntilIdle();
  startup.reset();

  const auto ours = [&](const auto& records) {
    std::vector<std::vector<uint8_t>> found;
    for (const auto& r : records)
      if (r.timestamp == kTime) found.emplace_back(r.data->data(), r.data->data() + r.data->size());
    return found;
  };
  const std::vector<uint8_t> zeros(1920, 0);
  EXPECT_EQ(ours(router_.microphone), (std::vector<std::vector<uint8_t>>{zeros, sound, {}}));
  EXPECT_EQ(ours(router_.loopback), (std::vector<std::vector<uint8_t>>{zeros, sound}));
  EXPECT_EQ(ours(router_.pictures), (std::vector<std::vector<uint8_t>>{{}}));
  for (const AudioCaptureData& packet : router_.microphone) {
    if (packet.timestamp == kTime && packet.data->size() > 0) {
      EXPECT_EQ(packet.level, 0.25);
    }
  }
}

// A main thread that falls behind holds a few of the camera's pictures, not every one: the
// camera's thread drops its newest while the limit waits, and posts again once the router
// has taken them. The running camera delivers beside the test's own pictures, which are told
// apart by their time.
// What a capture's threads posted and the main thread had not run when the capture stopped
// reaches no router: the capture that starts next never takes that one's formats, pictures or
// sound for its own (its encoders would start again inside it, its recording get a second
// header).
TEST_F(CaptureStartupTest, WhatAStoppedCapturePostedReachesNoRouter) {
  std::unique_ptr<CaptureStartup> first = MakeStartup();
  ASSERT_TRUE(first->Start(Request(), &router_));
  constexpr int64_t kTime = 987654;
  const base::TimeTicks time = base::TimeTicks::FromInternalValue(kTime);
  const std::vector<uint8_t> bytes(64, 0x22);
  AudioParameters sound;
  sound.Reset(CHANNEL_LAYOUT_MONO, 1, 12345, 16, 100);
  std::thread capture_thread([&] {
    first->OnVideoInitialized(VideoCaptureParams(333, 222, 15, PIXEL_FORMAT_I420, 333));
    first->OnAudoInitialized(sound);
    first->OnVideoReceived(bytes.data(), 64, time);
    first->OnAudioReceived(bytes.data(), 64, time, 0.5);
  });
  capture_thread.join();
  // The page sets other devices before the main thread ran any of it.
  first.reset();
  std::unique_ptr<CaptureStartup> second = MakeStartup();
  ASSERT_TRUE(second->Start(Request(), &router_));
  base::RunLoop().RunUntilIdle();
  EXPECT_EQ(std::count(router_.picture_formats.begin(), router_.picture_formats.end(), 333), 0);
  EXPECT_EQ(std::count(router_.sound_formats.begin(), router_.sound_formats.end(), 12345), 0);
  EXPECT_EQ(std::count_if(router_.pictures.begin(), router_.pictures.end(),
                          [&](const VideoCaptureData& p) { return p.timestamp == kTime; }),
            0);
  EXPECT_EQ(std::count_if(router_.microphone.begin(), router_.microphone.end(),
                          [&](const AudioCaptureData& a) { return a.timestamp == kTime; }),
            0);
  // The running capture's own posts still arrive.
  std::thread([&] {
    second->OnAudoInitialized(sound);
    second->OnAudioReceived(bytes.data(), 64, time, 0.5);
  }).join();
  base::RunLoop().RunUntilIdle();
  EXPECT_EQ(std::count(router_.sound_formats.begin(), router_.sound_formats.end(), 12345), 1);
  EXPECT_EQ(std::count_if(router_.microphone.begin(), router_.microphone.end(),
                          [&](const AudioCaptureData& a) { return a.timestamp == kTime; }),
            1);
}

TEST_F(CaptureStartupTest, PicturesWaitingForTheMainThreadAreBounded) {
  base::ScopedLogCapture log;
  std::unique_ptr<CaptureStartup> startup = MakeStartup();
  ASSERT_TRUE(startup->Start(Request(), &router_));
  constexpr int64_t kTime = 123456;
  const base::TimeTicks time = base::TimeTicks::FromInternalValue(kTime);
  const std::vector<uint8_t> picture(64, 0x11);
  const auto ours = [&] {
    return std::count_if(router_.pictures.begin(), router_.pictures.end(),
                         [&](const VideoCaptureData& p) { return p.timestamp == kTime; });
  };

  // The main thread runs nothing while the camera's thread delivers a hundred pictures.
  std::thread camera([&] {
    for (int i = 0; i < 100; ++i) startup->OnVideoReceived(picture.data(), 64, time);
  });
  camera.join();
  base::RunLoop().RunUntilIdle();
  const auto taken = ours();
  EXPECT_GE(taken, 1);
  EXPECT_LE(taken, PictureBacklog::kMaxWaiting);
  EXPECT_GE(log.Count("Main thread behind: "), 1u);

  // Once the router has taken them, the camera's pictures get through again.
  startup->OnVideoReceived(picture.data(), 64, time);
  base::RunLoop().RunUntilIdle();
  EXPECT_EQ(ours(), taken + 1);

  startup.reset();
  EXPECT_EQ(log.Count(" camera pictures were dropped while the main thread was behind"), 1u);
}

int64_t ThreadCpuNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// What the sink faces cost the capture threads is logged at the stop, on the threads' own CPU
// clocks: the copies a thread hands over count, the work it does between them does not. The
// running camera and microphone deliver beside the test's thread.
TEST_F(CaptureStartupTest, LogsTheSinksCpuOnTheCaptureThreadsAtTheStop) {
  base::ScopedLogCapture log;
  std::unique_ptr<CaptureStartup> startup = MakeStartup();
  ASSERT_TRUE(startup->Start(Request(), &router_));
  constexpr int kPackets = 16;
  const std::vector<uint8_t> sound(4 << 20, 0x5A);
  int64_t inside_ns = 0, outside_ns = 0;
  std::thread microphone([&] {
    for (int i = 0; i < kPackets; ++i) {
      // The driver's own work between two packets.
      const int64_t spin_from = ThreadCpuNanoseconds();
      volatile uint64_t sum = 0;
      while (ThreadCpuNanoseconds() - spin_from < 80000000) sum = sum + 1;
      const int64_t from = ThreadCpuNanoseconds();
      outside_ns += from - spin_from;
      startup->OnAudioReceived(sound.data(), static_cast<int32_t>(sound.size()),
                               base::TimeTicks::Now(), 0.5);
      inside_ns += ThreadCpuNanoseconds() - from;
    }
  });
  microphone.join();
  startup->Stop();

  const std::string kLead = "Capture stopped: the sinks took ";
  std::vector<std::string> lines;
  for (const auto& line : log.lines())
    if (line.text.rfind(kLead, 0) == 0) lines.push_back(line.text);
  ASSERT_EQ(lines.size(), 1u);
  double cpu_ms = 0, span_s = 0;
  long pictures = -1, packets = -1;
  ASSERT_EQ(std::sscanf(lines[0].c_str() + kLead.size(),
                        "%lf ms of CPU on the capture threads over %lf s (%ld pictures, %ld "
                        "audio packets)",
                        &cpu_ms, &span_s, &pictures, &packets),
            4)
      << lines[0];
  EXPECT_GE(packets, kPackets);
  EXPECT_GE(pictures, 0);
  EXPECT_GT(span_s, 0.0);
  // The copies count whole; of the 1.28 s spun between them nothing does. The camera's and the
  // microphone's own deliveries over the capture add to it: a few milliseconds, and up to about
  // 50 ms a second of capture in a sanitized build on a loaded machine, which the half of the
  // spin the bound allows leaves room for.
  EXPECT_GE(cpu_ms, 0.9 * inside_ns / 1e6) << lines[0];
  EXPECT_LT(cpu_ms, inside_ns / 1e6 + outside_ns / 1e6 / 2) << lines[0];
}

// A microphone switch stops the loopback and starts it again half a second later, as a task
// of the creating thread: the switch returns at once, and the thread runs what else comes
// (the live's pictures and sound) meanwhile. The delayed task's clock is the test's.
TEST_F(CaptureStartupTest, MicrophoneSwitchRestartsTheLoopbackHalfASecondLater) {
  loop_.SetTickClockForTesting(&tick_clock_);
  std::unique_ptr<CaptureStartup> startup = MakeStartup();
  // While idle nothing happens.
  startup->ResetAudioDevice("Microphone 2");
  EXPECT_TRUE(log_.empty());

  ASSERT_TRUE(startup->Start(Request(), &router_));
  AudioParameters loopback;
  loopback.Reset(CHANNEL_LAYOUT_STEREO, 2, 44100, 16, 441);
  ASSERT_TRUE(startup->StartSpeaker(loopback));
  log_.clear();
  startup->ResetAudioDevice(*dshow::DefaultDeviceScript().microphones[0].description);
  EXPECT_EQ(log_, (Log{"loopback Stop", "microphone Stop", "microphone made",
                       "microphone Initialize"}));
  EXPECT_FALSE(startup->loopback_running());
  EXPECT_EQ(GraphState(startup->audio_graph()), State_Running);
  tick_clock_.Advance(CaptureStartup::kLoopbackRestartDelay - base::TimeDelta::FromMilliseconds(1));
  base::RunLoop().RunUntilIdle();
  EXPECT_FALSE(startup->loopback_running());
  log_.clear();
  tick_clock_.Advance(base::TimeDelta::FromMilliseconds(1));
  base::RunLoop().RunUntilIdle();
  EXPECT_EQ(log_, (Log{"loopback made, 44100 Hz", "loopback Initialize"}));
  EXPECT_TRUE(startup->loopback_running());

  // Without a loopback running nothing waits, and no loopback comes.
  startup->StopSpeaker();
  log_.clear();
  base::ScopedLogCapture log;
  startup->ResetAudioDevice("No Such Microphone");
  EXPECT_EQ(log.Count("Failed to Reset capture audio device."), 1u);
  tick_clock_.Advance(CaptureStartup::kLoopbackRestartDelay);
  base::RunLoop().RunUntilIdle();
  EXPECT_EQ(log_, (Log{"microphone Stop", "microphone made", "microphone Initialize"}));
  EXPECT_FALSE(startup->loopback_running());
  // The camera goes on.
  EXPECT_EQ(GraphState(startup->video_graph()), State_Running);
}

// What the page does while the loopback waits to start again decides what starts: a second
// switch puts the start off to half a second after it, and a loopback closed, opened again,
// or a capture stopped or replaced (the start-up gone) is not touched by the wait's task.
TEST_F(CaptureStartupTest, WhatComesDuringTheWaitDecidesTheLoopbacksRestart) {
  loop_.SetTickClockForTesting(&tick_clock_);
  const std::string microphone = *dshow::DefaultDeviceScript().microphones[0].description;
  AudioParameters loopback;
  loopback.Reset(CHANNEL_LAYOUT_STEREO, 2, 44100, 16, 441);
  const Log restarted = {"loopback made, 44100 Hz", "loopback Initialize"};
  using Startup = std::unique_ptr<CaptureStartup>;
  const struct {
    const char* what;
    std::function<void(Startup*)> during;
    Log at_first_deadline;  // what starts when the first switch's wait is over
    Log later;              // and half a second after the action
    bool running;
  } kCases[] = {
      {"nothing", [](Startup*) {}, restarted, {}, true},
      {"a second switch", [&](Startup* startup) { (*startup)->ResetAudioDevice(microphone); },
       {}, restarted, true},
      {"the mixer closed", [](Startup* startup) { (*startup)->StopSpeaker(); }, {}, {}, false},
      {"the mixer opened again", [&](Startup* startup) { (*startup)->StartSpeaker(loopback); },
       {}, {}, true},
      {"the capture stopped", [](Startup* startup) { (*startup)->Stop(); }, {}, {}, false},
      {"the start-up gone", [](Startup* startup) { startup->reset(); }, {}, {}, false},
  };
  const base::TimeDelta action_after = base::TimeDelta::FromMilliseconds(200);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Startup startup = MakeStartup();
    ASSERT_TRUE(startup->Start(Request(), &router_));
    ASSERT_TRUE(startup->StartSpeaker(loopback));
    startup->ResetAudioDevice(microphone);
    tick_clock_.Advance(action_after);
    base::RunLoop().RunUntilIdle();
    c.during(&startup);
    log_.clear();
    tick_clock_.Advance(CaptureStartup::kLoopbackRestartDelay - action_after);
    base::RunLoop().RunUntilIdle();
    EXPECT_EQ(log_, c.at_first_deadline);
    log_.clear();
    tick_clock_.Advance(action_after);
    base::RunLoop().RunUntilIdle();
    EXPECT_EQ(log_, c.later);
    EXPECT_EQ(startup && startup->loopback_running(), c.running);
    startup.reset();
    log_.clear();
  }
}

}  // namespace
}  // namespace media
