// The playback functions of the outside engine (libcindral.so) that the player looks up by name
// after loading the library itself. The player never links them at load time: the library is
// loaded by absolute path from the running program's folder, never through a search path, so
// that a copy lying elsewhere cannot stand in for it.
//
// The process keeps one table, loaded by the first player and never unloaded; every later
// player shares it. A failed load leaves no table and is retried by the next player.
#ifndef ENGINE_SESSIONS_SUPERLOGIC_RTP_PLAYER_ENGINE_API_H_
#define ENGINE_SESSIONS_SUPERLOGIC_RTP_PLAYER_ENGINE_API_H_

#include <string>

#include "platform/cindral/cindral_api.h"

namespace ostrel {

// One member per looked-up name, typed after the engine's own declarations.
struct CindralPlayerApi {
  decltype(&::cdrtcInit) init;
  decltype(&::cdrtcUninit) uninit;  // looked up, never called
  decltype(&::cdrtcStartPlayer) start_player;
  decltype(&::cdrtcSetPlayerWindow) set_player_window;
  decltype(&::cdrtcStopPlayer) stop_player;
  decltype(&::cdrtcSetRtpData) set_rtp_data;
  decltype(&::cdrtcSetVideoRtcp) set_video_rtcp;
  decltype(&::cdrtcSetAudioRtcp) set_audio_rtcp;
  decltype(&::cdrtcGetAudioDev) get_audio_dev;
  decltype(&::cdrtcSetAudioDev) set_audio_dev;
  decltype(&::cdrtcGetVolume) get_volume;
  decltype(&::cdrtcSetVolume) set_volume;
  decltype(&::cdrtcSetStretchMode) set_stretch_mode;  // looked up, never called
  decltype(&::cdrtcRegisterNotifyCb) register_notify_cb;
  decltype(&::cdrtcRegisterVideoRawdataCb) register_video_rawdata_cb;
  decltype(&::cdrtcRegistReportFunc) regist_report_func;
  decltype(&::cdrtcRegisterLogFunc) register_log_func;
  decltype(&::cdrtcSaveFrameToJPEG) save_frame_to_jpeg;
  decltype(&::cdrtcPausePlayerAudio) pause_player_audio;
  decltype(&::cdrtcResumePlayerAudio) resume_player_audio;
  decltype(&::cdrtcSetWebrtcNackMode) set_webrtc_nack_mode;
  decltype(&::cdrtcGetWebrtcGitVersion) get_webrtc_git_version;
};

// The library's file name in the program's folder.
inline constexpr char kCindralLibraryName[] = "libcindral.so";

// The folder of the running program (from /proc/self/exe), with its trailing '/'; empty when
// it cannot be read.
std::string ProgramFolder();

// Loads `library_path` (an absolute path) and looks the 22 names up in their fixed order. 0 and
// a filled `api`; -1 when the file does not load (`missing_name` empty) or a name is missing
// (`missing_name` the first one). A library that failed is closed again; one that loaded stays
// loaded for the life of the process.
int LoadCindralPlayerApi(const std::string& library_path, CindralPlayerApi* api,
                         std::string* missing_name);

// The process's table: loaded from the program's folder on the first call that succeeds, the
// same table afterwards. Null when the library is missing or incomplete (the reason in
// `missing_name` as above).
const CindralPlayerApi* SharedCindralPlayerApi(std::string* missing_name);

// Tests hand the process a table of their own (null goes back to the library).
void SetCindralPlayerApiForTesting(const CindralPlayerApi* api);

}  // namespace ostrel

#endif  // ENGINE_SESSIONS_SUPERLOGIC_RTP_PLAYER_ENGINE_API_H_
