// A process that installs the crash handler and then faults in the way its first argument
// names, for the crash tests to judge the dump it leaves:
//   crash_test_child <scenario> <dump folder> <events descriptor> [module path]
// Events go to the descriptor as lines (see event_line.h). Every fault is made with one
// instruction of its own, so no sanitizer stops the program before the signal does. The
// child ends by itself after a minute whatever happens (SIGALRM).
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/crash/exception_handler.h"
#include "platform/crash/test_child/event_line.h"

namespace crash {
namespace testing {
namespace {

int g_events = -1;
bool g_handled_answer = true;
// Stands for the service's log lock, which a completion callback may only try.
std::mutex g_log_lock;

bool AlwaysDump(void*) { return true; }
bool NeverDump(void*) { return false; }

bool OnDumpWritten(const char*, const char* dump_id, void*, const ExceptionInformation* exception,
                   bool succeeded) {
  WriteDumpEvent(g_events, dump_id, exception, succeeded);
  if (g_log_lock.try_lock()) {
    WriteEvent(g_events, "lock free");
    g_log_lock.unlock();
  } else {
    WriteEvent(g_events, "lock busy");
  }
  return g_handled_answer;
}

// The host's own handler of the chaining cases: records the signal and ends with code 3.
void HostHandler(int signal_number, siginfo_t* info, void*) {
  char buffer[128];
  SignalSafeText line(buffer, sizeof(buffer));
  line.Append("host signal=").AppendDecimal(signal_number).Append(" code=");
  line.AppendDecimal(info->si_code);
  WriteEvent(g_events, line);
  _exit(3);
}

void InstallHostHandler() {
  struct sigaction action;
  std::memset(&action, 0, sizeof(action));
  action.sa_sigaction = HostHandler;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGSEGV, &action, nullptr);
}

// Marked values in four callee-saved registers and xmm1, then a read of address 0: the dump
// must show exactly these in the crashed thread's registers.
__attribute__((noinline, used)) void FaultHereWithMarkedRegisters() {
  static const unsigned long long kXmm1 = 0x0123456789abcdefULL;
  asm volatile(
      "movabs $0x1200c0ffee001212, %%r12\n"
      "movabs $0x1300c0ffee001313, %%r13\n"
      "movabs $0x1400c0ffee001414, %%r14\n"
      "movabs $0x1500c0ffee001515, %%r15\n"
      "movq %0, %%xmm1\n"
      "xorl %%eax, %%eax\n"
      "movq (%%rax), %%rax\n"
      :
      : "m"(kXmm1)
      : "rax", "r12", "r13", "r14", "r15", "xmm1", "memory");
}

__attribute__((noinline, used)) void DivideByZeroHere() {
  asm volatile("xorl %%ecx, %%ecx\n movl $1, %%eax\n xorl %%edx, %%edx\n divl %%ecx\n"
               ::: "eax", "ecx", "edx");
}

__attribute__((noinline, used)) void IllegalInstructionHere() { asm volatile("ud2"); }

__attribute__((noinline, used)) void BreakpointHere() { asm volatile("int3"); }

// A read of a mapped page that lies wholly beyond the end of its (empty) file.
__attribute__((noinline, used)) void BusErrorHere() {
  const int fd = memfd_create("bus_fixture", MFD_CLOEXEC);
  void* page = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
  asm volatile("movb (%0), %%al" : : "r"(page) : "al", "memory");
}

// Never reached, but the compiler cannot know: the recursion below has an end in its eyes.
volatile int g_deepest = 1 << 30;

__attribute__((noinline, used)) int OverflowStackHere(int depth) {
  volatile char frame[4096];
  frame[0] = static_cast<char>(depth);
  if (depth > g_deepest)
    return 0;
  return OverflowStackHere(depth + 1) + frame[0];
}

// Spins with a marked value in r13, which only a register read from outside can see.
__attribute__((noinline, used)) void WorkerSpinHere(std::atomic<bool>* running) {
  running->store(true);
  asm volatile(
      "movabs $0x3300c0ffee003333, %%r13\n"
      "1: pause\n"
      "jmp 1b\n"
      ::: "r13");
}

// Blocks in the kernel for good: reads a pipe nobody writes.
__attribute__((noinline, used)) void WorkerWaitHere(int fd) {
  char byte;
  while (read(fd, &byte, 1) != 0) {
  }
}

char ThreadState(pid_t tid) {
  const std::string path = "/proc/self/task/" + std::to_string(tid) + "/stat";
  char text[512] = {};
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return '?';
  const ssize_t n = read(fd, text, sizeof(text) - 1);
  close(fd);
  const char* end = n > 0 ? std::strrchr(text, ')') : nullptr;
  return end && end[1] == ' ' ? end[2] : '?';
}

// "threads <n>": how many threads the process has right before it faults, counted by the
// kernel (a sanitizer's runtime may have started threads of its own by then).
void WriteThreadCount() {
  int count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (const dirent* entry = readdir(tasks))
      count += entry->d_name[0] != '.';
    closedir(tasks);
  }
  char buffer[64];
  SignalSafeText line(buffer, sizeof(buffer));
  line.Append("threads ").AppendDecimal(count);
  WriteEvent(g_events, line);
}

// Starts `waiting` threads asleep in WorkerWaitHere and one spinning in WorkerSpinHere, and
// returns once each is where its name says.
void StartWorkers(int waiting) {
  static int never_written[2];
  if (pipe(never_written) != 0)
    std::abort();
  std::vector<pid_t> tids(waiting);
  std::atomic<int> started{0};
  for (int i = 0; i < waiting; ++i) {
    std::thread([i, &tids, &started] {
      tids[i] = gettid();
      started.fetch_add(1);
      WorkerWaitHere(never_written[0]);
    }).detach();
  }
  static std::atomic<bool> spinning{false};
  std::thread(WorkerSpinHere, &spinning).detach();
  while (started.load() < waiting || !spinning.load())
    sched_yield();
  for (int i = 0; i < waiting; ++i) {
    while (ThreadState(tids[i]) != 'S')
      sched_yield();
  }
}

// Several threads fault at the same moment.
void FaultTogether(int threads) {
  pthread_barrier_t barrier;
  pthread_barrier_init(&barrier, nullptr, static_cast<unsigned>(threads + 1));
  std::vector<std::thread> faulting;
  for (int i = 0; i < threads; ++i) {
    faulting.emplace_back([&barrier] {
      pthread_barrier_wait(&barrier);
      FaultHereWithMarkedRegisters();
    });
  }
  WriteThreadCount();
  pthread_barrier_wait(&barrier);
  for (auto& thread : faulting)
    thread.join();
}

using InstallInModuleFunction = int (*)(const char* folder, int events_fd);

void* LoadModuleWithHandler(const char* path, const std::string& folder) {
  void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  auto install =
      module ? reinterpret_cast<InstallInModuleFunction>(dlsym(module, "InstallInModule")) : nullptr;
  if (!install || !install(folder.c_str(), g_events)) {
    WriteEvent(g_events, "module failed");
    std::exit(20);
  }
  WriteEvent(g_events, "module installed");
  return module;
}

int Run(const std::string& scenario, const std::string& folder, const char* module_path) {
  if (scenario.rfind("chain", 0) == 0) {
    InstallHostHandler();
    void* module = LoadModuleWithHandler(module_path, folder);
    if (scenario == "chain_unloaded") {
      dlclose(module);
      const bool gone = dlopen(module_path, RTLD_NOW | RTLD_NOLOAD) == nullptr;
      WriteEvent(g_events, gone ? "module unloaded" : "module still loaded");
    }
    if (scenario == "chain_kill") {
      WriteEvent(g_events, "ready");
      pause();
    }
    FaultHereWithMarkedRegisters();
    return 10;
  }

  auto handler = ExceptionHandler::Install(folder, scenario == "filtered" ? NeverDump : AlwaysDump,
                                           OnDumpWritten, nullptr);
  if (!handler) {
    WriteEvent(g_events, "install failed");
    return 20;
  }
  WriteEvent(g_events, ExceptionHandler::Install(folder, AlwaysDump, OnDumpWritten, nullptr)
                           ? "second install taken"
                           : "second install refused");
  if (scenario == "segv" || scenario == "filtered") {
    StartWorkers(2);
    WriteThreadCount();
    FaultHereWithMarkedRegisters();
  } else if (scenario == "many_threads") {
    StartWorkers(300);
    WriteThreadCount();
    FaultHereWithMarkedRegisters();
  } else if (scenario == "kill") {
    StartWorkers(1);
    WriteThreadCount();
    WriteEvent(g_events, "ready");
    pause();
  } else if (scenario == "abort") {
    std::abort();
  } else if (scenario == "fpe") {
    DivideByZeroHere();
  } else if (scenario == "ill") {
    IllegalInstructionHere();
  } else if (scenario == "bus") {
    BusErrorHere();
  } else if (scenario == "trap") {
    BreakpointHere();
  } else if (scenario == "stack_overflow") {
    return OverflowStackHere(0);
  } else if (scenario == "worker_segv") {
    std::thread([] {
      char buffer[64];
      SignalSafeText line(buffer, sizeof(buffer));
      line.Append("worker ").AppendDecimal(gettid());
      WriteEvent(g_events, line);
      WriteThreadCount();
      FaultHereWithMarkedRegisters();
    }).join();
  } else if (scenario == "together") {
    FaultTogether(4);
  } else if (scenario == "lock_held") {
    g_log_lock.lock();
    FaultHereWithMarkedRegisters();
  } else if (scenario == "folder_gone") {
    if (rmdir(folder.c_str()) != 0)
      return 21;
    FaultHereWithMarkedRegisters();
  } else if (scenario == "dump_now") {
    g_handled_answer = false;  // ignored for a dump asked for
    for (int i = 0; i < 2; ++i)
      WriteEvent(g_events, handler->WriteMinidump() ? "written 1" : "written 0");
    return 0;
  } else if (scenario == "uninstalled") {
    handler.reset();
    FaultHereWithMarkedRegisters();
  }
  return 10;  // the fault did not end the process
}

}  // namespace
}  // namespace testing
}  // namespace crash

int main(int argc, char** argv) {
  if (argc < 4)
    return 2;
  alarm(60);
  // The scenarios start from the system's own actions: a sanitizer's runtime installs
  // handlers of its own, which would otherwise be what the handler finds and hands on to.
  for (int signal_number : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP})
    signal(signal_number, SIG_DFL);
  crash::testing::g_events = std::atoi(argv[3]);
  return crash::testing::Run(argv[1], argv[2], argc > 4 ? argv[4] : nullptr);
}
