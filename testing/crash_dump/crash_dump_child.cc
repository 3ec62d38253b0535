// A process set up as the service sets itself up (process initialisation, then the crash
// handler), which then ends in the way its first argument names:
//   fault                 reads through a null pointer
//   fault-in-logging      faults while another thread is inside a log write, holding the
//                         log file's lock (the log file is a pipe nobody reads)
//   runtime-fault         the path of an invalid parameter or a pure virtual call
// It prints "ready" on stdout before it ends.
#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "base/logging.h"
#include "base/test/thread_state.h"
#include "service/content/crash_dump_setup.h"
#include "service/content/initialize_process.h"

namespace {

[[noreturn]] void ReadThroughNull() {
  volatile int* nowhere = nullptr;
  std::printf("%d\n", *nowhere);
  std::abort();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  // Only the program's name: the switches of the service are not needed here.
  content::InitializeProcess(1, argv);
  content::InstallCrashHandler();
  std::printf("ready\n");
  std::fflush(stdout);
  if (mode == "fault") ReadThroughNull();
  if (mode == "runtime-fault") content::OnRuntimeFault();
  if (mode == "fault-in-logging") {
    static std::atomic<pid_t> writer{0};
    std::thread([] {
      writer = gettid();
      // Far more than a pipe holds: the write blocks under the log file's lock.
      LOG(INFO) << std::string(1 << 20, 'x');
    }).detach();
    for (int i = 0; i < 1000; ++i) {
      if (writer && base::ThreadSleepsInWrite(writer)) ReadThroughNull();
      usleep(10000);
    }
    return 2;  // the writer never blocked
  }
  return 64;
}
