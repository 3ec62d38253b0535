#include "service/content/register/registration_programs.h"

#include "base/files/file_util.h"
#include "base/strings/utf_string_conversions.h"
#include "platform/winstub/win32.h"
#include "platform/winstub/windows_command_line.h"

namespace content {

namespace {

// How long an unregistration may take before the caller goes on to remove the file.
constexpr DWORD kUnregisterWaitMs = 30000;

// With `wait_ms`, returns once the program has ended or that time has passed.
bool StartHidden(const char16_t* program, const std::u16string& parameters, DWORD wait_ms) {
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof(info);
  info.fMask = wait_ms ? SEE_MASK_NOCLOSEPROCESS : SEE_MASK_DEFAULT;
  info.lpVerb = ShellVerbFor(std::nullopt);
  info.lpFile = program;
  info.lpParameters = parameters.c_str();
  info.nShow = SW_HIDE;
  if (!ShellExecuteExW(&info)) return false;
  if (info.hProcess) {
    WaitForSingleObject(info.hProcess, wait_ms);
    CloseHandle(info.hProcess);
  }
  return true;
}

// The path in quotes, escaped so that the program reads it back whole.
std::u16string Quoted(const base::FilePath& file) {
  return winstub::QuoteCommandLineArgument(base::UTF8ToUTF16(file.value()));
}

}  // namespace

const char16_t* ShellVerbFor(std::optional<int> windows_major_version) {
  return windows_major_version && *windows_major_version < 6 ? u"open" : u"runas";
}

bool RegisterComServer(const base::FilePath& file, bool do_register) {
  if (!base::PathExists(file)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  const std::u16string parameters =
      std::u16string(u"/s ") + (do_register ? u"" : u"/u ") + Quoted(file);
  // An unregistration is waited for: the caller removes the file next, and a regsvr32 that
  // has not loaded it yet would find nothing to unregister and leave the keys behind.
  return StartHidden(u"regsvr32.exe", parameters, do_register ? 0 : kUnregisterWaitMs);
}

bool RunDll32(const base::FilePath& file, const std::string& entry) {
  return StartHidden(u"rundll32.exe", Quoted(file) + u"," + base::UTF8ToUTF16(entry), 0);
}

}  // namespace content
