// The publish road on loopback, as a host runs it: ffmpeg makes a 720p H.264 + AAC clip, the
// loopback live-API peer and media server start, and the clip's frames go through the publish
// adapter at their capture times. Progress and the engine's own statistics are printed while it
// runs; the summary says how many frames reached the media server (counted on its plain-RTP
// mirror) and what the engine measured.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "engine/sessions/upload/sender_report.h"
#include "testing/publish_road/clip_publisher.h"
#include "testing/publish_road/media_clip.h"
#include "testing/publish_road/publish_peers.h"
#include "testing/publish_road/rtp_view.h"
#include "testing/publish_road/udp_capture.h"

namespace {

using sorvetil::publish_road::Bytes;
using sorvetil::publish_road::Clip;
using sorvetil::publish_road::ClipFiles;
using sorvetil::publish_road::ClipOptions;
using sorvetil::publish_road::ClipPublisher;
using sorvetil::publish_road::PublishOutcome;
using sorvetil::publish_road::PublishPeers;
using sorvetil::publish_road::PublishProgress;
using sorvetil::publish_road::RtpView;
using sorvetil::publish_road::UdpCapture;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFrameRate = 30;
constexpr int kSeconds = 5;
constexpr int kVideoKbps = 2500;
constexpr int kPublishBitrate = 4000000;
constexpr int kLivingTimeoutMs = 15000;
// Long enough for one more receiver report of the media server after the last frame.
constexpr int kTailMs = 1300;

// The cumulative lost count travels as 24 bits; a receiver that counted more packets than it
// expected sends a negative one.
int SignedLost(uint32_t lost_count) { return static_cast<int32_t>(lost_count << 8) >> 8; }

void PrintProgress(const PublishProgress& progress) {
  const ostrel::SenderReport& r = progress.report;
  std::printf("  [%4.1f s] frames %3zu/%zu  packets %5u  %6.0f kbit/s  rtt %u ms  loss %.1f %%\n",
              progress.media_ms / 1000.0, progress.frames_done, progress.frames_total,
              r.packets_sent, r.bitrate / 1000.0, r.rtt_ms, r.loss_rate * 100.0);
  std::fflush(stdout);
}

struct Arrivals {
  int video_frames = 0;  // packets with the marker bit: one per picture
  int video_packets = 0;
  int audio_frames = 0;
  int fec_packets = 0;
};

Arrivals CountArrivals(const std::vector<Bytes>& datagrams) {
  Arrivals arrivals;
  std::set<std::pair<int, uint16_t>> seen;
  for (const Bytes& datagram : datagrams) {
    const RtpView rtp = sorvetil::publish_road::ReadRtp(datagram);
    if (!rtp.valid || !seen.insert({rtp.payload_type, rtp.sequence}).second)
      continue;
    if (rtp.payload_type == 96) {
      ++arrivals.video_packets;
      arrivals.video_frames += rtp.marker ? 1 : 0;
    } else if (rtp.payload_type == 97) {
      ++arrivals.audio_frames;
    } else {
      ++arrivals.fec_packets;
    }
  }
  return arrivals;
}

int Fail(const std::string& what) {
  std::fprintf(stderr, "publish_demo: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main() {
  std::printf("publish road: making a %dx%d %d fps H.264 + AAC clip of %d s with ffmpeg\n", kWidth,
              kHeight, kFrameRate, kSeconds);
  std::fflush(stdout);
  ClipOptions options;
  options.width = kWidth;
  options.height = kHeight;
  options.frame_rate = kFrameRate;
  options.seconds = kSeconds;
  options.video_kbps = kVideoKbps;
  options.key_interval = 2 * kFrameRate;
  const std::string stem = "/tmp/publish_demo_" + std::to_string(getpid());
  ClipFiles files;
  Clip clip;
  std::string error;
  const bool made = sorvetil::publish_road::MakeClip(options, stem, &files, &error) &&
                    sorvetil::publish_road::LoadClip(files, kWidth, kHeight, kFrameRate, &clip,
                                                     &error);
  std::remove(files.h264_path.c_str());
  std::remove(files.adts_path.c_str());
  if (!made)
    return Fail(error);
  std::printf("  %zu video frames (%zu bytes), %zu AAC frames\n", clip.video.size(),
              clip.VideoBytes(), clip.audio.frames.size());

  PublishPeers peers;
  if (!peers.Start(&error))
    return Fail(error);
  std::printf("publish road: live-API peer on 127.0.0.1:%u, media server on UDP %u / TCP %u\n",
              peers.http().port(), peers.media().udp_port(), peers.media().tcp_port());
  UdpCapture mirror;
  if (!mirror.Start(&error) || !peers.media().SetMirror(PublishPeers::kStreamId, mirror.port()))
    return Fail("no mirror of the media server: " + error);

  PublishOutcome outcome;
  {
    ClipPublisher publisher(peers.Param("demo_road", kPublishBitrate));
    if (!publisher.Start(kWidth, kHeight, kLivingTimeoutMs, &error))
      return Fail(error);
    std::printf("publish road: the media server accepted the stream; sending in real time\n");
    std::fflush(stdout);
    outcome = publisher.Publish(clip.Timeline(0), /*real_time=*/true, 500, kTailMs,
                                &PrintProgress);
    publisher.Stop();
  }
  mirror.Stop();
  const Arrivals arrivals = CountArrivals(mirror.datagrams());

  const ostrel::SenderReport& r = outcome.report;
  std::printf("publish road summary:\n");
  std::printf("  frames handed over: %d video (%d skipped on the controller's advice), %d audio\n",
              outcome.video_frames, outcome.video_frames_skipped, outcome.audio_frames);
  for (const auto& [result, count] : outcome.refused)
    std::printf("  frames refused with %d: %d\n", result, count);
  const double media_seconds = clip.DurationMs() / 1000.0;
  std::printf("  engine: %u RTP packets, %llu bytes (%.0f kbit/s over the clip), send bitrate "
              "%.0f kbit/s at the last frame\n",
              r.packets_sent, static_cast<unsigned long long>(r.bytes_sent),
              media_seconds > 0 ? r.bytes_sent * 8 / media_seconds / 1000.0 : 0.0,
              outcome.report_at_last_frame.bitrate / 1000.0);
  std::printf("  engine: round-trip time %u ms, fraction lost %u/256 (%.1f %%), lost count %d%s\n",
              r.rtt_ms, r.fraction_lost, r.loss_rate * 100.0, SignedLost(r.lost_count),
              SignedLost(r.lost_count) < 0
                  ? " (the media server counts the audio FEC packets as arrivals)"
                  : "");
  std::printf("  media server mirror: %d video frames in %d packets, %d audio frames, %d FEC\n",
              arrivals.video_frames, arrivals.video_packets, arrivals.audio_frames,
              arrivals.fec_packets);
  std::printf("  %.1f s on the wall clock\n", outcome.wall_seconds);
  const bool complete = arrivals.video_frames == outcome.video_frames &&
                        arrivals.audio_frames == outcome.audio_frames && outcome.refused.empty();
  if (!complete)
    return Fail("frames were lost on the way");
  std::printf("publish road: all %d video and %d audio frames handed over reached the media "
              "server\n", outcome.video_frames, outcome.audio_frames);
  return 0;
}
