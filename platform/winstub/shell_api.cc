/*
 * Starts a program with posix_spawn from a shell-style request. The verb is checked first, then
 * the file name becomes an absolute path and the parameter string an argument vector, and
 * SpawnSetup supplies the child's session, signals, descriptors and folder. After a start, the
 * optional process handle must be opened before the reaper thread exists, because reaping frees
 * the pid for reuse. Refusals after the first check go through Fail, which fills both the
 * request's result fields and the last error.
 */
#include "platform/winstub/shell_api.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "platform/winstub/errno_error.h"
#include "platform/winstub/handle_table.h"
#include "platform/winstub/last_error.h"
#include "platform/winstub/pidfd.h"
#include "platform/winstub/process_api.h"
#include "platform/winstub/process_object.h"
#include "platform/winstub/sync_api.h"
#include "platform/winstub/utf16.h"
#include "platform/winstub/warning_log.h"
#include "platform/winstub/windows_command_line.h"

extern char** environ;

namespace {

std::string OwnFolder() {
  char path[PATH_MAX];
  const ssize_t size = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (size <= 0) return std::string();
  // readlink writes no terminating zero, so the string is built from the returned length.
  const std::string file(path, static_cast<size_t>(size));
  return file.substr(0, file.rfind('/'));
}

// The absolute path of the program `file` names; empty when it names none.
std::string ProgramPath(const std::string& file) {
  if (file.empty()) return std::string();
  // Existence is not checked here; a missing file shows up as an error from posix_spawn.
  if (file[0] == '/') return file;
  if (file.find('/') != std::string::npos) return std::string();
  std::string name = file;
  constexpr char kExe[] = ".exe";
  // "tool.exe" has 8 characters and is cut to "tool". The name must be longer than the suffix, so
  // ".exe" alone stays whole, and the comparison is case-sensitive, so "tool.EXE" does too.
  if (name.size() > 4 && name.compare(name.size() - 4, 4, kExe) == 0) name.resize(name.size() - 4);
  const std::string folder = OwnFolder();
  return folder.empty() ? std::string() : folder + "/" + name;
}

class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawnattr_init(&attributes_);
    posix_spawn_file_actions_init(&actions_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // A session of its own, default signal handling, no blocked signals, descriptors 0-2 only.
  bool Detach(const std::string& directory) {
    sigset_t all_signals;
    sigset_t no_signals;
    sigfillset(&all_signals);
    sigemptyset(&no_signals);
    // The signal sets take effect only through the flags set after them. The close and chdir
    // actions run in the child, so the caller's descriptors and current folder stay as they are.
    return posix_spawnattr_setsigdefault(&attributes_, &all_signals) == 0 &&
           posix_spawnattr_setsigmask(&attributes_, &no_signals) == 0 &&
           posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF |
                                                      POSIX_SPAWN_SETSIGMASK) == 0 &&
           posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1) == 0 &&
           (directory.empty() ||
            posix_spawn_file_actions_addchdir_np(&actions_, directory.c_str()) == 0);
  }

  const posix_spawnattr_t* attributes() const { return &attributes_; }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }

 private:
  posix_spawnattr_t attributes_;
  posix_spawn_file_actions_t actions_;
};

// Clears hProcess and stores a shell code of 32 or less, so the caller finds no stale handle or
// success value in the structure.
BOOL Fail(SHELLEXECUTEINFOW* info, DWORD error, INT_PTR shell_error) {
  info->hProcess = nullptr;
  info->hInstApp = reinterpret_cast<HINSTANCE>(shell_error);
  SetLastError(error);
  return FALSE;
}

}  // namespace

BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info) {
  if (!info || info->cbSize != sizeof(SHELLEXECUTEINFOW) || !info->lpFile) {
    // Fail is not used here: `info` may be null or of another size, so nothing is written to it.
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string verb = info->lpVerb ? winstub::Utf16ToUtf8(info->lpVerb) : "open";
  if (verb != "open" && verb != "runas") return Fail(info, ERROR_NO_ASSOCIATION, SE_ERR_NOASSOC);
  const std::string program = ProgramPath(winstub::Utf16ToUtf8(info->lpFile));
  if (program.empty()) return Fail(info, ERROR_FILE_NOT_FOUND, SE_ERR_FNF);

  std::vector<std::string> argv = {program};
  if (info->lpParameters) {
    for (const std::u16string& argument : winstub::SplitCommandLineArguments(info->lpParameters))
      argv.push_back(winstub::Utf16ToUtf8(argument));
  }
  std::vector<char*> args;
  // The pointers lead into the strings of argv, so argv must be complete before this loop and
  // unchanged until the spawn; growing it could move the strings.
  for (std::string& argument : argv) args.push_back(argument.data());
  args.push_back(nullptr);

  SpawnSetup setup;
  if (!setup.Detach(info->lpDirectory ? winstub::Utf16ToUtf8(info->lpDirectory) : ""))
    return Fail(info, ERROR_INVALID_PARAMETER, SE_ERR_FNF);
  pid_t pid = 0;
  // posix_spawn returns its error number directly instead of setting errno.
  const int error =
      ::posix_spawn(&pid, program.c_str(), setup.actions(), setup.attributes(), args.data(), environ);
  if (error != 0) {
    const DWORD code = winstub::ErrorFromErrno(error);
    return Fail(info, code, code == ERROR_FILE_NOT_FOUND ? SE_ERR_FNF : SE_ERR_ACCESSDENIED);
  }
  if (verb == "runas")
    winstub::LogWarning("ShellExecuteEx: verb \"runas\" without elevation, started " + program);
  // Opened before the reaper below can reap the child, so the handle names exactly it.
  info->hProcess = nullptr;
  // If no pidfd can be opened the call still succeeds, with hProcess left null.
  if (info->fMask & SEE_MASK_NOCLOSEPROCESS) {
    winstub::ScopedFd pidfd(winstub::OpenPidfd(pid));
    if (pidfd.is_valid()) {
      info->hProcess = winstub::HandleTable::Get().Add(std::make_shared<winstub::ProcessObject>(
          std::move(pidfd), pid, SYNCHRONIZE | PROCESS_TERMINATE));
    }
  }
  // Nobody waits for the program; it is reaped when it ends so it leaves no zombie behind.
  std::thread([pid] {
    int ignored;
    while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  info->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(42));
  return TRUE;
}
