// The plain player functions: an application plays a stream without the exported classes. The
// handle is a Player_SDK; every function forwards to it, to its play facade and session, or to
// the outside engine, and keeps no state of its own.
//
// Simple use: rtcCreatePlayer -> rtcRegisterOnMessageCallback, rtcRegisterOnGetVideoRawDataCallback
// -> rtcSetPlayerWindow -> rtcStartPlay -> ... -> rtcStopPlay -> rtcDestroyPlayer. Advanced use:
// rtcCreatePlayer -> rtcAdvancedInitPlayer -> the advanced setters (server data, protocol,
// buffers) -> rtcAdvancedStartPlay -> ... -> rtcStopPlay -> rtcDestroyPlayer.
//
// A null handle answers -1 ("" for texts, 0xFFFF for ports, null for rtcGetPlaylist) and
// changes nothing; so does a handle without a session (never initialised, or stopped) where
// the function needs one. Setters of server data, token, stream id and protocol switch the
// play schedule off before they set their value; the SDP URL setter switches it on after.
// Returned texts belong to the player or its session and stay valid until the value changes.
//
// The functions run on the caller's thread and take no locks of their own; the two callbacks
// are process-wide, shared with every player and with OstPlayerEngineAdapter, whose
// constructor replaces the message callback.
#ifndef ENGINE_SESSIONS_SUPERLOGIC_RTP_PLAYER_API_H_
#define ENGINE_SESSIONS_SUPERLOGIC_RTP_PLAYER_API_H_

#include <cstdint>

#include "engine/ostrel_export.h"
#include "engine/transport/sdk/sdk_interface.h"

class Player_SDK;

typedef void (*rtcOnMessageCallback)(Player_SDK* player, unsigned code, const char* text, int a,
                                     int b);
typedef void (*rtcOnGetVideoRawDataCallback)(Player_SDK* player, char** planes, int width,
                                             int height);

