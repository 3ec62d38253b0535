/*
 * Turns the host's C calls into work on the C++ objects behind them. Frame-rate calls go to a
 * controller that the host owns by handle, under that controller's lock. Playback calls look a
 * channel up by id in the shared player registry and act on it through a shared pointer, while
 * settings and callbacks go to process-wide objects. Arguments are mostly checked here, and
 * failures come back as -1, false or 0 depending on the function.
 */
#include "platform/cindral/cindral_api.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <mutex>

#include "platform/cindral/audio_output_choice.h"
#include "platform/cindral/engine_callbacks.h"
#include "platform/cindral/fps_controller.h"
#include "platform/cindral/jpeg_snapshot.h"
#include "platform/cindral/player_registry.h"
#include "platform/cindral/player_settings.h"
#include "platform/cindral/rtcp_compound.h"

// The publisher feeds frames from its sending thread and asks for drop decisions from
// another, so each controller has its own lock.
struct CdrtcFpsController {
  explicit CdrtcFpsController(int64_t bitrate, int64_t now_ms) : controller(bitrate, now_ms) {}
  std::mutex mutex;
  cindral::FpsController controller;  // guarded by mutex
};

namespace {

// Reads the monotonic clock, so a change of the system's wall time cannot make the controllers'
// time jump. The values are only good for differences.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

constexpr char kVersionText[] = "cindral-sorvetil 1.0";
// Has to match the row size in cdrtcGetAudioDev's parameter. It includes the terminating zero, so
// the longest name that fits has 255 characters.
constexpr size_t kDeviceNameSize = 256;

// The packet is only parsed and counted, and nothing in it reaches the channel. The length is
// tested before the cast because a negative int would become a huge size_t.
int AcceptRtcp(const uint8_t* packet, int length, bool channel_exists) {
  if (!channel_exists || packet == nullptr || length <= 0)
    return -1;
  return cindral::CountRtcpPackets(packet, static_cast<size_t>(length)) > 0 ? 0 : -1;
}

}  // namespace

