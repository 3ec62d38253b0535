// Plays a browser with a SIGSEGV handler of its own (it writes "host handler" and exits with
// 3), which loads the launcher module, launches it and then faults:
//   plugin_crash_host fault-after-launch <module>
//   plugin_crash_host fault-after-unload <module>   (the module is unloaded first)
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

void HostHandler(int /*signal*/) {
  const char text[] = "host handler\n";
  [[maybe_unused]] const ssize_t ignored = write(STDOUT_FILENO, text, sizeof(text) - 1);
  _exit(3);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 64;
  struct sigaction action = {};
  action.sa_handler = &HostHandler;
  sigemptyset(&action.sa_mask);
  sigaction(SIGSEGV, &action, nullptr);

  void* module = dlopen(argv[2], RTLD_NOW | RTLD_LOCAL);
  if (!module) return 65;
  auto launch = reinterpret_cast<bool (*)()>(dlsym(module, "LaunchTwice"));
  if (!launch || !launch()) return 66;
  if (std::strcmp(argv[1], "fault-after-unload") == 0 && dlclose(module) != 0) return 67;
  std::printf("faulting\n");
  std::fflush(stdout);
  volatile int* nowhere = nullptr;
  return *nowhere;
}
