// CPU cost of one published stream on the engine's publish road, against ffmpeg's RTP muxer
// and GStreamer's rtph264pay on the same H.264 input, each sending every packet to a loopback
// UDP socket (the engine to the media server, ffmpeg and GStreamer's udpsink to a sink).
//
// The input is a 720p30 H.264 clip at 2.5 Mbit/s with AAC-LC audio, made by ffmpeg. A real
// publish session (the publish adapter with its packetizer, the session's SendRTP with the
// packet cache, the 502 wrapping, the UDP channel and the send transport with its FEC) is
// brought live against the loopback media server; the benchmarks then hand it the clip's
// frames as fast as it takes them. Every figure is CPU time: the host thread's own for the
// media path, and the process's for the idle session loop that a stream costs besides (one
// live session with nothing to send, over 10 s, split by thread, with its context switches;
// target: at most 0.1 % of a core; --idle-only measures that alone).
// ffmpeg and GStreamer run as child processes on the same Annex B file, once on N and once on
// 2N seconds of it, so that their start-up cancels out; their CPU time comes from
// getrusage(RUSAGE_CHILDREN).
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/load_average.h"
#include "engine/sessions/ostrel/rtp_upload.h"
#include "testing/publish_road/clip_publisher.h"
#include "testing/publish_road/media_clip.h"
#include "testing/publish_road/publish_peers.h"
#include "testing/publish_road/udp_capture.h"

namespace {

using sorvetil::publish_road::Bytes;
using sorvetil::publish_road::Clip;
using sorvetil::publish_road::ClipFiles;
using sorvetil::publish_road::ClipOptions;
using sorvetil::publish_road::ClipPublisher;
using sorvetil::publish_road::PublishPeers;
using sorvetil::publish_road::TimedFrame;
using sorvetil::publish_road::UdpCapture;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFrameRate = 30;
constexpr int kSeconds = 10;
constexpr int kVideoKbps = 2500;

// What the benchmarks share: the clip, the peers and one live publisher.
struct PublishBench {
  ClipFiles files;
  Clip clip;
  std::unique_ptr<PublishPeers> peers;
  std::unique_ptr<ClipPublisher> publisher;
  uint32_t next_timestamp_ms = 0;
};

PublishBench* bench = nullptr;

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

double RusageSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
         usage.ru_stime.tv_usec / 1e6;
}

// Hands the whole clip to the adapter once, its times continuing the last pass's, so the
// packetizer's and the session's clocks see one long stream. Returns the packets sent.
uint32_t PublishClipOnce(bool with_audio) {
  OstLiveEngineAdapter* adapter = bench->publisher->adapter();
  const uint32_t before = adapter->getNetworkInterface()->GetSenderReport()->packets_sent;
  const std::vector<TimedFrame> frames = bench->clip.Timeline(bench->next_timestamp_ms);
  for (const TimedFrame& frame : frames) {
    if (frame.frame_type == 0 && !with_audio)
      continue;
    const OstRtpAVFrame av = {frame.frame_type, frame.timestamp_ms, frame.data->data(),
                              static_cast<int>(frame.data->size()),
                              static_cast<uint8_t>(frame.key ? 1 : 0)};
    adapter->onFrame(&av);
  }
  bench->next_timestamp_ms += bench->clip.DurationMs() + 1000 / kFrameRate;
  return adapter->getNetworkInterface()->GetSenderReport()->packets_sent - before;
}

// The media path: packetizer, SendRTP and the send transport, on the host's thread. items/s
// are packets per CPU second; cpu_per_media_s is the share of one core the stream takes when
// it is published in real time.
void BM_PublishMediaPath(benchmark::State& state) {
  const bool with_audio = state.range(0) != 0;
  uint64_t packets = 0;
  double cpu = 0;
  for (auto _ : state) {
    const double start = ThreadCpuSeconds();
    packets += PublishClipOnce(with_audio);
    cpu += ThreadCpuSeconds() - start;
  }
  state.SetItemsProcessed(static_cast<int64_t>(packets));
  const double media_seconds = state.iterations() * bench->clip.DurationMs() / 1000.0;
  state.counters["cpu_per_media_s"] = cpu / media_seconds;
  state.counters["packets_per_clip"] =
      static_cast<double>(packets) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PublishMediaPath)->ArgName("audio")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// ---- One idle session ----

