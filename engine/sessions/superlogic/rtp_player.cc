/*
 * Connects a download session to the decoding engine and reports progress to the host. Init opens
 * the engine's channels and creates the facade, and Start lets packets through. From then on RTP
 * and RTCP go from the session's callbacks to the channel for their payload type, while engine
 * notifications come back as player messages and as measurements for the facade. Stop undoes this
 * in a fixed order: hide the facade from engine threads, stop the session, close the channels,
 * delete the facade. The play state gates the packet path, and `facade_mutex_` guards the engine's
 * way to the facade.
 */
#include "engine/sessions/superlogic/rtp_player.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/sessions/download/rtp_download_internal.h"
#include "engine/sessions/ostrel/rtp_download.h"
#include "engine/sessions/superlogic/rtp_player_engine_api.h"
#include "engine/transport/log/log.h"
#include "engine/transport/sdk/transport_config.h"

namespace {

// Shared by all players and atomic, because the host sets them while session and engine threads
// read them.
std::atomic<PlayerMessageCallback> g_message_callback{nullptr};
std::atomic<PlayerRawVideoCallback> g_raw_video_callback{nullptr};

// The top bit of the second RTP byte is the marker, not part of the type: 0xE0 gives 96, the same
// as 0x60.
int PayloadType(const uint8_t* packet) { return packet[1] & 0x7f; }

}  // namespace

Player_SDK::Player_SDK(const char* name) : name_(name ? name : "") {
  // Fills in the general defaults, so it has to run before the player's own values below or it
  // would overwrite them.
  ostrel::InitTransportConfig(&config_);
  config_.is_yuvDump = 0;
  config_.playout_delay_ms = 500;
  config_.download_connect_timeout_ms = 10000;
  config_.video_stutterring_threshold_ms = 200;
  config_.audio_stutterring_threshold_ms = 100;
  config_.webrtc_nack_mode = 1;
  config_.webrtc_decoder_hardware = 1;
  config_.reserved10 = 0;
  OSTREL_LOGI("construct of Player_SDK");

  std::string missing_name;
  engine_ = ostrel::SharedCindralPlayerApi(&missing_name);
  if (!engine_) {
    if (!missing_name.empty())
      OSTREL_LOGE("load webrtc api(%s) error", missing_name.c_str());
    // A missing engine must not end the host: this player stays without one, and its Init
    // reports the failure.
    OSTREL_LOGE("load cindral_dll.dll interface failed");
    return;
  }
  ostrel::LogSetWebrtcVersion(engine_->get_webrtc_git_version());
  engine_->init();
  engine_->register_log_func(&ostrel::LogCindralPrintf);
  engine_->regist_report_func(&Player_SDK::OnEngineReport);
  engine_->register_notify_cb(&Player_SDK::OnNotify);
  engine_->register_video_rawdata_cb(&Player_SDK::OnRawVideo);
}

Player_SDK::~Player_SDK() {
  OSTREL_LOGI("destruct of Player_SDK");
  // Covers a host that destroys the player while a session exists; without a facade Stop returns
  // at once.
  Stop();
}

// ---- Life ----

int Player_SDK::Init(const char* app_id, const char* alias, const char* qapi_url,
                     const char* token, const char* device_id, int qapi_version,
                     const char* extra, bool enable_schedule) {
  // Ends an earlier session first, because `facade_` is overwritten below and the old object would
  // otherwise be lost.
  Stop();
  SendMessage(1001, "rtc player init", 0, 0);
  if (!engine_) {
    OSTREL_LOGE("load cindral_dll.dll interface failed");
    SendMessage(100, "rtc player network init failed", 0, 0);
    return -1;
  }
  // The result is a channel id, so 0 and above mean success and only a negative value is a
  // failure.
  if (StartDec() < 0) {
    OSTREL_LOGE("StartDec failed");
    return -1;
  }

  // The callbacks are registered before the session is initialised. They get `this` as a
  // `Player_SDK*`, and the static functions cast the pointer back to exactly that type.
  auto* facade = new ostrel::RTPDownload(&config_, device_id, false, enable_schedule);
  facade->RegisterOnState(&Player_SDK::OnDownloadState, this);
  facade->RegisterOnRTP(&Player_SDK::OnRtpPacket, this);
  facade->RegisterOnRTCP(&Player_SDK::OnRtcpPacket, this);
  facade->SetUserAgent("ostrel");
  // Any version other than 1 selects 2, so 0 or 3 also becomes 2.
  facade->selectQapiVersion(qapi_version == 1 ? 1 : 2);
  facade->UpdateSessionId();
  {
    std::lock_guard<std::mutex> lock(facade_mutex_);
    facade_ = facade;
  }

  // When this fails the facade stays in place and the state does not advance; the next Init, Stop
  // or the destructor deletes it.
  if (facade->session()->Init(app_id, alias, "app", qapi_url, token, extra) == 0) {
    play_state_.store(kInitialised);
    return 0;
  }
  SendMessage(100, "rtc player network init failed", 0, 0);
  return -1;
}

