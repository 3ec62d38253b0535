// End-to-end latency of the play road, per picture: from the moment the publishing host hands
// a video frame to OstLiveEngineAdapter::onFrame to the moment its decoded picture reaches
// the playing host's raw-video callback. Publisher, media server and player run on loopback
// (http_peer as the live-API service, media_server relaying), with netem_proxy between the
// media server and the player: 50 ms each way (100 ms round trip), without loss and with 5 %
// loss in both directions (the NACKs and their answers are lost too). Pictures are matched
// with their frames by the frame number drawn into each picture, so reordering, skipped
// frames or timestamp changes on the way cannot pair the wrong two.
//
// Beside the player, GStreamer receives the media server's plain-RTP mirror of the same
// stream through a second proxy with the same delay and loss, and decodes it with
// rtpjitterbuffer (latency = the player's playout delay) ! rtph264depay ! avdec_h264; its
// pictures are timed the same way as they leave the decoder and as a synced sink would show
// them.
//
// Not a test: it prints what it measured and exits 1 only when the loss-free target (median,
// p95 and max at most the playout delay + 50 ms) is missed or nothing was measured.
//
//   play_latency_benchmark [--seconds=N]      (N seconds of media per condition, default 25)
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/play_latency_clip.h"
#include "bench/play_latency_gst_receiver.h"
#include "bench/play_latency_picture_log.h"
#include "bench/play_latency_play_peers.h"
#include "bench/play_latency_player.h"
#include "bench/play_latency_summary.h"
#include "engine/transport/log/log.h"
#include "testing/netem_proxy/netem_proxy_process.h"
#include "testing/publish_road/clip_publisher.h"
#include "testing/publish_road/media_clip.h"
#include "testing/publish_road/publish_peers.h"
#include "testing/publish_road/udp_capture.h"

