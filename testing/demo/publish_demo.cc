// The publish road on loopback, as a host runs it: ffmpeg makes a 720p H.264 + AAC clip, the
// loopback live-API peer and media server start, and the clip's frames go through the publish
// adapter at their capture times. At the same time the player adapter plays the stream back
// from the media server, and every few of its pictures go to a .y4m file. Progress and the
// engine's own statistics of both sides are printed while it runs; the summary says how many
// frames reached the media server (counted on its plain-RTP mirror), what the engine measured
// on each side, and where the played pictures are.
//
// Usage: publish_demo [--played-y4m PATH]   (default: demo_played.y4m beside the program)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/sessions/upload/sender_report.h"
#include "testing/demo/demo_player.h"
#include "testing/demo/rtp_arrivals.h"
#include "testing/publish_road/clip_publisher.h"
#include "testing/publish_road/media_clip.h"
#include "testing/publish_road/publish_peers.h"
#include "testing/publish_road/udp_capture.h"

namespace {

using sorvetil::demo::Arrivals;
using sorvetil::demo::DemoPlayer;
using sorvetil::demo::PlayFigures;
using sorvetil::publish_road::Clip;
using sorvetil::publish_road::ClipFiles;
using sorvetil::publish_road::ClipOptions;
using sorvetil::publish_road::ClipPublisher;
using sorvetil::publish_road::PublishOutcome;
using sorvetil::publish_road::PublishPeers;
using sorvetil::publish_road::PublishProgress;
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
// The played pictures kept on disk stay under this: every Nth picture is kept.
constexpr double kY4mBudgetBytes = 100e6;
// After the tail the player may still be decoding the last pictures.
constexpr int kLastPicturesWaitMs = 3000;

// The cumulative lost count travels as 24 bits; a receiver that counted more packets than it
// expected sends a negative one.
int SignedLost(uint32_t lost_count) { return static_cast<int32_t>(lost_count << 8) >> 8; }

void PrintProgress(const PublishProgress& progress, const PlayFigures& play) {
  const ostrel::SenderReport& r = progress.report;
  std::printf("  [%4.1f s] sent: frames %3zu/%zu  packets %5u  %6.0f kbit/s  rtt %u ms  loss "
              "%.1f %%  |  played: pictures %3d  packets %5u  %6.0f kbit/s\n",
              progress.media_ms / 1000.0, progress.frames_done, progress.frames_total,
              r.packets_sent, r.bitrate / 1000.0, r.rtt_ms, r.loss_rate * 100.0,
              play.host.pictures, play.report.received_packets, play.report.bitrate_bps / 1000.0);
  std::fflush(stdout);
}

// One picture in `keep_every` keeps the file of `pictures` pictures under the budget.
int KeepEvery(int width, int height, int pictures) {
  const double bytes = static_cast<double>(width) * height * 3 / 2 * pictures;
  int keep_every = 1;
  while (bytes / keep_every > kY4mBudgetBytes) ++keep_every;
  return keep_every;
}

// demo_played.y4m in the folder of this program.
std::string DefaultY4mPath() {
  char self[4096];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (length <= 0)
    return "demo_played.y4m";
  std::string path(self, static_cast<size_t>(length));
  return path.substr(0, path.rfind('/') + 1) + "demo_played.y4m";
}

std::string MessageList(const sorvetil::demo::PlayHostFigures& host) {
  std::string text;
  for (const auto& [code, count] : host.messages)
    text += (text.empty() ? "" : ", ") + std::to_string(code) + " x" + std::to_string(count);
  return text.empty() ? "none" : text;
}

void PrintPlaySummary(const PlayFigures& at_last_progress, const PlayFigures& play,
                      int published_pictures, const std::string& y4m_path, int keep_every) {
  const sorvetil::demo::PlayHostFigures& host = play.host;
  const ostrel::ReceiverReport& r = play.report;
  std::printf("play road summary:\n");
  std::printf("  pictures shown: %d of %d published, %dx%d (message 1000 announced %dx%d), "
              "%d fps in the last whole second, %d stutters\n",
              host.pictures, published_pictures, host.picture_width, host.picture_height,
              host.announced_width, host.announced_height, play.frame_rate, play.stutters);
  std::printf("  player messages (in order of first arrival): %s\n", MessageList(host).c_str());
  for (unsigned code : {1007u, 1000u, 1002u, 1003u}) {
    if (!host.Saw(code))
      std::printf("  player message %u never came\n", code);
  }
  std::printf("  listener: first picture %d time(s), %zu error(s)\n", host.first_picture_calls,
              host.errors.size());
  for (const auto& [code, text] : host.errors)
    std::printf("    error %u: %s\n", code, text.c_str());
  std::printf("  receiver report: %u RTP packets, %llu bytes, %.0f kbit/s at the last progress "
              "line, fraction lost %u/256 (%.1f %%), lost packets %d\n",
              r.received_packets, static_cast<unsigned long long>(r.received_bytes),
              at_last_progress.report.bitrate_bps / 1000.0, r.fraction_lost, r.loss_rate * 100.0,
              SignedLost(r.lost_packets));
  if (play.play_delay_ms >= 0)
    std::printf("  play delay: %d ms from the publisher's wall-clock stamp to the decoder\n",
                play.play_delay_ms);
  else
    std::printf("  play delay: no wall-clock stamp reached the decoder\n");
  std::printf("  wrote %d pictures of %dx%d (one in %d) to %s\n", host.y4m_frames,
              host.picture_width, host.picture_height, keep_every, y4m_path.c_str());
  if (host.pictures_of_another_size > 0)
    std::printf("  %d pictures of another size were left out of the file\n",
                host.pictures_of_another_size);
}

int Fail(const std::string& what) {
  std::fprintf(stderr, "publish_demo: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string y4m_path = DefaultY4mPath();
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--played-y4m") == 0 && i + 1 < argc) {
      y4m_path = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--played-y4m PATH]\n", argv[0]);
      return 2;
    }
  }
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

  const int keep_every = KeepEvery(kWidth, kHeight, static_cast<int>(clip.video.size()));
  DemoPlayer::Options play_options;
  play_options.stream_id = PublishPeers::kStreamId;
  play_options.alias = "demo_road";
  play_options.y4m_path = y4m_path;
  play_options.frame_rate = kFrameRate;
  play_options.keep_every = keep_every;
  play_options.timeout_ms = kLivingTimeoutMs;
  PublishOutcome outcome;
  PlayFigures play_at_last_progress;  // read at every progress line; the last one stays
  PlayFigures play;
  std::string y4m_error;
  bool y4m_whole = false;
  {
    // The player first: it must exist before the publish session's threads run.
    DemoPlayer player(&peers.http(), &peers.media(), play_options);
    ClipPublisher publisher(peers.Param(play_options.alias.c_str(), kPublishBitrate));
    if (!publisher.Start(kWidth, kHeight, kLivingTimeoutMs, &error))
      return Fail(error);
    std::printf("publish road: the media server accepted the stream\n");
    if (!player.ScriptPlay(&error) || !player.Start(&error))
      return Fail("the player did not start: " + error);
    std::printf("play road: the player adapter joined the stream; sending in real time\n");
    std::fflush(stdout);
    outcome = publisher.Publish(clip.Timeline(0), /*real_time=*/true, 500, kTailMs,
                                [&](const PublishProgress& progress) {
                                  play_at_last_progress = player.Read();
                                  PrintProgress(progress, play_at_last_progress);
                                });
    player.host()->WaitForPictures(outcome.video_frames, kLastPicturesWaitMs);
    play = player.Read();
    y4m_whole = player.Stop(&y4m_error);
    play.host = player.host()->Figures();
    publisher.Stop();
  }
  mirror.Stop();
  const Arrivals arrivals = sorvetil::demo::CountArrivals(mirror.datagrams());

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
  PrintPlaySummary(play_at_last_progress, play, outcome.video_frames, y4m_path, keep_every);
  const bool complete = arrivals.video_frames == outcome.video_frames &&
                        arrivals.audio_frames == outcome.audio_frames && outcome.refused.empty();
  if (!complete)
    return Fail("frames were lost on the way");
  std::printf("publish road: all %d video and %d audio frames handed over reached the media "
              "server\n", outcome.video_frames, outcome.audio_frames);
  if (!y4m_whole)
    return Fail(y4m_error);
  if (play.host.pictures == 0 || play.host.y4m_frames == 0)
    return Fail("the player showed no picture");
  std::printf("play road: %d of %d pictures shown; the played pictures are in %s\n",
              play.host.pictures, outcome.video_frames, y4m_path.c_str());
  return 0;
}
