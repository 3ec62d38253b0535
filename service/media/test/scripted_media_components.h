// Components for the media provider's tests: each writes what is done to it into one shared
// call log ("router.SetMixerOn 1", "made renderer", "gone renderer") and answers as its
// script says, so a test sees the provider's calls, their arguments and their order.
#ifndef SERVICE_MEDIA_TEST_SCRIPTED_MEDIA_COMPONENTS_H_
#define SERVICE_MEDIA_TEST_SCRIPTED_MEDIA_COMPONENTS_H_

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "service/media/base/local_profile.h"
#include "service/media/capture_router_component.h"
#include "service/media/capture_startup_component.h"
#include "service/media/data_sender_component.h"
#include "service/media/encode_context_component.h"
#include "service/media/live_startup_component.h"
#include "service/media/media_component_factory.h"
#include "service/media/media_delegate.h"
#include "service/media/player_component.h"
#include "service/media/preview_switch.h"
#include "service/media/record_startup_component.h"
#include "service/media/render_delegate.h"
#include "service/media/renderer_component.h"

namespace media {
namespace test {

// Entries stand in the order the calls were made, across all components that share the log. The
// components keep a plain pointer to it and write to it from their destructors too, so the log
// must outlive every one of them.
class CallLog {
 public:
  template <class... T>
  void Add(const T&... parts) {
    // A default stream sets the format tests must expect: a bool prints as 1 or 0 and a double of
    // 0.5 as "0.5". The separator is empty before the first part and one space after it, so
    // Add("live.Init", true, 20) stores "live.Init 1 20". An empty string still gets its
    // separator, which leaves a double or trailing space.
    std::ostringstream line;
    const char* separator = "";
    ((line << separator << parts, separator = " "), ...);
    calls_.push_back(line.str());
  }
  // This is a view of the live log, not a snapshot: later calls lengthen it and Clear empties it.
  const std::vector<std::string>& calls() const { return calls_; }
  // The calls whose text starts with `prefix`, in order.
  std::vector<std::string> Starting(const std::string& prefix) const {
    std::vector<std::string> found;
    // The comparison covers at most the prefix's length, so a call shorter than the prefix does
    // not match and an empty prefix matches every call. "router.SetProcessor" finds both
    // SetProcessorMixGain and SetProcessorGain.
    for (const std::string& call : calls_)
      if (call.compare(0, prefix.size(), prefix) == 0) found.push_back(call);
    return found;
  }
  void Clear() { calls_.clear(); }

 private:
  std::vector<std::string> calls_;
};

// What the scripted components answer.
struct ComponentScript {
  // The make_ switches are read when the factory is asked for a component. A false one makes it
  // return null and write no "made" line.
  bool make_router = true;
  bool make_renderer = true;
  bool make_encode_context = true;
  bool make_live_startup = true;
  bool make_record_startup = true;
  bool make_player = true;
  bool make_capture_startup = true;
  // When false, Start is still logged but returns false, and the encode context's session number
  // stays as it was.
  bool capture_starts = true;
  bool set_volume_works = true;
  // Governs only the capture start-up's SetMicrophoneGain; the router's SetProcessorGain answers
  // true whatever is set here.
  bool gain_works = true;
  bool speaker_starts = true;
  bool sender_starts = true;
  // GetVolume answers this value at the time of the call; SetVolume is logged but does not change
  // it.
  double volume = 0.5;
  float send_speed = 12.5f;
  // When set, every sender is made for this profile's road at the time, as the real live
  // start-up makes it, and says so ("made sender of road 1").
  const LocalProfile* road_profile = nullptr;
  // With `road_profile`: the road whose senders carry a new capture of their own road in their
  // running stream (as the RTP road's do); no road's when negative.
  int32_t road_carrying_new_captures = -1;
};

// Observers are held as plain pointers and are not removed, so each must still be alive whenever
// DeliverPicture or DeliverAudio is called.
class ScriptedRouter : public CaptureRouterComponent {
 public:
  explicit ScriptedRouter(CallLog* log) : log_(log) { log_->Add("made router"); }
  ~ScriptedRouter() override { log_->Add("gone router"); }
  void AddObserver(CaptureObserver* observer) override;
  void SetMediaParams(const MediaParams& p) override {
    log_->Add("router.SetMediaParams", p.video_device, p.audio_device);
  }
  void SetWatermark(const content::LogoParams* watermark) override {
    // Only the presence of a watermark is written, as 1 or 0; the pointer is not kept.
    log_->Add("router.SetWatermark", watermark != nullptr);
  }
  void SetMixerOn(bool on) override { log_->Add("router.SetMixerOn", on); }
  void SetFaceSmoothing(bool on) override { log_->Add("router.SetFaceSmoothing", on); }
  void ClearLoopbackQueue() override { log_->Add("router.ClearLoopbackQueue"); }
  bool SetProcessorMixGain(double level) override {
    log_->Add("router.SetProcessorMixGain", level);
    return true;
  }
  bool SetProcessorGain(double gain) override {
    log_->Add("router.SetProcessorGain", gain);
    return true;
  }
  // What a running capture hands its observers: one processed picture, one audio packet.
  void DeliverPicture() const {
    // Observers are called in the order they were added. Each gets its own default-made data,
    // which lives only for that call, so an observer must not keep a reference to it. It must not
    // add another observer meanwhile either, as growing the vector would break this loop.
    for (CaptureObserver* observer : observers_) observer->OnVideoReceived(VideoCaptureData());
  }
  void DeliverAudio() const {
    for (CaptureObserver* observer : observers_) observer->OnAudioReceived(AudioCaptureData());
  }

