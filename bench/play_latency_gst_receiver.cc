#include "bench/play_latency_gst_receiver.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <vector>

#include "bench/play_latency_frame_code.h"
#include "testing/publish_road/udp_capture.h"

namespace sorvetil::bench {

namespace {

// The child writes its two branches to these descriptors.
constexpr int kDecodedFd = 3;
constexpr int kDueFd = 4;
constexpr int kStopWaitMs = 5000;

bool WaitForExit(pid_t pid, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid || done < 0)
      return true;
    ::usleep(20000);
  }
  return false;
}

}  // namespace

std::string GstPictureReceiver::Pipeline(const Options& options) {
  // One decoder thread, as the outside engine's decoder has: frame threading would hold
  // pictures back by a frame per thread and measure the threading, not the pipeline.
  return "udpsrc address=127.0.0.1 port=" + std::to_string(options.rtp_port) +
         " buffer-size=4194304 caps=application/x-rtp,media=video,clock-rate=90000,"
         "encoding-name=H264,payload=96"
         " ! rtpjitterbuffer latency=" + std::to_string(options.latency_ms) +
         " ! rtph264depay ! avdec_h264 max-threads=1"
         " ! video/x-raw,format=I420,width=" + std::to_string(options.width) +
         ",height=" + std::to_string(options.height) +
         " ! tee name=t"
         " t. ! queue ! fdsink fd=" + std::to_string(kDecodedFd) + " sync=false"
         " t. ! queue ! fdsink fd=" + std::to_string(kDueFd) + " sync=true";
}

GstPictureReceiver::~GstPictureReceiver() { Stop(); }

bool GstPictureReceiver::Start(const Options& options, PictureLog* decoded, PictureLog* due,
                               int bind_timeout_ms, std::string* error) {
  options_ = options;
  int decoded_pipe[2];
  int due_pipe[2];
  if (::pipe2(decoded_pipe, O_CLOEXEC) != 0) {
    *error = "no pipe";
    return false;
  }
  if (::pipe2(due_pipe, O_CLOEXEC) != 0) {
    ::close(decoded_pipe[0]);
    ::close(decoded_pipe[1]);
    *error = "no pipe";
    return false;
  }
  const std::string pipeline = Pipeline(options);
  // gst-launch-1.0 takes the description word by word (a word with blanks would be escaped
  // as one value), so it is split at the blanks; no value in it has one. All of it is built
  // before the fork: the child of a process with threads may only make async-signal-safe
  // calls until it execs.
  std::vector<std::string> words;
  for (size_t at = 0; at < pipeline.size();) {
    const size_t end = std::min(pipeline.find(' ', at), pipeline.size());
    if (end > at)
      words.push_back(pipeline.substr(at, end - at));
    at = end + 1;
  }
  std::vector<char*> argv = {const_cast<char*>("gst-launch-1.0"), const_cast<char*>("-q")};
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ == 0) {
    // The child dies with the benchmark, so a crash leaves no pipeline behind.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent)
      ::_exit(127);
    // Moved above the two target numbers first, so that placing one cannot close the other;
    // dup2 clears close-on-exec on the copies, and the originals close at exec.
    const int decoded_copy = ::fcntl(decoded_pipe[1], F_DUPFD_CLOEXEC, kDueFd + 1);
    const int due_copy = ::fcntl(due_pipe[1], F_DUPFD_CLOEXEC, kDueFd + 1);
    if (decoded_copy < 0 || due_copy < 0 || ::dup2(decoded_copy, kDecodedFd) < 0 ||
        ::dup2(due_copy, kDueFd) < 0)
      ::_exit(127);
    const int null_fd = ::open("/dev/null", O_WRONLY);
    if (null_fd >= 0)
      ::dup2(null_fd, STDOUT_FILENO);
    ::execvp("gst-launch-1.0", argv.data());
    ::_exit(127);
  }
  ::close(decoded_pipe[1]);
  ::close(due_pipe[1]);
  if (pid_ < 0) {
    ::close(decoded_pipe[0]);
    ::close(due_pipe[0]);
    *error = "fork failed";
    return false;
  }
  read_fds_[0] = decoded_pipe[0];
  read_fds_[1] = due_pipe[0];
  readers_[0] = std::thread(&GstPictureReceiver::ReadPictures, this, read_fds_[0], decoded);
  readers_[1] = std::thread(&GstPictureReceiver::ReadPictures, this, read_fds_[1], due);

  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(bind_timeout_ms);
  while (!publish_road::UdpPortIsBound(options.rtp_port)) {
    int status = 0;
    if (std::chrono::steady_clock::now() > deadline || ::waitpid(pid_, &status, WNOHANG) == pid_) {
      *error = "gst-launch-1.0 did not listen on port " + std::to_string(options.rtp_port) +
               ": " + pipeline;
      Stop();
      return false;
    }
    ::usleep(20000);
  }
  return true;
}

void GstPictureReceiver::Stop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGINT);
    if (!WaitForExit(pid_, kStopWaitMs)) {
      ::kill(pid_, SIGKILL);
      WaitForExit(pid_, kStopWaitMs);
    }
    pid_ = -1;
  }
  // The child's end of each pipe is gone, so the readers see the end of their input.
  for (int i = 0; i < 2; ++i) {
    if (readers_[i].joinable())
      readers_[i].join();
    if (read_fds_[i] >= 0) {
      ::close(read_fds_[i]);
      read_fds_[i] = -1;
    }
  }
}

void GstPictureReceiver::ReadPictures(int fd, PictureLog* log) {
  const size_t luma = static_cast<size_t>(options_.width) * static_cast<size_t>(options_.height);
  const size_t chroma = static_cast<size_t>((options_.width + 1) / 2) *
                        static_cast<size_t>((options_.height + 1) / 2);
  std::vector<uint8_t> picture(luma + 2 * chroma);
  size_t filled = 0;
  while (true) {
    const ssize_t got = ::read(fd, picture.data() + filled, picture.size() - filled);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      return;
    filled += static_cast<size_t>(got);
    if (filled < picture.size())
      continue;
    const auto now = std::chrono::steady_clock::now();
    log->Record(FrameCode::Read(picture.data(), options_.width, options_.width, options_.height),
                now);
    filled = 0;
  }
}

}  // namespace sorvetil::bench