namespace sorvetil::bench {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr int kFrameRate = 25;
constexpr int kVideoKbps = 1000;
constexpr int kOneWayDelayMs = 50;
// The loss-free target is the playout delay plus this.
constexpr int kTargetSlackMs = 50;
// The first second is the start (the first key frame, the receivers' start-up holds); it is
// reported on its own and kept out of the figures.
constexpr int kWarmUpFrames = kFrameRate;
constexpr int kControlWaitMs = 20000;
// After the last frame: time for its picture, and for the last resends at 5 % loss.
constexpr auto kDrainTime = std::chrono::seconds(3);
constexpr uint32_t kFirstTimestampMs = 10000;
constexpr int kAlivePlayMs = 300000;

struct Condition {
  const char* name;
  int loss_percent;
};

struct ReceiverFigures {
  LatencySummary summary;
  int pictures = 0;   // pictures whose number was read, warm-up included
  int missing = 0;    // sent frames after the warm-up that never arrived
  int unreadable = 0; // pictures without a readable number (damaged)
  int stale = 0;      // pictures showing an older number than one already shown
  double first_ms = -1;  // latency of the first picture that arrived
};

struct Measurement {
  int playout_delay_ms = 0;
  int sent = 0;
  int drop_advised = 0;  // frames dropVideo advised to leave out (sent anyway)
  int player_errors = 0;
  ReceiverFigures player;
  ReceiverFigures gst_decoded;
  ReceiverFigures gst_due;
  std::vector<int> engine_play_delays;  // the engine's own samples (notification 1204)
  std::string proxy_counters;
};

double Milliseconds(SteadyClock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

ReceiverFigures Figures(const std::map<uint32_t, SteadyClock::time_point>& sent,
                        const PictureLog& log) {
  ReceiverFigures figures;
  const auto arrivals = log.arrivals();
  figures.pictures = static_cast<int>(arrivals.size());
  figures.unreadable = log.unreadable();
  figures.stale = log.stale();
  std::vector<double> latencies;
  SteadyClock::time_point first_arrival = SteadyClock::time_point::max();
  for (const auto& [number, sent_at] : sent) {
    const auto found = arrivals.find(number);
    if (found != arrivals.end() && found->second < first_arrival) {
      first_arrival = found->second;
      figures.first_ms = Milliseconds(found->second - sent_at);
    }
    if (number < static_cast<uint32_t>(kWarmUpFrames))
      continue;
    if (found == arrivals.end()) {
      ++figures.missing;
      continue;
    }
    latencies.push_back(Milliseconds(found->second - sent_at));
  }
  figures.summary = LatencySummary::Of(latencies);
  return figures;
}

std::vector<std::string> ProxyArgs(uint16_t target_port, int loss_percent, int seed,
                                   const std::string& drop_log) {
  std::vector<std::string> args = {"--mode", "udp", "--target-port", std::to_string(target_port),
                                   "--seed", std::to_string(seed), "--delay-ms",
                                   std::to_string(kOneWayDelayMs), "--max-seconds", "600",
                                   "--drop-log", drop_log};
  if (loss_percent > 0) {
    args.push_back("--loss");
    args.push_back(std::to_string(loss_percent) + "%");
  }
  return args;
}

OstRtpPlayerParam PlayParam(publish_road::PublishPeers& peers) {
  OstRtpPlayerParam param{};
  std::snprintf(param.alias, sizeof(param.alias), "%s", "latency_1");
  std::snprintf(param.app_id, sizeof(param.app_id), "%s", "road_app");
  std::snprintf(param.token, sizeof(param.token), "%s", "latency-host-token");
  std::snprintf(param.qapi_url, sizeof(param.qapi_url), "127.0.0.1:%u",
                static_cast<unsigned>(peers.http().port()));
  std::snprintf(param.device_id, sizeof(param.device_id), "%s", "latency-device-02");
  return param;
}

std::optional<Measurement> Run(publish_road::PublishPeers& peers, const publish_road::Clip& clip,
                               const Condition& condition, const std::string& folder,
                               std::string* error) {
  if (!peers.Reset(error))
    return std::nullopt;
  Measurement measurement;
  publish_road::ClipPublisher publisher(peers.Param("latency_1", kVideoKbps * 1000));
  if (!publisher.Start(kWidth, kHeight, kControlWaitMs, error))
    return std::nullopt;
  if (!ServeUploadedSdp(peers, kControlWaitMs)) {
    *error = "the publisher never uploaded its SDP";
    return std::nullopt;
  }

  const std::string tag = std::to_string(condition.loss_percent);
  netem::NetemProxyProcess player_proxy;
  if (!player_proxy.Start(ProxyArgs(peers.media().udp_port(), condition.loss_percent, 7,
                                    folder + "player_drops_" + tag + ".log"),
                          error))
    return std::nullopt;
  if (!ScriptPlaySchedule(peers, player_proxy.port())) {
    *error = "the play schedule was refused";
    return std::nullopt;
  }

  PictureLog player_log;
  LatencyPlayer player(PlayParam(peers), &player_log);
  measurement.playout_delay_ms = player.playout_delay_ms();

  // GStreamer's copy of the stream: the mirror goes through a proxy of its own (the same delay
  // and loss, another seed), with nothing on the way back since it has no feedback path.
  PictureLog gst_decoded_log;
  PictureLog gst_due_log;
  GstPictureReceiver gst;
  const uint16_t gst_port = publish_road::FindFreeRtpPortPair();
  if (gst_port == 0) {
    *error = "no free port for GStreamer";
    return std::nullopt;
  }
  if (!gst.Start({gst_port, measurement.playout_delay_ms, kWidth, kHeight}, &gst_decoded_log,
                 &gst_due_log, 10000, error))
    return std::nullopt;
  netem::NetemProxyProcess mirror_proxy;
  if (!mirror_proxy.Start(ProxyArgs(gst_port, condition.loss_percent, 8,
                                    folder + "mirror_drops_" + tag + ".log"),
                          error))
    return std::nullopt;
  if (!peers.media().SetMirror(publish_road::PublishPeers::kStreamId, mirror_proxy.port(), 96)) {
    *error = "the media server refused the mirror";
    return std::nullopt;
  }

  if (player.Start("") != 0) {
    *error = "startPlay failed";
    return std::nullopt;
  }
  if (!peers.media().Packets(media_server::PacketQuery::Of(media_server::kPlayAnswer)
                                 .Sent()
                                 .Wait(1, kControlWaitMs))) {
    *error = "the player never reached the media server";
    return std::nullopt;
  }

  // The clip in real time, as a capture pipeline hands it over; each video frame's hand-over
  // moment is taken right before onFrame.
  std::map<uint32_t, SteadyClock::time_point> sent;
  OstLiveEngineAdapter* adapter = publisher.adapter();
  const std::vector<publish_road::TimedFrame> timeline = clip.Timeline(kFirstTimestampMs);
  const auto start = SteadyClock::now();
  int last_play_delay = -1;
  uint32_t last_number = 0;
  for (const publish_road::TimedFrame& frame : timeline) {
    std::this_thread::sleep_until(start +
                                  std::chrono::milliseconds(frame.timestamp_ms - kFirstTimestampMs));
    const OstRtpAVFrame av{frame.frame_type, frame.timestamp_ms, frame.data->data(),
                           static_cast<int>(frame.data->size()),
                           static_cast<uint8_t>(frame.key ? 1 : 0)};
    if (frame.frame_type != 1) {
      adapter->onFrame(&av);
      continue;
    }
    const uint32_t number = static_cast<uint32_t>(frame.data - clip.video.data());
    // The host asks before every video frame, which keeps the frame-rate controller going as
    // in a live host; but a live host asks before encoding, while these frames are encoded
    // already: leaving one out would break the references of every frame after it until the
    // next key frame. So the answer is counted, and the frame goes out anyway.
    if (adapter->dropVideo())
      ++measurement.drop_advised;
    sent[number] = SteadyClock::now();
    adapter->onFrame(&av);
    last_number = number;
    const int play_delay = player.engine_play_delay_ms();
    if (play_delay >= 0 && play_delay != last_play_delay)
      measurement.engine_play_delays.push_back(play_delay);
    last_play_delay = play_delay;
  }
  measurement.sent = static_cast<int>(sent.size());
  player_log.WaitFor(last_number, std::chrono::duration_cast<std::chrono::milliseconds>(kDrainTime));
  gst_due_log.WaitFor(last_number, std::chrono::duration_cast<std::chrono::milliseconds>(kDrainTime));

  player.Stop();
  measurement.player_errors = player.errors();
  peers.media().SetMirror(publish_road::PublishPeers::kStreamId, 0, 96);
  publisher.Stop();
  gst.Stop();
  player_proxy.Stop();
  mirror_proxy.Stop();
  measurement.proxy_counters = player_proxy.output();

  measurement.player = Figures(sent, player_log);
  measurement.gst_decoded = Figures(sent, gst_decoded_log);
  measurement.gst_due = Figures(sent, gst_due_log);
  return measurement;
}

void PrintRow(const char* condition, const char* receiver, const ReceiverFigures& figures,
              int sent) {
  if (figures.summary.count == 0) {
    std::printf("%-16s %-34s %6d %7d %6d %7s %8s %7s %7s %8s\n", condition, receiver, sent,
                figures.pictures, figures.missing, "-", "-", "-", "-", "-");
    return;
  }
  std::printf("%-16s %-34s %6d %7d %6d %7.1f %8.1f %7.1f %7.1f %8.1f\n", condition, receiver,
              sent, figures.pictures, figures.missing, figures.first_ms, figures.summary.median_ms,
              figures.summary.p95_ms, figures.summary.max_ms,
              figures.summary.median_ms - kOneWayDelayMs);
}

int Main(int argc, char** argv) {
  int seconds = 25;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--seconds=", 10) == 0) {
      seconds = std::atoi(argv[i] + 10);
    } else {
      std::fprintf(stderr, "usage: %s [--seconds=N]\n", argv[0]);
      return 2;
    }
  }
  if (seconds < 3 || seconds > 600) {
    std::fprintf(stderr, "--seconds must lie between 3 and 600\n");
    return 2;
  }
  ostrel::SetIsTologConsole(false);

