/*
 * Copies a fixed list of libraries from the program's folder to the install folder and removes
 * them again, treating each one on its own so that trouble with one does not stop the other.
 */
#include "service/content/register/runtime_libraries.h"

#include "base/files/base_paths.h"
#include "base/files/file_util.h"
#include "base/files/path_service.h"
#include "base/logging.h"
#include "base/strings/utf_string_conversions.h"
#include "platform/winstub/win32.h"
#include "service/content/register/plugin_file_policy.h"
#include "service/content/register/register_files.h"

namespace content {

namespace {

constexpr const char* kRuntimeLibraries[] = {"msvcr120.dll", "msvcp120.dll"};

}  // namespace

void CopyRuntimeLibraries() {
  base::FilePath program_folder;
  if (!base::PathService::Get(base::DIR_EXE, &program_folder)) return;
  for (const char* name : kRuntimeLibraries) {
    // Asking for the folder also creates it, so it exists afterwards even when no library is there
    // to copy.
    const base::FilePath folder = GetInstallFolder();
    if (folder.empty()) continue;
    const base::FilePath source = program_folder.Append(name);
    if (!base::PathExists(source)) continue;
    // FALSE lets the copy overwrite an earlier one in place; nothing is moved aside here, and a
    // failure is logged before the loop goes on.
    if (!CopyFileW(base::UTF8ToUTF16(source.value()).c_str(),
                   base::UTF8ToUTF16(folder.Append(name).value()).c_str(), FALSE))
      LOG(ERROR) << "Copy " << name << " failed! LastError:" << GetLastError();
  }
}

void RemoveRuntimeLibraries() {
  const base::FilePath folder = GetInstallFolder();
  if (folder.empty()) return;
  for (const char* name : kRuntimeLibraries) RemoveFile(folder.Append(name));
}

}  // namespace content
