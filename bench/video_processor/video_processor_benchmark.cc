// The video processor on the camera road's heaviest work beside ffmpeg doing the same work in
// the same order: 240 interlaced 1280x720 YUY2 pictures (ffmpeg's testsrc2 through
// tinterlace), converted to I420, deinterlaced, cropped to the centred 960x720 and scaled to
// 640x480, with a 200x100 logo drawn 20 pixels from the bottom-left corner. ffmpeg runs
// single-threaded:
//   ffmpeg -threads 1 -filter_threads 1 -filter_complex_threads 1 -f rawvideo ... -i logo.png
//     -filter_complex "[0]format=yuv420p,yadif=0:0,crop=960:720:160:0,
//                      scale=640:480:flags=bilinear[v];[v][1]overlay=20:H-h-20,format=yuv420p"
//     -f null -
// (yadif on 4:2:0 as ours runs it: on the camera's 4:2:2 it would filter a third more chroma.)
// BM_SideBySide runs ours and ffmpeg in turn, nine times each, so both see the same load, and
// takes the medians; ffmpeg runs on 2 and on 240 pictures and the difference counts, so its
// start-up does not. Ours is handed its pictures in memory; ffmpeg reads them from a file,
// and its system time is mostly that reading (442 MB of pictures), so user and system time
// are counted apart and the ratio is taken on user time, the work both do alike. The end of
// the run prints CPU per frame of both, user and system, their ratios (target: ours at most
// 0.75 of ffmpeg's user time) and the load average of the window. BM_Steps gives each step's
// share of ours.
//
// --keep-inputs=DIR writes the inputs to DIR and ends; --inputs=DIR --frames=N [--deinterlace=0]
// runs N of them through a processor once (in ProcessCountedFrames, for callgrind:
// run_callgrind.sh).
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/load_average.h"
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

// The folder the inputs are made in (or read from, when they are there already).
std::string g_inputs_folder;

const Inputs& GetInputs() {
  static Inputs* inputs = [] {
    auto* made = new Inputs;
    made->folder = g_inputs_folder.empty()
                       ? "/tmp/video_processor_bench_" + std::to_string(getpid())
                       : g_inputs_folder;
    made->frames_path = made->folder + "/frames.yuyv";
    made->logo_path = made->folder + "/logo.png";
    const bool made_before = access(made->frames_path.c_str(), R_OK) == 0 &&
                             access(made->logo_path.c_str(), R_OK) == 0;
    made->ready =
        made_before ||
        (bench::Run("mkdir -p " + made->folder) &&
         bench::Run("ffmpeg -nostdin -f lavfi -i testsrc2=size=1280x720:rate=60 -vf "
                    "tinterlace=interleave_top -frames:v " + std::to_string(kFrames) +
                    " -pix_fmt yuyv422 -f rawvideo -y " + made->frames_path) &&
         bench::Run("ffmpeg -nostdin -f lavfi -i color=c=red@0.7:s=200x100,format=rgba "
                    "-frames:v 1 -y " + made->logo_path));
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

media::MediaParams Params(bool deinterlace = true) {
  media::MediaParams params;
  params.width = 640;
  params.height = 480;
  params.deinterlace = deinterlace;
  return params;
}

const media::VideoCaptureParams kCapture(kWidth, kHeight, 30, media::PIXEL_FORMAT_YUY2, 640);

scoped_refptr<media::Buffer> Picture(const Inputs& inputs, int frame) {
  return media::Buffer::CopyFrom(&inputs.frames[static_cast<size_t>(frame) * kFrameBytes],
                                 kFrameBytes);
}

// N pictures through a fresh processor; the one function callgrind counts (run_callgrind.sh).
__attribute__((noinline)) size_t ProcessCountedFrames(
    const std::vector<scoped_refptr<media::Buffer>>& pictures, const content::LogoParams& logos,
    int count, bool deinterlace = true) {
  media::VideoProcessor processor(Params(deinterlace), kCapture, Profile());
  processor.SetWatermark(&logos);
  size_t bytes = 0;
  for (int frame = 0; frame < count; ++frame) {
    const media::VideoCaptureData out = processor.ProcessFrame(
        {pictures[static_cast<size_t>(frame) % pictures.size()], frame * kFrameInterval});
    bytes += out.data->size();
    benchmark::DoNotOptimize(out.data->data());
  }
  return bytes;
}

std::vector<std::string> FfmpegCommand(const Inputs& inputs, int frames) {
  return {"ffmpeg", "-nostdin", "-threads", "1", "-filter_threads", "1",
          "-filter_complex_threads", "1", "-f", "rawvideo", "-pix_fmt", "yuyv422", "-s",
          "1280x720", "-i", inputs.frames_path, "-i", inputs.logo_path, "-filter_complex",
          "[0]format=yuv420p,yadif=0:0,crop=960:720:160:0,scale=640:480:flags=bilinear[v];"
          "[v][1]overlay=20:H-h-20,format=yuv420p",
          "-frames:v", std::to_string(frames), "-f", "null", "-"};
}

struct SideBySide {
  bench::CpuTimes ours_per_frame;
  bench::CpuTimes ffmpeg_per_frame;
  std::string load;
};
SideBySide g_side_by_side;

// Ours and ffmpeg in turn in one window. ffmpeg's per-frame figure is the difference between
// its runs on all pictures and on two of them, over the pictures between, which leaves its
// start-up and the opening of its inputs out. On a loaded machine single runs spread widely,
// so each figure is the median of its runs.
constexpr int kFfmpegFewFrames = 2;

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The medians of user and of system time, each on its own.
bench::CpuTimes Median(const std::vector<bench::CpuTimes>& runs) {
  std::vector<double> user, system;
  for (const bench::CpuTimes& run : runs) {
    user.push_back(run.user);
    system.push_back(run.system);
  }
  return {Median(user), Median(system)};
}

double Spread(const std::vector<bench::CpuTimes>& runs) {
  std::vector<double> totals;
  for (const bench::CpuTimes& run : runs) totals.push_back(run.total());
  return 100 * (*std::max_element(totals.begin(), totals.end()) -
                *std::min_element(totals.begin(), totals.end())) / Median(totals);
}

void BM_SideBySide(benchmark::State& state) {
  const Inputs& inputs = GetInputs();
  if (!inputs.ready) return state.SkipWithError("the inputs could not be made (ffmpeg?)");
  // Copies of the pictures are made outside the timing, as capture hands them over.
  std::vector<scoped_refptr<media::Buffer>> pictures;
  for (int frame = 0; frame < kFrames; ++frame) pictures.push_back(Picture(inputs, frame));
  const bench::LoadWindow load;
  std::vector<bench::CpuTimes> ours, all, few;
  for (auto _ : state) {
    const bench::CpuTimes start = bench::OwnCpuTimes();
    if (ProcessCountedFrames(pictures, inputs.logos, kFrames) !=
        static_cast<size_t>(kFrames) * 640 * 480 * 3 / 2)
      return state.SkipWithError("a picture did not come out");
    const bench::CpuTimes used = bench::OwnCpuTimes() - start;
    ours.push_back({used.user / kFrames, used.system / kFrames});
    all.push_back(bench::ChildCpuTimes(FfmpegCommand(inputs, kFrames)));
    few.push_back(bench::ChildCpuTimes(FfmpegCommand(inputs, kFfmpegFewFrames)));
    if (all.back().user < 0 || few.back().user < 0) return state.SkipWithError("ffmpeg failed");
  }
  const bench::CpuTimes ffmpeg_all = Median(all), ffmpeg_few = Median(few);
  constexpr int kBetween = kFrames - kFfmpegFewFrames;
  g_side_by_side = {Median(ours),
                    {(ffmpeg_all.user - ffmpeg_few.user) / kBetween,
                     (ffmpeg_all.system - ffmpeg_few.system) / kBetween},
                    load.Describe()};
  state.counters["ours_ms_per_frame"] = 1000 * g_side_by_side.ours_per_frame.total();
  state.counters["ours_user_ms_per_frame"] = 1000 * g_side_by_side.ours_per_frame.user;
  state.counters["ffmpeg_ms_per_frame"] = 1000 * g_side_by_side.ffmpeg_per_frame.total();
  state.counters["ffmpeg_user_ms_per_frame"] = 1000 * g_side_by_side.ffmpeg_per_frame.user;
  state.counters["ours_spread_pct"] = Spread(ours);
  state.counters["ffmpeg_spread_pct"] = Spread(all);
}
BENCHMARK(BM_SideBySide)->Unit(benchmark::kMillisecond)->Iterations(9);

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

}  // namespace

// The value of --name=VALUE among the arguments, or "".
std::string Flag(int argc, char** argv, const std::string& name) {
  const std::string prefix = "--" + name + "=";
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]).rfind(prefix, 0) == 0) return argv[i] + prefix.size();
  }
  return std::string();
}