extern "C" {

CdrtcFpsHandle cdrtcFpsCreate(int video_bitrate) {
  return new CdrtcFpsController(video_bitrate, NowMs());
}

void cdrtcFpsUpdateEncodedData(CdrtcFpsHandle handle, int size, uint32_t timestamp_ms,
                               uint8_t key_frame) {
  // The bucket drains by the capture times; the monotonic time of arrival only fills the
  // gaps between frames, while the publisher drops.
  if (handle == nullptr)
    return;
  std::lock_guard<std::mutex> lock(handle->mutex);
  // NowMs is called with the lock already held, so the controller sees times that never go
  // backwards even when two threads call in turn.
  handle->controller.OnEncodedFrame(size, key_frame != 0, timestamp_ms, NowMs());
}

void cdrtcFpsUpdateTargetRates(CdrtcFpsHandle handle, uint32_t estimate_bps,
                               uint8_t /*fraction_lost*/, int64_t /*rtt_ms*/) {
  // The engine's estimate already answers to loss and delay.
  if (handle == nullptr)
    return;
  std::lock_guard<std::mutex> lock(handle->mutex);
  handle->controller.SetTargetRate(estimate_bps, NowMs());
}

bool cdrtcFpsDropFrame(CdrtcFpsHandle handle) {
  if (handle == nullptr)
    return false;
  std::lock_guard<std::mutex> lock(handle->mutex);
  return handle->controller.ShouldDropFrame(NowMs());
}

int cdrtcFpsSendFrameRate(CdrtcFpsHandle handle) {
  if (handle == nullptr)
    return 0;
  std::lock_guard<std::mutex> lock(handle->mutex);
  return handle->controller.SendFrameRate(NowMs());
}

int cdrtcFpsSendBitRate(CdrtcFpsHandle handle) {
  if (handle == nullptr)
    return 0;
  std::lock_guard<std::mutex> lock(handle->mutex);
  const int64_t bps = handle->controller.SendBitRate(NowMs());
  // The rate is computed in 64 bits and capped for the int result: 3,000,000,000 bit/s is reported
  // as 2,147,483,647 instead of turning negative.
  return static_cast<int>(std::min<int64_t>(bps, std::numeric_limits<int>::max()));
}

void cdrtcFpsDestroy(CdrtcFpsHandle handle) {
  // The mutex is destroyed along with the controller, so no other thread may still be inside a
  // call on this handle, or start one afterwards.
  delete handle;
}

int cdrtcSetAudioDev(const char* device_name) {
  return cindral::PlayerSettings::Get().SetAudioDevice(device_name) ? 0 : -1;
}

void cdrtcSetWebrtcNackMode(uint8_t webrtc_nack_mode) {
  cindral::PlayerSettings::Get().set_nack_mode(webrtc_nack_mode);
}

int cdrtcInit(void) {
  return 0;
}

int cdrtcUninit(void) {
  cindral::PlayerRegistry::Get().StopAll();
  return 0;
}

int cdrtcStartPlayer(int /*mode*/, int playout_delay_ms, const char* /*params*/, int /*reserved1*/,
                     int /*reserved2*/, int /*reserved3*/, int* audio_id, int* video_id,
                     void* user, uint8_t /*decoder_hardware*/) {
  int audio = -1;
  int video = -1;
  const bool started = cindral::PlayerRegistry::Get().StartPlayer(user, playout_delay_ms, &audio,
                                                                  &video);
  // Both ids are stored before the result is looked at, so after a failed start the caller's
  // variables do not keep ids from an earlier player.
  if (audio_id != nullptr)
    *audio_id = audio;
  if (video_id != nullptr)
    *video_id = video;
  if (!started) {
    CINDRAL_LOG(cindral::kLogError, "no decoder for a new player");
    return -1;
  }
  if (audio_id == nullptr || video_id == nullptr) {
    // The caller could never name the channels to close them.
    cindral::PlayerRegistry::Get().StopPlayer(audio, video);
    // With one pointer missing, the other has already received the id of a channel that has just
    // been closed, so it is set back to -1.
    if (audio_id != nullptr)
      *audio_id = -1;
    if (video_id != nullptr)
      *video_id = -1;
    return -1;
  }
  CINDRAL_LOG(cindral::kLogInfo, "player started, audio %d video %d", audio, video);
  return 0;
}

int cdrtcStopPlayer(int audio_id, int video_id) {
  cindral::PlayerRegistry::Get().StopPlayer(audio_id, video_id);
  return 0;
}

int cdrtcSetPlayerWindow(void* window, int video_id) {
  // The shared pointer keeps the channel object alive until this call returns, even if another
  // thread stops the player meanwhile.
  std::shared_ptr<cindral::VideoChannel> video = cindral::PlayerRegistry::Get().FindVideo(video_id);
  if (!video)
    return -1;
  video->SetWindow(window);
  return 0;
}

int cdrtcSetRtpData(const uint8_t* packet, int length, int channel_id) {
  if (packet == nullptr || length <= 0)
    return -1;
  cindral::PlayerRegistry& registry = cindral::PlayerRegistry::Get();
  // One entry point serves both media: the id is tried as a video channel first and as an audio
  // channel only if that finds nothing. The base class is enough here because Push belongs to it.
  std::shared_ptr<cindral::ChannelWorker> channel = registry.FindVideo(channel_id);
  if (!channel)
    channel = registry.FindAudio(channel_id);
  if (!channel)
    return -1;
  // Push copies the bytes into the channel's queue and does not wait for decoding. A false result
  // covers a stopped channel, a packet above 65536 bytes and a queue already holding 8192 packets.
  return channel->Push(packet, static_cast<size_t>(length)) ? 0 : -1;
}

int cdrtcSetAudioRtcp(const uint8_t* packet, int length, int audio_id) {
  return AcceptRtcp(packet, length, cindral::PlayerRegistry::Get().FindAudio(audio_id) != nullptr);
}

int cdrtcSetVideoRtcp(const uint8_t* packet, int length, int video_id) {
  return AcceptRtcp(packet, length, cindral::PlayerRegistry::Get().FindVideo(video_id) != nullptr);
}

void cdrtcRegisterNotifyCb(CdrtcNotifyCallback callback) {
  // One callback is kept for all players, so registering again replaces the earlier one. The user
  // value passed to it tells the players apart.
  cindral::EngineCallbacks::Get().notify.store(callback);
}

void cdrtcRegisterVideoRawdataCb(CdrtcRawVideoCallback callback) {
  cindral::EngineCallbacks::Get().raw_video.store(callback);
}

void cdrtcRegistReportFunc(CdrtcReportCallback callback) {
  cindral::EngineCallbacks::Get().report.store(callback);
}

void cdrtcRegisterLogFunc(CdrtcLogCallback callback) {
  cindral::EngineCallbacks::Get().log.store(callback);
}

const char* cdrtcGetWebrtcGitVersion(void) {
  return kVersionText;
}

int cdrtcSaveFrameToJPEG(char** planes, int width, int height, const char* path) {
  return cindral::SaveI420AsJpeg(planes, width, height, path);
}

int cdrtcGetAudioDev(char (*names)[256], int count) {
  // A null array is accepted with a count of 0, since nothing is written then and the result is 0.
  if (count < 0 || (count > 0 && names == nullptr))
    return -1;
  const std::vector<std::string> outputs = cindral::ListAudioOutputs();
  int written = 0;
  for (const std::string& output : outputs) {
    // Tested before each copy, so a count of 1 fills names[0] and no row after it.
    if (written == count)
      break;
    // A name that does not fit is left out rather than cut into another name.
    if (output.size() >= kDeviceNameSize)
      continue;
    // The extra byte copies the terminator; a name of 255 characters fills its row exactly.
    memcpy(names[written], output.c_str(), output.size() + 1);
    ++written;
  }
  return written;
}

int cdrtcGetVolume(int audio_id, float* volume) {
  std::shared_ptr<cindral::AudioChannel> audio = cindral::PlayerRegistry::Get().FindAudio(audio_id);
  if (!audio || volume == nullptr)
    return -1;
  *volume = audio->volume();
  return 0;
}

int cdrtcSetVolume(int audio_id, float volume) {
  std::shared_ptr<cindral::AudioChannel> audio = cindral::PlayerRegistry::Get().FindAudio(audio_id);
  if (!audio || !audio->SetVolume(volume))
    return -1;
  return 0;
}

int cdrtcPausePlayerAudio(int audio_id, int /*video_id*/) {
  std::shared_ptr<cindral::AudioChannel> audio = cindral::PlayerRegistry::Get().FindAudio(audio_id);
  if (!audio)
    return -1;
  audio->SetPaused(true);
  return 0;
}

int cdrtcResumePlayerAudio(int audio_id, int /*video_id*/) {
  std::shared_ptr<cindral::AudioChannel> audio = cindral::PlayerRegistry::Get().FindAudio(audio_id);
  if (!audio)
    return -1;
  audio->SetPaused(false);
  return 0;
}

int cdrtcSetStretchMode(int /*video_id*/, int /*mode*/) {
  return 0;
}

}  // extern "C"
