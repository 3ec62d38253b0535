#ifndef PLATFORM_WINSTUB_TEST_HELPER_HELPER_PROCESS_H_
#define PLATFORM_WINSTUB_TEST_HELPER_HELPER_PROCESS_H_

// Runs the test helper program as a second process, talking to it over its stdin and stdout
// one line at a time. Every read is bounded, and the destructor kills and reaps the process.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace winstub {

class HelperProcess {
 public:
  explicit HelperProcess(const std::vector<std::string>& args) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
      return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<std::string> all = {WINSTUB_TEST_HELPER};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : all)
      argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
  }
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;
  ~HelperProcess() {
    Kill();
    if (stdin_ >= 0)
      ::close(stdin_);
    if (stdout_ >= 0)
      ::close(stdout_);
  }

  pid_t pid() const { return pid_; }

  // The next line without its newline; "<timeout>" or "<eof>" when none came.
  std::string ReadLine(int timeout_ms = 10000) {
    for (;;) {
      const auto newline = buffer_.find('\n');
      if (newline != std::string::npos) {
        std::string line = buffer_.substr(0, newline);
        buffer_.erase(0, newline + 1);
        return line;
      }
      pollfd p{stdout_, POLLIN, 0};
      if (::poll(&p, 1, timeout_ms) <= 0)
        return "<timeout>";
      char chunk[4096];
      const ssize_t n = ::read(stdout_, chunk, sizeof(chunk));
      if (n <= 0)
        return "<eof>";
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  void WriteLine(const std::string& line) {
    const std::string text = line + "\n";
    (void)!::write(stdin_, text.data(), text.size());
  }

  // Closing stdin asks the helper to end by itself.
  void CloseInput() {
    if (stdin_ >= 0)
      ::close(stdin_);
    stdin_ = -1;
  }

  // SIGKILL, as a crash would end it; returns the wait status.
  int Kill() {
    if (pid_ <= 0)
      return -1;
    ::kill(pid_, SIGKILL);
    return Reap();
  }

  int Reap() {
    int status = -1;
    if (pid_ > 0) {
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  std::string buffer_;
};

}  // namespace winstub

#endif  // PLATFORM_WINSTUB_TEST_HELPER_HELPER_PROCESS_H_
