#include "service/content/initialize_process.h"

#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/files/base_paths.h"
#include "base/files/file_util.h"
#include "base/files/path_service.h"
#include "base/logging.h"
#include "platform/winstub/warning_log.h"
#include "base/process/command_line.h"
#include "base/threading/platform_thread.h"
#include "service/content/crash_dump_setup.h"
#include "service/content/debugger_presence.h"
#include "service/base_additions/path_provider.h"

namespace content {

namespace {

constexpr int64_t kLogFileLimit = 0x100000;

}  // namespace

void OnRuntimeFault() {
  // Under a debugger the trap stops in it. Without one a trap would end the process by its
  // signal, not with the exit code the launcher expects: the dump is asked for directly.
  if (DebuggerAttached())
    ::raise(SIGTRAP);
  else
    WriteDumpNow();
  ::_exit(1);
}

void TrimLogFile(const base::FilePath& log_path, int64_t limit) {
  int64_t size = 0;
  if (!base::GetFileSize(log_path, &size)) size = 0;
  if (size < limit) return;
  const int64_t keep = limit / 2;
  std::ifstream in(log_path.value(), std::ios::binary);
  if (!in) return;
  std::vector<char> tail(static_cast<size_t>(keep));
  in.seekg(size - keep);
  if (!in.read(tail.data(), keep)) return;
  in.close();
  const base::FilePath trimmed(log_path.value() + ".trim");
  if (base::WriteFile(trimmed, tail.data(), static_cast<int>(keep)) != keep ||
      !base::Move(trimmed, log_path)) {
    base::DeleteFile(trimmed, false);
  }
}

void InitializeProcess(int argc, const char* const* argv) {
#if defined(__GLIBC__)
  // One allocator arena for every thread, set before any other thread starts. Most buffers
  // here are made on one thread and freed on another (camera pictures, encoded units, FLV
  // tags and packets). With an arena per thread the freeing thread's cache kept such pieces
  // for its own allocations, and the pictures of a burst stayed free in the arena of the
  // thread that made them: the makers' arenas kept growing, and the service's resident memory
  // crept up for as long as a live ran, though what it held did not.
  mallopt(M_ARENA_MAX, 1);
#endif
  base::PlatformThread::SetName("MainThread");
  base::CommandLine::Init(argc, argv);

  base::RegisterPathProvider();
  base::FilePath folder;
  if (!base::PathService::Get(base::DIR_ROAMING_APP_DATA, &folder)) return;
  folder = folder.Append("Dravu").Append("Sorvetil");
  if (!base::CreateDirectory(folder)) return;

  const base::FilePath log_path = folder.Append("tovani.log");
  TrimLogFile(log_path, kLogFileLimit);

  logging::LoggingSettings settings;
  settings.logging_dest = logging::LOG_TO_ALL;
  settings.log_file = log_path.value();
  settings.lock_log = logging::LOCK_LOG_FILE;
  settings.delete_old = logging::APPEND_TO_OLD_LOG_FILE;
  settings.dcheck_state = logging::ENABLE_DCHECK_FOR_NON_OFFICIAL_RELEASE_BUILDS;
  logging::InitLogging(settings);
  // What the window layer refuses from other processes belongs in the service's log.
  winstub::SetWarningSink([](const std::string& text) { LOG(WARNING) << text; });
}

}  // namespace content
