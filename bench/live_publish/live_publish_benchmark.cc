// Latency and CPU of the service's RTP road at 720p30, against ffmpeg's libx264 and RTP muxer on
// the same frames, both at once so that they see the same load.
//
// Ours: generated 1280 x 720 pictures are handed to the encode context's OnVideoReceived at 30
// per second (protocol 1: the engine library's H.264 encoder, the live start-up, the RTP data
// sender, libostrel.so), published to the loopback media server (the server's own arrival
// record, on the same monotonic clock). The CPU is this process's over the run, less the
// threads that feed and hear ffmpeg.
//
// ffmpeg: `ffmpeg -f rawvideo -re -i - -c:v libx264` with the engine encoder's preset, tune,
// threads and key-frame interval, `-f rtp` to a loopback port of this program. The same
// pictures are written to its stdin at 30 per second by a thread of this program. Its CPU is
// the child's own (wait4).
//
// Both sides stamp a picture at the same point: the moment it is due by the 30-per-second
// clock that both feeders follow. A picture's latency runs from there to the arrival of its
// first RTP packet, so a side that falls behind (a backlog in the encoder, or a pipe write
// that blocks because ffmpeg has not read its input) counts it as latency; how far each side
// fell behind real time by its last picture is printed beside the medians.
//
// A side that drops pictures behind its encoder (ours does under load; ffmpeg reads every
// one) spends less CPU in all, so the CPU per picture that reached the server is printed
// beside the totals, with the pictures each side left out, and the latencies are compared
// over the pictures both sides delivered. Where each of our missing pictures went is printed
// too: dropped behind the encoder (the encode context's bounded backlog), given no output by
// the encoder, or encoded and handed to the sender but not at the server.
//
// The pictures are made before the live starts, and both sides read the same ones: making
// them takes seconds, and a live that sends nothing for its session's alive time reconnects,
// losing the pictures sent meanwhile.
//
// Targets: median added latency at most 1.2 x ffmpeg's, CPU per stream at most 1.1 x.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/location.h"
#include "bench/load_average.h"
#include "base/message_loop/message_loop.h"
#include "base/run_loop.h"
#include "base/time/time.h"
#include "service/media/base/local_profile.h"
#include "service/media/base/publish_protocol.h"
#include "service/media/encoder/encode_context.h"
#include "service/media/encoder/encode_observer.h"
#include "service/media/encoder/test/encode_loop_drain.h"
#include "service/media/live/live_startup.h"
#include "service/media/live_event_handler.h"
#include "testing/publish_pipeline/synthetic_capture.h"
#include "testing/publish_road/publish_peers.h"

