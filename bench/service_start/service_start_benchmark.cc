// The CPU a start of the service costs, beside the CPU of loading its shared libraries alone.
//
//   service_start_benchmark [--runs=15] [--service=tovani] [--baseline=service_start_baseline]
//                           [--not-mapped=NAME]
//
// Each run starts the service with a channel id of its own, in fresh folders (app data,
// registry, runtime), and stops it at one of two points: its first log line (its standard
// error, where every log line goes too), or its connect to the plug-in's pipe, which the
// benchmark listens on as the plug-in would (the service is then ready for its hello). There
// it is frozen (SIGSTOP), its mapped shared libraries are counted, and it is killed; its CPU
// (user + system) comes from wait4. The baseline is a program linked against exactly the
// libraries the service names (the same DT_NEEDED entries, checked here) that exits at once.
// Every figure is the median of the runs. With --not-mapped, a library whose file name begins
// with NAME mapped at the connect fails the run (exit 1).
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "bench/load_average.h"
#include "bench/service_start/mapped_libraries.h"
#include "ipc/channel_name.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

// A start that has not reached its point by then is a failed run (a start beside CPU hogs on
// every core has taken 30 s).
constexpr auto kStartLimit = std::chrono::seconds(90);

enum class StopAt { kFirstLogLine, kConnect };

struct Sample {
  double cpu_ms = -1;  // < 0: the run failed
  size_t libraries = 0;
  std::set<std::string> mapped;
};

double CpuMs(const rusage& usage) {
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

std::string ArgumentValue(int argc, char** argv, const std::string& name,
                          const std::string& fallback) {
  const std::string prefix = "--" + name + "=";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0)
      return argv[i] + prefix.size();
  }
  return fallback;
}

// The DT_NEEDED entries of an ELF file, in order, as readelf lists them.
std::vector<std::string> NeededLibraries(const std::string& program) {
  std::vector<std::string> needed;
  const std::string command = std::string(READELF_PROGRAM) + " -d --wide '" + program + "'";
  FILE* out = ::popen(command.c_str(), "r");
  if (!out) return needed;
  char line[4096];
  while (std::fgets(line, sizeof(line), out)) {
    const char* entry = std::strstr(line, "(NEEDED)");
    const char* open = entry ? std::strchr(entry, '[') : nullptr;
    const char* close = open ? std::strchr(open, ']') : nullptr;
    if (close) needed.emplace_back(open + 1, close);
  }
  ::pclose(out);
  return needed;
}

// Fresh folders for one start, removed again with the object.
class StartFolders {
 public:
  StartFolders() {
    char root[] = "/tmp/service-start-XXXXXX";
    if (::mkdtemp(root)) root_ = root;
    runtime_ = root_ + "/run";
    ::mkdir(runtime_.c_str(), 0700);
  }
  ~StartFolders() {
    std::error_code ignored;
    if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
  }
  StartFolders(const StartFolders&) = delete;
  StartFolders& operator=(const StartFolders&) = delete;

  bool ok() const { return !root_.empty(); }
  std::vector<std::string> Environment() const {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
      const std::string text = *entry;
      if (text.rfind("SORVETIL_APPDATA=", 0) == 0 || text.rfind("SORVETIL_REGISTRY=", 0) == 0 ||
          text.rfind("SORVETIL_RUNTIME_DIR=", 0) == 0)
        continue;
      environment.push_back(text);
    }
    environment.push_back("SORVETIL_APPDATA=" + root_ + "/app");
    environment.push_back("SORVETIL_REGISTRY=" + root_ + "/reg");
    environment.push_back("SORVETIL_RUNTIME_DIR=" + runtime_);
    return environment;
  }
  const std::string& runtime() const { return runtime_; }

 private:
  std::string root_;
  std::string runtime_;
};

// Starts `argv` with `environment`, its standard output thrown away and its standard error on
// `error_fd` (or thrown away when -1). The child's pid, or -1.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
            int error_fd) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env;
  for (const std::string& entry : environment) env.push_back(const_cast<char*>(entry.c_str()));
  env.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(error_fd >= 0 ? error_fd : null, STDERR_FILENO);
    ::execve(args[0], args.data(), env.data());
    ::_exit(127);
  }
  return child;
}

// Ends a stopped or running child and returns its CPU; < 0 when it could not be reaped.
double KillAndReap(pid_t child) {
  ::kill(child, SIGKILL);
  int status = 0;
  rusage usage{};
  pid_t reaped;
  while ((reaped = ::wait4(child, &status, 0, &usage)) < 0 && errno == EINTR) {
  }
  return reaped == child ? CpuMs(usage) : -1;
}

