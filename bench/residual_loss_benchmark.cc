// Residual loss of the engine's RTP transport: what stays missing after NACK and FEC, for audio
// and video, over a grid of loss rates, loss shapes and round-trip times, with FEC only, NACK
// only and both. The publisher and the player are the engine's own send and receive
// transports with the publish and play sessions' packet caches; between them runs
// netem_proxy's impairment core (the same flags, seeds and decisions as the proxy program) on
// a simulated clock, so the whole table takes seconds and repeats exactly.
//
// --memory-minutes=N instead runs one impaired video stream for N minutes of real time
// through the netem_proxy program over loopback UDP and reports the process's resident memory
// every minute and at its peak.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/load_average.h"
#include "bench/bench_media_stream.h"
#include "bench/bench_rtp_wire.h"
#include "bench/link_channel.h"
#include "bench/loss_player.h"
#include "bench/loss_publisher.h"
#include "bench/memory_run.h"
#include "bench/simulated_clock.h"
#include "bench/simulated_link.h"
#include "engine/sessions/download/rtp_download_internal.h"
#include "engine/transport/log/log.h"
#include "engine/transport/sdk/transport_config.h"
#include "engine/transport/util/random.h"

namespace sorvetil::bench {
namespace {

using netem::Direction;

constexpr uint32_t kAudioSsrc = 0xA0D10;
constexpr uint32_t kVideoSsrc = 0x71DE0;
// Both streams wrap their sequence numbers inside the measured window: real streams do every
// few minutes, and FEC and loss tracking have their own rules there.
constexpr uint16_t kAudioFirstSequence = 50000;
constexpr uint16_t kVideoFirstSequence = 40000;
// The publish and play loops run every 10 ms.
constexpr int64_t kLoopIntervalMs = 10;
// Media sent after the measured window, so its last packets get the same chances of NACK and
// FEC as every other; then time for the last resends to land.
constexpr int64_t kTailMs = 5000;
constexpr int64_t kDrainMs = 3000;
constexpr uint32_t kNoLivenessTimeoutMs = 1000000000u;
// How long the play session's jitter buffer holds the packets behind a hole for the missing
// one: a packet that comes later than that after its place in the stream is of no use to the
// player, however it came.
constexpr int64_t kPlayoutDelayMs = ostrel::RTPDownloadInternal::kDefaultJitterBufferMs;

struct Condition {
  const char* name;
  std::vector<std::string> proxy_flags;  // per direction, both ways
  int64_t one_way_delay_ms;
  // The largest residual loss (%) the transport should leave with NACK and FEC; < 0 none.
  double target_percent;
};

struct Mode {
  const char* name;
  bool fec;
  bool nack;
};

struct CellResult {
  uint64_t sent = 0;        // media packets in the measured window
  uint64_t missing = 0;     // of them never delivered
  uint64_t late = 0;        // of them first delivered after their playout deadline
  uint64_t rebuilt = 0;     // first delivered by FEC (whole run)
  uint64_t resends = 0;     // NACK answers (whole run)
  uint64_t fec_packets = 0;
  uint64_t media_packets = 0;
  uint64_t corrupted = 0;
  double forward_loss = 0;  // share the link dropped forward
  int64_t longest_rtcp_gap_ms = 0;

  double residual_percent() const { return PercentOfSent(missing); }
  // Late packets count as lost: what the player could not use in time.
  double lost_in_time_percent() const { return PercentOfSent(missing + late); }

