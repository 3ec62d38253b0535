/*
 * Spawns a child program, captures its stderr in a temporary file and tracks how it ends, with
 * helpers for polling text files such as its log. `WaitForExit`, `running` and `Kill` go through
 * `Reap`, which collects the exit status once and stores it for later calls. `exited_by_signal`
 * just reads that stored result, so it means something only after one of those three has seen the
 * process end.
 */
#include "testing/service_harness/service_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace service_harness {

namespace {

// Process exits are watched by polling: there is no descriptor for a child that is not ours
// to wait on otherwise, and the polls are short and bounded.
constexpr std::chrono::milliseconds kPollInterval{20};

}  // namespace

ServiceProcess::ServiceProcess(const std::string& program, const std::vector<std::string>& args,
                               const std::map<std::string, std::string>& extra_env) {
  char path[] = "/tmp/tovani-stderr-XXXXXX";
  const int err_fd = ::mkstemp(path);
  stderr_path_ = path;

  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    // Inherited entries that `extra_env` overrides are left out, so a name does not occur twice.
    // With `A=0` inherited and `A` set to `1`, the child gets just `A=1`.
    if (!extra_env.count(name)) env_strings.push_back(entry);
  }
  for (const auto& [name, value] : extra_env) env_strings.push_back(name + "=" + value);
  std::vector<char*> envp;
  // Pointers are taken only once `env_strings` is complete; a later `push_back` could move the
  // strings and leave them dangling. The same holds for `all` and `argv` below.
  for (auto& entry : env_strings) envp.push_back(entry.data());
  envp.push_back(nullptr);

  std::vector<std::string> all = {program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (err_fd >= 0) posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
  // `posix_spawn` returns an error number and may leave the pid unspecified on failure, so it is
  // set back to -1, which `started()` and the other methods test. `program` must be a path, as
  // `PATH` is not searched.
  if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
    pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  if (err_fd >= 0) ::close(err_fd);
}

ServiceProcess::~ServiceProcess() {
  Kill();
  ::unlink(stderr_path_.c_str());
}

bool ServiceProcess::Reap(int options) {
  // Once reaped, the pid may be given to another process, so it must not be waited for or
  // signalled again.
  if (pid_ <= 0 || reaped_) return reaped_;
  int status = 0;
  pid_t done;
  while ((done = ::waitpid(pid_, &status, options)) < 0 && errno == EINTR) {
  }
  // With `WNOHANG`, `waitpid` gives 0 while the child still runs, which ends up here as false.
  if (done != pid_) return false;
  reaped_ = true;
  if (WIFEXITED(status)) exit_code_ = WEXITSTATUS(status);
  signalled_ = WIFSIGNALED(status);
  return true;
}

std::optional<int> ServiceProcess::WaitForExit(Duration wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  // Reaping comes before the deadline check, so a zero wait still looks once and an exit during
  // the last sleep is still reported.
  while (!Reap(WNOHANG)) {
    if (pid_ <= 0 || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(kPollInterval);
  }
  if (signalled_) return std::nullopt;
  return exit_code_;
}

bool ServiceProcess::running() { return pid_ > 0 && !Reap(WNOHANG); }

void ServiceProcess::Kill() {
  if (pid_ <= 0 || reaped_) return;
  ::kill(pid_, SIGKILL);
  // Blocks until the killed child is collected. If it had already exited by itself, its real exit
  // code is recorded.
  Reap(0);
}

std::string ServiceProcess::Stderr() const { return ReadFile(stderr_path_); }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

int CountOccurrences(const std::string& haystack, const std::string& text) {
  int count = 0;
  // Matches do not overlap: `aa` occurs twice in `aaaa` but once in `aaa`. `text` must not be
  // empty, since the search advances by its length.
  for (size_t at = haystack.find(text); at != std::string::npos;
       at = haystack.find(text, at + text.size())) {
    ++count;
  }
  return count;
}

bool WaitForFileText(const std::string& path, const std::string& text, int count,
                     std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    // More than `count` matches also pass. The file is read afresh each time, and one that does
    // not exist yet reads as empty, so waiting may begin before it is created.
    if (CountOccurrences(ReadFile(path), text) >= count) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
}

}  // namespace service_harness