Sample StartService(const std::string& service, StopAt stop_at) {
  Sample sample;
  StartFolders folders;
  if (!folders.ok()) return sample;
  const std::string channel_id = IPC::GenerateVerifiedChannelID("");
  const std::string socket_path =
      folders.runtime() + "/" + IPC::SocketFileNameForChannelId(channel_id);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", socket_path.c_str());
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) ||
      ::listen(listener, 1)) {
    std::perror("listen");
    if (listener >= 0) ::close(listener);
    return sample;
  }
  int error_pipe[2];
  if (::pipe2(error_pipe, O_CLOEXEC) != 0) {
    ::close(listener);
    return sample;
  }
  const pid_t child = Spawn({service, "--channel_id=" + channel_id}, folders.Environment(),
                            error_pipe[1]);
  ::close(error_pipe[1]);

  bool reached = false;
  bool error_open = true;
  const Clock::time_point give_up = Clock::now() + kStartLimit;
  while (child > 0 && !reached && Clock::now() < give_up) {
    pollfd watched[2] = {{listener, POLLIN, 0}, {error_pipe[0], POLLIN, 0}};
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(give_up - Clock::now()).count();
    const int ready = ::poll(watched, error_open ? 2 : 1, static_cast<int>(std::max<long>(left, 1)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    if (stop_at == StopAt::kConnect && (watched[0].revents & POLLIN)) {
      ::kill(child, SIGSTOP);
      reached = true;
    }
    if (!reached && error_open && (watched[1].revents & (POLLIN | POLLHUP))) {
      char text[4096];
      const ssize_t got = ::read(error_pipe[0], text, sizeof(text));
      if (got <= 0) {
        error_open = false;  // it ended, or closed its standard error
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child) {
          std::fprintf(stderr, "the service ended before it got there\n");
          ::close(listener);
          ::close(error_pipe[0]);
          return sample;
        }
      } else if (stop_at == StopAt::kFirstLogLine && std::memchr(text, '\n', got)) {
        ::kill(child, SIGSTOP);
        reached = true;
      }
    }
  }
  if (reached) {
    // Counted once the kernel has stopped it.
    int status = 0;
    while (::waitpid(child, &status, WUNTRACED) < 0 && errno == EINTR) {
    }
    sample.mapped = MappedLibraries("/proc/" + std::to_string(child) + "/maps");
    sample.libraries = sample.mapped.size();
  }
  const double cpu_ms = child > 0 ? KillAndReap(child) : -1;
  if (reached) sample.cpu_ms = cpu_ms;
  ::close(listener);
  ::close(error_pipe[0]);
  ::unlink(socket_path.c_str());
  return sample;
}

Sample StartBaseline(const std::string& baseline) {
  Sample sample;
  StartFolders folders;
  const pid_t child = Spawn({baseline}, folders.Environment(), -1);
  if (child <= 0) return sample;
  int status = 0;
  rusage usage{};
  pid_t reaped;
  while ((reaped = ::wait4(child, &status, 0, &usage)) < 0 && errno == EINTR) {
  }
  if (reaped == child && WIFEXITED(status) && WEXITSTATUS(status) == 0) sample.cpu_ms = CpuMs(usage);
  return sample;
}

size_t BaselineLibraries(const std::string& baseline) {
  FILE* out = ::popen(("'" + baseline + "' --count-libraries").c_str(), "r");
  if (!out) return 0;
  size_t count = 0;
  if (std::fscanf(out, "%zu", &count) != 1) count = 0;
  ::pclose(out);
  return count;
}

double Median(std::vector<double> values) {
  if (values.empty()) return -1;
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct Series {
  std::vector<double> cpu_ms;
  size_t libraries = 0;
  std::set<std::string> mapped;
};

void PrintLine(const char* what, const Series& series) {
  std::string runs;
  for (double value : series.cpu_ms) {
    char text[32];
    std::snprintf(text, sizeof(text), "%s%.1f", runs.empty() ? "" : " ", value);
    runs += text;
  }
  std::printf("  %-44s %7.1f ms   %3zu libraries   (runs: %s)\n", what, Median(series.cpu_ms),
              series.libraries, runs.c_str());
}

int Run(int argc, char** argv) {
  const int runs = std::max(1, std::atoi(ArgumentValue(argc, argv, "runs", "15").c_str()));
  const std::string service = ArgumentValue(argc, argv, "service", SERVICE_PROGRAM);
  const std::string baseline = ArgumentValue(argc, argv, "baseline", BASELINE_PROGRAM);
  const std::string not_mapped = ArgumentValue(argc, argv, "not-mapped", "");

  const std::vector<std::string> needed = NeededLibraries(service);
  if (needed.empty() || needed != NeededLibraries(baseline)) {
    std::fprintf(stderr, "the baseline does not name the service's shared libraries\n");
    return 1;
  }
  LoadWindow load;
  Series log_line, connect, loading;
  // Interleaved, so a change of the machine's load touches all three alike.
  for (int run = 0; run < runs; ++run) {
    const Sample first = StartService(service, StopAt::kFirstLogLine);
    const Sample ready = StartService(service, StopAt::kConnect);
    const Sample only_loading = StartBaseline(baseline);
    if (first.cpu_ms < 0 || ready.cpu_ms < 0 || only_loading.cpu_ms < 0) {
      std::fprintf(stderr, "run %d failed (first log line %.1f, connect %.1f, baseline %.1f)\n",
                   run + 1, first.cpu_ms, ready.cpu_ms, only_loading.cpu_ms);
      return 1;
    }
    log_line.cpu_ms.push_back(first.cpu_ms);
    log_line.libraries = first.libraries;
    connect.cpu_ms.push_back(ready.cpu_ms);
    connect.libraries = ready.libraries;
    connect.mapped = ready.mapped;
    loading.cpu_ms.push_back(only_loading.cpu_ms);
  }
  loading.libraries = BaselineLibraries(baseline);

  std::printf("service start CPU (user + system), median of %d runs; %zu libraries named\n", runs,
              needed.size());
  PrintLine("tovani up to its first log line", log_line);
  PrintLine("tovani up to its connect to the plug-in", connect);
  PrintLine("baseline: the same libraries, exits at once", loading);
  std::printf("  %-44s %7.1f ms\n", "start work beyond loading (connect - baseline)",
              Median(connect.cpu_ms) - Median(loading.cpu_ms));
  std::printf("%s\n", load.Describe().c_str());

  if (!not_mapped.empty()) {
    for (const std::string& path : connect.mapped) {
      if (path.substr(path.rfind('/') + 1).rfind(not_mapped, 0) == 0) {
        std::fprintf(stderr, "%s is mapped at the connect\n", path.c_str());
        return 1;
      }
    }
  }
  return 0;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) { return bench::Run(argc, argv); }
