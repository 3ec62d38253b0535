// The camera's MJPEG decoder against ffmpeg on the same pictures: 300 frames of 1280×720
// MJPG, as the synthetic camera makes them (4:2:2, quality 90), decoded to I420 by our
// decoder in this process and by `ffmpeg -threads 1 -f mjpeg -i frames.mjpeg -pix_fmt yuv420p
// -f null -` in a child, whose CPU time is read from its resource usage. Both are reported as
// CPU time per frame and frames per CPU-second; the end of the run prints the ratio (target:
// at least 1.0, ours to ffmpeg's).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/load_average.h"
#include "benchmark/benchmark.h"
#include "platform/dshow/mjpeg_decoder.h"
#include "platform/dshow/picture_writer.h"
#include "platform/dshow/test_pattern.h"
#include "platform/dshow/video_layout.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFrames = 300;

struct Frames {
  std::vector<std::vector<uint8_t>> pictures;
  std::string path;  // the same pictures as one MJPEG stream, for ffmpeg
};

const Frames& CameraFrames() {
  static const Frames* frames = [] {
    auto* made = new Frames;
    dshow::TestPattern pattern(kWidth, kHeight, dshow::RegionScript{0.4, 0.2, 0.2, 0.4});
    dshow::PictureWriter writer(dshow::PictureLayout::kMjpeg, kWidth, kHeight, false);
    std::vector<uint8_t> scene(dshow::ImageBytes(dshow::PictureLayout::kI420, kWidth, kHeight));
    std::vector<uint8_t> jpeg(writer.MaxBytes());
    uint8_t* y = scene.data();
    uint8_t* u = y + kWidth * kHeight;
    uint8_t* v = u + (kWidth / 2) * (kHeight / 2);
    made->path = "/tmp/mjpeg_decode_bench_" + std::to_string(getpid()) + ".mjpeg";
    std::ofstream out(made->path, std::ios::binary);
    for (int frame = 0; frame < kFrames; ++frame) {
      pattern.Paint(frame, false, {y, kWidth, u, kWidth / 2, v, kWidth / 2});
      size_t written = 0;
      writer.Write({y, kWidth, u, kWidth / 2, v, kWidth / 2}, jpeg.data(), jpeg.size(), &written);
      made->pictures.emplace_back(jpeg.begin(), jpeg.begin() + static_cast<long>(written));
      out.write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(written));
    }
    return made;
  }();
  return *frames;
}

double g_ours_fps = 0;
double g_ffmpeg_fps = 0;

void BM_OurDecoder(benchmark::State& state) {
  const Frames& frames = CameraFrames();
  dshow::MjpegDecoder decoder(kWidth, kHeight);
  std::vector<uint8_t> i420(decoder.OutputBytes());
  int64_t decoded = 0;
  for (auto _ : state) {
    for (const auto& picture : frames.pictures) {
      if (!decoder.Decode(picture.data(), picture.size(), i420.data(), i420.size())) {
        state.SkipWithError("a camera picture did not decode");
        return;
      }
      benchmark::DoNotOptimize(i420.data());
      ++decoded;
    }
  }
  state.SetItemsProcessed(decoded);
  // The rate of frames inverted: CPU seconds per frame (printed with an SI prefix, m = ms).
  state.counters["cpu_s_per_frame"] = benchmark::Counter(
      static_cast<double>(decoded), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_OurDecoder)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// CPU seconds (user and system) of one ffmpeg run over the stream; < 0 when it failed.
double FfmpegCpuSeconds(const std::string& path) {
  const pid_t child = fork();
  if (child == 0) {
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    execlp("ffmpeg", "ffmpeg", "-nostdin", "-threads", "1", "-f", "mjpeg", "-i", path.c_str(),
           "-pix_fmt", "yuv420p", "-f", "null", "-", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0)
    return -1;
  return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
         usage.ru_stime.tv_usec / 1e6;
}

void BM_Ffmpeg(benchmark::State& state) {
  const Frames& frames = CameraFrames();
  double cpu = 0;
  int64_t decoded = 0;
  for (auto _ : state) {
    const double seconds = FfmpegCpuSeconds(frames.path);
    if (seconds < 0) {
      state.SkipWithError("ffmpeg failed (is it installed?)");
      return;
    }
    state.SetIterationTime(seconds);
    cpu += seconds;
    decoded += kFrames;
  }
  state.SetItemsProcessed(decoded);
  state.counters["cpu_s_per_frame"] = benchmark::Counter(cpu / static_cast<double>(decoded));
  g_ffmpeg_fps = static_cast<double>(decoded) / cpu;
}
BENCHMARK(BM_Ffmpeg)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// Our side measured the same way as ffmpeg's, for the ratio: process CPU time of passes.
double OurFramesPerCpuSecond() {
  const Frames& frames = CameraFrames();
  dshow::MjpegDecoder decoder(kWidth, kHeight);
  std::vector<uint8_t> i420(decoder.OutputBytes());
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  for (int pass = 0; pass < 5; ++pass)
    for (const auto& picture : frames.pictures)
      decoder.Decode(picture.data(), picture.size(), i420.data(), i420.size());
  getrusage(RUSAGE_SELF, &after);
  auto seconds = [](const rusage& r) {
    return r.ru_utime.tv_sec + r.ru_utime.tv_usec / 1e6 + r.ru_stime.tv_sec +
           r.ru_stime.tv_usec / 1e6;
  };
  return 5.0 * kFrames / (seconds(after) - seconds(before));
}

}  // namespace

// The load average over the run, printed when it ends.
const bench::LoadAverageReport kLoadAverageReport;

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  g_ours_fps = OurFramesPerCpuSecond();
  if (g_ffmpeg_fps <= 0) g_ffmpeg_fps = kFrames / FfmpegCpuSeconds(CameraFrames().path);
  std::printf("frames per CPU-second: ours %.1f, ffmpeg %.1f, ratio %.2f (target >= 1.0)\n",
              g_ours_fps, g_ffmpeg_fps, g_ours_fps / g_ffmpeg_fps);
  std::remove(CameraFrames().path.c_str());
  benchmark::Shutdown();
  return 0;
}
