// `make demo`'s publish half: the synthetic camera and microphone of the device script go
// through the service's pipeline (capture start-up, dispatch router, encode context, live
// start-up and RTP data sender) into libostrel.so, which publishes to the loopback live-API
// peer and media server. The summary gives what the router handed on, what the encode context
// encoded and dropped, what reached the media server (counted on its plain-RTP mirror) and
// what ffprobe read of the mirrored video.
//
// Usage: capture_publish_demo [--seconds=5]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "testing/demo/rtp_arrivals.h"
#include "testing/publish_pipeline/capture_publish.h"
#include "testing/publish_road/outside_tools.h"

namespace {

using sorvetil::publish_pipeline::CapturePublishOptions;
using sorvetil::publish_pipeline::CapturePublishResult;

int Fail(const std::string& what) {
  std::fprintf(stderr, "capture_publish_demo: %s\n", what.c_str());
  return 1;
}

std::string Field(const std::string& probed, const char* name) {
  const auto fields = sorvetil::publish_road::CompactFields(probed, "stream");
  const auto it = fields.find(name);
  return it == fields.end() ? "?" : it->second;
}

}  // namespace

int main(int argc, char** argv) {
  CapturePublishOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--seconds=", 0) == 0 && std::atoi(arg.c_str() + 10) > 0) {
      options.seconds = std::atoi(arg.c_str() + 10);
    } else {
      std::fprintf(stderr, "usage: %s [--seconds=N]\n", argv[0]);
      return 2;
    }
  }
  options.probe_sdp = "/tmp/capture_publish_demo_" + std::to_string(getpid()) + ".sdp";
  sorvetil::publish_road::PublishPeers peers;
  std::string error;
  if (!peers.Start(&error))
    return Fail(error);
  std::printf("publish pipeline: live-API peer on 127.0.0.1:%u, media server on UDP %u; "
              "publishing %d s of synthetic capture at %dx%d %d fps on protocol 1\n",
              peers.http().port(), peers.media().udp_port(), options.seconds, options.width,
              options.height, options.frame_rate);
  std::fflush(stdout);
  const CapturePublishResult run = sorvetil::publish_pipeline::PublishFromCapture(&peers, options);
  std::remove(options.probe_sdp.c_str());
  if (!run.error.empty())
    return Fail(run.error);
  const sorvetil::demo::Arrivals arrivals = sorvetil::demo::CountArrivals(run.mirrored);

  std::printf("publish pipeline summary:\n");
  std::printf("  capture: %llu pictures of %dx%d from the router, %llu bytes of microphone audio\n",
              static_cast<unsigned long long>(run.capture.pictures_delivered),
              run.capture.output_format.width, run.capture.output_format.height,
              static_cast<unsigned long long>(run.capture.audio_bytes));
  std::printf("  encode context: %d pictures encoded, %lld dropped, %d while the live was on; "
              "%d AAC frames\n",
              run.pictures_encoded, static_cast<long long>(run.pictures_dropped()),
              run.pictures_encoded_live, run.audio_frames_encoded);
  std::string events;
  for (const std::string& event : run.live_events)
    events += (events.empty() ? "" : ", ") + event;
  std::printf("  live events: %s\n", events.c_str());
  std::printf("  media server mirror: %d video frames in %d packets, %d audio frames, %d FEC\n",
              arrivals.video_frames, arrivals.video_packets, arrivals.audio_frames,
              arrivals.fec_packets);
  std::printf("  ffprobe on the mirrored video: %s %sx%s, %s pictures decoded (%d from the first "
              "key frame sent)\n",
              Field(run.probed, "codec_name").c_str(), Field(run.probed, "width").c_str(),
              Field(run.probed, "height").c_str(), Field(run.probed, "nb_read_frames").c_str(),
              run.pictures_decodable);
  if (arrivals.video_frames != run.pictures_encoded_live)
    return Fail("pictures were lost on the way");
  std::printf("publish pipeline: all %d pictures encoded while live reached the media server\n",
              run.pictures_encoded_live);
  return 0;
}