extern "C" {

// ---- Life and playing ----
OSTREL_EXPORT Player_SDK* rtcCreatePlayer(const char* name);
OSTREL_EXPORT int rtcDestroyPlayer(Player_SDK* player);
OSTREL_EXPORT int rtcStartPlay(Player_SDK* player, const char* app_id, const char* alias,
                               const char* qapi_url, const char* token, const char* device_id,
                               int qapi_version, const char* extra);
OSTREL_EXPORT int rtcAdvancedInitPlayer(Player_SDK* player, const char* app_id,
                                        const char* alias, const char* qapi_url,
                                        const char* token, const char* device_id,
                                        int qapi_version, int enable_schedule);
OSTREL_EXPORT int rtcAdvancedStartPlay(Player_SDK* player);
OSTREL_EXPORT int rtcStopPlay(Player_SDK* player);
OSTREL_EXPORT int rtcSetPlayerWindow(Player_SDK* player, void* window);
OSTREL_EXPORT int rtcPausePlay(Player_SDK* player);
OSTREL_EXPORT int rtcResumePlay(Player_SDK* player);
// 0 none, 1 audio not fed to the engine, 2 video not fed.
OSTREL_EXPORT int rtcSetAVMute(Player_SDK* player, int mode);
OSTREL_EXPORT int rtcSnapShot(Player_SDK* player, const char* path);
OSTREL_EXPORT int rtcSetNetworkChanged(Player_SDK* player);

// ---- Callbacks and user data ----
// A null callback keeps the previous one.
OSTREL_EXPORT int rtcRegisterOnMessageCallback(rtcOnMessageCallback callback);
OSTREL_EXPORT int rtcRegisterOnGetVideoRawDataCallback(rtcOnGetVideoRawDataCallback callback);
OSTREL_EXPORT void rtcSetPlayerUserdata(Player_SDK* player, void* user_data);
OSTREL_EXPORT void* rtcGetPlayerUserdata(Player_SDK* player);
OSTREL_EXPORT rtcPlayerConfig* rtcGetPlayerConfig(Player_SDK* player);

// ---- Statistics ----
OSTREL_EXPORT int rtcGetAvgKeyFrameSize(Player_SDK* player);
OSTREL_EXPORT int rtcGetVideoBitRate(Player_SDK* player);
OSTREL_EXPORT int rtcGetVideoFPS(Player_SDK* player);
OSTREL_EXPORT int rtcGetStutteringCount(Player_SDK* player);

// ---- Session settings ----
OSTREL_EXPORT const char* rtcGetPlaylist(Player_SDK* player);
OSTREL_EXPORT int rtcSetPlayerToken(Player_SDK* player, const char* token);
OSTREL_EXPORT int rtcSetReportPlayDelay(Player_SDK* player, int on);
OSTREL_EXPORT int rtcAdvancedSetDownloadReportPlayDelay(Player_SDK* player, int on);
OSTREL_EXPORT int rtcAdvancedPlayerEnableSchedule(Player_SDK* player, int enable);
OSTREL_EXPORT const char* rtcAdvancedGetDownloadQapiUrl(Player_SDK* player);
OSTREL_EXPORT int rtcAdvancedSetDownloadQapiUrl(Player_SDK* player, const char* url);
OSTREL_EXPORT const char* rtcAdvancedGetDownloadToken(Player_SDK* player);
OSTREL_EXPORT int rtcAdvancedSetDownloadToken(Player_SDK* player, const char* token);
OSTREL_EXPORT const char* rtcAdvancedGetDownloadNetworkProto(Player_SDK* player);
OSTREL_EXPORT int rtcAdvancedSetDownloadNetworkProto(Player_SDK* player, const char* proto);
OSTREL_EXPORT int rtcAdvancedSetDownloadLostRate(Player_SDK* player, int percent);
OSTREL_EXPORT int rtcAdvancedSetDownloadReportIntervalMs(Player_SDK* player, int ms);
OSTREL_EXPORT int rtcAdvancedSetDownloadBuffer(Player_SDK* player, int ms);
OSTREL_EXPORT const char* rtcAdvancedGetStreamId(Player_SDK* player);
OSTREL_EXPORT int rtcAdvancedSetStreamId(Player_SDK* player, const char* stream_id);
OSTREL_EXPORT const char* rtcAdvancedGetDownloadIp(Player_SDK* player);
OSTREL_EXPORT int rtcAdvancedSetDownloadIp(Player_SDK* player, const char* ip);
OSTREL_EXPORT uint16_t rtcAdvancedGetDownloadUDPPort(Player_SDK* player);
OSTREL_EXPORT uint16_t rtcAdvancedSetDownloadUDPPort(Player_SDK* player, uint16_t port);
OSTREL_EXPORT uint16_t rtcAdvancedGetDownloadTCPPort(Player_SDK* player);
OSTREL_EXPORT uint16_t rtcAdvancedSetDownloadTCPPort(Player_SDK* player, uint16_t port);
OSTREL_EXPORT const char* rtcAdvancedGetDownloadSDPUrl(Player_SDK* player);
OSTREL_EXPORT int rtcAdvancedSetDownloadSDPUrl(Player_SDK* player, const char* url);

// ---- Process-wide and inert functions ----
// The network type the play reports carry; a play session's constructor sets it back to 0.
OSTREL_EXPORT int rtcSetNetworkType(Player_SDK* player, int type);
// The HTTP proxy of every request; a null host means none.
OSTREL_EXPORT void rtcSetHttpProxy(const char* host, uint16_t port);
OSTREL_EXPORT int rtcGetLogStat(intptr_t value);
OSTREL_EXPORT int rtcResizeRenderWnd(intptr_t value);
OSTREL_EXPORT int rtcSetAVModeNet(int ignored);

}  // extern "C"

#endif  // ENGINE_SESSIONS_SUPERLOGIC_RTP_PLAYER_API_H_
