/*
 * Flat C functions over a player object. A call checks its handle and then goes to the player
 * itself, to the engine it plays with, or through FacadeOf to the play session's facade. Results
 * from below are mostly handed back unchanged, so -1 can come from here or from the layer beneath.
 * Functions that work on static state, such as the callbacks and the proxy, need no handle.
 */
#include "engine/sessions/superlogic/rtp_player_api.h"

#include <cstring>

#include "engine/sessions/download/rtp_download_internal.h"
#include "engine/sessions/ostrel/rtp_download.h"
#include "engine/sessions/ostrel/rtp_upload.h"
#include "engine/sessions/superlogic/rtp_player.h"
#include "engine/sessions/superlogic/rtp_player_engine_api.h"
#include "engine/transport/log/log.h"
#include "engine/transport/util/time_utils.h"

namespace {

// The port functions return uint16_t and so cannot answer -1; this is the value -1 takes in 16
// unsigned bits.
constexpr uint16_t kNoPort = 0xFFFF;

// Folds a null handle and a player without a session into one null result. Functions that must
// tell the two apart, such as rtcAdvancedPlayerEnableSchedule, test the player first.
ostrel::RTPDownload* FacadeOf(Player_SDK* player) { return player ? player->facade() : nullptr; }

int64_t NowMs() {
  const ostrel::TimeOfDay now = ostrel::GetTimeOfDay();
  // The cast comes before the multiplication so that the product is computed in 64 bits. The
  // division drops the rest: 12 s and 345678 us give 12000 + 345 = 12345.
  return static_cast<int64_t>(now.seconds) * 1000 + now.microseconds / 1000;
}

const char* TextOrEmpty(const char* text) { return text ? text : ""; }

}  // namespace

