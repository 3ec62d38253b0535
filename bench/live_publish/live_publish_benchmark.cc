// Latency and CPU of the service's RTP road at 720p30, against ffmpeg's libx264 and RTP muxer on
// the same frames.
//
// Ours: generated 1280 x 720 pictures are handed to the encode context's OnVideoReceived at 30
// per second (protocol 1: the engine library's H.264 encoder, the live start-up, the RTP data
// sender, libostrel.so), published to the loopback media server. The added latency of a picture
// runs from its OnVideoReceived to the media server's receipt of its first RTP packet (the
// server's own arrival record, same wall clock). The CPU is this process's over the run.
//
// ffmpeg: `ffmpeg -f rawvideo -re -i - -c:v libx264` with the engine encoder's preset, tune,
// threads and key-frame interval, `-f rtp` to a loopback port of this program. The same
// pictures are written to its stdin at 30 per second; a picture's latency runs from the write
// to the arrival of its first RTP packet. Its CPU is the child's (getrusage(RUSAGE_CHILDREN)).
//
// Targets: median added latency at most 1.2 x ffmpeg's, CPU per stream at most 1.1 x.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/location.h"
#include "base/message_loop/message_loop.h"
#include "base/run_loop.h"
#include "base/time/time.h"
#include "service/media/base/local_profile.h"
#include "service/media/base/publish_protocol.h"
#include "service/media/encoder/encode_context.h"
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

double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

double CpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double Median(std::vector<double> values) {
  if (values.empty())
    return 0.0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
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

struct Figures {
  double median_latency_ms = 0;
  double cpu_seconds = 0;
  int pictures = 0;
};

Figures RunOurs(const SyntheticCapture& capture) {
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
    return figures;
  }
  const int count = kSeconds * kFrameRate;
  std::vector<media::VideoCaptureData> pictures;
  for (int i = 0; i < count; ++i)
    pictures.push_back(capture.Picture(i));
  std::vector<double> fed(count);
  const double cpu_start = CpuSeconds(RUSAGE_SELF);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    fed[i] = WallSeconds();
    context.OnVideoReceived(pictures[i]);
    const auto due = start + std::chrono::microseconds(1000000LL * (i + 1) / kFrameRate);
    RunFor(std::chrono::duration<double>(due - std::chrono::steady_clock::now()).count());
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
      first_arrival[packet.rtp_timestamp] = packet.arrival_time;
  }
  std::vector<double> latencies;
  for (int i = 0; i < count; ++i) {
    const int64_t ms = (pictures[i].timestamp - pictures[0].timestamp) / 1000;
    auto found = first_arrival.find(static_cast<uint32_t>(ms * 90));
    if (found != first_arrival.end())
      latencies.push_back((found->second - fed[i]) * 1000.0);
  }
  figures.pictures = static_cast<int>(latencies.size());
  figures.median_latency_ms = Median(latencies);
  media::LocalProfile::GetInstance()->SetProtocol(media::kProtocolFlv);
  return figures;
}

Figures RunFfmpeg(const SyntheticCapture& capture) {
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
  std::atomic<bool> stop{false};
  std::thread receiver([&] {
    timeval timeout{0, 100000};
    setsockopt(socket_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    uint8_t datagram[2048];
    while (!stop.load()) {
      const ssize_t got = recv(socket_fd, datagram, sizeof(datagram), 0);
      if (got < 12)
        continue;
      const double now = WallSeconds();
      const uint32_t timestamp = (uint32_t{datagram[4]} << 24) | (uint32_t{datagram[5]} << 16) |
                                 (uint32_t{datagram[6]} << 8) | datagram[7];
      first_arrival.emplace(timestamp, now);
    }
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
  const double children_before = CpuSeconds(RUSAGE_CHILDREN);
  const pid_t child = fork();
  if (child == 0) {
    dup2(input[0], 0);
    close(input[0]);
    close(input[1]);
    execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(input[0]);
  const int count = kSeconds * kFrameRate;
  std::vector<double> written(count);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    const media::VideoCaptureData picture = capture.Picture(i);
    written[i] = WallSeconds();
    const uint8_t* at = picture.data->data();
    size_t left = picture.data->size();
    while (left > 0) {
      const ssize_t put = write(input[1], at, left);
      if (put <= 0)
        break;
      at += put;
      left -= static_cast<size_t>(put);
    }
    std::this_thread::sleep_until(start +
                                  std::chrono::microseconds(1000000LL * (i + 1) / kFrameRate));
  }
  close(input[1]);
  int status = 0;
  waitpid(child, &status, 0);
  figures.cpu_seconds = CpuSeconds(RUSAGE_CHILDREN) - children_before;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  stop.store(true);
  receiver.join();
  close(socket_fd);

  std::vector<uint32_t> stamps;
  for (const auto& [stamp, arrival] : first_arrival)
    stamps.push_back(stamp);
  if (stamps.empty())
    return figures;
  // Pictures in order of their time stamps (the muxer starts at a random offset; the stream
  // is far too short to wrap).
  std::vector<double> latencies;
  for (size_t i = 0; i < stamps.size() && i < written.size(); ++i)
    latencies.push_back((first_arrival[stamps[i]] - written[i]) * 1000.0);
  figures.pictures = static_cast<int>(latencies.size());
  figures.median_latency_ms = Median(latencies);
  return figures;
}

void BM_LivePublish720p30(benchmark::State& state) {
  SyntheticCapture::Options options;
  options.width = kWidth;
  options.height = kHeight;
  options.frame_rate = kFrameRate;
  const SyntheticCapture capture(options);
  for (auto _ : state) {
    const Figures ours = RunOurs(capture);
    const Figures reference = RunFfmpeg(capture);
    state.counters["pictures"] = ours.pictures;
    state.counters["ffmpeg_pictures"] = reference.pictures;
    state.counters["median_latency_ms"] = ours.median_latency_ms;
    state.counters["ffmpeg_median_latency_ms"] = reference.median_latency_ms;
    state.counters["latency_ratio"] =
        reference.median_latency_ms > 0 ? ours.median_latency_ms / reference.median_latency_ms
                                        : 0;
    state.counters["cpu_s"] = ours.cpu_seconds;
    state.counters["ffmpeg_cpu_s"] = reference.cpu_seconds;
    state.counters["cpu_ratio"] =
        reference.cpu_seconds > 0 ? ours.cpu_seconds / reference.cpu_seconds : 0;
  }
}
BENCHMARK(BM_LivePublish720p30)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