 private:
  double PercentOfSent(uint64_t count) const {
    return sent == 0 ? 0.0 : 100.0 * static_cast<double>(count) / static_cast<double>(sent);
  }
};

ostrel::StreamId BenchStreamId() { return StreamIdCountingFrom(0x41); }

BenchMediaStream StreamOf(Medium medium) {
  return medium == Medium::kVideo ? BenchMediaStream(medium, kVideoSsrc, kVideoFirstSequence)
                                  : BenchMediaStream(medium, kAudioSsrc, kAudioFirstSequence);
}

// The FEC a publisher of `medium` uses when FEC is on: audio keeps the engine's defaults (XOR
// FEC over 4 packets, interleave 2: 25 % extra), video the group FEC (9 consecutive and 9
// interleaved by 5: about 29 % extra). Off: no FEC of either kind, which for audio takes group
// FEC with no group size (a count of 0 means 4 for audio).
//
// The liveness timeout is lifted on both ends: a publish transport that hears no RTCP for the
// session alive time stops and its session reconnects, which would end the measurement rather
// than show the recovery. The table shows the longest RTCP silence instead.
void ConfigurePublisher(Medium medium, const Mode& mode, rtcUploadConfig* config) {
  ostrel::InitTransportConfig(config);
  ostrel::StoreConfigField(config->session_alive_ms, kNoLivenessTimeoutMs);
  if (!mode.fec) {
    ostrel::StoreConfigField(config->fec_rtp_count, 0u);
    ostrel::StoreConfigField(config->fec_interleave_package_val, 0u);
    ostrel::StoreConfigField(config->group_fec_size, 0u);
  } else if (medium == Medium::kVideo) {
    ostrel::StoreConfigField(config->fec_rtp_count, 4u);
    ostrel::StoreConfigField(config->fec_interleave_package_val, 0u);
  }
}

// Without NACK the player keeps no list of missing numbers, so it never asks.
void ConfigurePlayer(const Mode& mode, rtcTransportConfig* config) {
  ostrel::InitTransportConfig(config);
  ostrel::StoreConfigField(config->session_alive_ms, kNoLivenessTimeoutMs);
  if (!mode.nack)
    ostrel::StoreConfigField(config->max_nacklst_size, 0u);
}

LossPlayer::Checker CheckerFor(const BenchMediaStream& stream) {
  return [stream](const uint8_t* packet, uint32_t length) {
    const uint16_t sequence = RtpSequenceOf(packet);
    const uint32_t index = static_cast<uint16_t>(sequence - stream.SequenceOf(0));
    const std::vector<uint8_t> sent = stream.Packet(index);
    return sent.size() == length && std::memcmp(sent.data(), packet, length) == 0;
  };
}

CellResult RunSimulatedCell(Medium medium, const Condition& condition, const Mode& mode,
                            int64_t window_ms, uint32_t seed) {
  // The player's throttled NACK retries draw from the engine's random source: seeded per cell,
  // a cell repeats exactly for a seed.
  ostrel::SeedRandom(seed);
  std::vector<std::string> flags = condition.proxy_flags;
  flags.push_back("--seed");
  flags.push_back(std::to_string(seed));
  std::string error;
  std::unique_ptr<SimulatedLink> link = SimulatedLink::Create(flags, &error);
  if (!link) {
    std::fprintf(stderr, "bad link flags for %s: %s\n", condition.name, error.c_str());
    std::exit(2);
  }
  SimulatedClock clock;
  auto to_player = std::make_shared<LinkChannel>([&](const uint8_t* bytes, size_t size) {
    link->Send(Direction::kForward, bytes, size, clock.NowUs());
  });
  auto to_publisher = std::make_shared<LinkChannel>([&](const uint8_t* bytes, size_t size) {
    link->Send(Direction::kReverse, bytes, size, clock.NowUs());
  });
  rtcUploadConfig publish_config;
  ConfigurePublisher(medium, mode, &publish_config);
  rtcTransportConfig play_config;
  ConfigurePlayer(mode, &play_config);
  const BenchMediaStream stream = StreamOf(medium);
  LossPublisher publisher(&publish_config, &clock, BenchStreamId(), to_player);
  LossPlayer player(&play_config, &clock, BenchStreamId(), to_publisher, CheckerFor(stream));

  const uint32_t window_packets =
      static_cast<uint32_t>(window_ms * stream.packets_per_second() / 1000);
  const uint32_t total_packets =
      window_packets + static_cast<uint32_t>(kTailMs * stream.packets_per_second() / 1000);
  if (total_packets >= 65536) {
    std::fprintf(stderr, "a window of %u packets is longer than one sequence cycle\n",
                 total_packets);
    std::exit(2);
  }
  const int64_t start_ms = clock.now_ms();
  // When each packet of the window left the publisher.
  std::vector<int64_t> sent_ms(window_packets);
  uint32_t published = 0;
  uint32_t burst = 0;
  int64_t last_media_ms = start_ms;
  for (;;) {
    const int64_t elapsed = clock.now_ms() - start_ms;
    while (published < total_packets && stream.BurstTimeMs(burst) <= elapsed) {
      for (uint32_t i = 0; i < stream.packets_per_burst() && published < total_packets; ++i) {
        if (published < window_packets)
          sent_ms[published] = clock.now_ms();
        publisher.Publish(stream.Packet(published++));
      }
      ++burst;
      last_media_ms = clock.now_ms();
    }
    // Packets sent while others are handed over enter the link now; those due at once (no
    // delay configured) are taken in the same millisecond.
    for (int round = 0; round < 8; ++round) {
      std::vector<netem::HeldPacket> due = link->TakeDue(clock.NowUs());
      if (due.empty())
        break;
      for (const netem::HeldPacket& packet : due) {
        if (packet.direction == Direction::kForward)
          player.OnControlPacket(packet.bytes.data(), packet.bytes.size());
        else
          publisher.OnControlPacket(packet.bytes.data(), packet.bytes.size());
      }
    }
    if (elapsed % kLoopIntervalMs == 0) {
      publisher.OnTimer();
      player.OnTimer();
    }
    if (published == total_packets && clock.now_ms() - last_media_ms > kDrainMs)
      break;
    clock.Advance(1);
  }

  CellResult result;
  result.sent = window_packets;
  // A packet sent in order arrives after the link's delay; behind a hole the jitter buffer
  // waits the playout delay on top of that for it.
  const int64_t deadline_after_send_ms = condition.one_way_delay_ms + kPlayoutDelayMs;
  for (uint32_t i = 0; i < window_packets; ++i) {
    const uint16_t sequence = stream.SequenceOf(i);
    if (!player.delivered(sequence))
      ++result.missing;
    else if (player.first_delivered_ms(sequence) > sent_ms[i] + deadline_after_send_ms)
      ++result.late;
  }
  result.rebuilt = player.rebuilt_first();
  result.resends = publisher.resends();
  result.fec_packets = publisher.fec_packets();
  result.media_packets = publisher.media_packets();
  result.corrupted = player.corrupted();
  result.longest_rtcp_gap_ms = publisher.longest_rtcp_gap_ms();
  const netem::DirectionCounters& forward = link->counters(Direction::kForward);
  result.forward_loss = forward.received == 0 ? 0.0
                                              : static_cast<double>(forward.dropped) /
                                                    static_cast<double>(forward.received);
  return result;
}

std::vector<Condition> Conditions() {
  auto random_loss = [](const char* loss, int rtt_ms) {
    return std::vector<std::string>{"--loss", loss, "--delay-ms", std::to_string(rtt_ms / 2)};
  };
  auto burst_loss = [](const char* loss, const char* burst, int rtt_ms) {
    return std::vector<std::string>{"--burst-loss", loss, "--burst-length", burst,
                                    "--delay-ms", std::to_string(rtt_ms / 2)};
  };
  return {
      {"5% random, RTT 100", random_loss("5%", 100), 50, 0.01},
      {"5% random, RTT 200", random_loss("5%", 200), 100, -1},
      {"5% random, RTT 400", random_loss("5%", 400), 200, -1},
      {"10% random, RTT 200", random_loss("10%", 200), 100, 0.1},
      {"10% bursts of 3, RTT 100", burst_loss("10%", "3", 100), 50, -1},
      {"10% bursts of 3, RTT 400", burst_loss("10%", "3", 400), 200, -1},
      {"20% random, RTT 200", random_loss("20%", 200), 100, 1.0},
  };
}

const Mode kModes[] = {{"FEC only", true, false}, {"NACK only", false, true}, {"both", true, true}};

int RunTable(int64_t audio_window_ms, int64_t video_window_ms, uint32_t seed,
             const std::string& only) {
  std::printf("Residual loss after NACK and FEC (packets never delivered / packets sent).\n"
              "Loss and delay both ways (netem_proxy flags, seed %u); audio %lld s, video %lld "
              "s of media per cell.\n\n",
              seed, static_cast<long long>(audio_window_ms / 1000),
              static_cast<long long>(video_window_ms / 1000));
  std::printf("%-26s %-9s %-5s %7s %7s %8s %9s %6s %9s %8s %8s %6s %7s %s\n", "condition",
              "mode", "media", "sent", "link %", "missing", "resid %", "late", "in-time %",
              "rebuilt", "resent", "fec %", "gap ms", "target");
  int misses = 0;
  for (const Condition& condition : Conditions()) {
    if (!only.empty() && std::string(condition.name).find(only) == std::string::npos)
      continue;
    for (const Mode& mode : kModes) {
      for (Medium medium : {Medium::kAudio, Medium::kVideo}) {
        const int64_t window = medium == Medium::kVideo ? video_window_ms : audio_window_ms;
        const CellResult r = RunSimulatedCell(medium, condition, mode, window, seed);
        std::string verdict;
        if (mode.fec && mode.nack && condition.target_percent >= 0) {
          const bool met = r.residual_percent() <= condition.target_percent;
          char text[48];
          std::snprintf(text, sizeof(text), "%s <= %g %%", met ? "met" : "MISSED",
                        condition.target_percent);
          verdict = text;
          misses += met ? 0 : 1;
        }
        if (r.corrupted != 0)
          verdict += " CORRUPTED " + std::to_string(r.corrupted);
        std::printf("%-26s %-9s %-5s %7llu %7.2f %8llu %9.4f %6llu %9.4f %8llu %8llu %6.1f %7lld "
                    "%s\n",
                    condition.name, mode.name, medium == Medium::kVideo ? "video" : "audio",
                    static_cast<unsigned long long>(r.sent), 100.0 * r.forward_loss,
                    static_cast<unsigned long long>(r.missing), r.residual_percent(),
                    static_cast<unsigned long long>(r.late), r.lost_in_time_percent(),
                    static_cast<unsigned long long>(r.rebuilt),
                    static_cast<unsigned long long>(r.resends),
                    r.media_packets == 0 ? 0.0
                                         : 100.0 * static_cast<double>(r.fec_packets) /
                                               static_cast<double>(r.media_packets),
                    static_cast<long long>(r.longest_rtcp_gap_ms), verdict.c_str());
        std::fflush(stdout);
      }
    }
  }
  std::printf("\nlink %% = forward packets the link dropped; late = first delivered after the "
              "playout deadline (when sent\n+ the one-way delay + the play session's %lld ms "
              "jitter buffer); in-time %% = (missing + late) / sent;\nrebuilt = first delivered "
              "by FEC; resent = NACK answers; fec %% = FEC packets per media packet;\ngap ms = "
              "longest time the publisher heard no RTCP (above 3000 the default liveness "
              "timeout\nwould have ended the publish transport). Targets apply to 'both' and "
              "to resid %%.\n",
              static_cast<long long>(kPlayoutDelayMs));
  return misses == 0 ? 0 : 1;
}

}  // namespace
}  // namespace sorvetil::bench

