// Runs the outside judges of the publish road (ffprobe, ffmpeg, gst-launch-1.0) and reads what
// they print.
#ifndef TESTING_PUBLISH_ROAD_OUTSIDE_TOOLS_H_
#define TESTING_PUBLISH_ROAD_OUTSIDE_TOOLS_H_

#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "testing/media_tools/outside_tool.h"

namespace sorvetil::publish_road {

using media_tools::FrameHashes;
using media_tools::RunCapture;

// "key=value" pairs of one ffprobe "-of compact" section line that begins with `section`|.
std::map<std::string, std::string> CompactFields(const std::string& output,
                                                 const std::string& section);

// ffprobe counting the frames of an SDP file's RTP input while it arrives. Its input ends on an
// RTCP BYE, which Finish sends to the RTCP port (the RTP port + 1).
class LiveSdpProbe {
 public:
  LiveSdpProbe() = default;
  ~LiveSdpProbe();
  LiveSdpProbe(const LiveSdpProbe&) = delete;
  LiveSdpProbe& operator=(const LiveSdpProbe&) = delete;

  // Starts ffprobe (bounded to 60 s) on `sdp_path` and waits, at most `bind_timeout_ms`, until
  // it listens on `rtp_port`. False when it did not.
  bool Start(const std::string& sdp_path, uint16_t rtp_port, int bind_timeout_ms);
  // Ends the input and returns ffprobe's report ("-of compact" stream lines).
  std::string Finish();

 private:
  uint16_t rtp_port_ = 0;
  std::thread thread_;
  std::string output_;  // written by thread_ only, read after the join
};

}  // namespace sorvetil::publish_road

#endif  // TESTING_PUBLISH_ROAD_OUTSIDE_TOOLS_H_
