#include "service/media/media_provider_impl.h"

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/json/values.h"
#include "base/message_loop/message_loop.h"
#include "base/run_loop.h"
#include "base/strings/string_number_conversions.h"
#include "base/test/scoped_log_capture.h"
#include "gtest/gtest.h"
#include "service/media/base/test/report_calls.h"
#include "service/media/media_delegate.h"
#include "service/media/test/scripted_media_components.h"

namespace media {
namespace {

using test::CallLog;
using test::ComponentScript;

class RecordingDelegate : public MediaDelegate {
 public:
  explicit RecordingDelegate(CallLog* log) : log_(log) {}
  void OnVolume(double level) override { log_->Add("delegate.OnVolume", level); }
  void OnRender(const uint8_t*, int32_t length, int32_t width, int32_t height) override {
    log_->Add("delegate.OnRender", length, width, height);
  }
  void OnLiveStatus(bool ok, const std::string& text) override {
    log_->Add("delegate.OnLiveStatus", ok, text);
  }
  void OnDeviceResult(int32_t width, int32_t height) override {
    log_->Add("delegate.OnDeviceResult", width, height);
  }
  void OnUploadStatus(int32_t code, const std::string& text) override {
    log_->Add("delegate.OnUploadStatus", code, text);
  }
  void OnPlayStatus(int32_t code, const std::string& text) override {
    log_->Add("delegate.OnPlayStatus", code, text);
  }

 private:
  CallLog* const log_;
};

MediaParams CaptureParams() {
  MediaParams p;
  p.video_device = "cam";
  p.audio_device = "mic";
  p.width = 640;
  p.height = 480;
  p.frame_rate = 15;
  p.limit_width = 640;
  p.sample_rate = 48000;
  p.channels = 2;
  p.bits_per_sample = 16;
  p.video_encode.bit_rate = 1000;
  return p;
}

class MediaProviderImplTest : public ::testing::Test {
 protected:
  std::unique_ptr<MediaProviderImpl> MakeProvider() {
    auto factory = std::make_unique<test::ScriptedComponentFactory>(&log_, &script_);
    factory_ = factory.get();
    return std::make_unique<MediaProviderImpl>(&delegate_, std::move(factory), &local_profile_);
  }

  int PsnrReports() const {
    int found = 0;
    for (const auto& call : reports_.Calls("DURavozu::Report")) {
      int kind = 0;
      if (call && call->GetInteger("kind", &kind) && kind == 2) ++found;
    }
    return found;
  }

