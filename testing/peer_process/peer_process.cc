#include "testing/peer_process/peer_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include "json/json.h"
#include "testing/peer_process/child_output.h"
#include "testing/peer_process/json_text.h"

#ifndef SORVETIL_PYTHON3
#error "SORVETIL_PYTHON3 names the python3 interpreter"
#endif

namespace sorvetil::peer_process {

namespace {

constexpr int kStartTimeoutMs = 15000;
constexpr int kExitTimeoutMs = 5000;
// A peer left behind by a crashed test ends itself after this long, unless the caller set
// another lifetime.
constexpr int64_t kDefaultLifetimeSeconds = 900;
std::atomic<int64_t> g_lifetime_seconds{kDefaultLifetimeSeconds};

// Waits at most `timeout_ms` for the child to exit and reaps it.
bool WaitForExit(pid_t pid, int timeout_ms) {
#ifdef SYS_pidfd_open
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    pollfd entry{pidfd, POLLIN, 0};
    int ready;
    do {
      ready = poll(&entry, 1, timeout_ms);
    } while (ready < 0 && errno == EINTR);
    close(pidfd);
    if (ready <= 0) return false;
    return waitpid(pid, nullptr, 0) == pid;
  }
#endif
  // Kernels without pidfd: ask again every few milliseconds, within the same bound.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Reads the child's one port line; empty when none came in time.
std::string ReadPortLine(int fd) {
  std::string line;
  if (!ReadUntilNewline(fd, kStartTimeoutMs, &line)) return std::string();
  return line.substr(0, line.find('\n'));
}

// The named ports of a port line, or nullopt when the line is not one or lacks a name.
std::optional<PortMap> ParsePortLine(const PeerCommand& command, const std::string& line) {
  if (line.rfind(command.port_line_prefix, 0) != 0) return std::nullopt;
  std::optional<Json::Value> object = ParseJson(line.substr(command.port_line_prefix.size()));
  if (!object || !object->isObject()) return std::nullopt;
  PortMap ports;
  for (const std::string& name : command.port_names) {
    const Json::Value& port = (*object)[name];
    if (!port.isInt()) return std::nullopt;
    ports[name] = static_cast<uint16_t>(port.asInt());
  }
  return ports;
}

void SetError(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
}

}  // namespace

bool StartChildProgram(const std::vector<std::string>& words, pid_t* pid, int* stdout_fd,
                       std::string* error) {
  *pid = -1;
  *stdout_fd = -1;
  // Everything the child needs is made before fork: only async-signal-safe calls follow.
  std::vector<std::string> copy = words;
  std::vector<char*> argv;
  for (std::string& word : copy) argv.push_back(word.data());
  argv.push_back(nullptr);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    SetError(error, std::string("pipe2: ") + std::strerror(errno));
    return false;
  }
  pid_t parent = getpid();
  pid_t child = fork();
  if (child < 0) {
    SetError(error, std::string("fork: ") + std::strerror(errno));
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (child == 0) {
    // The peer goes with the test that started it, even when the test crashes.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(126);
    if (dup2(fds[1], STDOUT_FILENO) < 0) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(fds[1]);
  *pid = child;
  *stdout_fd = fds[0];
  return true;
}

bool StartPeerProcess(const PeerCommand& command, pid_t* pid, PortMap* ports,
                      std::string* error) {
  std::vector<std::string> words = {SORVETIL_PYTHON3, "-u", command.script, "serve"};
  words.insert(words.end(), command.serve_args.begin(), command.serve_args.end());
  words.push_back("--max-lifetime-s");
  words.push_back(std::to_string(g_lifetime_seconds.load()));
  int stdout_fd = -1;
  if (!StartChildProgram(words, pid, &stdout_fd, error)) return false;
  std::string line = ReadPortLine(stdout_fd);
  // The peer prints nothing after its port line.
  close(stdout_fd);
  std::optional<PortMap> named = ParsePortLine(command, line);
  if (!named) {
    SetError(error, command.description + " gave no port line (got \"" + line + "\")");
    StopPeerProcess(pid);
    return false;
  }
  *ports = std::move(*named);
  return true;
}

void SetPeerLifetime(std::chrono::seconds lifetime) {
  g_lifetime_seconds.store(lifetime.count() > 0 ? lifetime.count() : kDefaultLifetimeSeconds);
}

std::chrono::seconds PeerLifetime() { return std::chrono::seconds(g_lifetime_seconds.load()); }

void StopPeerProcess(pid_t* pid) {
  if (*pid <= 0) return;
  kill(*pid, SIGTERM);
  if (!WaitForExit(*pid, kExitTimeoutMs)) {
    kill(*pid, SIGKILL);
    waitpid(*pid, nullptr, 0);
  }
  *pid = -1;
}

}  // namespace sorvetil::peer_process