int Player_SDK::Start() {
  ostrel::RTPDownload* facade = facade_;
  if (!facade)
    return -1;
  // Packets may arrive as soon as the session runs; they are fed from now on.
  play_state_.store(kPlaying);
  facade->Start();
  // A window set before Start was only stored by SetWindow, so the engine receives it here.
  if (engine_)
    engine_->set_player_window(window_.load(), video_channel_.load());
  return 0;
}

int Player_SDK::Stop() {
  OSTREL_LOGI("stop");
  if (!facade_)
    return 0;
  // Deleted through its own type when this function ends.
  std::unique_ptr<ostrel::RTPDownload> facade(facade_);
  // From here no engine thread reaches the facade; one that is inside it has left when the
  // lock is ours.
  {
    // The lock covers only the pointer change. Holding it while the session stops would block
    // every engine callback that needs the facade for that whole time.
    std::lock_guard<std::mutex> lock(facade_mutex_);
    facade_ = nullptr;
  }
  // The session goes before the channels, because its callbacks are what feeds them.
  facade->Stop();
  CloseChannels();
  // Cleared so that the next play announces its first picture and first sound again.
  first_video_shown_.store(false);
  first_audio_shown_.store(false);
  // Deleted explicitly here, so the state turns idle only after the facade is gone.
  facade.reset();
  play_state_.store(kIdle);
  return 0;
}

void Player_SDK::CloseChannels() {
  // Taken as they are closed: the session's failure and the host's Stop may close them at the
  // same time, and only one of them closes each channel.
  const int audio = audio_channel_.exchange(-1);
  // A caller that comes second reads -1 for whatever the first one took and passes that on to
  // `stop_player`.
  const int video = video_channel_.exchange(-1);
  OSTREL_LOGI("StopDec(), aChannelID_=%d, vChannelID_=%d", audio, video);
  if (engine_)
    engine_->stop_player(audio, video);
}

int Player_SDK::StartDec() {
  if (!engine_)
    return -1;
  // Both channels have to be open to be kept. If only one is, it is closed below and the pair is
  // opened afresh.
  if (audio_channel_.load() >= 0 && video_channel_.load() >= 0)
    return 0;
  CloseChannels();
  // New channels have seen no media yet, so FeedRtcp must hold back RTCP again until they have.
  audio_packet_seen_.store(false);
  video_packet_seen_.store(false);
  // Both ids start at -1, so they still read as closed if the engine does not fill them in.
  int audio = -1;
  int video = -1;
  // The user pointer is passed as the base class because FromEngineUser converts it back through
  // that same class. Passing another pointer type could give a different address after the trip
  // through `void*`.
  engine_->start_player(0, static_cast<int>(config_.playout_delay_ms), "", 0, 0, 0, &audio,
                        &video, static_cast<WebrtcPlayerBase*>(this),
                        config_.webrtc_decoder_hardware);
  audio_channel_.store(audio);
  video_channel_.store(video);
  return video;
}

// Only arms the request; HandleRawVideo does the saving on the engine's thread when a picture
// arrives. A second call before then replaces the path, so one file is written.
int Player_SDK::SnapShot(const char* path) {
  std::lock_guard<std::mutex> lock(snapshot_mutex_);
  snapshot_path_ = path ? path : "";
  snapshot_armed_ = true;
  return 0;
}

int Player_SDK::SetWindow(void* window) {
  window_.store(window);
  // Outside play the window is just remembered, and Start passes it on.
  if (play_state_.load() != kPlaying)
    return 0;
  if (!engine_)
    return -1;
  return engine_->set_player_window(window, video_channel_.load());
}

void Player_SDK::set_audio_device_name(const char* name) {
  std::lock_guard<std::mutex> lock(device_mutex_);
  audio_device_name_ = name ? name : "";
}

// Returns a copy made under the lock, so a later change of the name cannot affect the caller's
// string.
std::string Player_SDK::audio_device_name() const {
  std::lock_guard<std::mutex> lock(device_mutex_);
  return audio_device_name_;
}

// ---- What the engine may ask ----

int Player_SDK::GetAudioStutterThreshold() {
  return static_cast<int>(config_.audio_stutterring_threshold_ms);
}
int Player_SDK::GetVideoStutterThreshold() {
  return static_cast<int>(config_.video_stutterring_threshold_ms);
}
int Player_SDK::GetPlayoutDelay() { return static_cast<int>(config_.playout_delay_ms); }
bool Player_SDK::IsYuvDump() { return config_.is_yuvDump != 0; }
uint8_t Player_SDK::IsInteractive() { return config_.transport.is_Interactive; }
int Player_SDK::GetAudioFrameSize() {
  // Keeps Stop from deleting the facade during the call. The mutex is not recursive, so code that
  // already holds it must not call this function.
  std::lock_guard<std::mutex> lock(facade_mutex_);
  return facade_ ? static_cast<int>(facade_->GetAudioFrameSize()) : 0;
}
uint8_t Player_SDK::GetReserved10() { return config_.reserved10; }