  // What the provider posts to its own thread (the answer of a device setting that changed
  // nothing) runs here.
  base::MessageLoop loop_;
  test::ScopedReportCalls reports_;
  CallLog log_;
  ComponentScript script_;
  RecordingDelegate delegate_{&log_};
  test::FakeLocalProfile local_profile_;
  test::ScriptedComponentFactory* factory_ = nullptr;
};

// The provider makes its components in its constructor and initialisation, wires them, and
// destroys them in the opposite dependency order: a capture start-up that still runs goes
// before the router it reaches.
TEST_F(MediaProviderImplTest, MakesWiresAndDestroysItsComponentsInOrder) {
  auto provider = MakeProvider();
  EXPECT_EQ(log_.calls(),
            (std::vector<std::string>{"made router", "made renderer", "made encode context"}));
  log_.Clear();
  ASSERT_TRUE(provider->Initialize());
  EXPECT_EQ(log_.calls(), (std::vector<std::string>{
                              "renderer.StartThread", "encode.StartThread",
                              "router.AddObserver renderer", "router.AddObserver encode context",
                              "made live startup", "made record startup", "made player"}));
  ASSERT_TRUE(provider->StartCapture(CaptureParams()));
  log_.Clear();
  provider.reset();
  EXPECT_EQ(log_.calls(),
            (std::vector<std::string>{"gone player", "gone record startup", "gone sender",
                                      "gone live startup", "gone capture startup",
                                      "gone encode context", "gone renderer", "gone router"}));
}

TEST_F(MediaProviderImplTest, UninitializeDestroysTheLiveRecordAndCaptureStartUpsOnly) {
  auto provider = MakeProvider();
  provider->Initialize();
  provider->StartCapture(CaptureParams());
  log_.Clear();
  provider->Uninitialize();
  EXPECT_EQ(log_.calls(), (std::vector<std::string>{"gone sender", "gone live startup",
                                                    "gone record startup",
                                                    "gone capture startup"}));
  log_.Clear();
  EXPECT_FALSE(provider->StartLive(LiveParams(), false));
  EXPECT_TRUE(log_.calls().empty());
}

// One capture start: encoder settings, router, a new sender with the connection settings, a
// new capture start-up for the chosen devices, the request built from the parameters, then
// recording.
TEST_F(MediaProviderImplTest, StartCaptureSpreadsTheParametersInOrder) {
  auto provider = MakeProvider();
  provider->Initialize();
  int logos = 0;
  provider->SetWatermark(reinterpret_cast<const content::LogoParams*>(&logos));
  log_.Clear();
  MediaParams p = CaptureParams();
  p.send_buffer_kib = 16;
  p.receive_buffer_kib = 32;
  p.expected_idc = "idc-1";
  p.expected_ip = "10.0.0.1";
  p.auto_reduce = false;
  p.max_sendbuffer_length = 500;
  p.sample_rate = 44100;
  p.channels = 1;
  p.audio_process.audio_delay = 200;
  p.audio_process.audio_gain = 2.5f;
  p.audio_process.equalizer_mode = 3;
  p.audio_process.process_open = true;
  p.audio_process.audio_bit_rate = 96;
  ASSERT_TRUE(provider->StartCapture(p));
  EXPECT_EQ(log_.calls(),
            (std::vector<std::string>{
                "encode.SetVideoEncodeParams 1000", "router.SetMediaParams cam mic",
                "router.SetWatermark 1", "live.Init 0 500", "made sender",
                "sender.SetSocketBuffers 16 32", "sender.SetExpectedServer idc-1 10.0.0.1",
                "made capture startup cam mic",
                // 44100 / 80 frames of mono (layout 2): 12.5 ms per buffer.
                "capture.Start 640 480 15 1 640 2 1 44100 16 551 200 2.5 3 1 96 1",
                "record.Start 1"}));
  // The loopback capture opens with the last capture's audio settings.
  log_.Clear();
  provider->OpenMixer(true);
  EXPECT_EQ(log_.Starting("capture.StartSpeaker"),
            std::vector<std::string>{"capture.StartSpeaker 44100 1"});
}

TEST_F(MediaProviderImplTest, AFailedCaptureStartLeavesNoCaptureStartUp) {
  script_.capture_starts = false;
  auto provider = MakeProvider();
  provider->Initialize();
  log_.Clear();
  EXPECT_FALSE(provider->StartCapture(CaptureParams()));
  EXPECT_EQ(log_.Starting("gone capture startup").size(), 1u);
  EXPECT_TRUE(log_.Starting("record.Start").empty());
  log_.Clear();
  provider->SetVolume(0.2);
  provider->OpenMixer(true);
  provider->EnableInteractive(true);
  EXPECT_TRUE(log_.calls().empty());
  EXPECT_EQ(provider->GetVolume(), 1.0);
}

// A live after a stop: StopLive stopped the capture (and its recording), so the next
// StartLive runs the capture again with the parameters the page set last, a new sender and a
// new recording of the new capture session, before the sender starts. Twenty times over; the
// device result and the microphone's level of those captures answer nothing the page asked
// (it set the devices once) and do not reach it.
TEST_F(MediaProviderImplTest, AStartAfterAStopRunsTheCaptureOfTheDevicesSetLast) {
  auto provider = MakeProvider();
  provider->Initialize();
  MediaParams p = CaptureParams();
  p.video_encode.bit_rate = 777;
  p.audio_process.audio_delay = 120;
  ASSERT_TRUE(provider->StartCapture(p));
  LiveParams live;
  live.stream_name = "7001";
  ASSERT_TRUE(provider->StartLive(live, false));
  for (int cycle = 2; cycle <= 20; ++cycle) {
    provider->StopLive();
    log_.Clear();
    ASSERT_TRUE(provider->StartLive(live, true)) << cycle;
    EXPECT_EQ(log_.calls(),
              (std::vector<std::string>{
                  "encode.SetVideoEncodeParams 777", "router.SetMediaParams cam mic",
                  "router.SetWatermark 0", "live.Init 1 10000", "gone sender", "made sender",
                  "sender.SetSocketBuffers 8 8", "sender.SetExpectedServer  ",
                  "made capture startup cam mic",
                  "capture.Start 640 480 15 1 640 3 2 48000 16 600 120 1 1 0 128 1",
                  "record.Start " + std::to_string(cycle), "sender.Start 7001 0 1",
                  "live.set_living 1"}))
        << cycle;
    factory_->AnnounceDeviceResult(640, 480);
    factory_->AnnounceVolume(0.5);
    EXPECT_TRUE(log_.Starting("delegate.").empty()) << cycle;
  }
}

// A start while live restarts the publishing road as a stop followed by a start would, the
// capture and its recording going on: the sender ends its connection (or engine session) and
// what waits for it before it starts anew; also while the preview is off.
TEST_F(MediaProviderImplTest, AStartWhileLiveStopsTheRunningSenderFirst) {
  auto provider = MakeProvider();
  provider->Initialize();
  ASSERT_TRUE(provider->StartCapture(CaptureParams()));
  LiveParams live;
  live.stream_name = "7001";
  ASSERT_TRUE(provider->StartLive(live, true));
  log_.Clear();
  live.stream_name = "7002";
  ASSERT_TRUE(provider->StartLive(live, true));
  EXPECT_EQ(log_.calls(),
            (std::vector<std::string>{"live.set_living 0", "sender.Stop", "sender.Start 7002 0 1",
                                      "live.set_living 1"}));

  provider->StopCapture();
  log_.Clear();
  ASSERT_TRUE(provider->StartLive(live, false));
  EXPECT_EQ(log_.calls(),
            (std::vector<std::string>{"live.set_living 0", "sender.Stop", "sender.Start 7002 0 0",
                                      "live.set_living 1"}));

  // A start that is not while live stops nothing.
  provider->StopLive();
  log_.Clear();
  ASSERT_TRUE(provider->StartLive(live, false));
  EXPECT_TRUE(log_.Starting("sender.Stop").empty());
}

// The page sets its devices while live (another format, then the first format again): each
// time the running sender stops before the new capture's sender replaces it, the old capture's
// recording ends before the new capture begins one of its own, and the new sender starts with
// the live's last parameters. The page's device setting is answered as always, and the live
// is never told broken. A device setting while not live starts no sender.
TEST_F(MediaProviderImplTest, ADeviceSettingWhileLiveStartsTheLiveAgainOnTheNewSender) {
  auto provider = MakeProvider();
  provider->Initialize();
  ASSERT_TRUE(provider->StartCapture(CaptureParams()));
  log_.Clear();
  ASSERT_TRUE(provider->StartCapture(CaptureParams()));
  EXPECT_TRUE(log_.Starting("sender.Start").empty());
  EXPECT_TRUE(log_.Starting("sender.Stop").empty());

  LiveParams live;
  live.stream_name = "7001";
  live.numeric_stream_id = 7001;
  ASSERT_TRUE(provider->StartLive(live, true));
  MediaParams other = CaptureParams();
  other.width = 1280;
  other.height = 720;
  other.frame_rate = 30;
  other.limit_width = 1280;
  other.video_encode.bit_rate = 2000;
  struct Setting {
    const char* name;
    MediaParams params;
    const char* video_encode;
    const char* capture_start;
  } const settings[] = {
      {"another format", other, "encode.SetVideoEncodeParams 2000",
       "capture.Start 1280 720 30 1 1280 3 2 48000 16 600 0 1 1 0 128 1"},
      {"the first format again", CaptureParams(), "encode.SetVideoEncodeParams 1000",
       "capture.Start 640 480 15 1 640 3 2 48000 16 600 0 1 1 0 128 1"},
  };
  int session = 3;
  for (const Setting& setting : settings) {
    SCOPED_TRACE(setting.name);
    log_.Clear();
    ASSERT_TRUE(provider->StartCapture(setting.params));
    EXPECT_EQ(log_.calls(),
              (std::vector<std::string>{
                  "live.set_living 0", "sender.Stop", setting.video_encode,
                  "router.SetMediaParams cam mic", "router.SetWatermark 0", "live.Init 1 10000",
                  "gone sender", "made sender", "sender.SetSocketBuffers 8 8",
                  "sender.SetExpectedServer  ", "record.Stop", "gone capture startup",
                  "made capture startup cam mic", setting.capture_start,
                  "record.Start " + std::to_string(session++), "sender.Start 7001 7001 1",
                  "live.set_living 1"}));
    log_.Clear();
    factory_->AnnounceDeviceResult(1280, 720);
    EXPECT_EQ(log_.calls(), std::vector<std::string>{"delegate.OnDeviceResult 1280 720"});
  }
  // The live's own stop still ends it.
  log_.Clear();
  provider->StopLive();
  EXPECT_EQ(log_.calls(), (std::vector<std::string>{"live.set_living 0", "sender.Stop",
                                                    "record.Stop", "gone capture startup"}));
}

// The page hides its preview while live (to save room or work): only the preview pictures
// end. The capture, its recording and the live go on, and the renderer still hears the audio
// (its level bar, the volume meter). The page's next device setting, as it runs, brings the
// pictures back without restarting anything and is answered with the running capture's size
// once the call returned. A live that stops while the preview is off ends the capture.
TEST_F(MediaProviderImplTest, ThePreviewOffWhileLiveEndsOnlyThePreviewPictures) {
  auto provider = MakeProvider();
  provider->Initialize();
  ASSERT_TRUE(provider->StartCapture(CaptureParams()));
  factory_->AnnounceDeviceResult(360, 640);
  ASSERT_TRUE(provider->StartLive(LiveParams(), false));
  const std::vector<std::string> both{"renderer.picture", "encode.picture"};
  log_.Clear();
  factory_->router()->DeliverPicture();
  EXPECT_EQ(log_.calls(), both);

  log_.Clear();
  provider->StopCapture();
  EXPECT_TRUE(log_.calls().empty());
  factory_->router()->DeliverPicture();
  factory_->router()->DeliverAudio();
  EXPECT_EQ(log_.calls(), (std::vector<std::string>{"encode.picture", "renderer.audio"}));

  log_.Clear();
  ASSERT_TRUE(provider->StartCapture(CaptureParams()));
  EXPECT_EQ(log_.calls(), std::vector<std::string>{"router.SetWatermark 0"});
  base::RunLoop().RunUntilIdle();
  EXPECT_EQ(log_.Starting("delegate."),
            std::vector<std::string>{"delegate.OnDeviceResult 360 640"});
  log_.Clear();
  factory_->router()->DeliverPicture();
  EXPECT_EQ(log_.calls(), both);

  provider->StopCapture();
  log_.Clear();
  provider->StopLive();
  EXPECT_EQ(log_.calls(), (std::vector<std::string>{"live.set_living 0", "sender.Stop",
                                                    "record.Stop", "gone capture startup"}));
}

// Outside a live the preview off stops the capture and its recording. A live started then runs
// the capture again for its stream, still without preview pictures, which the page's next
// device setting brings back.
TEST_F(MediaProviderImplTest, ThePreviewOffOutsideALiveStopsTheCapture) {
  auto provider = MakeProvider();
  provider->Initialize();
  ASSERT_TRUE(provider->StartCapture(CaptureParams()));
  log_.Clear();
  provider->StopCapture();
  EXPECT_EQ(log_.calls(), (std::vector<std::string>{"record.Stop", "gone capture startup"}));

  ASSERT_TRUE(provider->StartLive(LiveParams(), false));
  EXPECT_EQ(log_.Starting("capture.Start").size(), 1u);
  log_.Clear();
  factory_->router()->DeliverPicture();
  EXPECT_EQ(log_.calls(), std::vector<std::string>{"encode.picture"});

  provider->StopLive();
  ASSERT_TRUE(provider->StartCapture(CaptureParams()));
  log_.Clear();
  factory_->router()->DeliverPicture();
  EXPECT_EQ(log_.calls(), (std::vector<std::string>{"renderer.picture", "encode.picture"}));
}

// While live, a device setting equal to the running one changes nothing: no capture, recording
// or sender is made, and the page is answered with the running capture's size. Any difference
// in the devices, the settings or the page's switches (road, portrait, logo) starts the capture
// anew; so does an equal setting outside a live.
TEST_F(MediaProviderImplTest, ADeviceSettingEqualToTheRunningOneChangesNothingWhileLive) {
  struct Case {
    const char* name;
    std::function<void(MediaParams*, test::FakeLocalProfile*)> change;
    bool restarts;
  } const cases[] = {
      {"the very same", [](MediaParams*, test::FakeLocalProfile*) {}, false},
      {"another camera", [](MediaParams* p, auto*) { p->video_device = "cam 2"; }, true},
      {"another microphone", [](MediaParams* p, auto*) { p->audio_device = "mic 2"; }, true},
      {"another bit rate", [](MediaParams* p, auto*) { p->video_encode.bit_rate = 999; }, true},
      {"another audio gain", [](MediaParams* p, auto*) { p->audio_process.audio_gain = 2; }, true},
      {"another road", [](auto*, test::FakeLocalProfile* l) { l->SetProtocol(1); }, true},
      {"portrait", [](auto*, test::FakeLocalProfile* l) { l->SetVertical(true); }, true},
      {"no logo", [](auto*, test::FakeLocalProfile* l) { l->SetLogoEnabled(false); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    local_profile_ = test::FakeLocalProfile();
    auto provider = MakeProvider();
    provider->Initialize();
    ASSERT_TRUE(provider->StartCapture(CaptureParams()));
    factory_->AnnounceDeviceResult(640, 360);
    ASSERT_TRUE(provider->StartLive(LiveParams(), false));
    MediaParams params = CaptureParams();
    c.change(&params, &local_profile_);
    log_.Clear();
    ASSERT_TRUE(provider->StartCapture(params));
    EXPECT_EQ(log_.Starting("made capture startup").size(), c.restarts ? 1u : 0u);
    EXPECT_EQ(log_.Starting("record.").size(), c.restarts ? 2u : 0u);
    EXPECT_EQ(log_.Starting("sender.").empty(), !c.restarts);
    base::RunLoop().RunUntilIdle();
    EXPECT_EQ(log_.Starting("delegate."),
              c.restarts ? std::vector<std::string>()
                         : std::vector<std::string>{"delegate.OnDeviceResult 640 360"});
    provider->StopLive();
    log_.Clear();
    ASSERT_TRUE(provider->StartCapture(params));
    EXPECT_EQ(log_.Starting("made capture startup").size(), 1u) << "not live";
  }
}

// Equal settings that come before the running capture knows its size are answered when it
// does, each with one answer; so are those waiting when the capture is replaced.
TEST_F(MediaProviderImplTest, EqualSettingsBeforeTheCaptureSizeAreAnsweredByIt) {
  auto provider = MakeProvider();
  provider->Initialize();
  ASSERT_TRUE(provider->StartCapture(CaptureParams()));
  ASSERT_TRUE(provider->StartLive(LiveParams(), false));
  ASSERT_TRUE(provider->StartCapture(CaptureParams()));
  ASSERT_TRUE(provider->StartCapture(CaptureParams()));
  base::RunLoop().RunUntilIdle();
  log_.Clear();
  factory_->AnnounceDeviceResult(640, 360);
  EXPECT_EQ(log_.calls(), std::vector<std::string>(3, "delegate.OnDeviceResult 640 360"));
  MediaParams other = CaptureParams();
  other.video_encode.bit_rate = 600;
  ASSERT_TRUE(provider->StartCapture(other));
  ASSERT_TRUE(provider->StartCapture(other));
  ASSERT_TRUE(provider->StartCapture(CaptureParams()));
  base::RunLoop().RunUntilIdle();
  log_.Clear();
  factory_->AnnounceDeviceResult(360, 640);
  EXPECT_EQ(log_.calls(), std::vector<std::string>(2, "delegate.OnDeviceResult 360 640"));
}

// A device setting that changes the road (the page's "protocol") moves the live there: the
// old road's sender stops, and the sender made for the new road starts with the live's
// parameters; and back again.
TEST_F(MediaProviderImplTest, ADeviceSettingThatChangesTheRoadMovesTheLiveThere) {
  script_.road_profile = &local_profile_;
  local_profile_.SetProtocol(1);
  auto provider = MakeProvider();
  provider->Initialize();
  ASSERT_TRUE(provider->StartCapture(CaptureParams()));
  LiveParams live;
  live.stream_name = "7001";
  ASSERT_TRUE(provider->StartLive(live, false));
  for (const int32_t road : {0, 1}) {
    SCOPED_TRACE(road);
    local_profile_.SetProtocol(road);
    log_.Clear();
    ASSERT_TRUE(provider->StartCapture(CaptureParams()));
    const std::vector<std::string> senders = log_.Starting("sender.");
    EXPECT_EQ(log_.Starting("made sender"),
              std::vector<std::string>{"made sender of road " + std::to_string(road)});
    ASSERT_FALSE(senders.empty());
    EXPECT_EQ(senders.front(), "sender.Stop");
    EXPECT_EQ(senders.back(), "sender.Start 7001 0 0");
    EXPECT_EQ(log_.calls().back(), "live.set_living 1");
    EXPECT_TRUE(log_.Starting("delegate.").empty());
  }
}

// On a road whose sender carries a new capture in its running stream (the RTP road's), a
// device setting while live keeps the sender: the new capture and its recording start, and the
// live start-up makes no sender, so the running stream (and its reconnection) goes on. A
// setting that moves the road still stops that sender and starts the new road's. A kept sender
// whose new capture does not run ends with the live, which the page hears of.
TEST_F(MediaProviderImplTest, ADeviceSettingWhileLiveKeepsASenderThatCarriesTheNewCapture) {
  script_.road_profile = &local_profile_;
  script_.road_carrying_new_captures = 1;
  local_profile_.SetProtocol(1);
  auto provider = MakeProvider();
  provider->Initialize();
  ASSERT_TRUE(provider->StartCapture(CaptureParams()));
  LiveParams live;
  live.stream_name = "7001";
  ASSERT_TRUE(provider->StartLive(live, false));
  MediaParams other = CaptureParams();
  other.video_device = "cam 2";
  log_.Clear();
  ASSERT_TRUE(provider->StartCapture(other));
  EXPECT_EQ(log_.Starting("made capture startup").size(), 1u);
  EXPECT_EQ(log_.Starting("record."), (std::vector<std::string>{"record.Stop", "record.Start 2"}));
  EXPECT_TRUE(log_.Starting("sender.").empty());
  EXPECT_TRUE(log_.Starting("made sender").empty());
  EXPECT_TRUE(log_.Starting("live.").empty());
  EXPECT_TRUE(log_.Starting("delegate.").empty());

  local_profile_.SetProtocol(0);
  log_.Clear();
  ASSERT_TRUE(provider->StartCapture(CaptureParams()));
  const std::vector<std::string> senders = log_.Starting("sender.");
  ASSERT_FALSE(senders.empty());
  EXPECT_EQ(senders.front(), "sender.Stop");
  EXPECT_EQ(senders.back(), "sender.Start 7001 0 0");
  EXPECT_EQ(log_.Starting("made sender"), std::vector<std::string>{"made sender of road 0"});

  // Back on the RTP road (a new sender there), whose next capture does not run.
  local_profile_.SetProtocol(1);
  ASSERT_TRUE(provider->StartCapture(other));
  script_.capture_starts = false;
  log_.Clear();
  EXPECT_FALSE(provider->StartCapture(CaptureParams()));
  EXPECT_TRUE(log_.Starting("made sender").empty());
  EXPECT_EQ(log_.Starting("sender."), std::vector<std::string>{"sender.Stop"});
  EXPECT_EQ(log_.Starting("delegate."),
            std::vector<std::string>{
                "delegate.OnLiveStatus 0 音视频设备启动失败，请查看是否有其他程序占用！"});
  log_.Clear();
  provider->StopLive();
  EXPECT_TRUE(log_.Starting("sender.Stop").empty()) << "no longer living";
}

// A device setting while live whose capture cannot run, or whose new sender cannot start, ends
// the live: nothing is marked living, and the page hears of it as of a live that broke (the
// plug-in stops the live and tells the page), never that the live goes on.
TEST_F(MediaProviderImplTest, ADeviceSettingWhileLiveThatCannotGoOnEndsTheLiveWithTheLiveError) {
  struct Case {
    const char* name;
    bool capture_starts;
    bool sender_starts;
    std::string told;
  } const cases[] = {
      {"the new devices do not run", false, true,
       "delegate.OnLiveStatus 0 音视频设备启动失败，请查看是否有其他程序占用！"},
      {"the new sender does not start", true, false,
       "delegate.OnLiveStatus 0 网络错误导致直播中断,请重试"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    script_ = ComponentScript();
    auto provider = MakeProvider();
    provider->Initialize();
    ASSERT_TRUE(provider->StartCapture(CaptureParams()));
    ASSERT_TRUE(provider->StartLive(LiveParams(), false));
    script_.capture_starts = c.capture_starts;
    script_.sender_starts = c.sender_starts;
    MediaParams other = CaptureParams();
    other.video_device = "cam 2";
    log_.Clear();
    EXPECT_EQ(provider->StartCapture(other), c.capture_starts);
    EXPECT_EQ(log_.Starting("delegate."), std::vector<std::string>{c.told});
    EXPECT_TRUE(log_.Starting("live.set_living 1").empty());
    EXPECT_EQ(log_.Starting("sender.Start").size(), c.capture_starts ? 1u : 0u);
    // Not living: the page's stop that follows stops no sender.
    log_.Clear();
    provider->StopLive();
    EXPECT_TRUE(log_.Starting("sender.Stop").empty());
  }
}

// A start after a device setting that failed is a start whose capture does not run, even when
// an earlier setting had run: it is refused and told, and never reaches the sender.
TEST_F(MediaProviderImplTest, AStartAfterAFailedDeviceSettingIsRefused) {
  auto provider = MakeProvider();
  provider->Initialize();
  ASSERT_TRUE(provider->StartCapture(CaptureParams()));
  script_.capture_starts = false;
  EXPECT_FALSE(provider->StartCapture(CaptureParams()));
  log_.Clear();
  EXPECT_FALSE(provider->StartLive(LiveParams(), false));
  EXPECT_EQ(log_.Starting("capture.Start").size(), 1u) << "the devices set last are tried";
  EXPECT_TRUE(log_.Starting("sender.Start").empty());
  EXPECT_EQ(log_.Starting("delegate."),
            std::vector<std::string>{"delegate.OnLiveStatus 0 音视频设备启动失败，请查看是否有其他程序占用！"});
  // Devices that run again make the next start work.
  script_.capture_starts = true;
  ASSERT_TRUE(provider->StartCapture(CaptureParams()));
  EXPECT_TRUE(provider->StartLive(LiveParams(), false));
}

// The device result and the microphone's level answer the page's device setting: those of
// the capture the page set are passed on, the first ones of a capture a live runs again are
// not, and a later announcement of that capture (a camera format read again, a microphone the
// page chose anew) still is.
TEST_F(MediaProviderImplTest, OnlyTheCaptureThePageSetAnswersItsDeviceSetting) {
  auto provider = MakeProvider();
  provider->Initialize();
  ASSERT_TRUE(provider->StartCapture(CaptureParams()));
  factory_->AnnounceDeviceResult(640, 480);
  factory_->AnnounceVolume(0.5);
  EXPECT_EQ(log_.Starting("delegate."),
            (std::vector<std::string>{"delegate.OnDeviceResult 640 480", "delegate.OnVolume 0.5"}));
  LiveParams live;
  ASSERT_TRUE(provider->StartLive(live, false));
  provider->StopLive();
  ASSERT_TRUE(provider->StartLive(live, false));
  log_.Clear();
  factory_->AnnounceDeviceResult(640, 480);
  factory_->AnnounceVolume(0.5);
  EXPECT_TRUE(log_.Starting("delegate.").empty());
  factory_->AnnounceDeviceResult(360, 640);
  EXPECT_EQ(log_.Starting("delegate."),
            std::vector<std::string>{"delegate.OnDeviceResult 360 640"});

  provider->StopLive();
  ASSERT_TRUE(provider->StartLive(live, false));
  log_.Clear();
  provider->ResetAudioCaptureDevice("other mic");
  factory_->AnnounceVolume(0.25);
  EXPECT_EQ(log_.Starting("delegate."), std::vector<std::string>{"delegate.OnVolume 0.25"});

  // The page setting the devices again is answered again.
  log_.Clear();
  ASSERT_TRUE(provider->StartCapture(CaptureParams()));
  factory_->AnnounceDeviceResult(640, 480);
  factory_->AnnounceVolume(0.5);
  EXPECT_EQ(log_.Starting("delegate."),
            (std::vector<std::string>{"delegate.OnDeviceResult 640 480", "delegate.OnVolume 0.5"}));
}

// When the devices set last cannot run again, the start is refused with the live error (the
// page ends the live and tells the user) and never reaches the sender, whose success event
// would say the live runs.
TEST_F(MediaProviderImplTest, AStartWhoseCaptureCannotRunIsRefusedWithTheLiveError) {
  auto provider = MakeProvider();
  provider->Initialize();
  ASSERT_TRUE(provider->StartCapture(CaptureParams()));
  ASSERT_TRUE(provider->StartLive(LiveParams(), false));
  provider->StopLive();
  script_.capture_starts = false;  // the camera is gone or taken
  log_.Clear();
  EXPECT_FALSE(provider->StartLive(LiveParams(), false));
  EXPECT_TRUE(log_.Starting("sender.Start").empty());
  EXPECT_TRUE(log_.Starting("record.Start").empty());
  EXPECT_EQ(log_.Starting("delegate.OnLiveStatus"),
            std::vector<std::string>{"delegate.OnLiveStatus 0 音视频设备启动失败，请查看是否有其他程序占用！"});
  EXPECT_EQ(log_.Starting("live.set_living"), std::vector<std::string>{"live.set_living 0"});
  // The same for devices whose first start already failed.
  auto second = MakeProvider();
  second->Initialize();
  EXPECT_FALSE(second->StartCapture(CaptureParams()));
  log_.Clear();
  EXPECT_FALSE(second->StartLive(LiveParams(), false));
  EXPECT_TRUE(log_.Starting("sender.Start").empty());
  EXPECT_EQ(log_.Starting("delegate.OnLiveStatus").size(), 1u);
}

// The provider's edge cases, each on a new provider, with the calls it makes and its answer.
TEST_F(MediaProviderImplTest, EdgeCases) {
  struct Case {
    const char* name;
    std::function<void(ComponentScript*, test::FakeLocalProfile*)> script;
    bool capture_first;
    std::function<std::string(MediaProvider*, test::ScriptedComponentFactory*)> act;
    std::string answer;
    std::vector<std::string> calls;
    int psnr_reports;
  };
  auto no_script = [](ComponentScript*, test::FakeLocalProfile*) {};
  auto publish_psnr = [](double psnr) {
    return [psnr](MediaProvider* p, test::ScriptedComponentFactory* f) {
      f->encode_context()->statistics().Publish(15, 800.0f, psnr);
      p->StartLive(LiveParams(), false);
      p->StopLive();
      return std::string();
    };
  };
  const Case cases[] = {
      // Before the page set any devices (also the first start in a service that replaced a
      // lost one) there is nothing to publish: refused, and told as a live that broke.
      {"StartLive before any capture", no_script, false,
       [](MediaProvider* p, auto*) { return base::IntToString(p->StartLive(LiveParams(), false)); },
       "0", {"live.set_living 0", "delegate.OnLiveStatus 0 音视频设备启动失败，请查看是否有其他程序占用！"},
       0},
      {"StartLive after a capture start", no_script, true,
       [](MediaProvider* p, auto*) {
         LiveParams params;
         params.stream_name = "123";
         params.numeric_stream_id = 123;
         return base::IntToString(p->StartLive(params, false));
       },
       "1", {"sender.Start 123 123 0", "live.set_living 1"}, 0},
      {"GetFrameRate without an encoder", no_script, true,
       [](MediaProvider* p, auto*) { return base::IntToString(p->GetFrameRate()); }, "15", {}, 0},
      {"GetBitrate without an encoder", no_script, true,
       [](MediaProvider* p, auto*) { return base::DoubleToString(p->GetBitrate()); }, "800", {}, 0},
      {"frame rate and bit rate of the encoder", no_script, true,
       [](MediaProvider* p, test::ScriptedComponentFactory* f) {
         f->encode_context()->statistics().Publish(24, 512.5f, 40.0);
         return base::IntToString(p->GetFrameRate()) + " " + base::DoubleToString(p->GetBitrate());
       },
       "24 512.5", {}, 0},
      {"SetRenderSize(-5, 480)", no_script, false,
       [](MediaProvider* p, auto*) {
         p->SetRenderSize(-5, 480);
         return std::string();
       },
       "", {"renderer.SetPreviewSize 0 480"}, 0},
      {"SetRenderSize in portrait", [](auto*, test::FakeLocalProfile* l) { l->SetVertical(true); },
       false,
       [](MediaProvider* p, auto*) {
         p->SetRenderSize(1280, 720);
         return std::string();
       },
       "", {"renderer.SetPreviewSize 360 640"}, 0},
      {"SetVolume while not capturing", [](ComponentScript* s, auto*) { s->set_volume_works = false; },
       false,
       [](MediaProvider* p, auto*) {
         p->SetVolume(0.3);
         return base::DoubleToString(p->GetVolume());
       },
       "1", {}, 0},
      {"SetVolume without a mixer control", [](ComponentScript* s, auto*) { s->set_volume_works = false; },
       true,
       [](MediaProvider* p, auto*) {
         p->SetVolume(0.3);
         return base::DoubleToString(p->GetVolume());
       },
       ".5", {"capture.SetVolume 0.3", "router.SetProcessorMixGain 0.3"}, 0},
      {"SetVolume with a mixer control", no_script, true,
       [](MediaProvider* p, auto*) {
         p->SetVolume(0.3);
         return std::string();
       },
       "", {"capture.SetVolume 0.3"}, 0},
      {"SetGain without the effect filter", [](ComponentScript* s, auto*) { s->gain_works = false; },
       true,
       [](MediaProvider* p, auto*) {
         p->SetGain(2);
         p->SetEqualizerMode(3);
         return std::string();
       },
       "", {"capture.SetMicrophoneGain 2", "router.SetProcessorGain 2",
            "capture.SetMicrophoneEqualizer 3"}, 0},
      {"OpenMixer(true) without capture", no_script, false,
       [](MediaProvider* p, auto*) {
         p->OpenMixer(true);
         return std::string();
       },
       "", {}, 0},
      {"OpenMixer(true) with the loopback starting", no_script, true,
       [](MediaProvider* p, auto*) {
         p->OpenMixer(true);
         return std::string();
       },
       "", {"capture.StartSpeaker 48000 2", "router.SetMixerOn 1", "router.ClearLoopbackQueue"}, 0},
      {"OpenMixer(true) with the loopback failing",
       [](ComponentScript* s, auto*) { s->speaker_starts = false; }, true,
       [](MediaProvider* p, auto*) {
         p->OpenMixer(true);
         return std::string();
       },
       "", {"capture.StartSpeaker 48000 2", "router.SetMixerOn 0", "router.ClearLoopbackQueue"}, 0},
      {"OpenMixer(false)", no_script, true,
       [](MediaProvider* p, auto*) {
         p->OpenMixer(false);
         return std::string();
       },
       "", {"capture.StopSpeaker", "router.SetMixerOn 0", "router.ClearLoopbackQueue"}, 0},
      {"StopLive without StartLive stops capture", no_script, true,
       [](MediaProvider* p, auto*) {
         p->StopLive();
         return std::string();
       },
       "", {"record.Stop", "gone capture startup"}, 0},
      {"StopLive with a PSNR of 0.0", no_script, true, publish_psnr(0.0), "",
       {"sender.Start  0 0", "live.set_living 1", "live.set_living 0", "sender.Stop", "record.Stop",
        "gone capture startup"},
       0},
      {"StopLive with a PSNR of -1.0", no_script, true, publish_psnr(-1.0), "",
       {"sender.Start  0 0", "live.set_living 1", "live.set_living 0", "sender.Stop", "record.Stop",
        "gone capture startup"},
       0},
      {"StopLive with a PSNR of 41.7", no_script, true, publish_psnr(41.7), "",
       {"sender.Start  0 0", "live.set_living 1", "live.set_living 0", "sender.Stop", "record.Stop",
        "gone capture startup"},
       1},
      {"PlayRtpByAlias with an empty alias", no_script, false,
       [](MediaProvider* p, auto*) {
         p->PlayRtpByAlias(PlayRtpParams{"", "tok", "7", "{}", "spk"});
         return std::string();
       },
       "", {"player.Stop "}, 0},
      {"PlayRtpByAlias", no_script, false,
       [](MediaProvider* p, auto*) {
         p->PlayRtpByAlias(PlayRtpParams{"a1", "tok", "7", "{\"x\":1}", "spk"});
         return std::string();
       },
       "", {"player.Stop a1", "player.Play a1 tok 7 spk {\"x\":1}"}, 0},
      {"Play with an empty alias plays the alias list at half volume",
       [](auto*, test::FakeLocalProfile* l) {
         l->alias = ":one:two";
         l->alias_count = 2;
       },
       false,
       [](MediaProvider* p, auto*) {
         p->Play("", "spk");
         return std::string();
       },
       "", {"player.StopAll", "player.Play one 40712 101 spk ", "player.SetVolume one 0.5",
            "player.Play two 40712 101 spk ", "player.SetVolume two 0.5"}, 0},
      {"Play an alias", no_script, false,
       [](MediaProvider* p, auto*) {
         p->Play("live", "spk");
         return std::string();
       },
       "", {"player.StopAll", "player.Play live 40712 101 spk "}, 0},
      {"Play without a speaker", no_script, false,
       [](MediaProvider* p, auto*) {
         p->Play("live", "");
         p->Play("live", nullptr);
         return std::string();
       },
       "", {}, 0},
      {"player operations need an alias", no_script, false,
       [](MediaProvider* p, auto*) {
         p->StopPlay("");
         p->StopPlay(nullptr);
         p->SetPlayVolume("", 0.5);
         p->SetPlayerAudioDevice(nullptr, "spk");
         p->FindPlayer("", 1);
         p->StopPlay("a");
         p->SetPlayVolume("a", 0.25);
         p->SetPlayerAudioDevice("a", "spk");
         p->FindPlayer("a", 1);
         return std::string();
       },
       "", {"player.Stop a", "player.SetVolume a 0.25", "player.SetAudioDevice a spk",
            "player.Find a"}, 0},
      {"OnLiveError passes the text, not the code", no_script, false,
       [](MediaProvider* p, auto*) {
         static_cast<MediaProviderImpl*>(p)->OnLiveError(104, "网络错误");
         static_cast<MediaProviderImpl*>(p)->OnLiveStarted();
         static_cast<MediaProviderImpl*>(p)->OnUploadStatus(1000, "");
         static_cast<MediaProviderImpl*>(p)->OnQualityLevel(91);
         return std::string();
       },
       "", {"delegate.OnLiveStatus 0 网络错误", "delegate.OnLiveStatus 1 ",
            "delegate.OnUploadStatus 1000 ", "encode.SetFrameDropLevel 91"}, 0},
      {"OnRender forwards a picture, never an empty one", no_script, false,
       [](MediaProvider* p, auto*) {
         const uint8_t pixels[12] = {};
         auto* render = static_cast<MediaProviderImpl*>(p);
         render->OnRender(nullptr, 12, 2, 2);
         render->OnRender(pixels, 0, 2, 2);
         render->OnRender(pixels, -12, 2, 2);
         render->OnRender(pixels, 12, 2, 2);
         render->OnVolume(0.25);
         return std::string();
       },
       "", {"delegate.OnRender 12 2 2", "delegate.OnVolume 0.25"}, 0},
      {"EnableInteractive while not capturing", no_script, false,
       [](MediaProvider* p, auto*) {
         p->EnableInteractive(true);
         return std::string();
       },
       "", {}, 0},
      {"EnableInteractive while capturing", no_script, true,
       [](MediaProvider* p, auto*) {
         p->EnableInteractive(true);
         return std::string();
       },
       "", {"sender.EnableInteractive 1"}, 0},
      {"GetSendSpeed without a sender leaves the outputs", no_script, false,
       [](MediaProvider* p, auto*) {
         int32_t first = -3, second = -4;
         const float speed = p->GetSendSpeed(&first, &second);
         return base::DoubleToString(speed) + " " + base::IntToString(first) + " " +
                base::IntToString(second) + " [" + p->GetSenderInfo() + "]";
       },
       "0 -3 -4 []", {}, 0},
      {"GetSendSpeed of the sender", no_script, true,
       [](MediaProvider* p, auto*) {
         int32_t first = -3, second = -4;
         const float speed = p->GetSendSpeed(&first, &second);
         return base::DoubleToString(speed) + " " + base::IntToString(first) + " " +
                base::IntToString(second) + " [" + p->GetSenderInfo() + "]";
       },
       "12.5 7 9 [0]", {}, 0},
      {"ResetAudioCaptureDevice", no_script, true,
       [](MediaProvider* p, auto*) {
         return base::IntToString(p->ResetAudioCaptureDevice("mic 2"));
       },
       "1", {"capture.ResetAudioDevice mic 2"}, 0},
      {"EnableFaceSmoothing", no_script, false,
       [](MediaProvider* p, auto*) {
         p->EnableFaceSmoothing(false);
         p->Reserved(7);
         return std::string();
       },
       "", {"router.SetFaceSmoothing 0"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    script_ = ComponentScript();
    local_profile_ = test::FakeLocalProfile();
    c.script(&script_, &local_profile_);
    const int reports_before = PsnrReports();
    {
      auto provider = MakeProvider();
      provider->Initialize();
      if (c.capture_first) {
        ASSERT_TRUE(provider->StartCapture(CaptureParams()));
      }
      log_.Clear();
      base::ScopedLogCapture log;
      EXPECT_EQ(c.act(provider.get(), factory_), c.answer);
      EXPECT_EQ(log_.calls(), c.calls);
      EXPECT_EQ(PsnrReports() - reports_before, c.psnr_reports);
      EXPECT_EQ(log.Count("psnr:"), static_cast<size_t>(c.psnr_reports));
    }
    log_.Clear();
  }
}

TEST_F(MediaProviderImplTest, ThePsnrReportCarriesTheTruncatedValue) {
  auto provider = MakeProvider();
  provider->Initialize();
  provider->StartCapture(CaptureParams());
  factory_->encode_context()->statistics().Publish(15, 800.0f, 41.7);
  provider->StopLive();
  const auto calls = reports_.Calls("DURavozu::Report");
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_TRUE(calls[0]);
  int kind = -1, code = -1, value = -1;
  bool flag = false;
  std::string key, group = "unset";
  const base::ListValue* ints = nullptr;
  const base::DictionaryValue* first = nullptr;
  ASSERT_TRUE(calls[0]->GetList("ints", &ints));
  ASSERT_TRUE(ints->GetDictionary(0, &first));
  EXPECT_TRUE(calls[0]->GetInteger("kind", &kind));
  EXPECT_TRUE(calls[0]->GetInteger("code", &code));
  EXPECT_TRUE(calls[0]->GetBoolean("flag", &flag));
  EXPECT_TRUE(first->GetString("key", &key));
  EXPECT_TRUE(first->GetString("group", &group));
  EXPECT_TRUE(first->GetInteger("value", &value));
  EXPECT_EQ(kind, 2);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(flag);
  EXPECT_EQ(key, "PSNRValue");
  EXPECT_EQ(group, "");
  EXPECT_EQ(value, 41);
}

// Without components (as the service stands before they are built in) every operation answers
// its default and nothing is touched.
TEST_F(MediaProviderImplTest, WithoutComponentsEveryOperationAnswersItsDefault) {
  script_ = ComponentScript{false, false, false, false, false, false, false};
  auto provider = MakeProvider();
  base::ScopedLogCapture log;
  EXPECT_TRUE(provider->Initialize());
  EXPECT_FALSE(provider->StartCapture(CaptureParams()));
  EXPECT_FALSE(provider->StartLive(LiveParams(), true));
  EXPECT_EQ(provider->GetFrameRate(), 15);
  EXPECT_EQ(provider->GetBitrate(), 800.0f);
  EXPECT_EQ(provider->GetVolume(), 1.0);
  int32_t a = 1, b = 2;
  EXPECT_EQ(provider->GetSendSpeed(&a, &b), 0.0f);
  EXPECT_EQ(a + b, 3);
  provider->SetRenderSize(640, 480);
  provider->SetVolume(0.5);
  provider->SetGain(1);
  provider->SetEqualizerMode(1);
  provider->EnableFaceSmoothing(true);
  provider->OpenMixer(true);
  provider->Play("a", "b");
  provider->PlayRtpByAlias(PlayRtpParams{"a", "", "", "", ""});
  provider->StopLive();
  provider->Uninitialize();
  EXPECT_TRUE(log_.calls().empty());
  EXPECT_EQ(log.Count("Check failed: capture_startup_.get(). "), 2u);
  EXPECT_EQ(log.Count("Check failed: capture_dispatch_router_.get(). "), 1u);
  EXPECT_NE(provider->GetDeviceAccessor(), nullptr);
}

// The encode thread replaces its encoder while the main thread reads the figures through the
// provider; every read sees published figures (TSan checks the accesses).
TEST_F(MediaProviderImplTest, FiguresAreReadSafelyWhileTheEncoderIsReplaced) {
  auto provider = MakeProvider();
  provider->Initialize();
  provider->StartCapture(CaptureParams());
  EncoderStatistics& statistics = factory_->encode_context()->statistics();
  std::atomic<bool> stop{false};
  std::thread encode_thread([&] {
    for (int i = 0; !stop.load(); ++i) {
      if (i % 3 == 0)
        statistics.Clear();
      else
        statistics.Publish(20 + i % 2, 700.0f + static_cast<float>(i % 2), 30.0 + i % 2);
    }
  });
  for (int i = 0; i < 20000; ++i) {
    const int32_t rate = provider->GetFrameRate();
    const float bit_rate = provider->GetBitrate();
    EXPECT_TRUE(rate == 15 || rate == 20 || rate == 21) << rate;
    EXPECT_TRUE(bit_rate == 800.0f || bit_rate == 700.0f || bit_rate == 701.0f) << bit_rate;
  }
  stop = true;
  encode_thread.join();
}

}  // namespace
}  // namespace media
