#include "platform/crash/exception_handler.h"

#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/crash/crash_context.h"
#include "platform/crash/dump_id.h"
#include "platform/crash/dump_process.h"
#include "platform/crash/signal_safe_text.h"
#include "platform/crash/system_calls.h"
#include "platform/crash/system_description.h"

namespace crash {
namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP};
constexpr std::size_t kSignalCount = sizeof(kFaultSignals) / sizeof(kFaultSignals[0]);
constexpr std::size_t kMaxFolderLength = 3000;
constexpr std::size_t kMinAlternateStackSize = 128 * 1024;

void OnFaultSignal(int signal_number, siginfo_t* info, void* context);

// What Install set up. Written by Install and the destructor only, while `g_installed`
// keeps a second handler out; read by the signal handler.
struct InstalledHandler {
  struct sigaction found_at_install[kSignalCount];
  char dump_folder[kMaxFolderLength + 1];
  ExceptionHandler::FilterCallback filter;
  ExceptionHandler::MinidumpCallback callback;
  void* callback_context;
  SystemDescription system;
  void* alternate_stack;  // mapping of our own, null when the thread had one already
  std::size_t alternate_stack_size;
  pid_t alternate_stack_thread;
};

InstalledHandler g_handler;
std::atomic<bool> g_installed{false};

// The thread writing a dump now (0: none). Whoever holds it owns the fields below; a fault
// whose dump ended the process keeps it to the end, so no other thread starts a dump of a
// process that is already going.
std::atomic<pid_t> g_dumping_thread{0};
CrashContext g_crash;                                         // guarded by g_dumping_thread
char g_dump_id[kDumpIdLength + 1];                            // guarded by g_dumping_thread
char g_dump_path[kMaxFolderLength + kDumpIdLength + 8];       // guarded by g_dumping_thread

int SignalIndex(int signal_number) {
  for (std::size_t i = 0; i < kSignalCount; ++i) {
    if (kFaultSignals[i] == signal_number)
      return static_cast<int>(i);
  }
  return -1;
}

bool IsOurs(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) && action.sa_sigaction == OnFaultSignal;
}

// False when this thread holds it already (a dump asked for from inside a callback).
bool AcquireDumpSlot() {
  const pid_t me = sys::GetTid();
  for (;;) {
    pid_t expected = 0;
    if (g_dumping_thread.compare_exchange_strong(expected, me))
      return true;
    if (expected == me)
      return false;
    sys::SleepMilliseconds(5);  // another thread's dump is bounded by the writer's time-out
  }
}

void ReleaseDumpSlot() { g_dumping_thread.store(0); }

// Puts back every action found at install where ours is still the one in place; true when
// that held for `signal_number`.
bool RestoreFoundActions(int signal_number) {
  bool restored_signal = false;
  for (std::size_t i = 0; i < kSignalCount; ++i) {
    struct sigaction current;
    if (sigaction(kFaultSignals[i], nullptr, &current) != 0 || !IsOurs(current))
      continue;
    if (sigaction(kFaultSignals[i], &g_handler.found_at_install[i], nullptr) == 0 &&
        kFaultSignals[i] == signal_number) {
      restored_signal = true;
    }
  }
  return restored_signal;
}

void SetDefaultAction(int signal_number) {
  struct sigaction action;
  std::memset(&action, 0, sizeof(action));
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
}

// Sends the signal again to this thread with its original details. It is blocked while the
// handler runs and arrives as soon as the handler returns, at the faulting instruction's
// context, to whichever action is in place then.
void RaiseAgain(int signal_number, siginfo_t* info) {
  if (sys::QueueSignal(sys::GetPid(), sys::GetTid(), signal_number, info) != 0)
    sys::TgKill(sys::GetPid(), sys::GetTid(), signal_number);
}

// The signal goes to the action found at install. When ours was the action in place, that
// action is back now and takes the signal raised again; when another handler was installed
// over ours and called us as its predecessor, raising again would come back to it, so the
// found action is called here instead.
void PassOn(int signal_number, siginfo_t* info, void* context) {
  if (RestoreFoundActions(signal_number)) {
    RaiseAgain(signal_number, info);
    return;
  }
  const int index = SignalIndex(signal_number);
  const struct sigaction& found = g_handler.found_at_install[index];
  if (found.sa_handler == SIG_DFL) {
    SetDefaultAction(signal_number);
    RaiseAgain(signal_number, info);
  } else if (found.sa_handler == SIG_IGN) {
    return;
  } else if (found.sa_flags & SA_SIGINFO) {
    found.sa_sigaction(signal_number, info, context);
  } else {
    found.sa_handler(signal_number);
  }
}

bool BuildDumpPath() {
  SignalSafeText path(g_dump_path, sizeof(g_dump_path));
  path.Append(g_handler.dump_folder).Append("/").Append(g_dump_id).Append(".dmp");
  return path.complete();
}

// Writes the dump of g_crash into a file named by a new id; true when it was written whole.
bool WriteDump() {
  return MakeDumpId(g_dump_id) && BuildDumpPath() &&
         WriteDumpInChildProcess(g_crash, g_handler.system, g_dump_path);
}

// The completion callback's answer, or without one whether the dump was written.
bool Report(const ExceptionInformation* exception, bool succeeded) {
  if (!g_handler.callback)
    return succeeded;
  return g_handler.callback(g_handler.dump_folder, g_dump_id, g_handler.callback_context,
                            exception, succeeded);
}