constexpr double kIdleSeconds = 10;
constexpr double kIdleSettleSeconds = 1;  // after the last frame, before the window opens
constexpr double kIdleTarget = 0.001;     // of a core

// What one thread of this process has used so far: its CPU time in nanoseconds (schedstat,
// exact where the clock ticks of /proc/PID/stat are 10 ms) and its context switches.
struct ThreadUsage {
  std::string name;
  uint64_t cpu_ns = 0;
  uint64_t voluntary = 0;
  uint64_t involuntary = 0;
};

std::map<int, ThreadUsage> ReadThreadUsage() {
  std::map<int, ThreadUsage> threads;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
    const std::string folder = entry.path().string();
    ThreadUsage usage;
    std::ifstream schedstat(folder + "/schedstat");
    std::ifstream status(folder + "/status");
    if (!(schedstat >> usage.cpu_ns))
      continue;  // the thread ended meanwhile
    std::string line;
    while (std::getline(status, line)) {
      std::istringstream fields(line);
      std::string key;
      fields >> key;
      if (key == "Name:")
        std::getline(fields >> std::ws, usage.name);
      else if (key == "voluntary_ctxt_switches:")
        fields >> usage.voluntary;
      else if (key == "nonvoluntary_ctxt_switches:")
        fields >> usage.involuntary;
    }
    threads[std::atoi(entry.path().filename().c_str())] = usage;
  }
  return threads;
}

struct IdleFigures {
  double core_share = 0;        // CPU seconds per second, process-wide
  double switches_per_s = 0;    // all threads
  // "name thread id" and its usage a second, most CPU first.
  std::vector<std::pair<std::string, ThreadUsage>> by_thread;
};

// The session stays live with nothing to send; nothing else in this process works meanwhile,
// so the process's CPU is what an idle session costs.
IdleFigures MeasureIdleSession() {
  std::this_thread::sleep_for(std::chrono::duration<double>(kIdleSettleSeconds));
  const auto before = ReadThreadUsage();
  const double cpu_start = RusageSeconds(RUSAGE_SELF);
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(kIdleSeconds));
  const double cpu = RusageSeconds(RUSAGE_SELF) - cpu_start;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const auto after = ReadThreadUsage();
  IdleFigures figures;
  figures.core_share = cpu / seconds;
  // The engine's threads carry the program's name, so each thread is listed by its id.
  uint64_t switches = 0;
  for (const auto& [tid, end] : after) {
    const auto found = before.find(tid);
    const ThreadUsage begin = found != before.end() ? found->second : ThreadUsage();
    ThreadUsage used;
    used.cpu_ns = end.cpu_ns - begin.cpu_ns;
    used.voluntary = end.voluntary - begin.voluntary;
    used.involuntary = end.involuntary - begin.involuntary;
    switches += used.voluntary + used.involuntary;
    figures.by_thread.emplace_back(
        (tid == getpid() ? "main " : end.name + " ") + std::to_string(tid), used);
  }
  figures.switches_per_s = static_cast<double>(switches) / seconds;
  std::sort(figures.by_thread.begin(), figures.by_thread.end(),
            [](const auto& a, const auto& b) { return a.second.cpu_ns > b.second.cpu_ns; });
  // Per second from here on.
  for (auto& [name, usage] : figures.by_thread) {
    usage.cpu_ns = static_cast<uint64_t>(static_cast<double>(usage.cpu_ns) / seconds);
    usage.voluntary = static_cast<uint64_t>(static_cast<double>(usage.voluntary) / seconds + 0.5);
    usage.involuntary =
        static_cast<uint64_t>(static_cast<double>(usage.involuntary) / seconds + 0.5);
  }
  return figures;
}

// True when the target is met.
bool PrintIdleSession(const IdleFigures& idle) {
  const bool met = idle.core_share <= kIdleTarget;
  std::printf("one idle publish session (live, nothing to send, %.0f s, process-wide): %.3f%% "
              "of a core (target <= %.1f%%: %s), %.0f context switches a second\n",
              kIdleSeconds, 100 * idle.core_share, 100 * kIdleTarget, met ? "met" : "MISSED",
              idle.switches_per_s);
  std::printf("  by thread, a second:");
  for (const auto& [name, usage] : idle.by_thread) {
    if (usage.cpu_ns == 0 && usage.voluntary + usage.involuntary == 0)
      continue;
    std::printf(" %s %.3f%% of a core, %lu + %lu switches;", name.c_str(),
                static_cast<double>(usage.cpu_ns) / 1e7,
                static_cast<unsigned long>(usage.voluntary),
                static_cast<unsigned long>(usage.involuntary));
  }
  std::printf("\n");
  return met;
}

