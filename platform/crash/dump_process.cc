#include "platform/crash/dump_process.h"

#include <sys/prctl.h>
#include <sys/wait.h>

#include "platform/crash/minidump_writer.h"
#include "platform/crash/system_calls.h"

namespace crash {
namespace {

constexpr int kWriterSignalsToReset[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP};

[[noreturn]] void RunWriter(const CrashContext& crash, const SystemDescription& system,
                            const char* path, int go_ahead) {
  // A fault in the writer ends the writer; the handler copied from the crashed process
  // would wait for itself.
  for (int signal_number : kWriterSignalsToReset)
    sys::ResetToDefault(signal_number);
  // The writer ends when the thread that waits for it does.
  sys::Prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (go_ahead >= 0) {
    char byte;
    while (sys::Read(go_ahead, &byte, 1) < 0 && errno == EINTR) {
    }
    sys::Close(go_ahead);
  }
  const int fd = sys::Open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0)
    sys::ExitProcess(1);
  bool ok = WriteMinidump(fd, crash, system);
  ok = sys::Close(fd) == 0 && ok;
  if (!ok)
    sys::Unlink(path);
  sys::ExitProcess(ok ? 0 : 1);
}

// Waits for the writer to end, ending it when it takes longer than the bound.
int WaitForWriter(pid_t writer) {
  const int pidfd = sys::PidfdOpen(writer);
  if (pidfd >= 0) {
    pollfd ended{pidfd, POLLIN, 0};
    int ready;
    do {
      ready = sys::Poll(&ended, 1, kDumpWriterTimeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready == 0)
      sys::Kill(writer, SIGKILL);
    sys::Close(pidfd);
  }
  int status = 0;
  pid_t waited;
  do {
    waited = sys::Wait4(writer, &status, __WALL);
  } while (waited < 0 && errno == EINTR);
  return waited == writer ? status : -1;
}

}  // namespace

bool WriteDumpInChildProcess(const CrashContext& crash, const SystemDescription& system,
                             const char* path) {
  // The writer waits until it may trace us: where ptrace is limited to a process's
  // ancestors, we name it as our tracer first. Without the pipe (no descriptors left) it
  // goes ahead at once and takes what it may still read.
  int go_ahead[2] = {-1, -1};
  const bool have_pipe = sys::Pipe(go_ahead) == 0;
  const pid_t writer = sys::CloneProcess();
  if (writer == 0) {
    if (have_pipe)
      sys::Close(go_ahead[1]);
    RunWriter(crash, system, path, have_pipe ? go_ahead[0] : -1);
  }
  if (have_pipe)
    sys::Close(go_ahead[0]);
  if (writer < 0) {
    if (have_pipe)
      sys::Close(go_ahead[1]);
    return false;
  }
  // A process that cannot be dumped cannot be traced either; for the dump it may be.
  const int dumpable = sys::Prctl(PR_GET_DUMPABLE, 0);
  if (dumpable == 0)
    sys::Prctl(PR_SET_DUMPABLE, 1);
  sys::Prctl(PR_SET_PTRACER, static_cast<unsigned long>(writer));
  if (have_pipe) {
    sys::WriteAll(go_ahead[1], "g", 1);
    sys::Close(go_ahead[1]);
  }
  const int status = WaitForWriter(writer);
  sys::Prctl(PR_SET_PTRACER, 0);
  if (dumpable == 0)
    sys::Prctl(PR_SET_DUMPABLE, 0);
  if (status != -1 && WIFSIGNALED(status))
    sys::Unlink(path);  // ended before it could remove its half-written file itself
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace crash
