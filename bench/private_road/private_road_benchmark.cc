// CPU per stream and backlog drain of the service's private road at 720p30, 2.5 Mbit/s.
//
// Ours: the pre-encoded clip (ffmpeg made it once: libx264 + AAC in FLV) read back into
// encoder records and handed at its own pace to the data sender of the private protocol, whose
// publish connection takes the upload address from the loopback http_peer and publishes to the
// C++ sink (private_sink). CPU is this process's from the first unit to the empty queue.
// Reference: `ffmpeg -re -i CLIP -t S -c copy -f flv tcp://` into the same sink (FLV mode), CPU
// of ffmpeg's process. Both run 10 s and 30 s of the clip; the difference is the cost of 20 s
// of streaming with every start-up cost taken out.
//
// Backlog: the sink stops reading once the header block is in; 30 s of the clip go to the
// sender at once (its queue holds them: they span less than the 30 s at which it would empty
// itself); when the sink reads again, the drain time runs from then to the last byte's
// arrival.
//
// Targets: CPU per stream at most 1.5 x ffmpeg's; the 30 s backlog drained within 1 s. The
// program exits 1 when one is missed or a run failed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/private_road/ffmpeg_flv_run.h"
#include "bench/private_road/flv_clip.h"
#include "bench/private_road/private_road_run.h"

#ifndef SORVETIL_PRIVATE_ROAD_CLIP
#error "SORVETIL_PRIVATE_ROAD_CLIP names the clip the benchmark makes once"
#endif

