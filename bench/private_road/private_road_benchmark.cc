// CPU per stream and backlog drain of the service's private road at 720p30, 2.5 Mbit/s.
//
// Ours: the pre-encoded clip (ffmpeg made it once: libx264 + AAC in FLV) read back into
// encoder records and handed at its own pace to the data sender of the private protocol, whose
// publish connection takes the upload address from the loopback http_peer and publishes to the
// C++ sink (private_sink). CPU is this process's from the first unit to the empty queue.
// Reference: `ffmpeg -re -i CLIP -t S -c copy -f flv tcp://` into the same sink (FLV mode), CPU
// of ffmpeg's process. Both run 10 s and 30 s of the clip, three times each, taking turns; the
// difference of the medians is the cost of 20 s of streaming with every start-up cost taken
// out.
//
// Backlog: the sink stops reading once the header block is in; 30 s of the clip go to the
// sender at once (its queue holds them: they span less than the 30 s at which it would empty
// itself); when the sink reads again, the drain time runs from then to the last byte's
// arrival.
//
// Beside the CPU per second of stream, the same difference gives each side's user time, system
// time and context switches per second of stream apart: where the cost of a hop between
// threads shows.
//
// Targets: CPU per stream at most 1.5 x ffmpeg's; the 30 s backlog drained within 1 s. The
// program exits 1 when one is missed or a run failed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/load_average.h"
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
// Each side runs both lengths this often, taking turns; the medians count.
constexpr int kRounds = 3;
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

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// Per second of stream: the medians of the long runs less those of the short runs, each
// figure on its own.
bench::CpuTimes PerSecond(const std::vector<bench::CpuTimes>& short_runs,
                          const std::vector<bench::CpuTimes>& long_runs, double span) {
  const auto median = [](const std::vector<bench::CpuTimes>& runs, double bench::CpuTimes::*f) {
    std::vector<double> values;
    for (const bench::CpuTimes& run : runs) values.push_back(run.*f);
    return Median(values);
  };
  bench::CpuTimes per_second;
  for (double bench::CpuTimes::*f : {&bench::CpuTimes::user, &bench::CpuTimes::system,
                                     &bench::CpuTimes::voluntary, &bench::CpuTimes::involuntary})
    per_second.*f = (median(long_runs, f) - median(short_runs, f)) / span;
  return per_second;
}

// `cpu_s` is the figure the ratio is taken on (from the medians of the whole CPU time, which
// need not be the sum of the medians of its parts).
void PrintPerSecond(const char* side, const bench::CpuTimes& per_second, double cpu_s) {
  std::printf("%-7s %5.2f ms of CPU (user %5.2f, system %5.2f), %4.0f context switches "
              "(voluntary %.0f, involuntary %.0f)\n",
              side, 1000 * cpu_s, 1000 * per_second.user, 1000 * per_second.system,
              per_second.switches(), per_second.voluntary, per_second.involuntary);
}

