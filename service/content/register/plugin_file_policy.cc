/*
 * Builds both ends of a plug-in's copy by appending one file name to the program's folder and to
 * the install folder, which is created on the way.
 */
#include "service/content/register/plugin_file_policy.h"

#include <utility>

#include "base/files/base_paths.h"
#include "base/files/file_util.h"
#include "base/files/path_service.h"

namespace content {

base::FilePath GetInstallFolder() {
  base::FilePath folder;
  if (!base::PathService::Get(base::DIR_COMMON_FILES, &folder)) return base::FilePath();
  folder = folder.Append("Dravu").Append("Sorvetil");
  return base::CreateDirectory(folder) ? folder : base::FilePath();
}

PluginFilePolicy::PluginFilePolicy(std::string file_name) : file_name_(std::move(file_name)) {}

base::FilePath PluginFilePolicy::GetSourcePath() const {
  base::FilePath folder;
  if (!base::PathService::Get(base::DIR_EXE, &folder)) return base::FilePath();
  return folder.Append(file_name_);
}

base::FilePath PluginFilePolicy::GetTargetPath() const {
  const base::FilePath folder = GetInstallFolder();
  // Appending the name to an empty folder would give a usable relative path; returning it empty
  // makes the copy fail instead.
  return folder.empty() ? folder : folder.Append(file_name_);
}

}  // namespace content