namespace {

constexpr int kClipSeconds = 32;
constexpr double kShortRun = 10;
constexpr double kLongRun = 30;
constexpr double kBacklogSeconds = 30;
constexpr int kStallMs = 3000;
constexpr double kCpuRatioTarget = 1.5;
constexpr double kDrainTarget = 1.0;

std::string g_clip_path = SORVETIL_PRIVATE_ROAD_CLIP;
bench::PrivateRoadBench* g_bench = nullptr;
const bench::FlvClip* g_clip = nullptr;
std::vector<std::string> g_failures;
constexpr double kNotMeasured = -1e9;
double g_cpu_ratio = kNotMeasured;
double g_drain_s = kNotMeasured;

// Counts the faults of a run's delivery: what the sink saw against what was fed.
void CheckDelivery(const char* name, const bench::PrivateRunFigures& run) {
  const auto& counts = run.sink.counts;
  std::string fault;
  if (!run.error.empty())
    fault = run.error;
  else if (!run.sink.error.empty() || !run.sink.flv_error.empty())
    fault = run.sink.error + run.sink.flv_error;
  else if (counts.payload_bytes != run.expected_payload_bytes)
    fault = "payload bytes " + std::to_string(counts.payload_bytes) + " of " +
            std::to_string(run.expected_payload_bytes);
  else if (counts.video_tags != run.video_units + 1 || counts.audio_tags != run.audio_frames + 1)
    fault = "tags missing";
  if (!fault.empty())
    g_failures.push_back(std::string(name) + ": " + fault);
}

void BM_PrivateRoadCpu(benchmark::State& state) {
  for (auto _ : state) {
    bench::PrivateRunOptions options;
    options.seconds = kShortRun;
    const auto ours_short = g_bench->Run(*g_clip, options);
    const auto ffmpeg_short = bench::RunFfmpegFlv(g_clip_path, kShortRun, std::string());
    options.seconds = kLongRun;
    const auto ours_long = g_bench->Run(*g_clip, options);
    const auto ffmpeg_long = bench::RunFfmpegFlv(g_clip_path, kLongRun, std::string());
    CheckDelivery("ours 10 s", ours_short);
    CheckDelivery("ours 30 s", ours_long);
    for (const auto* run : {&ffmpeg_short, &ffmpeg_long}) {
      if (!run->error.empty() || !run->sink.error.empty() || !run->sink.flv_error.empty())
        g_failures.push_back("ffmpeg: " + run->error + run->sink.error + run->sink.flv_error);
    }
    const double span = kLongRun - kShortRun;
    const double ours = (ours_long.cpu_s - ours_short.cpu_s) / span;
    const double theirs = (ffmpeg_long.cpu_s - ffmpeg_short.cpu_s) / span;
    state.counters["cpu_s_10"] = ours_short.cpu_s;
    state.counters["cpu_s_30"] = ours_long.cpu_s;
    state.counters["ffmpeg_cpu_s_10"] = ffmpeg_short.cpu_s;
    state.counters["ffmpeg_cpu_s_30"] = ffmpeg_long.cpu_s;
    state.counters["cpu_ms_per_s"] = ours * 1000;
    state.counters["ffmpeg_cpu_ms_per_s"] = theirs * 1000;
    const bool ran = ours_short.error.empty() && ours_long.error.empty() &&
                     ffmpeg_short.error.empty() && ffmpeg_long.error.empty();
    g_cpu_ratio = ran && theirs > 0 ? ours / theirs : -1;
    state.counters["cpu_ratio"] = g_cpu_ratio;
    state.counters["whole_run_ratio_30"] =
        ffmpeg_long.cpu_s > 0 ? ours_long.cpu_s / ffmpeg_long.cpu_s : -1;
    state.counters["payload_bytes_30"] = static_cast<double>(ours_long.sink.counts.payload_bytes);
    state.counters["ffmpeg_payload_bytes_30"] =
        static_cast<double>(ffmpeg_long.sink.counts.payload_bytes);
  }
}
BENCHMARK(BM_PrivateRoadCpu)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_PrivateRoadBacklog(benchmark::State& state) {
  for (auto _ : state) {
    bench::PrivateRunOptions options;
    options.seconds = kBacklogSeconds;
    options.real_time = false;
    options.stall_ms = kStallMs;
    const auto run = g_bench->Run(*g_clip, options);
    CheckDelivery("backlog", run);
    if (run.error.empty() && run.fed_end_s >= run.sink.stall_end_s)
      g_failures.push_back("backlog: the sink read again before the backlog was queued");
    g_drain_s = run.error.empty() && run.sink.stall_end_s > 0
                    ? run.sink.last_byte_s - run.sink.stall_end_s
                    : -1;
    state.counters["backlog_items"] = run.queued_after_feed;
    state.counters["backlog_bytes"] = static_cast<double>(run.expected_payload_bytes);
    state.counters["drain_s"] = g_drain_s;
    state.counters["queue_empty_s"] = run.queue_empty_s - run.sink.stall_end_s;
  }
}
BENCHMARK(BM_PrivateRoadBacklog)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// True when met.
bool PrintTarget(const char* what, double value, double target) {
  const bool met = value >= 0 && value <= target;
  std::printf("target %-40s %6.3f <= %.2f: %s\n", what, value, target, met ? "met" : "missed");
  return met;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--clip=", 7) == 0)
      g_clip_path = argv[i] + 7;
    else
      rest.push_back(argv[i]);
  }
  int rest_count = static_cast<int>(rest.size());
  benchmark::Initialize(&rest_count, rest.data());
  if (benchmark::ReportUnrecognizedArguments(rest_count, rest.data()))
    return 2;
  std::string error;
  if (!bench::MakeClip(g_clip_path, kClipSeconds, 1280, 720, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const auto clip = bench::LoadFlvClip(g_clip_path, &error);
  if (!clip) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  bench::PrivateRoadBench road;
  if (!road.Start(&error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  g_bench = &road;
  g_clip = &*clip;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const std::string& failure : g_failures)
    std::printf("FAILED %s\n", failure.c_str());
  // A benchmark left out by --benchmark_filter leaves its figure unset and is not judged.
  bool met = true;
  if (g_cpu_ratio != kNotMeasured)
    met &= PrintTarget("CPU per stream against ffmpeg", g_cpu_ratio, kCpuRatioTarget);
  if (g_drain_s != kNotMeasured)
    met &= PrintTarget("30 s backlog drained (s)", g_drain_s, kDrainTarget);
  return g_failures.empty() && met ? 0 : 1;
}