  char folder_template[] = "/tmp/play_latency_XXXXXX";
  if (::mkdtemp(folder_template) == nullptr) {
    std::fprintf(stderr, "no temporary folder\n");
    return 1;
  }
  const std::string folder = std::string(folder_template) + "/";

  std::string error;
  publish_road::ClipOptions options;
  options.width = kWidth;
  options.height = kHeight;
  options.frame_rate = kFrameRate;
  options.seconds = seconds;
  options.video_kbps = kVideoKbps;
  publish_road::ClipFiles files;
  publish_road::Clip clip;
  if (!MakeNumberedClip(options, folder + "source", &files, &error) ||
      !publish_road::LoadClip(files, kWidth, kHeight, kFrameRate, &clip, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::system(("rm -rf '" + folder + "'").c_str());
    return 1;
  }

  publish_road::PublishPeers peers;
  if (!peers.Start(&error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }

  const Condition conditions[] = {{"0% loss", 0}, {"5% loss", 5}};
  std::vector<std::pair<Condition, Measurement>> results;
  for (const Condition& condition : conditions) {
    std::fprintf(stderr, "measuring %s, RTT %d ms, %d s of media...\n", condition.name,
                 2 * kOneWayDelayMs, seconds);
    std::optional<Measurement> measurement = Run(peers, clip, condition, folder, &error);
    if (!measurement) {
      std::fprintf(stderr, "%s: %s\n", condition.name, error.c_str());
      std::system(("rm -rf '" + folder + "'").c_str());
      return 1;
    }
    results.emplace_back(condition, *measurement);
  }
  peers.Stop();
  std::system(("rm -rf '" + folder + "'").c_str());

  std::printf("Play latency, onFrame -> decoded picture, %dx%d %d fps H.264 at %d kbit/s + AAC, "
              "%d s per condition.\nnetem_proxy between media server and receiver: %d ms each "
              "way, loss both ways; figures leave out the first %d frames.\n\n",
              kWidth, kHeight, kFrameRate, kVideoKbps, seconds, kOneWayDelayMs, kWarmUpFrames);
  std::printf("%-16s %-34s %6s %7s %6s %7s %8s %7s %7s %8s\n", "condition", "receiver", "sent",
              "shown", "miss", "first", "median", "p95", "max", "med-50");
  bool target_met = true;
  for (const auto& [condition, m] : results) {
    const std::string gst_label =
        "gst jb=" + std::to_string(m.playout_delay_ms) + " decoded (sync=false)";
    const std::string due_label =
        "gst jb=" + std::to_string(m.playout_delay_ms) + " due (sync=true)";
    PrintRow(condition.name, "engine player (raw-video callback)", m.player, m.sent);
    PrintRow(condition.name, gst_label.c_str(), m.gst_decoded, m.sent);
    PrintRow(condition.name, due_label.c_str(), m.gst_due, m.sent);
  }
  std::printf("\nshown = distinct numbered pictures received (warm-up included); miss = frames "
              "after the warm-up never shown;\nfirst = latency of the first picture; med-50 = "
              "median minus the one-way network delay. Times in ms.\n\n");
  for (const auto& [condition, m] : results) {
    std::string samples;
    for (int delay : m.engine_play_delays) samples += " " + std::to_string(delay);
    std::printf("%s: playout_delay_ms %d, dropVideo advised leaving out %d frames (sent anyway), "
                "player errors %d,\n  unreadable pictures: player %d, gst %d; stale pictures: "
                "player %d, gst %d\n",
                condition.name, m.playout_delay_ms, m.drop_advised, m.player_errors,
                m.player.unreadable, m.gst_decoded.unreadable, m.player.stale,
                m.gst_decoded.stale);
    std::printf("%s: the engine's own play-delay samples (wall-clock stamp, 1204):%s\n",
                condition.name, samples.empty() ? " none" : samples.c_str());
    std::printf("%s: %s", condition.name, m.proxy_counters.c_str());
    if (condition.loss_percent == 0) {
      const double target = m.playout_delay_ms + kTargetSlackMs;
      const bool met = m.player.summary.count > 0 && m.player.summary.max_ms <= target &&
                       m.player.missing == 0;
      target_met = target_met && met;
      std::printf("%s: target max <= playout_delay_ms + %d = %.0f ms: %s (median %.1f, p95 %.1f, "
                  "max %.1f)\n",
                  condition.name, kTargetSlackMs, target, met ? "met" : "MISSED",
                  m.player.summary.median_ms, m.player.summary.p95_ms, m.player.summary.max_ms);
    }
    std::printf("\n");
  }
  return target_met ? 0 : 1;
}

}  // namespace
}  // namespace sorvetil::bench

int main(int argc, char** argv) { return sorvetil::bench::Main(argc, argv); }