 private:
  CallLog* const log_;
  std::vector<CaptureObserver*> observers_;
};

// Its picture and audio lines show what got as far as the renderer, as opposed to what the router
// merely handed out.
class ScriptedRenderer : public RendererComponent {
 public:
  explicit ScriptedRenderer(CallLog* log) : log_(log) { log_->Add("made renderer"); }
  ~ScriptedRenderer() override { log_->Add("gone renderer"); }
  bool StartThread() override {
    log_->Add("renderer.StartThread");
    return true;
  }
  void SetPreviewSize(int32_t width, int32_t height) override {
    log_->Add("renderer.SetPreviewSize", width, height);
  }
  void OnVideoReceived(const VideoCaptureData&) override { log_->Add("renderer.picture"); }
  void OnAudioReceived(const AudioCaptureData&) override { log_->Add("renderer.audio"); }

 private:
  CallLog* const log_;
};

// The observer is told apart by its type alone: whatever is not a PreviewSwitch is written as
// "encode context". A further kind of observer would need a case of its own here to be named
// correctly.
inline void ScriptedRouter::AddObserver(CaptureObserver* observer) {
  // The renderer takes its seat through the preview switch.
  log_->Add("router.AddObserver",
            dynamic_cast<PreviewSwitch*>(observer) ? "renderer" : "encode context");
  observers_.push_back(observer);
}

// Besides logging, it keeps two things that can be read back: the statistics, which a test fills
// through statistics(), and a count of capture starts.
class ScriptedEncodeContext : public EncodeContextComponent {
 public:
  explicit ScriptedEncodeContext(CallLog* log) : log_(log) { log_->Add("made encode context"); }
  ~ScriptedEncodeContext() override { log_->Add("gone encode context"); }
  bool StartThread() override {
    log_->Add("encode.StartThread");
    return true;
  }
  void SetVideoEncodeParams(const VideoEncodeParams& p) override {
    // Only the bit rate reaches the log, so a change in the other parameters does not show there.
    log_->Add("encode.SetVideoEncodeParams", p.bit_rate);
  }
  void SetFrameDropLevel(int32_t level) override { log_->Add("encode.SetFrameDropLevel", level); }
  const EncoderStatistics& encoder_statistics() const override { return statistics_; }
  uint32_t capture_session() const override { return capture_session_; }
  EncoderStatistics& statistics() { return statistics_; }
  // The router's capture start: a new session.
  void OnCaptureStarted() override { ++capture_session_; }
  void OnVideoReceived(const VideoCaptureData&) override { log_->Add("encode.picture"); }

