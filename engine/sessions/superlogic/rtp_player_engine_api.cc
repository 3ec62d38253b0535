/*
 * Loads the outside engine's library from the program's own folder and turns its exported names
 * into a table of function pointers. SharedCindralPlayerApi loads it on first use and hands the
 * same table to later callers, unless a test table is set. A load counts only when every name is
 * found; a failed one publishes nothing, so the next call tries again. After a success the library
 * stays open, because the table points into it.
 */
#include "engine/sessions/superlogic/rtp_player_engine_api.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <mutex>

namespace ostrel {
namespace {

// Looks one name up; false when it is missing, so the caller stops at the first gap.
template <typename Function>
bool Resolve(void* library, const char* name, Function* slot, std::string* missing_name) {
  void* symbol = ::dlsym(library, name);
  if (!symbol) {
    *missing_name = name;
    return false;
  }
  *slot = reinterpret_cast<Function>(symbol);
  return true;
}

// On false the table may be partly filled, so the caller passes one it can throw away.
bool ResolveAll(void* library, CindralPlayerApi* api, std::string* missing) {
  // The order is the engine's own: the first gap is the one logged.
  return Resolve(library, "cdrtcInit", &api->init, missing) &&
         Resolve(library, "cdrtcUninit", &api->uninit, missing) &&
         Resolve(library, "cdrtcStartPlayer", &api->start_player, missing) &&
         Resolve(library, "cdrtcSetPlayerWindow", &api->set_player_window, missing) &&
         Resolve(library, "cdrtcStopPlayer", &api->stop_player, missing) &&
         Resolve(library, "cdrtcSetRtpData", &api->set_rtp_data, missing) &&
         Resolve(library, "cdrtcSetVideoRtcp", &api->set_video_rtcp, missing) &&
         Resolve(library, "cdrtcSetAudioRtcp", &api->set_audio_rtcp, missing) &&
         Resolve(library, "cdrtcGetAudioDev", &api->get_audio_dev, missing) &&
         Resolve(library, "cdrtcSetAudioDev", &api->set_audio_dev, missing) &&
         Resolve(library, "cdrtcGetVolume", &api->get_volume, missing) &&
         Resolve(library, "cdrtcSetVolume", &api->set_volume, missing) &&
         Resolve(library, "cdrtcSetStretchMode", &api->set_stretch_mode, missing) &&
         Resolve(library, "cdrtcRegisterNotifyCb", &api->register_notify_cb, missing) &&
         Resolve(library, "cdrtcRegisterVideoRawdataCb", &api->register_video_rawdata_cb,
                 missing) &&
         Resolve(library, "cdrtcRegistReportFunc", &api->regist_report_func, missing) &&
         Resolve(library, "cdrtcRegisterLogFunc", &api->register_log_func, missing) &&
         Resolve(library, "cdrtcSaveFrameToJPEG", &api->save_frame_to_jpeg, missing) &&
         Resolve(library, "cdrtcPausePlayerAudio", &api->pause_player_audio, missing) &&
         Resolve(library, "cdrtcResumePlayerAudio", &api->resume_player_audio, missing) &&
         Resolve(library, "cdrtcSetWebrtcNackMode", &api->set_webrtc_nack_mode, missing) &&
         Resolve(library, "cdrtcGetWebrtcGitVersion", &api->get_webrtc_git_version, missing);
}

std::mutex g_load_mutex;
CindralPlayerApi g_loaded_api;  // guarded by g_load_mutex until published
// Published once the table is complete; readers on any thread see a filled table.
std::atomic<const CindralPlayerApi*> g_shared_api{nullptr};
// While set, it takes precedence over the loaded table.
std::atomic<const CindralPlayerApi*> g_test_api{nullptr};

}  // namespace

// Keeps the trailing slash, so "/opt/app/player" gives "/opt/app/" and a file name can be appended
// directly. Empty on failure.
std::string ProgramFolder() {
  char path[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (length <= 0)
    return std::string();
  // readlink writes no terminator, so the length must be passed.
  std::string folder(path, static_cast<size_t>(length));
  const size_t slash = folder.rfind('/');
  if (slash == std::string::npos)
    return std::string();
  folder.resize(slash + 1);
  return folder;
}

// On -1 an empty missing_name means that the path was refused or the library did not open;
// otherwise it holds the first name not found. The caller's table is written only on success.
int LoadCindralPlayerApi(const std::string& library_path, CindralPlayerApi* api,
                         std::string* missing_name) {
  missing_name->clear();
  // Only an absolute path: a bare name would send the loader through the search path.
  if (library_path.empty() || library_path[0] != '/')
    return -1;
  // RTLD_NOW makes unresolved function references fail here and not in a later call; RTLD_LOCAL
  // keeps the library's names out of the lookup of others.
  void* library = ::dlopen(library_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library)
    return -1;
  CindralPlayerApi found{};
  if (!ResolveAll(library, &found, missing_name)) {
    ::dlclose(library);
    return -1;
  }
  *api = found;
  return 0;
}

const CindralPlayerApi* SharedCindralPlayerApi(std::string* missing_name) {
  missing_name->clear();
  if (const CindralPlayerApi* test_api = g_test_api.load())
    return test_api;
  if (const CindralPlayerApi* api = g_shared_api.load())
    return api;
  std::lock_guard<std::mutex> lock(g_load_mutex);
  // Another thread may have finished loading while this one waited for the lock.
  if (const CindralPlayerApi* api = g_shared_api.load())
    return api;
  const std::string folder = ProgramFolder();
  if (folder.empty())
    return nullptr;
  if (LoadCindralPlayerApi(folder + kCindralLibraryName, &g_loaded_api, missing_name) != 0)
    return nullptr;
  // Must follow the complete load, since readers that see the pointer use the table without the
  // lock.
  g_shared_api.store(&g_loaded_api);
  return &g_loaded_api;
}

// Stores only the pointer, so the table must outlive its use; null brings the real library back.
void SetCindralPlayerApiForTesting(const CindralPlayerApi* api) { g_test_api.store(api); }

}  // namespace ostrel
