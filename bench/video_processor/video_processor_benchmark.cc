// The video processor on the camera road's heaviest work beside ffmpeg doing the same: 240
// interlaced 1280x720 YUY2 pictures (ffmpeg's testsrc2 through tinterlace), deinterlaced,
// cropped to the centred 960x720 and scaled to 640x480, with a 200x100 logo drawn 20 pixels
// from the bottom-left corner. ffmpeg runs single-threaded:
//   ffmpeg -threads 1 -filter_threads 1 -filter_complex_threads 1 -f rawvideo ... -i logo.png
//     -filter_complex "[0]yadif=0:0,crop=960:720:160:0,scale=640:480:flags=bilinear[v];
//                      [v][1]overlay=20:H-h-20,format=yuv420p" -f null -
// Both are reported as CPU time per frame; BM_Steps gives each step's share of ours, and the
// end of the run prints frames per CPU-second of both and their ratio (target: at least 1.0).
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/video_processor/child_cpu_time.h"
#include "base/logging.h"
#include "benchmark/benchmark.h"
#include "service/content/logo_png_decoder.h"
#include "service/media/base/local_profile_impl.h"
#include "service/media/video/video_processor.h"
#include "testing/media_tools/outside_tool.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFrames = 240;
constexpr size_t kFrameBytes = kWidth * kHeight * 2;
constexpr int64_t kFrameInterval = 33333;  // 30 pictures a second: none held back by the gate.

struct Inputs {
  std::string folder;
  std::string frames_path;
  std::string logo_path;
  std::vector<uint8_t> frames;  // kFrames YUY2 pictures.
  content::LogoParams logos;
  bool ready = false;
};

const Inputs& GetInputs() {
  static Inputs* inputs = [] {
    auto* made = new Inputs;
    made->folder = "/tmp/video_processor_bench_" + std::to_string(getpid());
    made->frames_path = made->folder + "/frames.yuyv";
    made->logo_path = made->folder + "/logo.png";
    made->ready =
        bench::Run("mkdir -p " + made->folder) &&
        bench::Run("ffmpeg -nostdin -f lavfi -i testsrc2=size=1280x720:rate=60 -vf "
                   "tinterlace=interleave_top -frames:v " + std::to_string(kFrames) +
                   " -pix_fmt yuyv422 -f rawvideo -y " + made->frames_path) &&
        bench::Run("ffmpeg -nostdin -f lavfi -i color=c=red@0.7:s=200x100,format=rgba "
                   "-frames:v 1 -y " + made->logo_path);
    made->frames = sorvetil::media_tools::ReadFileBytes(made->frames_path);
    auto logo = std::make_unique<content::LogoEntry>();
    logo->position = 1;
    logo->x_edge = logo->y_edge = 20;
    made->ready = made->ready && made->frames.size() == kFrameBytes * kFrames &&
                  content::DecodeLogoPng(made->logo_path, logo.get());
    made->logos.AddNormal(std::move(logo));
    return made;
  }();
  return *inputs;
}

media::LocalProfileImpl* Profile() {
  static auto* profile = new media::LocalProfileImpl(base::FilePath("/nonexistent/settings.ini"));
  return profile;
}

media::MediaParams Params() {
  media::MediaParams params;
  params.width = 640;
  params.height = 480;
  params.deinterlace = true;
  return params;
}

const media::VideoCaptureParams kCapture(kWidth, kHeight, 30, media::PIXEL_FORMAT_YUY2, 640);

scoped_refptr<media::Buffer> Picture(const Inputs& inputs, int frame) {
  return media::Buffer::CopyFrom(&inputs.frames[static_cast<size_t>(frame) * kFrameBytes],
                                 kFrameBytes);
}

double g_ours_fps = 0;
double g_ffmpeg_fps = 0;

void BM_VideoProcessor(benchmark::State& state) {
  const Inputs& inputs = GetInputs();
  if (!inputs.ready) return state.SkipWithError("the inputs could not be made (ffmpeg?)");
  // Copies of the pictures are made outside the timing, as capture hands them over.
  std::vector<scoped_refptr<media::Buffer>> pictures;
  for (int frame = 0; frame < kFrames; ++frame) pictures.push_back(Picture(inputs, frame));
  int64_t processed = 0;
  double cpu = 0;
  for (auto _ : state) {
    media::VideoProcessor processor(Params(), kCapture, Profile());
    processor.SetWatermark(&inputs.logos);
    const double start = bench::OwnCpuSeconds();
    for (int frame = 0; frame < kFrames; ++frame) {
      const media::VideoCaptureData out =
          processor.ProcessFrame({pictures[frame], frame * kFrameInterval});
      if (out.data->size() != 640u * 480 * 3 / 2)
        return state.SkipWithError("a picture did not come out");
      benchmark::DoNotOptimize(out.data->data());
    }
    cpu += bench::OwnCpuSeconds() - start;
    processed += kFrames;
  }
  state.SetItemsProcessed(processed);
  state.counters["cpu_s_per_frame"] = cpu / static_cast<double>(processed);
  g_ours_fps = static_cast<double>(processed) / cpu;
}
BENCHMARK(BM_VideoProcessor)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(5);

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

