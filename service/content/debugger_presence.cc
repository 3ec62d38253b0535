#include "service/content/debugger_presence.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace content {

namespace {

volatile sig_atomic_t g_continued = 0;

void OnContinue(int) { g_continued = 1; }

}  // namespace

bool DebuggerAttached() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("TracerPid:", 0) == 0) return std::stol(line.substr(10)) != 0;
  }
  return false;
}

void WaitForDebugger() {
  std::fprintf(stderr,
               "notice: wait for debug! (process %d goes on when a debugger attaches or it is "
               "sent SIGCONT)\n",
               static_cast<int>(::getpid()));
  std::fflush(stderr);
  // A handler of our own (without SA_RESTART, so it cuts the pause short); SIGCONT's default
  // action would leave nothing to see.
  struct sigaction on_continue = {};
  on_continue.sa_handler = &OnContinue;
  sigemptyset(&on_continue.sa_mask);
  struct sigaction previous = {};
  g_continued = 0;
  ::sigaction(SIGCONT, &on_continue, &previous);
  // Nothing tells a process that a debugger attached: its mark in the status is looked at
  // ten times a second.
  while (!g_continued && !DebuggerAttached()) {
    const timespec pause = {0, 100 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
  }
  ::sigaction(SIGCONT, &previous, nullptr);
}

}  // namespace content