 private:
  CallLog* const log_;
  EncoderStatistics statistics_;
  // Zero until a capture has started; each successful start adds one and nothing sets it back, so
  // after two starts on the same context it is 2.
  uint32_t capture_session_ = 0;
};

// Start, GetSendSpeed and CarriesNewCaptureOf read the script at each call, so a test can change
// those answers while a sender is in use.
class ScriptedSender : public DataSenderComponent {
 public:
  ScriptedSender(CallLog* log, const ComponentScript* script) : log_(log), script_(script) {
    if (script_->road_profile) {
      // The road is taken once, here. A later SetProtocol on the profile does not move this
      // sender; only one made afterwards takes the new road.
      road_ = script_->road_profile->GetProtocol();
      log_->Add("made sender of road", road_);
    } else {
      log_->Add("made sender");
    }
  }
  ~ScriptedSender() override { log_->Add("gone sender"); }
  bool Start(const LiveParams& p, bool by_alias) override {
    log_->Add("sender.Start", p.stream_name, p.numeric_stream_id, by_alias);
    return script_->sender_starts;
  }
  void Stop() override { log_->Add("sender.Stop"); }
  void SetSocketBuffers(int32_t send_kib, int32_t receive_kib) override {
    log_->Add("sender.SetSocketBuffers", send_kib, receive_kib);
  }
  void SetExpectedServer(const std::string& idc, const std::string& ip) override {
    log_->Add("sender.SetExpectedServer", idc, ip);
  }
  // The two outputs differ so that a caller mixing them up is noticed. Both pointers are written
  // unchecked and must not be null. The call leaves no line in the log.
  float GetSendSpeed(int32_t* first, int32_t* second) override {
    *first = 7;
    *second = 9;
    return script_->send_speed;
  }
  std::string GetSenderInfo() override { return "0"; }
  void EnableInteractive(bool on) override { log_->Add("sender.EnableInteractive", on); }
  bool CarriesNewCaptureOf(int32_t protocol) const override {
    // With the sender's road and the script's both 1, protocol 1 gives true and protocol 2 false.
    // The first test matters when neither is set: both are then -1, and without it a question
    // about protocol -1 would be answered with true.
    return road_ >= 0 && road_ == script_->road_carrying_new_captures && protocol == road_;
  }

 private:
  CallLog* const log_;
  const ComponentScript* const script_;
  int32_t road_ = -1;  // With the script's road profile.
};

// Owns its sender but only borrows the encode context, which it hands back unchanged.
class ScriptedLiveStartup : public LiveStartupComponent {
 public:
  ScriptedLiveStartup(CallLog* log, const ComponentScript* script,
                      EncodeContextComponent* encode_context)
      : log_(log), script_(script), encode_context_(encode_context) {
    log_->Add("made live startup");
  }
  ~ScriptedLiveStartup() override {
    // Dropped by hand so that "gone sender" comes before "gone live startup"; left to the member's
    // own destruction, it would come after.
    sender_.reset();
    log_->Add("gone live startup");
  }
  void Init(bool auto_reduce, int32_t max_send_buffer_length) override {
    log_->Add("live.Init", auto_reduce, max_send_buffer_length);
    // The old sender goes before the new one is made, so the log reads "gone sender", then "made
    // sender". Assignment alone would build the new one first and reverse the two.
    sender_.reset();
    sender_ = std::make_unique<ScriptedSender>(log_, script_);
  }
  // Null until Init is called. Each further Init destroys the sender returned before, so the
  // pointer must be fetched again.
  DataSenderComponent* data_sender() override { return sender_.get(); }
  bool living() const override { return living_; }
  void set_living(bool living) override {
    // Written on every call, even when the value does not change.
    log_->Add("live.set_living", living);
    living_ = living;
  }
  EncodeContextComponent* encode_context() override { return encode_context_; }

 private:
  CallLog* const log_;
  const ComponentScript* const script_;
  EncodeContextComponent* const encode_context_;
  std::unique_ptr<ScriptedSender> sender_;
  bool living_ = false;
};

class ScriptedRecordStartup : public RecordStartupComponent {
 public:
  explicit ScriptedRecordStartup(CallLog* log) : log_(log) { log_->Add("made record startup"); }
  ~ScriptedRecordStartup() override { log_->Add("gone record startup"); }
  bool Start(uint32_t capture_session) override {
    // The session number lets a test check which capture the recording was started for.
    log_->Add("record.Start", capture_session);
    return true;
  }
  void Stop() override { log_->Add("record.Stop"); }