// ---- Process-wide callbacks ----

void Player_SDK::SetMessageCallback(PlayerMessageCallback callback) {
  g_message_callback.store(callback);
}
PlayerMessageCallback Player_SDK::message_callback() { return g_message_callback.load(); }
void Player_SDK::SetRawVideoCallback(PlayerRawVideoCallback callback) {
  g_raw_video_callback.store(callback);
}
PlayerRawVideoCallback Player_SDK::raw_video_callback() { return g_raw_video_callback.load(); }

// Runs the host's callback on the calling thread, so callers must hold no player mutex. The
// pointer is loaded once, which means that clearing it in between cannot turn the call into one
// through null.
void Player_SDK::SendMessage(unsigned code, const char* text, int a, int b) {
  if (PlayerMessageCallback callback = g_message_callback.load())
    callback(this, code, text, a, b);
}

// ---- The session's callbacks ----

void Player_SDK::OnRtpPacket(const uint8_t* packet, uint16_t length, void* user) {
  if (user && packet)
    static_cast<Player_SDK*>(user)->FeedRtp(packet, length);
}

void Player_SDK::FeedRtp(const uint8_t* packet, uint16_t length) {
  // This state also guarantees an engine: Start needs a facade, and Init creates one only when
  // `engine_` is set. That is why the calls below do not check it.
  if (play_state_.load() != kPlaying)
    return;
  // Checked before the payload type is read from the second byte. A length of 23 is dropped and 24
  // goes through.
  if (length < kShortestFedLength) {
    OSTREL_LOGE("len too small %d", static_cast<int>(length));
    return;
  }
  const int payload_type = PayloadType(packet);
  // Read once, so both branches judge the packet by the same mode. A muted packet is dropped
  // before it is marked as seen, and FeedRtcp waits for both marks.
  const int mute = mute_mode_.load();
  if (payload_type == kAudioPayloadType && mute != kMuteAudio) {
    audio_packet_seen_.store(true);
    // The engine keeps no pointer into the session's buffer.
    const std::vector<uint8_t> copy(packet, packet + length);
    engine_->set_rtp_data(copy.data(), length, audio_channel_.load());
  } else if (payload_type == kVideoPayloadType && mute != kMuteVideo) {
    video_packet_seen_.store(true);
    engine_->set_rtp_data(packet, length, video_channel_.load());
  }
}

void Player_SDK::OnRtcpPacket(const uint8_t* packet, uint16_t length, int payload_type,
                              void* user) {
  if (user && packet)
    static_cast<Player_SDK*>(user)->FeedRtcp(packet, length, payload_type);
}

void Player_SDK::FeedRtcp(const uint8_t* packet, uint16_t length, int payload_type) {
  // The engine's channels learn their streams from the media first.
  if (play_state_.load() != kPlaying || !audio_packet_seen_.load() ||
      !video_packet_seen_.load())
    return;
  // Here the session supplies the payload type as an argument instead of it being read from the
  // packet; types other than 97 and 96 are ignored.
  if (payload_type == kAudioPayloadType)
    engine_->set_audio_rtcp(packet, length, audio_channel_.load());
  else if (payload_type == kVideoPayloadType)
    engine_->set_video_rtcp(packet, length, video_channel_.load());
}

void Player_SDK::OnDownloadState(int state, const char* text, int length, void* user) {
  if (!user)
    return;
  Player_SDK* player = static_cast<Player_SDK*>(user);
  // A positive length limits the text, which then needs no terminator: "abc" with length 2 becomes
  // "ab". With a length of 0 or less the text is read up to its terminator, and null becomes an
  // empty string.
  const std::string message =
      !text ? std::string() : length > 0 ? std::string(text, strnlen(text, length)) : text;
  switch (state) {
    case 1:
      player->SendMessage(1007, message.c_str(), 0, 0);
      break;
    // The session has given up: nothing will be decoded until the host plays again, so the
    // engine's channels (and their threads) go now, not at the host's Stop.
    case ostrel::kDownloadEventNoServer:
      // Closed before the message goes out, so a host that looks at the channel ids in its
      // callback already finds -1. The facade remains until Stop.
      player->CloseChannels();
      player->SendMessage(100, message.c_str(), length, 0);
      break;
    case ostrel::kDownloadEventSdpFailed:
      player->CloseChannels();
      player->SendMessage(102, message.c_str(), 0, 0);
      break;
    case ostrel::kDownloadEventReconnectLimit:
      player->CloseChannels();
      player->SendMessage(103, message.c_str(), 0, 0);
      break;
    case ostrel::kDownloadEventVideoStutter: {
      // "count,duration": the count is the text, the duration the first value.
      const size_t comma = message.find(',');
      // "3,450" becomes the text "3" and the value 450. Without a comma the whole text is the
      // count and the duration is 0.
      const std::string count = message.substr(0, comma);
      const int duration =
          comma == std::string::npos ? 0 : std::atoi(message.c_str() + comma + 1);
      player->SendMessage(1006, count.c_str(), duration, 0);
      break;
    }
    default:
      break;
  }
}

