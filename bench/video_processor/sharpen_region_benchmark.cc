// Face smoothing's filter over a whole 360x640 portrait picture beside ffmpeg's unsharp mask
// with the same 3x3 size and amount on the same number of bytes (the picture as yuv444p, one
// full plane per colour):
//   ffmpeg -threads 1 -filter_threads 1 -f rawvideo -pix_fmt yuv444p -s 360x640 -i ...
//     -vf unsharp=3:3:0.65:3:3:0.65 -f null -
// ffmpeg's figure is taken both whole and less a run with -vf null (its reading and start-up),
// the filter's own share, which the ratio uses (target: ours at least 0.5x its frames per
// CPU-second). Before timing, ours is checked to give exactly the bytes of the filter's
// double-precision rule, computed here the plain way.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/load_average.h"
#include "bench/video_processor/child_cpu_time.h"
#include "base/logging.h"
#include "benchmark/benchmark.h"
#include "libyuv/convert_argb.h"
#include "platform/dshow/test_pattern.h"
#include "service/media/video/face_smoother.h"

namespace {

constexpr int kWidth = 360;
constexpr int kHeight = 640;
constexpr int kFfmpegFrames = 300;
constexpr double kAmount = 0.65;
constexpr double kThreshold = 0.01;

// The camera's portrait scene with a face, as the RGB24 picture the router hands over.
std::vector<uint8_t> Picture() {
  const dshow::TestPattern pattern(kWidth, kHeight, dshow::RegionScript{0.2, 0.3, 0.6, 0.3});
  std::vector<uint8_t> y(kWidth * kHeight), u(kWidth * kHeight / 4), v(u.size());
  pattern.Paint(3, false, {y.data(), kWidth, u.data(), kWidth / 2, v.data(), kWidth / 2});
  std::vector<uint8_t> rgb(static_cast<size_t>(kWidth) * kHeight * 3);
  libyuv::I420ToRGB24(y.data(), kWidth, u.data(), kWidth / 2, v.data(), kWidth / 2, rgb.data(),
                      kWidth * 3, kWidth, -kHeight);
  return rgb;
}

// The rule, byte by byte from the unfiltered picture.
std::vector<uint8_t> ByTheRule(const std::vector<uint8_t>& in) {
  std::vector<uint8_t> out = in;
  auto at = [&](int x, int y, int k) { return in[(static_cast<size_t>(y) * kWidth + x) * 3 + k]; };
  for (int y = 1; y < kHeight - 1; ++y) {
    for (int x = 1; x < kWidth - 1; ++x) {
      for (int k = 0; k < 3; ++k) {
        const double centre = at(x, y, k);
        const double mean =
            0.147761 * centre +
            0.118318 * (at(x, y - 1, k) + at(x, y + 1, k) + at(x - 1, y, k) + at(x + 1, y, k)) +
            0.0947461 * (at(x - 1, y - 1, k) + at(x + 1, y - 1, k) + at(x - 1, y + 1, k) +
                         at(x + 1, y + 1, k));
        double d = centre - mean;
        if (std::fabs(d) < kThreshold) d = 0;
        out[(static_cast<size_t>(y) * kWidth + x) * 3 + k] = static_cast<uint8_t>(
            std::clamp(std::trunc(centre + 0.5 + kAmount * d), 0.0, 255.0));
      }
    }
  }
  return out;
}

bool g_bytes_equal = false;
double g_ours_fps = 0;
double g_ffmpeg_fps = 0;
double g_ffmpeg_filter_fps = 0;

void BM_SharpenRegion(benchmark::State& state) {
  const std::vector<uint8_t> original = Picture();
  media::FaceSmoother smoother;
  std::vector<uint8_t> picture = original;
  smoother.SharpenRegion(picture.data(), kWidth, kHeight, 0, kWidth, 0, kHeight, kAmount,
                         kThreshold);
  g_bytes_equal = picture == ByTheRule(original);
  if (!g_bytes_equal) return state.SkipWithError("the filter's bytes differ from its rule");
  int64_t frames = 0;
  const double start = bench::OwnCpuSeconds();
  for (auto _ : state) {
    picture = original;
    smoother.SharpenRegion(picture.data(), kWidth, kHeight, 0, kWidth, 0, kHeight, kAmount,
                           kThreshold);
    benchmark::DoNotOptimize(picture.data());
    ++frames;
  }
  const double cpu = bench::OwnCpuSeconds() - start;
  state.SetItemsProcessed(frames);
  state.counters["cpu_s_per_frame"] = cpu / static_cast<double>(frames);
  g_ours_fps = static_cast<double>(frames) / cpu;
}
BENCHMARK(BM_SharpenRegion)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

std::string FfmpegInput() {
  static const std::string path = [] {
    const std::string file = "/tmp/sharpen_bench_" + std::to_string(getpid()) + ".yuv";
    // The same bytes, read as three full planes: one picture, repeated.
    const std::vector<uint8_t> rgb = Picture();
    std::vector<uint8_t> planar(rgb.size());
    const size_t plane = static_cast<size_t>(kWidth) * kHeight;
    for (size_t i = 0; i < plane; ++i)
      for (int k = 0; k < 3; ++k) planar[k * plane + i] = rgb[3 * i + k];
    std::ofstream out(file, std::ios::binary);
    for (int frame = 0; frame < kFfmpegFrames; ++frame)
      out.write(reinterpret_cast<const char*>(planar.data()),
                static_cast<std::streamsize>(planar.size()));
    return file;
  }();
  return path;
}

double FfmpegSeconds(const std::string& filter) {
  return bench::ChildCpuSeconds({"ffmpeg", "-nostdin", "-threads", "1", "-filter_threads", "1",
                                 "-f", "rawvideo", "-pix_fmt", "yuv444p", "-s", "360x640", "-i",
                                 FfmpegInput(), "-vf", filter, "-f", "null", "-"});
}

void BM_FfmpegUnsharp(benchmark::State& state) {
  double whole = 0, reading = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    const double with_filter = FfmpegSeconds("unsharp=3:3:0.65:3:3:0.65");
    const double without = FfmpegSeconds("null");
    if (with_filter < 0 || without < 0) return state.SkipWithError("ffmpeg failed");
    state.SetIterationTime(with_filter);
    whole += with_filter;
    reading += without;
    frames += kFfmpegFrames;
  }
  state.SetItemsProcessed(frames);
  state.counters["cpu_s_per_frame"] = whole / static_cast<double>(frames);
  state.counters["filter_cpu_s_per_frame"] = (whole - reading) / static_cast<double>(frames);
  g_ffmpeg_fps = static_cast<double>(frames) / whole;
  g_ffmpeg_filter_fps = static_cast<double>(frames) / (whole - reading);
}
BENCHMARK(BM_FfmpegUnsharp)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace

// The load average over the run, printed when it ends.
const bench::LoadAverageReport kLoadAverageReport;

int main(int argc, char** argv) {
  logging::SetMinLogLevel(logging::LOG_WARNING);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::printf("bytes equal to the rule: %s\n", g_bytes_equal ? "yes" : "NO");
  if (g_ours_fps > 0 && g_ffmpeg_filter_fps > 0) {
    std::printf(
        "frames per CPU-second: ours %.1f, ffmpeg %.1f (its filter alone %.1f), ratio %.2f to "
        "the filter alone (target >= 0.5)\n",
        g_ours_fps, g_ffmpeg_fps, g_ffmpeg_filter_fps, g_ours_fps / g_ffmpeg_filter_fps);
  }
  std::remove(FfmpegInput().c_str());
  benchmark::Shutdown();
  return 0;
}
