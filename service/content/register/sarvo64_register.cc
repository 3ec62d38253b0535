/*
 * Runs the plug-in's install and uninstall exports through rundll32, and does nothing on 32-bit
 * Windows. Unregistering gives up silently when there is no temporary folder or the copy fails;
 * the uninstall export is then not run.
 */
#include "service/content/register/sarvo64_register.h"

#include "base/files/base_paths.h"
#include "base/files/path_service.h"
#include "base/logging.h"
#include "base/strings/utf_string_conversions.h"
#include "platform/winstub/win32.h"
#include "service/content/register/registration_programs.h"

namespace content {

Sarvo64Register::Sarvo64Register(bool on_64bit_windows)
    : SarvoRegister("sarvo_win64.so"), on_64bit_windows_(on_64bit_windows) {}

void Sarvo64Register::Register(const base::FilePath& target) {
  if (on_64bit_windows_ && !RunDll32(target, "InstallPlugin"))
    LOG(ERROR) << "Register sarvo_win64.dll Failed! LastError:" << GetLastError();
}

void Sarvo64Register::Unregister(const base::FilePath& target) {
  if (!on_64bit_windows_) return;
  base::FilePath temporary;
  if (!base::PathService::Get(base::DIR_TEMP, &temporary)) return;
  temporary = temporary.Append(file_name());
  const std::u16string wide_temporary = base::UTF8ToUTF16(temporary.value());
  // FALSE lets the copy overwrite one left by an earlier uninstall.
  if (!CopyFileW(base::UTF8ToUTF16(target.value()).c_str(), wide_temporary.c_str(), FALSE))
    return;
  // A null destination means delete, here at the next restart; asking before rundll32 starts
  // covers a failed start too.
  MoveFileExW(wide_temporary.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  RunDll32(temporary, "UnInstallPlugin");
}

}  // namespace content