// ---- The engine's callbacks ----

Player_SDK* Player_SDK::FromEngineUser(void* user) {
  // Goes back through the base class, mirroring the cast in StartDec; a direct cast from `void*`
  // to `Player_SDK*` would skip the pointer adjustment.
  return user ? static_cast<Player_SDK*>(static_cast<WebrtcPlayerBase*>(user)) : nullptr;
}

void Player_SDK::OnNotify(void* user, int type, int a, int b) {
  if (Player_SDK* player = FromEngineUser(user))
    player->HandleNotify(type, a, b);
}

void Player_SDK::HandleNotify(int type, int a, int b) {
  {
    // Released before the switch, because the cases there call the host and RunFirstVideoActions
    // locks this same mutex again.
    std::lock_guard<std::mutex> lock(facade_mutex_);
    if (facade_) {
      facade_->ObserveAudio(static_cast<unsigned>(type), a, b);
      facade_->ObserveVideo(static_cast<unsigned>(type), a, b);
    }
  }
  switch (type) {
    case 1200:
      // The exchange lets only the first such notification of a play through. With a window set
      // the flag is used up as well, and the actions are left to notification 1208.
      if (!first_video_shown_.exchange(true) && window_.load() == nullptr)
        RunFirstVideoActions();
      break;
    case 1203:
      OSTREL_LOGI("resize widht %d height %d", a, b);
      SendMessage(1000, "rtc player video resolution", a, b);
      break;
    case 1206:
      // Later notifications find the flag set and send nothing until Stop clears it.
      if (!first_audio_shown_.exchange(true))
        SendMessage(1003, "rtc player first audio frame", 0, 0);
      break;
    case 1208:
      RunFirstVideoActions();
      break;
    default:
      break;
  }
}

// Works in three steps: the facade saves the time cost, the host gets its message, and the facade
// sends the cost. The start time is read once, so saving and sending use the same value even if
// the host changes it meanwhile.
void Player_SDK::RunFirstVideoActions() {
  const uint64_t start_ms = static_cast<uint64_t>(start_time_ms_.load());
  {
    std::lock_guard<std::mutex> lock(facade_mutex_);
    if (facade_)
      facade_->SaveWholeTimeCost(start_ms);
  }
  SendMessage(1002, "rtc player first video frame", 0, 0);
  // Locked and checked a second time, since the mutex was free during the host's callback and Stop
  // may have taken the facade away.
  std::lock_guard<std::mutex> lock(facade_mutex_);
  if (facade_)
    facade_->SendTimeCost(start_ms);
}

void Player_SDK::OnRawVideo(void* user, char** planes, int width, int height) {
  if (Player_SDK* player = FromEngineUser(user))
    player->HandleRawVideo(planes, width, height);
}

void Player_SDK::HandleRawVideo(char** planes, int width, int height) {
  {
    // Held while the file is written, so a SnapShot call made meanwhile waits and then applies to
    // a later picture.
    std::lock_guard<std::mutex> lock(snapshot_mutex_);
    if (snapshot_armed_) {
      const int result =
          engine_->save_frame_to_jpeg(planes, width, height, snapshot_path_.c_str());
      if (result < 0)
        OSTREL_LOGE("SnapShot error ret %d", result);
      // Disarmed after a failure too: each request gets one attempt, not one per picture until it
      // works.
      snapshot_armed_ = false;
    }
  }
  // Called after the snapshot lock is released, so the host may call SnapShot from inside its
  // callback without a deadlock.
  if (PlayerRawVideoCallback callback = g_raw_video_callback.load())
    callback(this, planes, width, height);
}

void Player_SDK::OnEngineReport(void* user, const char* category, const char* json) {
  Player_SDK* player = FromEngineUser(user);
  if (!player)
    return;
  // Held for the whole report, so Stop cannot delete the facade while it is in use; a report that
  // arrives without a facade is dropped.
  std::lock_guard<std::mutex> lock(player->facade_mutex_);
  if (player->facade_)
    ostrel::RTPDownload::SendReportCindral(json, category, player->facade_);
}
