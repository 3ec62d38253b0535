/*
 * Spawns the proxy with its standard output on a pipe, takes the ports from the first lines and
 * keeps the later text for the counters. Start stores the pipe's read end, and ReadLine cuts lines
 * out of pending_. Reaped, reached from WaitForExit or Stop, records the exit and drains the pipe
 * into output_, so Counters has nothing to parse until the child is reaped. A positive pid_ marks
 * a child not yet reaped.
 */
#include "testing/netem_proxy/netem_proxy_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "testing/netem_proxy/monotonic_clock.h"
#include "testing/peer_process/child_output.h"

#ifndef SORVETIL_NETEM_PROXY_PATH
#error "SORVETIL_NETEM_PROXY_PATH names the netem_proxy program"
#endif

namespace sorvetil::netem {

namespace {

constexpr int kOutputTimeoutMs = 2000;

// Reads the port from "listening udp 127.0.0.1:NNNNN" (prefix "listening ") or
// "upstream udp 127.0.0.1:NNNNN" (prefix "upstream udp "); 0 when the line is not one.
uint16_t PortFromLine(const std::string& line, const std::string& prefix) {
  if (line.rfind(prefix, 0) != 0) return 0;
  size_t colon = line.rfind(':');
  if (colon == std::string::npos) return 0;
  int port = std::atoi(line.c_str() + colon + 1);
  // The range is checked before narrowing, since 65537 would otherwise turn into port 1; atoi
  // gives 0 for text without digits, which is refused too.
  return port > 0 && port <= 65535 ? static_cast<uint16_t>(port) : 0;
}

}  // namespace

NetemProxyProcess::~NetemProxyProcess() { Stop(); }

bool NetemProxyProcess::Start(const std::vector<std::string>& args, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error != nullptr) *error = why;
    Stop();
    return false;
  };
  if (running()) {
    // This does not go through fail, whose Stop would end the child that is already running.
    if (error != nullptr) *error = "already running";
    return false;
  }
  int fds[2];
  // Both ends close on exec; the copy that dup2 puts on standard output does not inherit the flag
  // and stays open in the proxy.
  if (pipe2(fds, O_CLOEXEC) != 0) return fail(std::string("pipe2: ") + std::strerror(errno));
  // Everything the child needs exists before fork: only async-signal-safe calls follow.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(SORVETIL_NETEM_PROXY_PATH));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return fail(std::string("fork: ") + std::strerror(errno));
  }
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no death signal would come; a changed parent
    // pid reveals that case.
    if (getppid() != parent) _exit(126);
    if (dup2(fds[1], STDOUT_FILENO) < 0) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // While the parent held a write end, reading would never reach end of file after the child's
  // exit.
  close(fds[1]);
  pid_ = pid;
  stdout_fd_ = fds[0];
  output_.clear();
  pending_.clear();
  exit_code_ = -1;

  // One deadline covers both announcement lines, so the second gets only the time the first left
  // over.
  int64_t deadline = MonotonicNowMs() + kStartTimeoutMs;
  std::string line = ReadLine(deadline);
  port_ = PortFromLine(line, "listening ");
  if (port_ == 0) return fail("no announcement from netem_proxy (got \"" + line + "\")");
  if (line.rfind("listening udp ", 0) == 0) {
    std::string upstream = ReadLine(deadline);
    upstream_port_ = PortFromLine(upstream, "upstream udp ");
    if (upstream_port_ == 0)
      return fail("no upstream port from netem_proxy (got \"" + upstream + "\")");
  }
  return true;
}

std::string NetemProxyProcess::ReadLine(int64_t deadline_ms) {
  if (!peer_process::ReadUntilNewline(stdout_fd_, deadline_ms - MonotonicNowMs(), &pending_))
    return std::string();
  size_t end = pending_.find('\n');
  std::string line = pending_.substr(0, end);
  // Bytes after the newline stay for the next ReadLine, or for CollectOutput once the child has
  // ended.
  pending_.erase(0, end + 1);
  return line;
}

void NetemProxyProcess::CollectOutput() {
  // Text read along with the announcement comes first, which keeps the output in the order it was
  // printed.
  output_ = pending_;
  pending_.clear();
  if (stdout_fd_ < 0) return;
  // The child has ended, so its end of the pipe is closed and end of file comes at once; the
  // bound only guards against a descendant that kept the pipe open.
  int64_t deadline = MonotonicNowMs() + kOutputTimeoutMs;
  for (;;) {
    int64_t left = deadline - MonotonicNowMs();
    if (left <= 0) break;
    pollfd entry{stdout_fd_, POLLIN, 0};
    int ready = poll(&entry, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char chunk[4096];
    ssize_t got = read(stdout_fd_, chunk, sizeof(chunk));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    output_.append(chunk, static_cast<size_t>(got));
  }
  close(stdout_fd_);
  stdout_fd_ = -1;
}

void NetemProxyProcess::Reaped(int status) {
  exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // Once reaped, the pid may be reused by another process, so it is cleared to keep Stop from
  // signalling it.
  pid_ = -1;
  CollectOutput();
}

bool NetemProxyProcess::WaitForExit(int timeout_ms) {
  if (!running()) return true;
  int status = 0;
  // A pidfd turns readable when the process ends, which allows a timed wait; the child still has
  // to be reaped with waitpid.
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  if (pidfd >= 0) {
    pollfd entry{pidfd, POLLIN, 0};
    int64_t deadline = MonotonicNowMs() + timeout_ms;
    int ready;
    do {
      // Recomputed on each pass, so interrupting signals cannot stretch the wait.
      int64_t left = deadline - MonotonicNowMs();
      ready = poll(&entry, 1, static_cast<int>(left > 0 ? left : 0));
    } while (ready < 0 && errno == EINTR);
    close(pidfd);
    // On timeout pid_ stays set, so the caller can wait again or call Stop.
    if (ready <= 0) return false;
    if (waitpid(pid_, &status, 0) != pid_) return false;
    Reaped(status);
    return true;
  }
  // Without pidfd: ask again every few milliseconds, within the same bound.
  int64_t deadline = MonotonicNowMs() + timeout_ms;
  // The check comes before the clock test, so a timeout of 0 still notices a child that has ended.
  do {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      Reaped(status);
      return true;
    }
    timespec pause{0, 5 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  } while (MonotonicNowMs() < deadline);
  return false;
}

void NetemProxyProcess::Stop() {
  if (running()) {
    // A child that has already ended keeps its pid until reaped, so the signal cannot hit another
    // process.
    kill(pid_, SIGTERM);
    if (!WaitForExit(kStopTimeoutMs)) {
      kill(pid_, SIGKILL);
      int status = 0;
      // SIGKILL cannot be caught or ignored, so this wait has no timeout.
      waitpid(pid_, &status, 0);
      Reaped(status);
    }
  }
  if (stdout_fd_ >= 0) {
    close(stdout_fd_);
    stdout_fd_ = -1;
  }
  // Only the ports are reset; exit_code_ and output_ stay readable until the next successful fork.
  port_ = 0;
  upstream_port_ = 0;
}

std::optional<DirectionCounters> NetemProxyProcess::Counters(Direction direction) const {
  std::istringstream lines(output_);
  std::string line;
  while (std::getline(lines, line)) {
    if (auto counters = ParseCounters(direction, line)) return counters;
  }
  return std::nullopt;
}

}  // namespace sorvetil::netem