// Each side's usage per second of stream, printed once the benchmarks have run.
bench::CpuTimes g_ours_per_second, g_ffmpeg_per_second;
double g_ours_cpu_per_second = 0, g_ffmpeg_cpu_per_second = 0;
bool g_per_second_measured = false;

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
    // CPU seconds of each run, by side and length, over the rounds.
    std::vector<double> ours_short, ours_long, ffmpeg_short, ffmpeg_long;
    std::vector<bench::CpuTimes> ours_usage[2], ffmpeg_usage[2];  // short, long
    bool ran = true;
    uint64_t ours_bytes = 0;
    uint64_t ffmpeg_bytes = 0;
    for (int round = 0; round < kRounds; ++round) {
      for (const double seconds : {kShortRun, kLongRun}) {
        bench::PrivateRunOptions options;
        options.seconds = seconds;
        const auto ours = g_bench->Run(*g_clip, options);
        const auto ffmpeg = bench::RunFfmpegFlv(g_clip_path, seconds, std::string());
        CheckDelivery(seconds == kShortRun ? "ours 10 s" : "ours 30 s", ours);
        const std::string ffmpeg_fault = ffmpeg.error + ffmpeg.sink.error + ffmpeg.sink.flv_error;
        if (!ffmpeg_fault.empty())
          g_failures.push_back("ffmpeg: " + ffmpeg_fault);
        ran &= ours.error.empty() && ffmpeg.error.empty();
        (seconds == kShortRun ? ours_short : ours_long).push_back(ours.cpu_s);
        (seconds == kShortRun ? ffmpeg_short : ffmpeg_long).push_back(ffmpeg.cpu_s);
        ours_usage[seconds == kShortRun ? 0 : 1].push_back(ours.usage);
        ffmpeg_usage[seconds == kShortRun ? 0 : 1].push_back(ffmpeg.usage);
        ours_bytes = ours.sink.counts.payload_bytes;
        ffmpeg_bytes = ffmpeg.sink.counts.payload_bytes;
      }
    }
    const double span = kLongRun - kShortRun;
    const double ours = (Median(ours_long) - Median(ours_short)) / span;
    const double theirs = (Median(ffmpeg_long) - Median(ffmpeg_short)) / span;
    state.counters["cpu_s_10"] = Median(ours_short);
    state.counters["cpu_s_30"] = Median(ours_long);
    state.counters["ffmpeg_cpu_s_10"] = Median(ffmpeg_short);
    state.counters["ffmpeg_cpu_s_30"] = Median(ffmpeg_long);
    g_ours_per_second = PerSecond(ours_usage[0], ours_usage[1], span);
    g_ffmpeg_per_second = PerSecond(ffmpeg_usage[0], ffmpeg_usage[1], span);
    g_ours_cpu_per_second = ours;
    g_ffmpeg_cpu_per_second = theirs;
    g_per_second_measured = ran;
    state.counters["user_ms_per_s"] = 1000 * g_ours_per_second.user;
    state.counters["system_ms_per_s"] = 1000 * g_ours_per_second.system;
    state.counters["switches_per_s"] = g_ours_per_second.switches();
    state.counters["ffmpeg_user_ms_per_s"] = 1000 * g_ffmpeg_per_second.user;
    state.counters["ffmpeg_system_ms_per_s"] = 1000 * g_ffmpeg_per_second.system;
    state.counters["ffmpeg_switches_per_s"] = g_ffmpeg_per_second.switches();
    state.counters["cpu_ms_per_s"] = ours * 1000;
    state.counters["ffmpeg_cpu_ms_per_s"] = theirs * 1000;
    g_cpu_ratio = ran && theirs > 0 ? ours / theirs : -1;
    state.counters["cpu_ratio"] = g_cpu_ratio;
    state.counters["whole_run_ratio_30"] = Median(ours_long) / Median(ffmpeg_long);
    state.counters["payload_bytes_30"] = static_cast<double>(ours_bytes);
    state.counters["ffmpeg_payload_bytes_30"] = static_cast<double>(ffmpeg_bytes);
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

// The load average over the run, printed when it ends.
const bench::LoadAverageReport kLoadAverageReport;

int main(int argc, char** argv) {
  std::vector<char*> rest;
  double ours_only = 0;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--clip=", 7) == 0)
      g_clip_path = argv[i] + 7;
    else if (std::strncmp(argv[i], "--ours-only=", 12) == 0)
      ours_only = std::atof(argv[i] + 12);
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
  if (ours_only > 0) {
    // One real-time run of our side alone, for a run under callgrind.
    bench::PrivateRunOptions options;
    options.seconds = ours_only;
    const auto run = road.Run(*clip, options);
    CheckDelivery("ours", run);
    std::printf("ours %.1f s: cpu %.3f s\n", ours_only, run.cpu_s);
    return g_failures.empty() ? 0 : 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_per_second_measured) {
    std::printf("per second of stream (the %g s runs less the %g s runs, medians):\n", kLongRun,
                kShortRun);
    PrintPerSecond("ours", g_ours_per_second, g_ours_cpu_per_second);
    PrintPerSecond("ffmpeg", g_ffmpeg_per_second, g_ffmpeg_cpu_per_second);
  }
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