extern "C" {

// ---- Life and playing ----

Player_SDK* rtcCreatePlayer(const char* name) { return new Player_SDK(name); }

// Deleting null does nothing, so a null handle gives 0 here and not the usual -1.
int rtcDestroyPlayer(Player_SDK* player) {
  delete player;
  return 0;
}

// Runs Init and Start in one call, with scheduling on; the first step that fails gives the result.
int rtcStartPlay(Player_SDK* player, const char* app_id, const char* alias,
                 const char* qapi_url, const char* token, const char* device_id,
                 int qapi_version, const char* extra) {
  if (!player)
    return -1;
  // Taken before Init, so it stays set even when Init fails and playing never starts.
  player->set_start_time_ms(NowMs());
  // The mode comes from the config that rtcGetPlayerConfig hands out, so the application must
  // write it before this call. Without an engine the step is skipped and Init still runs.
  if (player->engine())
    player->engine()->set_webrtc_nack_mode(player->config()->webrtc_nack_mode);
  const int result =
      player->Init(app_id, alias, qapi_url, token, device_id, qapi_version, extra, true);
  // Any non-zero result ends the call here, so Start never runs on a player whose Init failed.
  if (result != 0)
    return result;
  return player->Start();
}

int rtcAdvancedInitPlayer(Player_SDK* player, const char* app_id, const char* alias,
                          const char* qapi_url, const char* token, const char* device_id,
                          int qapi_version, int enable_schedule) {
  if (!player)
    return -1;
  // Any non-zero flag counts as on here, so 0x100 enables scheduling, while
  // rtcAdvancedPlayerEnableSchedule reads the same value as off.
  return player->Init(app_id, alias, qapi_url, token, device_id, qapi_version, "",
                      enable_schedule != 0);
}

int rtcAdvancedStartPlay(Player_SDK* player) {
  if (!player)
    return -1;
  // Marks this call and not the earlier rtcAdvancedInitPlayer, so the time spent in the setters
  // between them lies before it. The nack mode is not sent on this path.
  player->set_start_time_ms(NowMs());
  return player->Start();
}

// A stop takes the facade away, so the session functions below then give their no-session answers.
int rtcStopPlay(Player_SDK* player) { return player ? player->Stop() : -1; }

int rtcSetPlayerWindow(Player_SDK* player, void* window) {
  return player ? player->SetWindow(window) : -1;
}

int rtcPausePlay(Player_SDK* player) {
  if (!player)
    return -1;
  OSTREL_LOGI("PausePlayAudio(), aChannelID_=%d, vChannelID_=%d", player->audio_channel(),
              player->video_channel());
  if (!player->engine())
    return -1;
  // The engine's own result is passed on, so values other than 0 and -1 are possible. No session
  // is needed, only an engine.
  return player->engine()->pause_player_audio(player->audio_channel(), player->video_channel());
}

int rtcResumePlay(Player_SDK* player) {
  if (!player)
    return -1;
  OSTREL_LOGI("ResumePlayAudio(), aChannelID_=%d, vChannelID_=%d", player->audio_channel(),
              player->video_channel());
  if (!player->engine())
    return -1;
  return player->engine()->resume_player_audio(player->audio_channel(),
                                               player->video_channel());
}

// Only stores the mode in the player, so it works before a session exists.
int rtcSetAVMute(Player_SDK* player, int mode) {
  if (!player)
    return -1;
  player->set_mute_mode(mode);
  return 0;
}

int rtcSnapShot(Player_SDK* player, const char* path) {
  // The facade is tested only as a sign that a session exists; the snapshot itself is the player's
  // work.
  if (!FacadeOf(player))
    return -1;
  return player->SnapShot(path);
}

int rtcSetNetworkChanged(Player_SDK* player) {
  ostrel::RTPDownload* facade = FacadeOf(player);
  return facade ? facade->SetNetworkChanged() : -1;
}

// ---- Callbacks and user data ----

int rtcRegisterOnMessageCallback(rtcOnMessageCallback callback) {
  // Returns 0 for null too, so the result does not tell whether a callback was taken. Clearing one
  // needs Player_SDK::SetMessageCallback(nullptr), as the tests do.
  if (callback)
    Player_SDK::SetMessageCallback(callback);
  return 0;
}

int rtcRegisterOnGetVideoRawDataCallback(rtcOnGetVideoRawDataCallback callback) {
  if (callback)
    Player_SDK::SetRawVideoCallback(callback);
  return 0;
}

void rtcSetPlayerUserdata(Player_SDK* player, void* user_data) {
  if (player)
    player->set_user_data(user_data);
}

void* rtcGetPlayerUserdata(Player_SDK* player) { return player ? player->user_data() : nullptr; }

// Hands out the player's own config and not a copy, so writes through the pointer reach the next
// rtcStartPlay.
rtcPlayerConfig* rtcGetPlayerConfig(Player_SDK* player) {
  return player ? player->config() : nullptr;
}

// ---- Statistics ----

int rtcGetAvgKeyFrameSize(Player_SDK* player) {
  ostrel::RTPDownload* facade = FacadeOf(player);
  return facade ? facade->GetAvgKeyFrameSize() : -1;
}

int rtcGetVideoBitRate(Player_SDK* player) {
  ostrel::RTPDownload* facade = FacadeOf(player);
  // A session that has received nothing yet answers 0, so -1 tells that there is no session.
  return facade ? facade->GetVideoBitRate() : -1;
}

int rtcGetVideoFPS(Player_SDK* player) {
  ostrel::RTPDownload* facade = FacadeOf(player);
  return facade ? facade->GetVideoFps() : -1;
}

int rtcGetStutteringCount(Player_SDK* player) {
  ostrel::RTPDownload* facade = FacadeOf(player);
  return facade ? facade->GetVideoStutteringCount() : -1;
}

// ---- Session settings ----

const char* rtcGetPlaylist(Player_SDK* player) {
  // Callers must test the result before using it as text, since null and not "" means no session
  // here.
  ostrel::RTPDownload* facade = FacadeOf(player);
  return facade ? facade->GetPlayListUrl() : nullptr;
}

int rtcSetPlayerToken(Player_SDK* player, const char* token) {
  ostrel::RTPDownload* facade = FacadeOf(player);
  // Sets a different value from rtcAdvancedSetDownloadToken and leaves scheduling as it was.
  return facade ? facade->SetToken(TextOrEmpty(token)) : -1;
}

int rtcSetReportPlayDelay(Player_SDK* player, int on) {
  ostrel::RTPDownload* facade = FacadeOf(player);
  if (!facade)
    return -1;
  OSTREL_LOGI("set_report_play_delay");
  facade->session()->SetReportPlayDelay(on != 0);
  return 0;
}

int rtcAdvancedSetDownloadReportPlayDelay(Player_SDK* player, int on) {
  ostrel::RTPDownload* facade = FacadeOf(player);
  if (!facade)
    return -1;
  OSTREL_LOGI("set_report_play_delay");
  // Only the low 8 bits count: 0x100 & 0xff is 0 and switches the report off, while
  // rtcSetReportPlayDelay takes 0x100 as on.
  facade->session()->SetReportPlayDelay((on & 0xff) != 0);
  return 0;
}

int rtcAdvancedPlayerEnableSchedule(Player_SDK* player, int enable) {
  if (!player)
    return -1;
  // Without a session the request is dropped and not kept for a later one, yet the answer is still
  // 0.
  if (ostrel::RTPDownload* facade = player->facade())
    facade->EnableSchedule((enable & 0xff) != 0);
  return 0;
}

const char* rtcAdvancedGetDownloadQapiUrl(Player_SDK* player) {
  ostrel::RTPDownload* facade = FacadeOf(player);
  return facade ? facade->GetQapiUrl() : "";
}

int rtcAdvancedSetDownloadQapiUrl(Player_SDK* player, const char* url) {
  ostrel::RTPDownload* facade = FacadeOf(player);
  // Leaves scheduling untouched, unlike the setters of server data below.
  return facade ? facade->SetQapiUrl(url) : -1;
}

const char* rtcAdvancedGetDownloadToken(Player_SDK* player) {
  ostrel::RTPDownload* facade = FacadeOf(player);
  return facade ? facade->GetDownloadToken() : "";
}

int rtcAdvancedSetDownloadToken(Player_SDK* player, const char* token) {
  ostrel::RTPDownload* facade = FacadeOf(player);
  if (!facade)
    return -1;
  // Done before the value is tried, so scheduling stays off even if the setter then reports a
  // failure.
  facade->EnableSchedule(false);
  return facade->SetDownloadToken(TextOrEmpty(token));
}

const char* rtcAdvancedGetDownloadNetworkProto(Player_SDK* player) {
  ostrel::RTPDownload* facade = FacadeOf(player);
  if (!facade)
    return "";
  switch (facade->GetNetworkProto()) {
    case ostrel::kNetworkProtoTcp:
      return "TCP";
    case ostrel::kNetworkProtoUdp:
      return "UDP";
    // An unknown protocol gives the same "" as a missing session, so callers cannot tell the two
    // apart.
    default:
      return "";
  }
}

int rtcAdvancedSetDownloadNetworkProto(Player_SDK* player, const char* proto) {
  ostrel::RTPDownload* facade = FacadeOf(player);
  if (!facade)
    return -1;
  facade->EnableSchedule(false);
  const char* text = TextOrEmpty(proto);
  // Compares three characters, with case: "TCPX" selects TCP, while "tcp" or null matches neither
  // branch and keeps the protocol. The result is 0 and scheduling is off in both cases.
  if (std::strncmp(text, "TCP", 3) == 0)
    facade->SetNetworkProto(ostrel::kNetworkProtoTcp);
  else if (std::strncmp(text, "UDP", 3) == 0)
    facade->SetNetworkProto(ostrel::kNetworkProtoUdp);
  return 0;
}

int rtcAdvancedSetDownloadLostRate(Player_SDK* player, int percent) {
  ostrel::RTPDownload* facade = FacadeOf(player);
  if (!facade)
    return -1;
  facade->DebugLost(static_cast<unsigned>(percent), static_cast<unsigned>(percent));
  return 0;
}

int rtcAdvancedSetDownloadReportIntervalMs(Player_SDK* player, int ms) {
  ostrel::RTPDownload* facade = FacadeOf(player);
  if (!facade)
    return -1;
  // Widening keeps the sign, so -1 arrives as -1.
  facade->SetReportIntervalMs(static_cast<int64_t>(ms));
  return 0;
}

int rtcAdvancedSetDownloadBuffer(Player_SDK* player, int ms) {
  ostrel::RTPDownload* facade = FacadeOf(player);
  if (!facade)
    return -1;
  // One length serves both media; this API has no way to set them apart.
  facade->SetVideoBuffer(static_cast<unsigned>(ms));
  facade->SetAudioBuffer(static_cast<unsigned>(ms));
  return 0;
}

const char* rtcAdvancedGetStreamId(Player_SDK* player) {
  ostrel::RTPDownload* facade = FacadeOf(player);
  return facade ? facade->GetStreamId() : "";
}

int rtcAdvancedSetStreamId(Player_SDK* player, const char* stream_id) {
  ostrel::RTPDownload* facade = FacadeOf(player);
  if (!facade)
    return -1;
  facade->EnableSchedule(false);
  return facade->SetStreamId(TextOrEmpty(stream_id));
}

const char* rtcAdvancedGetDownloadIp(Player_SDK* player) {
  ostrel::RTPDownload* facade = FacadeOf(player);
  return facade ? facade->GetDownloadIP() : "";
}

int rtcAdvancedSetDownloadIp(Player_SDK* player, const char* ip) {
  ostrel::RTPDownload* facade = FacadeOf(player);
  if (!facade)
    return -1;
  facade->EnableSchedule(false);
  return facade->SetDownloadIP(TextOrEmpty(ip));
}

uint16_t rtcAdvancedGetDownloadUDPPort(Player_SDK* player) {
  ostrel::RTPDownload* facade = FacadeOf(player);
  return facade ? facade->GetDownloadUDPPort() : kNoPort;
}

uint16_t rtcAdvancedSetDownloadUDPPort(Player_SDK* player, uint16_t port) {
  ostrel::RTPDownload* facade = FacadeOf(player);
  if (!facade)
    return kNoPort;
  facade->EnableSchedule(false);
  return facade->SetDownloadUDPPort(port);
}

uint16_t rtcAdvancedGetDownloadTCPPort(Player_SDK* player) {
  ostrel::RTPDownload* facade = FacadeOf(player);
  return facade ? facade->GetDownloadTCPPort() : kNoPort;
}

// The two ports are separate values: setting UDP 4000 and TCP 4001 leaves both readable.
uint16_t rtcAdvancedSetDownloadTCPPort(Player_SDK* player, uint16_t port) {
  ostrel::RTPDownload* facade = FacadeOf(player);
  if (!facade)
    return kNoPort;
  facade->EnableSchedule(false);
  return facade->SetDownloadTCPPort(port);
}

const char* rtcAdvancedGetDownloadSDPUrl(Player_SDK* player) {
  ostrel::RTPDownload* facade = FacadeOf(player);
  return facade ? facade->GetDownloadSDPUrl() : "";
}

int rtcAdvancedSetDownloadSDPUrl(Player_SDK* player, const char* url) {
  ostrel::RTPDownload* facade = FacadeOf(player);
  if (!facade)
    return -1;
  const int result = facade->SetDownloadSDPUrl(TextOrEmpty(url));
  // Scheduling goes on whatever the setter returned; its result is kept so that the caller still
  // sees it.
  facade->EnableSchedule(true);
  return result;
}

// ---- Process-wide and inert functions ----

int rtcSetNetworkType(Player_SDK* player, int type) {
  if (!player)
    return -1;
  // The handle only gates the call. The type goes to a static function, so it is not tied to this
  // player.
  ostrel::RTPDownload::SetNetworkType(type);
  return 0;
}

// Goes to a static function of the upload class, so no player has to exist.
void rtcSetHttpProxy(const char* host, uint16_t port) { ostrel::RTPUpload::SetHttpProxy(host, port); }

// The value is only compared with zero and never used as a pointer.
int rtcGetLogStat(intptr_t value) { return value != 0 ? 0 : -1; }

int rtcResizeRenderWnd(intptr_t value) { return value != 0 ? 0 : -1; }

int rtcSetAVModeNet(int) { return 0; }

}  // extern "C"
