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
// The long run (--long) plays only the impaired condition, without GStreamer, for ten minutes
// by default, and checks that the player keeps going: it prints the pictures shown of those
// sent, minute by minute, every player error with its time, code and text, and the process's
// threads and descriptors before the first frame and after the last; it exits 1 when a
// picture is missing or an error arrived.
//
//   play_latency_benchmark [--seconds=N]      (N seconds of media per condition, default 25)
//   play_latency_benchmark --long [--seconds=N] [--log-dir=DIR [--log-level=L]]   (600 s)
//     --log-dir: the engine's log files ("ostrtp", "ostrtp_trace") go to DIR, written from
//     level L on (1 TRC ... 6 INF, the default; 2 traces every RTP packet)
#include <dirent.h>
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

#include "bench/load_average.h"
#include "bench/play_latency_clip.h"
#include "bench/play_latency_gst_receiver.h"
#include "bench/play_latency_picture_log.h"
#include "bench/play_latency_play_peers.h"
#include "bench/play_latency_player.h"
#include "bench/play_latency_summary.h"
#include "engine/transport/log/log.h"
#include "testing/netem_proxy/netem_proxy_process.h"
#include "testing/peer_process/peer_process.h"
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
// The proxies outlive everything a condition does: its set-up waits, the media and the
// drain, with this to spare.
constexpr int kProxySpareSeconds = 60;

struct Condition {
  const char* name;
  int loss_percent;
};

struct RunOptions {
  int seconds = 25;
  // The long run: the impaired condition only, without GStreamer.
  bool long_run = false;
};

// Entries of a /proc folder of this process (its threads, its open descriptors), -1 when it
// cannot be read.
int CountEntries(const char* folder) {
  DIR* dir = ::opendir(folder);
  if (dir == nullptr)
    return -1;
  int count = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] != '.')
      ++count;
  }
  ::closedir(dir);
  return count;
}

struct ProcessFigures {
  int threads = -1;
  int descriptors = -1;  // the counting's own descriptor left out

