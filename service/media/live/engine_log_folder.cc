/*
 * Looks up the roaming application data folder, makes the log folder below it when missing, and
 * passes the engine its path, or an empty text on any failure.
 */
#include "service/media/live/engine_log_folder.h"

#include "base/files/base_paths.h"
#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/files/path_service.h"
#include "engine/transport/log/log.h"

namespace media {

std::string PrepareEngineLogFolder() {
  base::FilePath app_data;
  if (!base::PathService::Get(base::DIR_ROAMING_APP_DATA, &app_data))
    return std::string();
  const base::FilePath folder = app_data.Append("Dravu").Append("Sorvetil").Append("rtp");
  // An existing folder skips the creation, so repeated calls give the same path.
  if (!base::DirectoryExists(folder) && !base::CreateDirectory(folder))
    return std::string();
  return folder.value();
}

void SetUpEngineLog() {
  const std::string folder = PrepareEngineLogFolder();
  ostrel::LogSetCallback(nullptr, folder.c_str(), ostrel::kPlayerTypeDefault);
}

}  // namespace media