namespace {

using sorvetil::publish_pipeline::SyntheticCapture;
using sorvetil::publish_road::PublishPeers;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFrameRate = 30;
constexpr int kSeconds = 10;
constexpr int kKbps = 1500;
// The engine encoder's settings for a landscape picture at this rate.
constexpr char kPreset[] = "faster";
constexpr char kTune[] = "zerolatency";

// Seconds on the machine's monotonic clock, which media_server's records carry as well: the
// wall clock can be stepped during a run, and a latency taken from it would be off by the step.
double SteadySeconds(std::chrono::steady_clock::time_point at) {
  return std::chrono::duration<double>(at.time_since_epoch()).count();
}

double CpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

double Median(std::vector<double> values) {
  if (values.empty())
    return 0.0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// When the pictures are due: both sides follow the same clock from the same start.
struct Schedule {
  std::chrono::steady_clock::time_point start;
  int count = kSeconds * kFrameRate;

  std::chrono::steady_clock::time_point Due(int i) const {
    return start + std::chrono::microseconds(1000000LL * i / kFrameRate);
  }
};

Schedule ScheduleFromNow(std::chrono::milliseconds lead) {
  Schedule schedule;
  const auto now = std::chrono::steady_clock::now();
  schedule.start = now + lead;
  return schedule;
}

struct Figures {
  // Due to first packet, by the picture's number; the pictures that never arrived are not in.
  std::map<int, double> latencies_ms;
  double cpu_seconds = 0;
  // How late the last picture's first packet came after it was due.
  double behind_at_end_s = 0;
  // The latest a picture was handed over after it was due (a blocking pipe write for ffmpeg).
  double handover_lag_max_ms = 0;
  // CPU of this process's threads that served ffmpeg, not ours.
  double helper_cpu_seconds = 0;
};

// Picture `number`: `due` and `arrival` in seconds on one clock.
void NoteArrival(int number, double due, double arrival, Figures* figures) {
  figures->latencies_ms[number] = (arrival - due) * 1000.0;
  figures->behind_at_end_s = arrival - due;
}

std::vector<double> LatenciesOf(const Figures& figures,
                                const std::function<bool(int)>& chosen = nullptr) {
  std::vector<double> values;
  for (const auto& [number, latency] : figures.latencies_ms) {
    if (!chosen || chosen(number)) values.push_back(latency);
  }
  return values;
}

double Largest(const Figures& figures) {
  double largest = 0;
  for (const auto& [number, latency] : figures.latencies_ms) largest = std::max(largest, latency);
  return largest;
}

// What became of each picture given to our encode context, by its time stamp on the RTP road
// (milliseconds since the first picture): the encoder's output for it, seen on the context's
// thread as the live start-up sees it. A picture the backlog dropped never comes here.
class PictureFates final : public media::EncodeObserver {
 public:
  void OnVideoEncodeCompleted(const media::VideoEncodeData& data) override {
    encoded_[data.timestamp] = !data.units.empty();
  }
  // Whether the encoder took the picture of `ms` and gave it units; nullopt when it never got
  // it.
  std::optional<bool> Encoded(int64_t ms) const {
    const auto found = encoded_.find(ms);
    if (found == encoded_.end()) return std::nullopt;
    return found->second;
  }

 private:
  std::map<int64_t, bool> encoded_;
};

// "3, 7-9, 12": numbers in ascending order, runs joined.
std::string Runs(const std::vector<int>& numbers) {
  std::string text;
  for (size_t i = 0; i < numbers.size();) {
    size_t end = i;
    while (end + 1 < numbers.size() && numbers[end + 1] == numbers[end] + 1) ++end;
    if (!text.empty()) text += ", ";
    text += std::to_string(numbers[i]);
    if (end > i) text += "-" + std::to_string(numbers[end]);
    i = end + 1;
  }
  return text.empty() ? "none" : text;
}

class LiveFlag final : public media::LiveEventHandler {
 public:
  void OnLiveStarted() override { living = true; }
  void OnQualityLevel(int32_t) override {}
  void OnLiveError(int32_t, const std::string&) override {}
  void OnUploadStatus(int32_t, const std::string&) override {}
  bool living = false;
};

void RunFor(double seconds) {
  base::RunLoop run_loop;
  base::MessageLoop::current()->PostDelayedTask(
      FROM_HERE, run_loop.QuitClosure(),
      base::TimeDelta::FromMicroseconds(static_cast<int64_t>(std::max(0.0, seconds) * 1e6)));
  run_loop.Run();
}

using Pictures = std::vector<media::VideoCaptureData>;

// Where our pictures that did not reach the server went, by their numbers.
struct Missing {
  std::vector<int> behind_encoder;  // the backlog dropped them
  std::vector<int> no_output;       // the encoder took them and gave nothing
  std::vector<int> after_encoder;   // encoded and handed on, not at the server
  int64_t backlog_dropped = 0;      // the encode context's own count
};

// Sets the live up, then calls `started` with the pictures' schedule and feeds them by it;
// fills `missing`.

Figures RunOurs(const SyntheticCapture& capture, const Pictures& pictures,
                const std::function<Schedule()>& started, Missing* missing) {
  Figures figures;
  PublishPeers peers;
  std::string error;
  if (!peers.Start(&error)) {
    std::fprintf(stderr, "peers: %s\n", error.c_str());
    return figures;
  }
  base::MessageLoop loop;
  media::LocalProfile::GetInstance()->SetProtocol(media::kProtocolRtp);
  LiveFlag handler;
  media::EncodeContext context;
  context.StartThread();
  media::LiveStartup startup(&context, &handler);
  startup.Init(false, 0);
  PictureFates fates;
  context.AddObserver(&fates);
  media::VideoEncodeParams encode;
  encode.bit_rate = kKbps;
  context.SetVideoEncodeParams(encode);
  context.OnCaptureStarted();
  context.OnVideoInitialized(capture.video_format());
  media::test::DrainThrough(context.encode_loop());
  media::LiveParams live;
  live.stream_name = "bench_live";
  startup.data_sender()->Start(live, false);
  for (int i = 0; i < 2000 && !handler.living; ++i)
    RunFor(0.01);
  if (!handler.living) {
    std::fprintf(stderr, "the live never started\n");
    started();
    return figures;
  }
  const Schedule schedule = started();
  RunFor(std::chrono::duration<double>(schedule.start - std::chrono::steady_clock::now()).count());
  const double cpu_start = CpuSeconds(RUSAGE_SELF);
  for (int i = 0; i < schedule.count; ++i) {
    const double lag = std::chrono::duration<double, std::milli>(
                           std::chrono::steady_clock::now() - schedule.Due(i)).count();
    figures.handover_lag_max_ms = std::max(figures.handover_lag_max_ms, lag);
    context.OnVideoReceived(pictures[i]);
    RunFor(std::chrono::duration<double>(schedule.Due(i + 1) - std::chrono::steady_clock::now())
               .count());
  }
  media::test::DrainThrough(context.encode_loop());
  RunFor(0.5);
  figures.cpu_seconds = CpuSeconds(RUSAGE_SELF) - cpu_start;
  startup.data_sender()->Stop();
  context.OnCaptureStopped();
  media::test::DrainThrough(context.encode_loop());

  // The first packet of each picture at the server, by RTP time stamp (90 kHz of the
  // milliseconds since the first picture).
  auto packets = peers.media().Packets(
      sorvetil::media_server::PacketQuery::Of(sorvetil::media_server::kPublishRtp).Received());
  std::map<uint32_t, double> first_arrival;
  for (const auto& packet : packets.value_or(std::vector<sorvetil::media_server::PacketRecord>())) {
    if (packet.payload_type == 96 && !first_arrival.count(packet.rtp_timestamp))
      first_arrival[packet.rtp_timestamp] = packet.arrival_monotonic;
  }
  for (int i = 0; i < schedule.count; ++i) {
    const int64_t ms = (pictures[i].timestamp - pictures[0].timestamp) / 1000;
    auto found = first_arrival.find(static_cast<uint32_t>(ms * 90));
    if (found != first_arrival.end()) {
      NoteArrival(i, SteadySeconds(schedule.Due(i)), found->second, &figures);
      continue;
    }
    const std::optional<bool> encoded = fates.Encoded(ms);
    if (!encoded) missing->behind_encoder.push_back(i);
    else if (!*encoded) missing->no_output.push_back(i);
    else missing->after_encoder.push_back(i);
  }
  missing->backlog_dropped = context.backlog().dropped_in_all().pictures;
  context.RemoveObserver(&fates);
  media::LocalProfile::GetInstance()->SetProtocol(media::kProtocolFlv);
  return figures;
}

// Starts ffmpeg at once (so that it has opened its input and output when the pictures come)
// and feeds it by `schedule`, on the calling thread.
Figures RunFfmpeg(const Pictures& pictures, const Schedule& schedule) {
  const double feeder_start = ThreadCpuSeconds();
  Figures figures;
  const int socket_fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  int buffer = 8 << 20;
  setsockopt(socket_fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof(buffer));
  if (bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      getsockname(socket_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return figures;
  const int port = ntohs(address.sin_port);

  std::map<uint32_t, double> first_arrival;  // Receiver thread until joined.
  double receiver_cpu = 0;                   // Receiver thread until joined.
  std::atomic<bool> stop{false};
  std::thread receiver([&] {
    const double receiver_start = ThreadCpuSeconds();
    timeval timeout{0, 100000};
    setsockopt(socket_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    uint8_t datagram[2048];
    while (!stop.load()) {
      const ssize_t got = recv(socket_fd, datagram, sizeof(datagram), 0);
      if (got < 12)
        continue;
      const double now = SteadySeconds(std::chrono::steady_clock::now());
      const uint32_t timestamp = (uint32_t{datagram[4]} << 24) | (uint32_t{datagram[5]} << 16) |
                                 (uint32_t{datagram[6]} << 8) | datagram[7];
      first_arrival.emplace(timestamp, now);
    }
    receiver_cpu = ThreadCpuSeconds() - receiver_start;
  });

  const std::string command =
      "ffmpeg -nostdin -loglevel error -f rawvideo -pix_fmt yuv420p -s " +
      std::to_string(kWidth) + "x" + std::to_string(kHeight) + " -r " +
      std::to_string(kFrameRate) + " -re -i pipe:0 -c:v libx264 -preset " + kPreset +
      " -tune " + kTune + " -threads 0 -g " + std::to_string(kFrameRate) + " -keyint_min " +
      std::to_string(kFrameRate) + " -sc_threshold 0 -b:v " + std::to_string(kKbps) +
      "k -an -f rtp rtp://127.0.0.1:" + std::to_string(port) + " > /dev/null";
  int input[2];
  if (pipe(input) != 0)
    return figures;
  const pid_t child = fork();
  if (child == 0) {
    dup2(input[0], 0);
    close(input[0]);
    close(input[1]);
    execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(input[0]);
  std::this_thread::sleep_until(schedule.start);
  for (int i = 0; i < schedule.count; ++i) {
    const uint8_t* at = pictures[i].data->data();
    size_t left = pictures[i].data->size();
    while (left > 0) {
      const ssize_t put = write(input[1], at, left);
      if (put <= 0)
        break;
      at += put;
      left -= static_cast<size_t>(put);
    }
    // The write returns once ffmpeg has taken the picture in: a late one is its backlog.
    const double lag = std::chrono::duration<double, std::milli>(
                           std::chrono::steady_clock::now() - schedule.Due(i)).count();
    figures.handover_lag_max_ms = std::max(figures.handover_lag_max_ms, lag);
    std::this_thread::sleep_until(schedule.Due(i + 1));
  }
  close(input[1]);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  figures.cpu_seconds = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                        (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  stop.store(true);
  receiver.join();
  close(socket_fd);

  // Pictures in order of their time stamps (the muxer starts at a random offset; the stream
  // is far too short to wrap).
  int index = 0;
  for (const auto& [stamp, arrival] : first_arrival) {
    if (index >= schedule.count)
      break;
    NoteArrival(index, SteadySeconds(schedule.Due(index)), arrival, &figures);
    ++index;
  }
  figures.helper_cpu_seconds = ThreadCpuSeconds() - feeder_start + receiver_cpu;
  return figures;
}

void BM_LivePublish720p30(benchmark::State& state) {
  SyntheticCapture::Options options;
  options.width = kWidth;
  options.height = kHeight;
  options.frame_rate = kFrameRate;
  const SyntheticCapture capture(options);
  Pictures pictures;
  for (int i = 0; i < kSeconds * kFrameRate; ++i)
    pictures.push_back(capture.Picture(i));
  for (auto _ : state) {
    Figures reference;
    Missing missing;
    std::thread ffmpeg;
    std::unique_ptr<bench::LoadWindow> load;
    // Once our live is up, ffmpeg starts and both feed by one schedule; a second's lead lets
    // ffmpeg open its input and output first.
    const Figures ours = RunOurs(capture, pictures, [&] {
      const Schedule schedule = ScheduleFromNow(std::chrono::milliseconds(1000));
      load = std::make_unique<bench::LoadWindow>();
      ffmpeg = std::thread([&pictures, &reference, schedule] {
        reference = RunFfmpeg(pictures, schedule);
      });
      return schedule;
    }, &missing);
    if (ffmpeg.joinable())
      ffmpeg.join();
    // This process's CPU over the run holds the threads that fed ffmpeg and heard it.
    const double our_cpu = std::max(0.0, ours.cpu_seconds - reference.helper_cpu_seconds);
    const double ours_median = Median(LatenciesOf(ours));
    const double ffmpeg_median = Median(LatenciesOf(reference));
    // Like for like: the pictures both sides delivered.
    const auto both = [&](int number) {
      return ours.latencies_ms.count(number) && reference.latencies_ms.count(number);
    };
    const std::vector<double> ours_common = LatenciesOf(ours, both);
    const double ours_common_median = Median(ours_common);
    const double ffmpeg_common_median = Median(LatenciesOf(reference, both));
    state.counters["pictures"] = static_cast<double>(ours.latencies_ms.size());
    state.counters["ffmpeg_pictures"] = static_cast<double>(reference.latencies_ms.size());
    state.counters["median_latency_ms"] = ours_median;
    state.counters["ffmpeg_median_latency_ms"] = ffmpeg_median;
    state.counters["latency_ratio"] = ffmpeg_median > 0 ? ours_median / ffmpeg_median : 0;
    state.counters["common_pictures"] = static_cast<double>(ours_common.size());
    state.counters["common_latency_ratio"] =
        ffmpeg_common_median > 0 ? ours_common_median / ffmpeg_common_median : 0;
    state.counters["cpu_s"] = our_cpu;
    state.counters["ffmpeg_cpu_s"] = reference.cpu_seconds;
    state.counters["cpu_ratio"] = reference.cpu_seconds > 0 ? our_cpu / reference.cpu_seconds : 0;
    // CPU per picture that reached the server, in ms.
    const auto per_picture = [](double cpu, size_t pictures) {
      return pictures > 0 ? 1000 * cpu / static_cast<double>(pictures) : 0.0;
    };
    const double ours_per_picture = per_picture(our_cpu, ours.latencies_ms.size());
    const double ffmpeg_per_picture =
        per_picture(reference.cpu_seconds, reference.latencies_ms.size());
    state.counters["cpu_ms_per_picture"] = ours_per_picture;
    state.counters["ffmpeg_cpu_ms_per_picture"] = ffmpeg_per_picture;
    state.counters["cpu_per_picture_ratio"] =
        ffmpeg_per_picture > 0 ? ours_per_picture / ffmpeg_per_picture : 0;
    const int fed = kSeconds * kFrameRate;
    const auto dropped = [fed](size_t sent) {
      return 100.0 * (fed - std::min<double>(fed, static_cast<double>(sent))) / fed;
    };
    std::printf(
        "live publish 720p30, %d s, both sides at once (%s):\n"
        "  ours:   %zu of %d pictures at the server (%.1f %% left out), CPU %.3f s, %.2f ms a "
        "picture sent\n"
        "  ffmpeg: %zu of %d pictures at its sink (%.1f %% left out), CPU %.3f s, %.2f ms a "
        "picture sent\n"
        "  ratios ours / ffmpeg: CPU per picture sent %.2f, CPU %.2f (target <= 1.1)\n",
        kSeconds, load ? load->Describe().c_str() : "no window", ours.latencies_ms.size(), fed,
        dropped(ours.latencies_ms.size()), our_cpu, ours_per_picture,
        reference.latencies_ms.size(), fed, dropped(reference.latencies_ms.size()),
        reference.cpu_seconds, ffmpeg_per_picture,
        ffmpeg_per_picture > 0 ? ours_per_picture / ffmpeg_per_picture : 0.0,
        reference.cpu_seconds > 0 ? our_cpu / reference.cpu_seconds : 0.0);
    std::printf(
        "  ours:   median latency %.1f ms, max %.1f ms; %.2f s behind real time at the last "
        "picture; handed over at most %.1f ms late\n"
        "  ffmpeg: median latency %.1f ms, max %.1f ms; %.2f s behind real time at the last "
        "picture; handed over at most %.1f ms late\n"
        "  ratio ours / ffmpeg: median latency %.2f (target <= 1.2)\n"
        "  over the %zu pictures both sides delivered: median latency ours %.1f ms, ffmpeg "
        "%.1f ms, ratio %.2f\n",
        ours_median, Largest(ours), ours.behind_at_end_s, ours.handover_lag_max_ms,
        ffmpeg_median, Largest(reference), reference.behind_at_end_s,
        reference.handover_lag_max_ms, ffmpeg_median > 0 ? ours_median / ffmpeg_median : 0.0,
        ours_common.size(), ours_common_median, ffmpeg_common_median,
        ffmpeg_common_median > 0 ? ours_common_median / ffmpeg_common_median : 0.0);
    std::printf(
        "  ours: where the %zu pictures that did not reach the server went:\n"
        "    dropped behind the encoder (the encode context counted %lld): %zu: %s\n"
        "    taken by the encoder, which gave no output for them: %zu: %s\n"
        "    encoded and handed to the sender, not at the server: %zu: %s\n",
        missing.behind_encoder.size() + missing.no_output.size() + missing.after_encoder.size(),
        static_cast<long long>(missing.backlog_dropped), missing.behind_encoder.size(),
        Runs(missing.behind_encoder).c_str(), missing.no_output.size(),
        Runs(missing.no_output).c_str(), missing.after_encoder.size(),
        Runs(missing.after_encoder).c_str());
  }
}
BENCHMARK(BM_LivePublish720p30)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