// The processor's steps one by one, each timed on its own, for their shares.
void BM_Steps(benchmark::State& state) {
  const Inputs& inputs = GetInputs();
  if (!inputs.ready) return state.SkipWithError("the inputs could not be made (ffmpeg?)");
  const gfx::Size capture(kWidth, kHeight), output(640, 480);
  double convert = 0, deinterlace = 0, scale = 0, logo = 0;
  for (auto _ : state) {
    const media::CaptureConverter converter(media::PIXEL_FORMAT_YUY2, capture, 0, 0);
    media::YadifDeinterlacer deinterlacer(0, 0);
    deinterlacer.SetSize(capture);
    const media::CropScaler scaler(capture, output);
    media::LogoOverlay overlay(output);
    overlay.SetLogos(&inputs.logos);
    for (int frame = 0; frame < kFrames; ++frame) {
      const scoped_refptr<media::Buffer> sample = Picture(inputs, frame);
      double at = ThreadCpuSeconds();
      scoped_refptr<media::Buffer> picture = converter.Convert(*sample);
      double now = ThreadCpuSeconds();
      convert += now - at;
      at = now;
      picture = deinterlacer.Process(picture);
      now = ThreadCpuSeconds();
      deinterlace += now - at;
      at = now;
      picture = scaler.Scale(picture);
      now = ThreadCpuSeconds();
      scale += now - at;
      at = now;
      overlay.Draw(picture);
      logo += ThreadCpuSeconds() - at;
    }
  }
  const double total = convert + deinterlace + scale + logo;
  state.counters["convert_pct"] = 100 * convert / total;
  state.counters["deinterlace_pct"] = 100 * deinterlace / total;
  state.counters["scale_pct"] = 100 * scale / total;
  state.counters["logo_pct"] = 100 * logo / total;
  state.counters["cpu_s_per_frame"] =
      total / (static_cast<double>(state.iterations()) * kFrames);
}
BENCHMARK(BM_Steps)->Unit(benchmark::kMillisecond)->Iterations(3);

std::vector<std::string> FfmpegCommand(const Inputs& inputs) {
  return {"ffmpeg", "-nostdin", "-threads", "1", "-filter_threads", "1",
          "-filter_complex_threads", "1", "-f", "rawvideo", "-pix_fmt", "yuyv422", "-s",
          "1280x720", "-i", inputs.frames_path, "-i", inputs.logo_path, "-filter_complex",
          "[0]yadif=0:0,crop=960:720:160:0,scale=640:480:flags=bilinear[v];"
          "[v][1]overlay=20:H-h-20,format=yuv420p",
          "-f", "null", "-"};
}

void BM_Ffmpeg(benchmark::State& state) {
  const Inputs& inputs = GetInputs();
  if (!inputs.ready) return state.SkipWithError("the inputs could not be made (ffmpeg?)");
  double cpu = 0;
  int64_t processed = 0;
  for (auto _ : state) {
    const double seconds = bench::ChildCpuSeconds(FfmpegCommand(inputs));
    if (seconds < 0) return state.SkipWithError("ffmpeg failed");
    state.SetIterationTime(seconds);
    cpu += seconds;
    processed += kFrames;
  }
  state.SetItemsProcessed(processed);
  state.counters["cpu_s_per_frame"] = cpu / static_cast<double>(processed);
  g_ffmpeg_fps = static_cast<double>(processed) / cpu;
}
BENCHMARK(BM_Ffmpeg)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  logging::SetMinLogLevel(logging::LOG_WARNING);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  if (g_ours_fps > 0 && g_ffmpeg_fps > 0) {
    std::printf("frames per CPU-second: ours %.1f, ffmpeg %.1f, ratio %.2f (target >= 1.0)\n",
                g_ours_fps, g_ffmpeg_fps, g_ours_fps / g_ffmpeg_fps);
  }
  bench::Run("rm -rf " + GetInputs().folder);
  benchmark::Shutdown();
  return 0;
}