  static ProcessFigures Now() {
    return {CountEntries("/proc/self/task"), CountEntries("/proc/self/fd") - 1};
  }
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
  std::vector<PlayerError> player_errors;
  SteadyClock::time_point first_frame_at;
  ProcessFigures before_first_frame;  // the player playing, the first frame not yet sent
  ProcessFigures after_last_frame;    // after the drain, before the player stops
  std::map<uint32_t, SteadyClock::time_point> sent_at;
  std::map<uint32_t, SteadyClock::time_point> shown_at;  // the player's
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

// How long a condition's proxies may run: the longest the condition can take.
int ProxyLifetimeSeconds(int media_seconds) {
  const auto drain = std::chrono::duration_cast<std::chrono::seconds>(kDrainTime).count();
  // Publisher, SDP upload, GStreamer and the player's first packet each wait at most this.
  constexpr int kSetUpWaits = 4;
  return media_seconds + static_cast<int>(drain) + kSetUpWaits * kControlWaitMs / 1000 +
         kProxySpareSeconds;
}

std::vector<std::string> ProxyArgs(uint16_t target_port, int loss_percent, int seed,
                                   int media_seconds, const std::string& drop_log) {
  std::vector<std::string> args = {"--mode", "udp", "--target-port", std::to_string(target_port),
                                   "--seed", std::to_string(seed), "--delay-ms",
                                   std::to_string(kOneWayDelayMs), "--max-seconds",
                                   std::to_string(ProxyLifetimeSeconds(media_seconds)),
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
                               const Condition& condition, const RunOptions& options,
                               const std::string& folder, std::string* error) {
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
                                    options.seconds, folder + "player_drops_" + tag + ".log"),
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
  netem::NetemProxyProcess mirror_proxy;
  if (!options.long_run) {
    const uint16_t gst_port = publish_road::FindFreeRtpPortPair();
    if (gst_port == 0) {
      *error = "no free port for GStreamer";
      return std::nullopt;
    }
    if (!gst.Start({gst_port, measurement.playout_delay_ms, kWidth, kHeight}, &gst_decoded_log,
                   &gst_due_log, 10000, error))
      return std::nullopt;
    if (!mirror_proxy.Start(ProxyArgs(gst_port, condition.loss_percent, 8, options.seconds,
                                      folder + "mirror_drops_" + tag + ".log"),
                            error))
      return std::nullopt;
    if (!peers.media().SetMirror(publish_road::PublishPeers::kStreamId, mirror_proxy.port(),
                                 96)) {
      *error = "the media server refused the mirror";
      return std::nullopt;
    }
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
  measurement.before_first_frame = ProcessFigures::Now();
  const auto start = SteadyClock::now();
  measurement.first_frame_at = start;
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
    // The long run tells how it goes once a minute, for whoever watches it run.
    if (options.long_run && number > 0 && number % (60 * kFrameRate) == 0) {
      std::fprintf(stderr, "%u s: pictures shown %zu of %zu sent, player errors %zu\n",
                   number / kFrameRate, player_log.arrivals().size(), sent.size(),
                   player.errors().size());
    }
    const int play_delay = player.engine_play_delay_ms();
    if (play_delay >= 0 && play_delay != last_play_delay)
      measurement.engine_play_delays.push_back(play_delay);
    last_play_delay = play_delay;
  }
  measurement.sent = static_cast<int>(sent.size());
  const auto drain = std::chrono::duration_cast<std::chrono::milliseconds>(kDrainTime);
  player_log.WaitFor(last_number, drain);
  if (!options.long_run)
    gst_due_log.WaitFor(last_number, drain);
  measurement.after_last_frame = ProcessFigures::Now();

  player.Stop();
  measurement.player_errors = player.errors();
  if (!options.long_run)
    peers.media().SetMirror(publish_road::PublishPeers::kStreamId, 0, 96);
  publisher.Stop();
  gst.Stop();
  player_proxy.Stop();
  mirror_proxy.Stop();
  measurement.proxy_counters = player_proxy.output();

  measurement.player = Figures(sent, player_log);
  measurement.gst_decoded = Figures(sent, gst_decoded_log);
  measurement.gst_due = Figures(sent, gst_due_log);
  measurement.shown_at = player_log.arrivals();
  measurement.sent_at = std::move(sent);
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

std::string ErrorLines(const Measurement& m) {
  std::string lines;
  for (const PlayerError& error : m.player_errors) {
    char line[128];
    std::snprintf(line, sizeof(line), "  at %.1f s of media: code %u, \"",
                  std::chrono::duration<double>(error.at - m.first_frame_at).count(), error.code);
    lines += line + error.text + "\"\n";
  }
  return lines;
}

void PrintProcessFigures(const Measurement& m) {
  std::printf("threads %d before the first frame, %d after the last; descriptors %d, then %d\n",
              m.before_first_frame.threads, m.after_last_frame.threads,
              m.before_first_frame.descriptors, m.after_last_frame.descriptors);
}

// The table of both conditions beside GStreamer; false when the loss-free target is missed.
bool PrintLatencyReport(const std::vector<std::pair<Condition, Measurement>>& results,
                        int seconds) {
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
                "player errors %zu,\n  unreadable pictures: player %d, gst %d; stale pictures: "
                "player %d, gst %d\n%s",
                condition.name, m.playout_delay_ms, m.drop_advised, m.player_errors.size(),
                m.player.unreadable, m.gst_decoded.unreadable, m.player.stale,
                m.gst_decoded.stale, ErrorLines(m).c_str());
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
  return target_met;
}

// The long run's account: pictures shown of those sent, per minute of media, and every error;
// false when a picture is missing or an error arrived.
bool PrintLongRun(const Condition& condition, const Measurement& m, int seconds) {
  std::printf("Long play run: %s both ways, RTT %d ms, %d s of media, %dx%d %d fps H.264 at %d "
              "kbit/s + AAC, engine player only.\n\n",
              condition.name, 2 * kOneWayDelayMs, seconds, kWidth, kHeight, kFrameRate,
              kVideoKbps);
  constexpr uint32_t kFramesPerMinute = 60 * kFrameRate;
  std::map<uint32_t, std::pair<int, int>> minutes;  // minute -> sent, shown
  std::optional<uint32_t> first_missing;
  for (const auto& [number, sent_at] : m.sent_at) {
    auto& [sent, shown] = minutes[number / kFramesPerMinute];
    ++sent;
    if (m.shown_at.count(number) != 0) {
      ++shown;
    } else if (!first_missing) {
      first_missing = number;
    }
  }
  std::printf("minute   sent  shown\n");
  for (const auto& [minute, counts] : minutes)
    std::printf("%6u %6d %6d\n", minute + 1, counts.first, counts.second);
  const int shown = static_cast<int>(m.shown_at.size());
  std::printf("\npictures shown %d of %d sent", shown, m.sent);
  if (first_missing) {
    std::printf("; first missing: frame %u (%.2f s of media)", *first_missing,
                static_cast<double>(*first_missing) / kFrameRate);
  }
  std::printf("\nplayer errors %zu\n%s", m.player_errors.size(), ErrorLines(m).c_str());
  PrintProcessFigures(m);
  std::printf("unreadable pictures %d, stale pictures %d; latency median %.1f, p95 %.1f, max "
              "%.1f ms\n%s",
              m.player.unreadable, m.player.stale, m.player.summary.median_ms,
              m.player.summary.p95_ms, m.player.summary.max_ms, m.proxy_counters.c_str());
  const bool kept_going = !first_missing && m.player_errors.empty();
  std::printf("every picture shown and no player error: %s\n", kept_going ? "yes" : "NO");
  return kept_going;
}

int Main(int argc, char** argv) {
  RunOptions run;
  bool seconds_given = false;
  std::string log_dir;
  int log_level = ostrel::kLogInf;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--seconds=", 10) == 0) {
      run.seconds = std::atoi(argv[i] + 10);
      seconds_given = true;
    } else if (std::strcmp(argv[i], "--long") == 0) {
      run.long_run = true;
    } else if (std::strncmp(argv[i], "--log-dir=", 10) == 0) {
      log_dir = argv[i] + 10;
    } else if (std::strncmp(argv[i], "--log-level=", 12) == 0) {
      log_level = std::atoi(argv[i] + 12);
    } else {
      std::fprintf(stderr, "usage: %s [--long] [--seconds=N] [--log-dir=DIR [--log-level=L]]\n",
                   argv[0]);
      return 2;
    }
  }
  if (run.long_run && !seconds_given)
    run.seconds = 600;
  if (run.seconds < 3 || run.seconds > 3600) {
    std::fprintf(stderr, "--seconds must lie between 3 and 3600\n");
    return 2;
  }
  ostrel::SetIsTologConsole(false);
  if (log_level < ostrel::kLogTrc || log_level > ostrel::kLogNon) {
    std::fprintf(stderr, "--log-level must lie between %d and %d\n", ostrel::kLogTrc,
                 ostrel::kLogNon);
    return 2;
  }
  if (!log_dir.empty()) {
    ostrel::LogSetLevel(static_cast<ostrel::LogLevel>(log_level));
    ostrel::LogSetCallback(nullptr, log_dir.c_str(), ostrel::kPlayerTypeDefault);
  }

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
  options.seconds = run.seconds;
  options.video_kbps = kVideoKbps;
  publish_road::ClipFiles files;
  publish_road::Clip clip;
  if (!MakeNumberedClip(options, folder + "source", &files, &error) ||
      !publish_road::LoadClip(files, kWidth, kHeight, kFrameRate, &clip, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::system(("rm -rf '" + folder + "'").c_str());
    return 1;
  }

  const Condition impaired = {"5% loss", 5};
  std::vector<Condition> conditions = {impaired};
  if (!run.long_run)
    conditions.insert(conditions.begin(), {"0% loss", 0});
  // The loopback peers serve every condition and end themselves after a bounded lifetime:
  // it must cover the whole run, or they leave in the middle of a long one and take the
  // stream with them.
  peer_process::SetPeerLifetime(std::chrono::seconds(
      static_cast<int64_t>(conditions.size()) * ProxyLifetimeSeconds(run.seconds) +
      kProxySpareSeconds));
  publish_road::PublishPeers peers;
  if (!peers.Start(&error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }

  std::vector<std::pair<Condition, Measurement>> results;
  for (const Condition& condition : conditions) {
    std::fprintf(stderr, "measuring %s, RTT %d ms, %d s of media...\n", condition.name,
                 2 * kOneWayDelayMs, run.seconds);
    std::optional<Measurement> measurement = Run(peers, clip, condition, run, folder, &error);
    if (!measurement) {
      std::fprintf(stderr, "%s: %s\n", condition.name, error.c_str());
      std::system(("rm -rf '" + folder + "'").c_str());
      return 1;
    }
    results.emplace_back(condition, std::move(*measurement));
  }
  peers.Stop();
  std::system(("rm -rf '" + folder + "'").c_str());

  const bool met = run.long_run ? PrintLongRun(impaired, results.front().second, run.seconds)
                                : PrintLatencyReport(results, run.seconds);
  return met ? 0 : 1;
}

}  // namespace
}  // namespace sorvetil::bench

// The load average over the run, printed when it ends.
const bench::LoadAverageReport kLoadAverageReport;

int main(int argc, char** argv) { return sorvetil::bench::Main(argc, argv); }
