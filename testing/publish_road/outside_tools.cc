/*
 * Reads ffprobe's compact reports and runs one ffprobe in the background while a stream arrives.
 * Start launches the command on thread_ and polls until the RTP and RTCP ports are both bound, so
 * packets sent afterwards find a listener. Finish ends the input over RTCP and joins the thread,
 * which makes output_ ready to read.
 */
#include "testing/publish_road/outside_tools.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <sstream>

#include "testing/publish_road/udp_capture.h"

namespace sorvetil::publish_road {

// Uses the first matching line only: "stream|codec_name=h264|width=640" with section "stream"
// gives two entries. The map is empty when no line matches.
std::map<std::string, std::string> CompactFields(const std::string& output,
                                                 const std::string& section) {
  std::map<std::string, std::string> fields;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.compare(0, section.size() + 1, section + "|") != 0)
      continue;
    std::istringstream parts(line.substr(section.size() + 1));
    std::string part;
    while (std::getline(parts, part, '|')) {
      // Cuts at the first '=', so a value may hold more of them; a part without one is skipped.
      const size_t equals = part.find('=');
      if (equals != std::string::npos)
        fields[part.substr(0, equals)] = part.substr(equals + 1);
    }
    break;
  }
  return fields;
}

// Destroying a joinable std::thread ends the process. This also covers a Start that returned
// false, since its thread was launched all the same.
LiveSdpProbe::~LiveSdpProbe() {
  if (thread_.joinable())
    Finish();
}

bool LiveSdpProbe::Start(const std::string& sdp_path, uint16_t rtp_port, int bind_timeout_ms) {
  rtp_port_ = rtp_port;
  const std::string command =
      "timeout 60 ffprobe -v error -protocol_whitelist file,udp,rtp -count_frames "
      "-show_entries stream=codec_name,width,height,nb_read_frames -of compact '" + sdp_path +
      "'";
  // The command is captured by value because the thread outlives this call.
  thread_ = std::thread([this, command] { output_ = RunCapture(command); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(bind_timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    if (UdpPortIsBound(rtp_port) && UdpPortIsBound(static_cast<uint16_t>(rtp_port + 1)))
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::string LiveSdpProbe::Finish() {
  // A repeated call returns the stored report, and the destructor then has nothing left to do.
  if (!thread_.joinable())
    return output_;
  // An empty receiver report and a BYE. ffmpeg reads nothing shorter than 12 bytes, so the BYE
  // travels in a compound.
  const uint8_t rr_and_bye[] = {0x80, 201, 0x00, 0x01, 0x00, 0x00, 0x00, 0x09,
                                0x81, 203, 0x00, 0x01, 0x00, 0x00, 0x00, 0x09};
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  // Without a socket no BYE goes out, and the join lasts until ffprobe ends by itself or its 60 s
  // limit stops it.
  if (fd >= 0) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(rtp_port_ + 1));
    // Sent a few times: one datagram may meet a full socket buffer.
    for (int i = 0; i < 3; ++i) {
      sendto(fd, rr_and_bye, sizeof(rr_and_bye), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    close(fd);
  }
  thread_.join();
  return output_;
}

}  // namespace sorvetil::publish_road