 private:
  CallLog* const log_;
};

// Keeps no list of what it plays: even straight after Play has answered 0, Stop answers -1 and
// Find false for the same alias.
class ScriptedPlayer : public PlayerComponent {
 public:
  explicit ScriptedPlayer(CallLog* log) : log_(log) { log_->Add("made player"); }
  ~ScriptedPlayer() override { log_->Add("gone player"); }
  int32_t Play(const std::string& alias, const std::string& token, const std::string& app_id,
               const std::string& speaker, const std::string& params) override {
    log_->Add("player.Play", alias, token, app_id, speaker, params);
    return 0;
  }
  int32_t Stop(const std::string& alias) override {
    log_->Add("player.Stop", alias);
    return -1;
  }
  int32_t SetAudioDevice(const std::string& alias, const std::string& device) override {
    log_->Add("player.SetAudioDevice", alias, device);
    return 0;
  }
  int32_t SetVolume(const std::string& alias, float volume) override {
    log_->Add("player.SetVolume", alias, volume);
    return 0;
  }
  void StopAll() override { log_->Add("player.StopAll"); }
  bool Find(const std::string& alias) override {
    log_->Add("player.Find", alias);
    return false;
  }

 private:
  CallLog* const log_;
};

// The encode context is borrowed and must be alive whenever Start is called.
class ScriptedCaptureStartup : public CaptureStartupComponent {
 public:
  // `encode_context` (may be null) hears of a successful start, as the real router's observers
  // do.
  ScriptedCaptureStartup(CallLog* log, const ComponentScript* script, const std::string& video,
                         const std::string& audio, EncodeContextComponent* encode_context)
      : log_(log), script_(script), encode_context_(encode_context) {
    log_->Add("made capture startup", video, audio);
  }
  ~ScriptedCaptureStartup() override { log_->Add("gone capture startup"); }
  bool Start(const CaptureRequest& r, CaptureRouterComponent* router) override {
    // The line holds the video fields, then the audio fields, in the order given here, and ends
    // with 1 or 0 for whether a router was passed. The router itself is not called.
    log_->Add("capture.Start", r.video.width, r.video.height, r.video.frame_rate,
              r.video.pixel_format, r.video.limit_width, r.audio.channel_layout(),
              r.audio.channels(), r.audio.sample_rate(), r.audio.bits_per_sample(),
              r.audio.frames_per_buffer(), r.audio.delay(), r.audio.gain(),
              r.audio.equalizer_mode(), r.audio.processing_on(), r.audio.bit_rate(),
              router != nullptr);
    // The session number rises before Start returns, so a caller that reads it after a success
    // already sees the new capture's number.
    if (script_->capture_starts && encode_context_)
      encode_context_->OnCaptureStarted();
    return script_->capture_starts;
  }
  bool SetVolume(double level) override {
    log_->Add("capture.SetVolume", level);
    return script_->set_volume_works;
  }
  // Not logged, unlike SetVolume.
  double GetVolume() override { return script_->volume; }
  bool SetMicrophoneGain(double gain) override {
    log_->Add("capture.SetMicrophoneGain", gain);
    return script_->gain_works;
  }
  void SetMicrophoneEqualizer(int32_t mode) override {
    log_->Add("capture.SetMicrophoneEqualizer", mode);
  }
  void ResetAudioDevice(std::string name) override { log_->Add("capture.ResetAudioDevice", name); }
  bool StartSpeaker(const AudioParameters& s) override {
    log_->Add("capture.StartSpeaker", s.sample_rate(), s.channels());
    return script_->speaker_starts;
  }
  void StopSpeaker() override { log_->Add("capture.StopSpeaker"); }

 private:
  CallLog* const log_;
  const ComponentScript* const script_;
  EncodeContextComponent* const encode_context_;
};

// Hands the same log and script to the components that need them, so both must outlive the factory
// and everything it made.
class ScriptedComponentFactory : public MediaComponentFactory {
 public:
  ScriptedComponentFactory(CallLog* log, const ComponentScript* script)
      : log_(log), script_(script) {}