// ---- The comparison, printed after the benchmarks ----

struct ToolFigure {
  double cpu_seconds = 0;  // for N seconds of media, start-up cancelled
  double packets = 0;      // packets for N seconds of media
};

// CPU time of a shell command's children.
double ChildCpuSeconds(const std::string& command) {
  const double before = RusageSeconds(RUSAGE_CHILDREN);
  if (std::system(command.c_str()) != 0)
    std::fprintf(stderr, "publish_path_benchmark: failed: %s\n", command.c_str());
  return RusageSeconds(RUSAGE_CHILDREN) - before;
}

// `command` with {IN} replaced by the input and {PORT} by the port of a loopback sink, run once:
// its CPU time and the datagrams it sent to the sink.
ToolFigure RunOnce(std::string command, const std::string& input) {
  UdpCapture sink;
  std::string error;
  ToolFigure figure;
  if (!sink.Start(&error))
    return figure;
  command.replace(command.find("{IN}"), 4, input);
  const size_t port = command.find("{PORT}");
  if (port != std::string::npos)
    command.replace(port, 6, std::to_string(sink.port()));
  figure.cpu_seconds = ChildCpuSeconds(command);
  // Loopback datagrams are queued by the time the sender has ended; the sink drains them.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  sink.Stop();
  figure.packets = static_cast<double>(sink.count());
  return figure;
}

// Per N seconds of media: the difference between runs on 4N and on N seconds of input, divided
// by 3; the median of `runs` such pairs, so that one disturbed run does not decide.
ToolFigure MeasureTool(const std::string& command, const std::string& single,
                       const std::string& four_times, int runs) {
  std::vector<ToolFigure> figures;
  for (int i = 0; i < runs; ++i) {
    const ToolFigure one = RunOnce(command, single);
    const ToolFigure four = RunOnce(command, four_times);
    figures.push_back({(four.cpu_seconds - one.cpu_seconds) / 3, (four.packets - one.packets) / 3});
  }
  std::sort(figures.begin(), figures.end(), [](const ToolFigure& a, const ToolFigure& b) {
    return a.cpu_seconds < b.cpu_seconds;
  });
  return figures[figures.size() / 2];
}