// True when the fault was handled and the process is to end by the signal.
bool HandleFault(int signal_number, siginfo_t* info, ucontext_t* context) {
  if (g_handler.filter && !g_handler.filter(g_handler.callback_context))
    return false;
  g_crash = CrashContext{};
  g_crash.time = sys::WallClockSeconds();
  g_crash.pid = sys::GetPid();
  g_crash.tid = sys::GetTid();
  g_crash.signal_number = signal_number;
  g_crash.signal_code = info->si_code;
  // Only the kernel's own signals carry an address; in a sent one the field holds the
  // sender's pid and uid.
  if (info->si_code > 0)
    g_crash.fault_address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  SaveRegisters(*context, &g_crash.registers);
  g_crash.thread_pointer = sys::ThreadPointer();
  const ExceptionInformation exception{static_cast<std::uint32_t>(signal_number),
                                       static_cast<std::uint32_t>(info->si_code),
                                       g_crash.fault_address, g_crash.tid};
  return Report(&exception, WriteDump());
}

void OnFaultSignal(int signal_number, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  bool handled = false;
  if (g_installed.load() && SignalIndex(signal_number) >= 0 && AcquireDumpSlot()) {
    handled = HandleFault(signal_number, info, static_cast<ucontext_t*>(context));
    if (!handled)
      ReleaseDumpSlot();
  }
  if (handled) {
    SetDefaultAction(signal_number);
    RaiseAgain(signal_number, info);
  } else if (SignalIndex(signal_number) >= 0) {
    PassOn(signal_number, info, context);
  }
  errno = saved_errno;
}

void InstallAlternateStack() {
  g_handler.alternate_stack = nullptr;
  stack_t current;
  if (sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE))
    return;  // the thread has one: keep it
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  std::size_t size = std::max(kMinAlternateStackSize,
                              4 * static_cast<std::size_t>(sysconf(_SC_SIGSTKSZ)));
  size = (size + page - 1) / page * page;
  // One page more below it, left inaccessible: an overflow of the handler's own stack
  // faults instead of writing over whatever lies beneath.
  void* memory = mmap(nullptr, size + page, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (memory == MAP_FAILED)
    return;
  mprotect(memory, page, PROT_NONE);
  stack_t stack{};
  stack.ss_sp = static_cast<char*>(memory) + page;
  stack.ss_size = size;
  if (sigaltstack(&stack, nullptr) != 0) {
    munmap(memory, size + page);
    return;
  }
  g_handler.alternate_stack = memory;
  g_handler.alternate_stack_size = size + page;
  g_handler.alternate_stack_thread = sys::GetTid();
}

// The stack can go only from the thread it was given to, and only while it is still that
// thread's; elsewhere it stays mapped, since a handler of someone else's installed with
// SA_ONSTACK may still run on it.
void RemoveAlternateStack() {
  if (!g_handler.alternate_stack || g_handler.alternate_stack_thread != sys::GetTid())
    return;
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  stack_t current;
  if (sigaltstack(nullptr, &current) != 0 ||
      current.ss_sp != static_cast<char*>(g_handler.alternate_stack) + page ||
      (current.ss_flags & SS_ONSTACK)) {
    return;
  }
  stack_t disable{};
  disable.ss_flags = SS_DISABLE;
  if (sigaltstack(&disable, nullptr) == 0)
    munmap(g_handler.alternate_stack, g_handler.alternate_stack_size);
  g_handler.alternate_stack = nullptr;
}

}  // namespace

std::unique_ptr<ExceptionHandler> ExceptionHandler::Install(const std::string& dump_folder,
                                                            FilterCallback filter,
                                                            MinidumpCallback callback,
                                                            void* context) {
  if (dump_folder.empty() || dump_folder.size() > kMaxFolderLength ||
      dump_folder.find('\0') != std::string::npos) {
    return nullptr;
  }
  bool expected = false;
  if (!g_installed.compare_exchange_strong(expected, true))
    return nullptr;
  std::memcpy(g_handler.dump_folder, dump_folder.c_str(), dump_folder.size() + 1);
  g_handler.filter = filter;
  g_handler.callback = callback;
  g_handler.callback_context = context;
  DescribeSystem(&g_handler.system);
  InstallAlternateStack();

  struct sigaction action;
  std::memset(&action, 0, sizeof(action));
  action.sa_sigaction = OnFaultSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  // A second fault inside the handler is not handled again: with all six blocked, the
  // kernel ends the process by it.
  sigemptyset(&action.sa_mask);
  for (int signal_number : kFaultSignals)
    sigaddset(&action.sa_mask, signal_number);
  for (std::size_t i = 0; i < kSignalCount; ++i)
    sigaction(kFaultSignals[i], &action, &g_handler.found_at_install[i]);
  return std::unique_ptr<ExceptionHandler>(new ExceptionHandler(dump_folder));
}

ExceptionHandler::ExceptionHandler(const std::string& dump_folder) : dump_folder_(dump_folder) {}

ExceptionHandler::~ExceptionHandler() {
  RestoreFoundActions(0);
  RemoveAlternateStack();
  g_installed.store(false);
}

bool ExceptionHandler::WriteMinidump() {
  ucontext_t context;
  if (getcontext(&context) != 0 || !AcquireDumpSlot())
    return false;
  g_crash = CrashContext{};
  g_crash.time = sys::WallClockSeconds();
  g_crash.pid = sys::GetPid();
  g_crash.tid = sys::GetTid();
  g_crash.requested = true;
  SaveRegisters(context, &g_crash.registers);
  g_crash.thread_pointer = sys::ThreadPointer();
  const bool written = WriteDump();
  Report(nullptr, written);  // its answer decides nothing here: no fault is pending
  ReleaseDumpSlot();
  return written;
}

}  // namespace crash
