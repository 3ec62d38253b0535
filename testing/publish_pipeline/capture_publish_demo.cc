// `make demo`'s publish half: the synthetic camera and microphone of the device script go
// through the service's pipeline (capture start-up, dispatch router, encode context, live
// start-up and RTP data sender) into libostrel.so, which publishes to the loopback live-API
// peer and media server. The summary gives what the router handed on, what the encode context
// encoded and dropped, what reached the media server (counted on its plain-RTP mirror) and
// what ffprobe read of the mirrored video.
// Then the same capture goes live over the private road (the private data sender, the
// upload-address request to the live-API peer, private_server) with recording on. Its summary
// gives the quality controller's decisions and ffprobe's reading of the stream private_server
// joined and of the recording.
//
// Usage: capture_publish_demo [--seconds=5]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "testing/demo/rtp_arrivals.h"
#include "testing/publish_pipeline/capture_publish.h"
#include "testing/private_server/private_server_client.h"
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

// ffprobe's reading of one stream of an FLV file ("-of compact").
std::string ProbeFlv(const std::string& path, const char* stream) {
  return sorvetil::publish_road::RunCapture(
      std::string("timeout 120 ffprobe -v error -count_frames -select_streams ") + stream +
      " -show_entries stream=codec_name,width,height,sample_rate,nb_read_frames -of compact '" +
      path + "' 2>&1");
}


// One line per FLV file: its video and audio as ffprobe reads them and ffmpeg's verdict.
// False when ffmpeg complained or a stream is missing.
bool SummariseFlv(const char* name, const std::string& path, int* pictures) {
  const std::string video = ProbeFlv(path, "v:0");
  const std::string audio = ProbeFlv(path, "a:0");
  const std::string complaints = sorvetil::publish_pipeline::FfmpegDecodeComplaints(path);
  *pictures = std::atoi(Field(video, "nb_read_frames").c_str());
  std::printf("  ffprobe on %s: %s %sx%s, %s pictures; %s %s Hz, %s frames; ffmpeg: %s\n", name,
              Field(video, "codec_name").c_str(), Field(video, "width").c_str(),
              Field(video, "height").c_str(), Field(video, "nb_read_frames").c_str(),
              Field(audio, "codec_name").c_str(), Field(audio, "sample_rate").c_str(),
              Field(audio, "nb_read_frames").c_str(),
              complaints.empty() ? "decodes it without a word" : complaints.c_str());
  return complaints.empty() && Field(video, "codec_name") == "h264" &&
         Field(audio, "codec_name") == "aac";
}

// The private road with recording on, after the RTP road.
int PublishPrivately(sorvetil::publish_road::PublishPeers* peers, int seconds) {
  sorvetil::private_server::PrivateServer server;
  std::string error;
  if (!server.Start(&error))
    return Fail("private_server: " + error);
  const std::string folder = "/tmp/capture_publish_demo_" + std::to_string(getpid());
  std::error_code failed;
  std::filesystem::create_directories(folder + "/record", failed);
  CapturePublishOptions options;
  options.protocol = media::kProtocolFlv;
  options.seconds = seconds;
  options.private_road.server = &server;
  options.private_road.sink_path = folder + "/joined.flv";
  options.private_road.record_folder = folder + "/record";
  std::printf("private road: private_server on TCP %u; publishing %d s of the same capture on "
              "protocol 0 with recording on\n",
              server.tcp_port(), options.seconds);
  std::fflush(stdout);
  const CapturePublishResult run = sorvetil::publish_pipeline::PublishFromCapture(peers, options);
  int joined_pictures = 0;
  int recorded_pictures = 0;
  bool sound = run.error.empty();
  if (sound) {
    std::printf("private road summary:\n");
    std::printf("  encode context: %d pictures encoded, %d while the live was on; %d AAC frames\n",
                run.pictures_encoded, run.pictures_encoded_live, run.audio_frames_encoded);
    std::string events;
    for (const std::string& event : run.live_events)
      events += (events.empty() ? "" : ", ") + event;
    std::printf("  live events: %s\n", events.c_str());
    std::string levels;
    for (int32_t level : run.quality_levels)
      levels += (levels.empty() ? "" : " ") + std::to_string(level);
    std::printf("  quality controller: %zu decisions, drop levels [%s]\n",
                run.quality_levels.size(), levels.c_str());
    std::printf("  private sender: %d pictures queued from the first key picture\n",
                run.pictures_queued);
    sound = SummariseFlv("the stream private_server joined", options.private_road.sink_path,
                         &joined_pictures);
    sound = !run.record_file.empty() &&
            SummariseFlv("the recording", run.record_file, &recorded_pictures) && sound;
  }
  std::filesystem::remove_all(folder, failed);
  if (!run.error.empty())
    return Fail(run.error);
  if (!sound)
    return Fail("the private road's files are not sound");
  if (std::abs(joined_pictures - run.pictures_queued) > run.pictures_queued / 50)
    return Fail("private_server's stream lacks pictures the sender queued");
  std::printf("private road: %d of the %d pictures the sender queued decoded from "
              "private_server's file, %d from the recording\n",
              joined_pictures, run.pictures_queued, recorded_pictures);
  return 0;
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
  // The sender holds a live's video back until its first key picture: no viewer could decode
  // what came before it.
  if (arrivals.video_frames != run.pictures_decodable)
    return Fail("pictures were lost on the way");
  std::printf("publish pipeline: all %d pictures encoded while live from the first key picture "
              "on reached the media server\n",
              run.pictures_decodable);
  return PublishPrivately(&peers, options.seconds);
}
