#include "testing/publish_pipeline/loopback_tcp_capture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "testing/media_tools/outside_tool.h"

extern char** environ;

namespace sorvetil::publish_pipeline {

namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Waits at most `ms` for the child to end; true when it did.
bool Reap(pid_t pid, int ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace

LoopbackTcpCapture::~LoopbackTcpCapture() { Stop(); }

bool LoopbackTcpCapture::Start(uint16_t port, const std::string& pcap_path, std::string* error) {
  if (!media_tools::ToolInPath("tshark")) {
    *error = media_tools::MissingToolText("tshark");
    return false;
  }
  log_path_ = pcap_path + ".log";
  // "port N" also takes the UDP probes below; following the TCP stream leaves them out.
  const std::string command = "exec timeout -s INT 240 tshark -i lo -f 'port " +
                              std::to_string(port) + "' -F pcap -w '" + pcap_path + "' >'" +
                              log_path_ + "' 2>&1";
  std::vector<char*> argv = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"),
                             const_cast<char*>(command.c_str()), nullptr};
  if (::posix_spawn(&pid_, "/bin/sh", nullptr, nullptr, argv.data(), environ) != 0) {
    pid_ = -1;
    *error = "tshark could not be started";
    return false;
  }
  // tshark says it captures a little before it does: the capture is on once a probe has
  // reached the file.
  port_ = port;
  pcap_path_ = pcap_path;
  const bool capturing = ProbeUntilWritten("sorvetil capture starts");
  if (capturing) return true;
  *error = "tshark did not capture on lo: " + ReadText(log_path_);
  Stop();
  return false;
}

bool LoopbackTcpCapture::ProbeUntilWritten(const std::string& marker) {
  const int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (probe < 0) return false;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(port_);
  // tshark reads its dissectors first: on a loaded machine that took over 10 s.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool written = false;
  while (!written && std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      break;
    }
    ::sendto(probe, marker.data(), marker.size(), 0, reinterpret_cast<const sockaddr*>(&to),
             sizeof(to));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    written = ReadText(pcap_path_).find(marker) != std::string::npos;
  }
  ::close(probe);
  return written;
}

bool LoopbackTcpCapture::Stop() {
  if (pid_ <= 0) return false;
  // tshark writes packets in the order it captured them, and it does not write all it holds
  // when it is told to end: once a probe sent now is in the file, so is everything before it.
  ProbeUntilWritten("sorvetil capture ends");
  if (pid_ <= 0) return false;
  ::kill(pid_, SIGINT);
  const bool ended = Reap(pid_, 10000);
  if (!ended) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
  std::remove(log_path_.c_str());
  return ended;
}

std::string PrivateStreamPayloads(const std::string& pcap_path, std::string* error) {
  const std::string out = pcap_path + ".payloads";
  int status = -1;
  const std::string said = media_tools::RunCapture(
      "timeout 120 tshark -r '" + pcap_path + "' -qz follow,tcp,raw,0 2>/dev/null | "
      "python3 '" SORVETIL_PUBLISH_PIPELINE_DIR "/private_stream_payloads.py' '" + out + "' 2>&1",
      &status);
  std::string payloads;
  if (status != 0) {
    *error = "the stream's framing: " + said;
  } else {
    payloads = ReadText(out);
  }
  std::remove(out.c_str());
  return payloads;
}

}  // namespace sorvetil::publish_pipeline
