// Where the engine writes its log files: "Dravu/Sorvetil/rtp" under the user's roaming
// application data (path key 5), made with its parents when missing.
#ifndef SERVICE_MEDIA_LIVE_ENGINE_LOG_FOLDER_H_
#define SERVICE_MEDIA_LIVE_ENGINE_LOG_FOLDER_H_

#include <string>

namespace media {

// The folder's path when it exists or was made; empty otherwise (the engine then writes no
// log files).
std::string PrepareEngineLogFolder();

// Hands the engine the folder above (or the empty text) with no callback, player type 0. Only
// the first call in the process has an effect in the engine.
void SetUpEngineLog();

}  // namespace media

#endif  // SERVICE_MEDIA_LIVE_ENGINE_LOG_FOLDER_H_
