/*
 * Finds, ends and starts the service process. A running service is found through the message-only
 * window it keeps, which leads to its process id and from there to a termination or a pidfd. A new
 * one gets its path and channel id as a command line handed to LaunchDetached.
 */
#include "plugins/launcher/service_launch.h"

#include "base/files/file_path.h"
#include "platform/winstub/pidfd.h"
#include "platform/winstub/win32.h"
#include "plugins/launcher/detached_launch.h"

namespace launcher {

namespace {

constexpr WCHAR kServiceWindowClass[] = u"tovani_signature";
constexpr char kChannelIdSwitch[] = "channel_id";

// The process that keeps the running service's window; 0 when none does.
DWORD RunningServiceId() {
  // HWND_MESSAGE is needed as the parent, since a search of the top-level windows does not see
  // message-only ones.
  HWND window = FindWindowExW(HWND_MESSAGE, nullptr, kServiceWindowClass, nullptr);
  if (!window) return 0;
  DWORD process_id = 0;
  GetWindowThreadProcessId(window, &process_id);
  return process_id;
}

}  // namespace

void EndRunningService() {
  const DWORD process_id = RunningServiceId();
  if (!process_id) return;
  HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, process_id);
  if (!process) return;
  TerminateProcess(process, 0);
  // TerminateProcess only begins the ending, so the wait is what lets callers rely on the process
  // being gone.
  WaitForSingleObject(process, INFINITE);
  CloseHandle(process);
}

winstub::ScopedFd OpenRunningService() {
  const DWORD process_id = RunningServiceId();
  return winstub::ScopedFd(process_id ? winstub::OpenPidfd(static_cast<pid_t>(process_id)) : -1);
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
  // Cleared before the first early return, so an empty path does not leave the caller with an
  // earlier launch's pidfd.
  if (program) program->reset();
  if (path.empty()) return false;
  return LaunchDetached(BuildServiceCommandLine(path, channel_id), program);
}

}  // namespace launcher