// The load average over the run, printed when it ends.
const bench::LoadAverageReport kLoadAverageReport;

int main(int argc, char** argv) {
  int64_t audio_seconds = 600;
  int64_t video_seconds = 120;
  uint32_t seed = 1;
  int memory_minutes = 0;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](const char* prefix) -> const char* {
      const size_t n = std::strlen(prefix);
      return arg.compare(0, n, prefix) == 0 ? argv[i] + n : nullptr;
    };
    if (const char* v = value("--audio-seconds="))
      audio_seconds = std::atoll(v);
    else if (const char* v = value("--video-seconds="))
      video_seconds = std::atoll(v);
    else if (const char* v = value("--seed="))
      seed = static_cast<uint32_t>(std::strtoul(v, nullptr, 10));
    else if (const char* v = value("--only="))
      only = v;
    else if (const char* v = value("--memory-minutes="))
      memory_minutes = std::atoi(v);
    else {
      std::fprintf(stderr,
                   "usage: %s [--audio-seconds=S] [--video-seconds=S] [--seed=N] "
                   "[--only=CONDITION-TEXT] | --memory-minutes=N\n",
                   argv[0]);
      return 2;
    }
  }
  ostrel::SetIsTologConsole(false);
  if (memory_minutes > 0)
    return sorvetil::bench::RunMemory(memory_minutes, seed);
  return sorvetil::bench::RunTable(audio_seconds * 1000, video_seconds * 1000, seed, only);
}