  std::unique_ptr<CaptureRouterComponent> CreateCaptureRouter(MediaDelegate* delegate) override {
    // Kept even when the script refuses the router, so AnnounceDeviceResult works in that case
    // too. CreateRenderer does the same with its delegate.
    router_delegate_ = delegate;
    if (!script_->make_router) return nullptr;
    auto router = std::make_unique<ScriptedRouter>(log_);
    // Taken before ownership passes to the caller; the pointer is good only while the caller keeps
    // the router.
    router_ = router.get();
    return router;
  }
  std::unique_ptr<RendererComponent> CreateRenderer(RenderDelegate* delegate) override {
    render_delegate_ = delegate;
    return script_->make_renderer ? std::make_unique<ScriptedRenderer>(log_) : nullptr;
  }
  std::unique_ptr<EncodeContextComponent> CreateEncodeContext() override {
    if (!script_->make_encode_context) return nullptr;
    auto context = std::make_unique<ScriptedEncodeContext>(log_);
    encode_context_ = context.get();
    return context;
  }
  std::unique_ptr<LiveStartupComponent> CreateLiveStartup(EncodeContextComponent* encode,
                                                          LiveEventHandler*) override {
    if (!script_->make_live_startup) return nullptr;
    return std::make_unique<ScriptedLiveStartup>(log_, script_, encode);
  }
  std::unique_ptr<RecordStartupComponent> CreateRecordStartup(EncodeContextComponent*) override {
    return script_->make_record_startup ? std::make_unique<ScriptedRecordStartup>(log_) : nullptr;
  }
  std::unique_ptr<PlayerComponent> CreatePlayer(MediaDelegate*, RendererComponent*) override {
    return script_->make_player ? std::make_unique<ScriptedPlayer>(log_) : nullptr;
  }
  std::unique_ptr<CaptureStartupComponent> CreateCaptureStartup(const std::string& video,
                                                                const std::string& audio) override {
    if (!script_->make_capture_startup) return nullptr;
    // Passes on the encode context made last, so that one has to be created first: with none made
    // yet this is null, and a successful start raises no session number.
    return std::make_unique<ScriptedCaptureStartup>(log_, script_, video, audio, encode_context_);
  }

  // The encode context and the router made last; owned by the provider.
  ScriptedEncodeContext* encode_context() const { return encode_context_; }
  ScriptedRouter* router() const { return router_; }

  // What a capture's start tells the provider's delegates: the router the output picture
  // size, the renderer the microphone's level.
  void AnnounceDeviceResult(int32_t width, int32_t height) const {
    // Needs an earlier CreateCaptureRouter call, since the delegate is null until then.
    router_delegate_->OnDeviceResult(width, height);
  }
  // Needs an earlier CreateRenderer call for the same reason.
  void AnnounceVolume(double level) const { render_delegate_->OnVolume(level); }

 private:
  CallLog* const log_;
  const ComponentScript* const script_;
  ScriptedEncodeContext* encode_context_ = nullptr;
  ScriptedRouter* router_ = nullptr;
  MediaDelegate* router_delegate_ = nullptr;
  RenderDelegate* render_delegate_ = nullptr;
};

// The local profile's switches and alias list without a settings file.
class FakeLocalProfile final : public LocalProfile {
 public:
  bool IsRecordEnabled() const override { return false; }
  base::FilePath GetRecordPath() const override { return base::FilePath(); }
  bool IsLogoEnabled() const override { return logo_; }
  void SetLogoEnabled(bool enabled) override { logo_ = enabled; }
  void SetProtocol(int32_t protocol) override { protocol_ = protocol; }
  int32_t GetProtocol() const override { return protocol_; }
  void SetVertical(bool vertical) override { vertical_ = vertical; }
  bool IsVertical() const override { return vertical_; }
  // The text belongs to `alias` and stays valid only until that string is changed or the profile
  // goes. The count is not worked out from the text: a test sets both members, and setting `alias`
  // alone still reports 0.
  const char* GetAlias(int32_t* count) override {
    *count = alias_count;
    return alias.c_str();
  }

  std::string alias;
  int32_t alias_count = 0;

 private:
  // As a script's road_profile, an untouched profile therefore gives "made sender of road 0".
  int32_t protocol_ = 0;
  bool vertical_ = false;
  bool logo_ = true;
};

}  // namespace test
}  // namespace media

#endif  // SERVICE_MEDIA_TEST_SCRIPTED_MEDIA_COMPONENTS_H_