void PrintComparison() {
  const bench::LoadWindow load;
  const double media_seconds = bench->clip.DurationMs() / 1000.0;
  // The engine on the same clip, video only as the outside tools get it and with its audio;
  // the median of a few passes.
  auto engine_pass = [](bool with_audio) {
    std::vector<ToolFigure> passes;
    for (int i = 0; i < 9; ++i) {
      const double start = ThreadCpuSeconds();
      const uint32_t packets = PublishClipOnce(with_audio);
      passes.push_back({ThreadCpuSeconds() - start, static_cast<double>(packets)});
    }
    std::sort(passes.begin(), passes.end(), [](const ToolFigure& a, const ToolFigure& b) {
      return a.cpu_seconds < b.cpu_seconds;
    });
    return passes[passes.size() / 2];
  };
  const ToolFigure engine = engine_pass(false);
  const ToolFigure engine_av = engine_pass(true);
  // The session's own loop (10 ms passes, RTCP, reports) while live and idle, process-wide.
  const IdleFigures idle = MeasureIdleSession();

  const std::string single = bench->files.h264_path;
  // The clip four times over: Annex B streams join by concatenation.
  const std::string four_times = single + ".four.h264";
  const std::string join = "cat '" + single + "' '" + single + "' '" + single + "' '" + single +
                           "' > '" + four_times + "'";
  if (std::system(join.c_str()) != 0)
    std::fprintf(stderr, "publish_path_benchmark: failed: %s\n", join.c_str());
  // Both cut at the engine's largest packet (1200 bytes of NAL data plus 30 of headers).
  const ToolFigure ffmpeg = MeasureTool(
      "ffmpeg -nostdin -v error -i '{IN}' -c copy -f rtp -pkt_size 1230 "
      "rtp://127.0.0.1:{PORT} >/dev/null",
      single, four_times, 5);
  // Like the engine and ffmpeg, GStreamer sends every packet to a socket: a fakesink would
  // leave out the system calls that are most of the cost.
  const ToolFigure gst = MeasureTool(
      "gst-launch-1.0 -q filesrc location='{IN}' ! h264parse ! rtph264pay mtu=1230 ! "
      "udpsink host=127.0.0.1 port={PORT} sync=false",
      single, four_times, 5);
  std::remove(four_times.c_str());

  std::printf("\nPublish path, %dx%d %d fps %d kbit/s H.264, %.0f s of media per pass\n", kWidth,
              kHeight, kFrameRate, kVideoKbps, media_seconds);
  std::printf("%-34s %14s %12s %16s\n", "", "CPU/media s", "packets", "packets/CPU s");
  auto row = [&](const char* name, const ToolFigure& f) {
    std::printf("%-34s %13.3f%% %12.0f %16.0f\n", name, 100 * f.cpu_seconds / media_seconds,
                f.packets, f.packets / f.cpu_seconds);
  };
  row("engine, video (host thread)", engine);
  row("engine, video + AAC (host thread)", engine_av);
  row("ffmpeg -f rtp (process)", ffmpeg);
  row("gst rtph264pay ! udpsink (process)", gst);
  PrintIdleSession(idle);
  std::printf("ratios, engine video / tool: CPU per media second %.2f (ffmpeg) %.2f (gst); "
              "packets per CPU second %.2f (ffmpeg) %.2f (gst)\n",
              engine.cpu_seconds / ffmpeg.cpu_seconds, engine.cpu_seconds / gst.cpu_seconds,
              (engine.packets / engine.cpu_seconds) / (ffmpeg.packets / ffmpeg.cpu_seconds),
              (engine.packets / engine.cpu_seconds) / (gst.packets / gst.cpu_seconds));
  std::printf("all in one window, one after the other: %s\n", load.Describe().c_str());
}

bool SetUp() {
  bench = new PublishBench();
  std::string error;
  ClipOptions options;
  options.width = kWidth;
  options.height = kHeight;
  options.frame_rate = kFrameRate;
  options.seconds = kSeconds;
  options.video_kbps = kVideoKbps;
  options.key_interval = 2 * kFrameRate;
  const std::string stem = "/tmp/publish_path_benchmark_" + std::to_string(getpid());
  if (!sorvetil::publish_road::MakeClip(options, stem, &bench->files, &error) ||
      !sorvetil::publish_road::LoadClip(bench->files, kWidth, kHeight, kFrameRate, &bench->clip,
                                        &error)) {
    std::fprintf(stderr, "publish_path_benchmark: %s\n", error.c_str());
    return false;
  }
  bench->peers = std::make_unique<PublishPeers>();
  if (!bench->peers->Start(&error)) {
    std::fprintf(stderr, "publish_path_benchmark: %s\n", error.c_str());
    return false;
  }
  bench->publisher =
      std::make_unique<ClipPublisher>(bench->peers->Param("bench_road", 4000000));
  if (!bench->publisher->Start(kWidth, kHeight, 15000, &error)) {
    std::fprintf(stderr, "publish_path_benchmark: %s\n", error.c_str());
    return false;
  }
  // One pass first: the packet cache, the FEC state and the slot buffers reach their steady
  // size before anything is timed.
  PublishClipOnce(true);
  return true;
}

void TearDown() {
  if (bench == nullptr)
    return;
  bench->publisher.reset();
  bench->peers.reset();
  std::remove(bench->files.h264_path.c_str());
  std::remove(bench->files.adts_path.c_str());
  delete bench;
  bench = nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  const bool idle_only = argc == 2 && std::strcmp(argv[1], "--idle-only") == 0;
  if (!idle_only)
    benchmark::Initialize(&argc, argv);
  if (!SetUp()) {
    TearDown();
    return 1;
  }
  if (idle_only) {
    const bench::LoadWindow load;
    const bool met = PrintIdleSession(MeasureIdleSession());
    std::printf("%s\n", load.Describe().c_str());
    TearDown();
    return met ? 0 : 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  PrintComparison();
  benchmark::Shutdown();
  TearDown();
  return 0;
}