int main(int argc, char** argv) {
  logging::SetMinLogLevel(logging::LOG_WARNING);
  const std::string keep = Flag(argc, argv, "keep-inputs");
  const std::string counted = Flag(argc, argv, "frames");
  if (!keep.empty() || !counted.empty()) {
    g_inputs_folder = !keep.empty() ? keep : Flag(argc, argv, "inputs");
    const Inputs& inputs = GetInputs();
    if (!inputs.ready) {
      std::fprintf(stderr, "the inputs could not be made in %s\n", inputs.folder.c_str());
      return 1;
    }
    if (!keep.empty()) return 0;
    const int count = std::atoi(counted.c_str());
    std::vector<scoped_refptr<media::Buffer>> pictures;
    for (int frame = 0; frame < kFrames; ++frame) pictures.push_back(Picture(inputs, frame));
    const size_t bytes =
        ProcessCountedFrames(pictures, inputs.logos, count, Flag(argc, argv, "deinterlace") != "0");
    std::printf("frames=%d bytes=%zu\n", count, bytes);
    return bytes == static_cast<size_t>(count) * 640 * 480 * 3 / 2 ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  const bench::CpuTimes& ours = g_side_by_side.ours_per_frame;
  const bench::CpuTimes& ffmpeg = g_side_by_side.ffmpeg_per_frame;
  if (ffmpeg.user > 0) {
    const double ratio = ours.user / ffmpeg.user;
    std::printf("CPU per frame, side by side (same steps, same order), user + system:\n"
                "  ours   %.2f + %.2f = %.2f ms (its pictures in memory)\n"
                "  ffmpeg %.2f + %.2f = %.2f ms (its system time is mostly reading its input "
                "file)\n"
                "  ratio by user time %.2f (target <= 0.75: %s); by all CPU %.2f\n  %s\n",
                1000 * ours.user, 1000 * ours.system, 1000 * ours.total(), 1000 * ffmpeg.user,
                1000 * ffmpeg.system, 1000 * ffmpeg.total(), ratio,
                ratio <= 0.75 ? "met" : "MISSED", ours.total() / ffmpeg.total(),
                g_side_by_side.load.c_str());
  }
  bench::Run("rm -rf " + GetInputs().folder);
  benchmark::Shutdown();
  return 0;
}
