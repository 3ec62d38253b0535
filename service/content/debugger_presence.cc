#include "service/content/debugger_presence.h"

#include <pthread.h>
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
  // SIGCONT is blocked on this thread and taken with sigtimedwait, so the wait rests on no
  // handler running (ThreadSanitizer, which defers handlers, lost some). The handler stays for
  // any other thread that leaves SIGCONT open, as the kernel may give a signal sent to the
  // process to any of them; without one, SIGCONT's default action would leave nothing to see.
  sigset_t continue_signal;
  sigemptyset(&continue_signal);
  sigaddset(&continue_signal, SIGCONT);
  sigset_t previous_mask;
  ::pthread_sigmask(SIG_BLOCK, &continue_signal, &previous_mask);
  struct sigaction on_continue = {};
  on_continue.sa_handler = &OnContinue;
  sigemptyset(&on_continue.sa_mask);
  struct sigaction previous = {};
  g_continued = 0;
  ::sigaction(SIGCONT, &on_continue, &previous);
  std::fprintf(stderr,
               "notice: wait for debug! (process %d goes on when a debugger attaches or it is "
               "sent SIGCONT)\n",
               static_cast<int>(::getpid()));
  std::fflush(stderr);
  // Nothing tells a process that a debugger attached: its mark in the status is looked at
  // ten times a second.
  while (!g_continued && !DebuggerAttached()) {
    const timespec pause = {0, 100 * 1000 * 1000};
    if (::sigtimedwait(&continue_signal, nullptr, &pause) == SIGCONT) break;
  }
  ::sigaction(SIGCONT, &previous, nullptr);
  ::pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
}

}  // namespace content
