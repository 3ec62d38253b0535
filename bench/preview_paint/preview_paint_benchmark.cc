// Frames per second of the plug-in's picture path for 1280 x 720 preview pictures: map the
// sealed section read-only, make the device-dependent bitmap from its bottom-up rows, and
// stretch it with HALFTONE into a 520 x 292 view, all on one thread. Printed beside ffmpeg's
// rate for the same frames through `scale=520:292:flags=area` on one thread:
//
//   preview_paint_benchmark [--frames=N] [benchmark flags]
//
// The counters: items_per_second is our rate, ffmpeg_fps ffmpeg's, ratio ours over ffmpeg's
// (the target is at least 0.8).
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "bench/load_average.h"
#include "benchmark/benchmark.h"
#include "platform/winstub/gdi_api.h"
#include "platform/winstub/scoped_fd.h"
#include "plugins/launcher/preview_bitmap.h"
#include "testing/media_tools/outside_tool.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr size_t kFrameBytes = size_t{kWidth} * kHeight * 3;
// ffmpeg reads the frames this many times over, so its start-up is a small share of its run.
constexpr int kFfmpegPasses = 10;

int g_frames = 30;
std::string g_frame_file;
std::vector<winstub::ScopedFd> g_sections;
double g_ffmpeg_fps = 0;

// The frames of ffmpeg's test source, bottom-up as the service hands them over.
bool MakeFrames(const std::string& folder) {
  g_frame_file = folder + "/frames.bgr";
  const std::string command =
      "timeout 120 ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25 "
      "-frames:v " + std::to_string(g_frames) + " -vf vflip -pix_fmt bgr24 -f rawvideo '" +
      g_frame_file + "'";
  if (std::system(command.c_str()) != 0) return false;
  const std::vector<uint8_t> bytes = sorvetil::media_tools::ReadFileBytes(g_frame_file);
  if (bytes.size() != kFrameBytes * g_frames) return false;
  // One sealed section per frame, as large as the service makes it (width x height x 6).
  for (int i = 0; i < g_frames; ++i) {
    winstub::ScopedFd section(::memfd_create("preview_frame", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!section.is_valid() || ::ftruncate(section.get(), kFrameBytes * 2) != 0 ||
        ::pwrite(section.get(), bytes.data() + kFrameBytes * i, kFrameBytes, 0) !=
            static_cast<ssize_t>(kFrameBytes) ||
        ::fcntl(section.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
      return false;
    }
    g_sections.push_back(std::move(section));
  }
  return true;
}

// ffmpeg's frames per second over its own transcoding time (rtime of -benchmark).
double FfmpegRate() {
  const std::string command =
      "timeout 300 ffmpeg -nostdin -hide_banner -benchmark -threads 1 -filter_threads 1 "
      "-stream_loop " + std::to_string(kFfmpegPasses - 1) +
      " -f rawvideo -pix_fmt bgr24 -s 1280x720 -i '" + g_frame_file +
      "' -vf scale=520:292:flags=area -f null - 2>&1";
  int status = 0;
  const std::string out = sorvetil::media_tools::RunCapture(command, &status);
  std::smatch rtime;
  if (status != 0 || !std::regex_search(out, rtime, std::regex("rtime=([0-9.]+)s"))) {
    std::fprintf(stderr, "ffmpeg failed:\n%s\n", out.c_str());
    return 0;
  }
  return g_frames * kFfmpegPasses / std::stod(rtime[1]);
}

void BM_PreviewPicturePath(benchmark::State& state) {
  HDC screen = GetDC(nullptr);
  BITMAPINFO info = {};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), 520, -292, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  HDC view = CreateCompatibleDC(nullptr);
  HBITMAP surface = CreateDIBSection(view, &info, DIB_RGB_COLORS, nullptr, nullptr, 0);
  HGDIOBJ stock = SelectObject(view, surface);
  size_t frame = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // The window handler's own steps: its copy of the descriptor, the checked bitmap, the paint.
    winstub::ScopedFd section(
        ::fcntl(g_sections[frame++ % g_sections.size()].get(), F_DUPFD_CLOEXEC, 0));
    winstub::ScopedBitmap picture = launcher::CreatePreviewBitmap(
        screen, std::move(section), static_cast<uint32_t>(kFrameBytes), {kWidth, kHeight});
    if (!picture) {
      state.SkipWithError("no bitmap was made");
      break;
    }
    HDC memory = CreateCompatibleDC(view);
    SelectObject(memory, picture.get());
    SetStretchBltMode(view, HALFTONE);
    StretchBlt(view, 0, 0, 520, 292, memory, 0, 0, kWidth, kHeight, SRCCOPY);
    DeleteDC(memory);
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  state.SetItemsProcessed(state.iterations());
  state.counters["ffmpeg_fps"] = g_ffmpeg_fps;
  state.counters["ratio"] = static_cast<double>(state.iterations()) / took.count() / g_ffmpeg_fps;
  SelectObject(view, stock);
  DeleteObject(surface);
  DeleteDC(view);
  ReleaseDC(nullptr, screen);
}
BENCHMARK(BM_PreviewPicturePath)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

// The load average over the run, printed when it ends.
const bench::LoadAverageReport kLoadAverageReport;

int main(int argc, char** argv) {
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--frames=", 0) == 0) g_frames = std::max(1, std::atoi(arg.c_str() + 9));
    else args.push_back(argv[i]);
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (!sorvetil::media_tools::ToolInPath("ffmpeg")) {
    std::fprintf(stderr, "%s\n", sorvetil::media_tools::MissingToolText("ffmpeg").c_str());
    return 1;
  }
  char folder[] = "/tmp/preview_paint-XXXXXX";
  if (!::mkdtemp(folder)) return 1;
  int result = 1;
  if (MakeFrames(folder) && (g_ffmpeg_fps = FfmpegRate()) > 0) {
    benchmark::RunSpecifiedBenchmarks();
    result = 0;
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return result;
}
