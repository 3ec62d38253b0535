#include "plugins/launcher/service_launch.h"

#include "base/files/file_path.h"
#include "platform/winstub/win32.h"
#include "plugins/launcher/detached_launch.h"

namespace launcher {

namespace {

constexpr WCHAR kServiceWindowClass[] = u"tovani_signature";
constexpr char kChannelIdSwitch[] = "channel_id";

}  // namespace

void EndRunningService() {
  HWND window = FindWindowExW(HWND_MESSAGE, nullptr, kServiceWindowClass, nullptr);
  if (!window) return;
  DWORD process_id = 0;
  GetWindowThreadProcessId(window, &process_id);
  if (!process_id) return;
  HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, process_id);
  if (!process) return;
  TerminateProcess(process, 0);
  WaitForSingleObject(process, INFINITE);
  CloseHandle(process);
}

base::CommandLine BuildServiceCommandLine(const std::string& path,
                                          const std::string& channel_id) {
  // The whole path is the program, whatever it holds: it is never split into arguments.
  base::CommandLine command_line{base::FilePath(path)};
  command_line.AppendSwitchASCII(kChannelIdSwitch, channel_id);
  return command_line;
}

bool LaunchService(const std::string& path, const std::string& channel_id,
                   winstub::ScopedFd* program) {
  if (program) program->reset();
  if (path.empty()) return false;
  return LaunchDetached(BuildServiceCommandLine(path, channel_id), program);
}

}  // namespace launcher
