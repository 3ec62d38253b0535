// The preview renderer's cost per finished picture, and its memory over a long run.
//
//   preview_render_benchmark [--frames=N] [benchmark flags]
//       Three cells (720 x 426) from a 640 x 480 camera picture and two 640 x 360 played
//       pictures, through the whole renderer (copies, render thread, composition, delivery),
//       in process CPU time per finished picture. Printed beside ffmpeg's pictures per
//       CPU-second for the same frames through
//         [0]scale=240:426:flags=area[a];[1]scale=240:426:flags=area[b];
//         [2]scale=240:426:flags=area[c];[a][b][c]hstack=3,format=bgr24,vflip
//       on one thread. Target: a ratio of at least 1.0.
//   preview_render_benchmark --memory-run=SECONDS
//       1280 x 720 camera pictures at 30 per second for SECONDS (60 by default), each handed
//       to the renderer as the router does; prints the resident memory every 5 seconds, its
//       peak after the first 5 seconds and at the end, and the most pictures that ever waited.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/load_average.h"
#include "base/bind.h"
#include "base/message_loop/message_loop.h"
#include "base/process/process_metrics.h"
#include "base/run_loop.h"
#include "base/time/time.h"
#include "benchmark/benchmark.h"
#include "service/media/render_delegate.h"
#include "service/media/video/render_frame.h"
#include "service/media/video/test/recording_render_delegate.h"
#include "testing/media_tools/outside_tool.h"

namespace {

using sorvetil::media_tools::ReadFileBytes;

// ffmpeg reads each clip this many times, so that its start-up weighs less: 30 frames become 300
// pictures.
constexpr int kFfmpegPasses = 10;

// Pictures in each clip. It must be final before MakeClip runs, because the clip sizes and the
// wrap-around in Clip::picture depend on it.
int g_frames = 30;
std::string g_folder;
double g_ffmpeg_per_cpu_second = 0;
// Overwritten at each successful run of the benchmark function, so main prints the value of the
// last one.
double g_ours_per_cpu_second = 0;

// Raw 4:2:0 pictures held in memory one after another, with the file they came from kept for
// ffmpeg to read.
struct Clip {
  std::string file;
  int width;
  int height;
  std::vector<uint8_t> bytes;

  // A picture takes 1.5 bytes per pixel, so 460,800 bytes at 640 x 480. The index wraps: with 30
  // frames, index 31 is picture 1.
  const uint8_t* picture(int index) const {
    return bytes.data() + static_cast<size_t>(width) * height * 3 / 2 * (index % g_frames);
  }
};

Clip g_camera, g_first, g_second;

bool MakeClip(Clip* clip, const std::string& name, const std::string& source, int width,
              int height) {
  clip->file = g_folder + "/" + name + ".yuv";
  clip->width = width;
  clip->height = height;
  const std::string command = "timeout 120 ffmpeg -nostdin -v error -y -f lavfi -i " + source +
                              " -frames:v " + std::to_string(g_frames) +
                              " -pix_fmt yuv420p -f rawvideo '" + clip->file + "'";
  if (std::system(command.c_str()) != 0) return false;
  clip->bytes = ReadFileBytes(clip->file);
  // A short file fails here, which keeps picture() inside the buffer. Thirty pictures of 640 x 480
  // must come to exactly 13,824,000 bytes.
  return clip->bytes.size() == static_cast<size_t>(width) * height * 3 / 2 * g_frames;
}

double CpuSeconds(const rusage& usage) {
  return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
         usage.ru_stime.tv_usec / 1e6;
}

// ffmpeg's user and system time for the clips read kFfmpegPasses times; < 0 when it failed.
double FfmpegCpuSeconds() {
  // A fork of our own instead of std::system, because wait4 then reports the CPU time of this one
  // child, apart from the ffmpeg runs that made the clips.
  const pid_t child = fork();
  if (child == 0) {
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    // -stream_loop counts the repeats after the first reading, so 9 gives 10 passes.
    const std::string loops = std::to_string(kFfmpegPasses - 1);
    execlp("ffmpeg", "ffmpeg", "-nostdin", "-threads", "1", "-filter_threads", "1",
           "-filter_complex_threads", "1", "-stream_loop", loops.c_str(), "-f", "rawvideo",
           "-pix_fmt", "yuv420p", "-s", "640x480", "-i", g_camera.file.c_str(), "-stream_loop",
           loops.c_str(), "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", "640x360", "-i",
           g_first.file.c_str(), "-stream_loop", loops.c_str(), "-f", "rawvideo", "-pix_fmt",
           "yuv420p", "-s", "640x360", "-i", g_second.file.c_str(), "-filter_complex",
           "[0]scale=240:426:flags=area[a];[1]scale=240:426:flags=area[b];"
           "[2]scale=240:426:flags=area[c];[a][b][c]hstack=3,format=bgr24,vflip",
           "-f", "null", "-", static_cast<char*>(nullptr));
    // Reached only when execlp fails. _exit leaves the parent's buffered output and exit handlers
    // alone, and the non-zero status makes the parent return -1.
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0)
    return -1;
  return CpuSeconds(usage);
}

// The planes point into the clip's own bytes, so the clip must stay alive and unchanged while the
// description is in use.
media::RenderPictureDesc Describe(const Clip& clip, int index) {
  const uint8_t* y = clip.picture(index);
  const size_t area = static_cast<size_t>(clip.width) * clip.height;
  media::RenderPictureDesc desc;
  desc.y = y;
  // U follows the Y plane and V follows a quarter of the area later: at 640 x 360 they start at
  // 230,400 and 288,000 of 345,600 bytes.
  desc.u = y + area;
  desc.v = y + area * 5 / 4;
  desc.y_stride = clip.width;
  desc.u_stride = desc.v_stride = clip.width / 2;
  desc.width = clip.width;
  desc.height = clip.height;
  desc.byte_count = static_cast<uint32_t>(area * 3 / 2);
  return desc;
}

// Counts the finished pictures and keeps nothing.
class CountingDelegate : public media::RenderDelegate {
 public:
  void OnVolume(double) override {}
  void OnRender(const uint8_t* data, int32_t length, int32_t width, int32_t height) override {
    benchmark::DoNotOptimize(data);
    // Once false, ok stays false, so one bad picture spoils the whole run. A good one has 720 x
    // 426 x 3 = 920,160 bytes.
    ok = ok && length == width * height * 3 && width == 720 && height == 426;
    ++pictures;
  }
  int64_t pictures = 0;
  bool ok = true;
};

// Builds a new Buffer for each picture, so that work is part of the measured cost.
void DeliverCamera(media::RenderFrame& renderer, const Clip& clip, int index) {
  media::VideoCaptureData data;
  data.data = media::Buffer::CopyFrom(clip.picture(index),
                                      static_cast<uint32_t>(clip.width * clip.height * 3 / 2));
  renderer.OnVideoReceived(data);
}

void BM_ThreeCellPreview(benchmark::State& state) {
  base::MessageLoop loop;
  CountingDelegate delegate;
  // Declared after the delegate and so destroyed before it: the renderer holds a pointer to the
  // delegate.
  media::RenderFrame renderer(&delegate);
  if (!renderer.StartThread()) {
    state.SkipWithError("the render thread did not start");
    return;
  }
  renderer.OnVideoInitialized(media::VideoCaptureParams(640, 480, 30, media::PIXEL_FORMAT_I420));
  int index = 0;
  rusage before{}, after{};
  // RUSAGE_SELF covers all threads of the process, so the work of the render thread is counted
  // too.
  getrusage(RUSAGE_SELF, &before);
  for (auto _ : state) {
    // What one camera picture costs while two streams play at the same rate.
    renderer.OnRenderFrame(1, Describe(g_first, index));
    renderer.OnRenderFrame(2, Describe(g_second, index));
    DeliverCamera(renderer, g_camera, index);
    // Flushed inside the loop, so that the composition and delivery of this round fall within the
    // measured time and the rounds do not pile up.
    media::test::FlushRenderer(renderer);
    ++index;
  }
  getrusage(RUSAGE_SELF, &after);
  // Each round must have delivered exactly one picture of the right size; otherwise the rate would
  // rest on work that was not done, and no figure is reported.
  if (!delegate.ok || delegate.pictures != index) {
    state.SkipWithError("a finished picture was missing or had the wrong size");
    return;
  }
  // For example, 600 pictures in 3 CPU-seconds give 200. Above that figure for ffmpeg, the ratio
  // exceeds 1.
  g_ours_per_cpu_second = delegate.pictures / (CpuSeconds(after) - CpuSeconds(before));
  state.SetItemsProcessed(delegate.pictures);
  state.counters["pictures_per_cpu_s"] = g_ours_per_cpu_second;
  state.counters["ffmpeg_pictures_per_cpu_s"] = g_ffmpeg_per_cpu_second;
  state.counters["ratio"] = g_ours_per_cpu_second / g_ffmpeg_per_cpu_second;
}
// Without MeasureProcessCPUTime the library would count only the CPU time of the thread running
// the loop, and miss the render thread.
BENCHMARK(BM_ThreeCellPreview)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()
    ->MinTime(2.0);

void ReadMemory(long* rss_kib, long* peak_kib) {
  // Made at the first call and reused by the later ones.
  static const std::unique_ptr<base::ProcessMetrics> metrics =
      base::ProcessMetrics::CreateCurrentProcessMetrics();
  *rss_kib = static_cast<long>(metrics->GetWorkingSetSize() / 1024);
  *peak_kib = static_cast<long>(metrics->GetPeakWorkingSetSize() / 1024);
}

// Real time: the pictures come at the camera's pace, as they do in the service.
int RunMemory(int seconds) {
  // Feeds pictures at a steady pace on this thread's message loop, prints a line every 5 seconds
  // and returns the process exit code.
  base::MessageLoop loop;
  CountingDelegate delegate;
  media::RenderFrame renderer(&delegate);
  if (!renderer.StartThread()) return 1;
  std::vector<uint8_t> picture(1280 * 720 * 3 / 2);
  // Fills the picture with a varying pattern instead of leaving it all zero.
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>(i * 7);
  renderer.OnVideoInitialized(media::VideoCaptureParams(1280, 720, 30, media::PIXEL_FORMAT_I420));
  const int total = seconds * 30;
  const base::TimeTicks start = base::TimeTicks::Now();
  long peak_after_warm_up = -1;
  std::printf("%8s %10s %10s %10s %8s %8s\n", "second", "delivered", "rss KiB", "peak KiB",
              "max wait", "dropped");
  for (int n = 0; n < total; ++n) {
    // The next picture is due n / 30 s after the start.
    const base::TimeDelta due = start + base::TimeDelta::FromMicroseconds(n * 1000000LL / 30) -
                                base::TimeTicks::Now();
    // A RunLoop can be run only once, so each picture gets its own. Waiting in it, rather than
    // sleeping, lets tasks posted to this thread run between pictures.
    base::RunLoop run_loop;
    // A picture that is already late has a negative delay and goes out at once. Due times count
    // from the start, so one late picture does not push back the rest.
    loop.PostDelayedTask(FROM_HERE, run_loop.QuitClosure(),
                         due > base::TimeDelta() ? due : base::TimeDelta());
    run_loop.Run();
    media::VideoCaptureData data;
    data.data = media::Buffer::CopyFrom(picture.data(), static_cast<uint32_t>(picture.size()));
    renderer.OnVideoReceived(data);
    // 150 pictures are 5 seconds: n = 149 prints second 5, n = 299 second 10.
    if (n % 150 == 149) {
      long rss = 0, peak = 0;
      ReadMemory(&rss, &peak);
      if (n == 149) peak_after_warm_up = peak;
      // The second column is the number of pictures handed to the renderer so far; those that came
      // back are counted in the delegate and printed at the end.
      std::printf("%8d %10d %10ld %10ld %8d %8llu\n", (n + 1) / 30, n + 1, rss, peak,
                  renderer.pending_pictures().peak(),
                  static_cast<unsigned long long>(renderer.pending_pictures().dropped()));
    }
  }
  // Lets the renderer finish what it still holds before the totals are read.
  media::test::FlushRenderer(renderer);
  long rss = 0, peak = 0;
  ReadMemory(&rss, &peak);
  std::printf("pictures %d, composed %llu, delivered %lld, dropped %llu, most waiting %d "
              "(limit %d)\npeak RSS after 5 s %ld KiB, at the end %ld KiB\n",
              total, static_cast<unsigned long long>(renderer.composed_pictures()),
              static_cast<long long>(delegate.pictures),
              static_cast<unsigned long long>(renderer.pending_pictures().dropped()),
              renderer.pending_pictures().peak(), media::RenderFrame::kMaxWaitingPictures,
              peak_after_warm_up, peak);
  // Only the queue limit decides the exit code; the memory figures are printed for the reader to
  // judge.
  return renderer.pending_pictures().peak() <= media::RenderFrame::kMaxWaitingPictures ? 0 : 1;
}

}  // namespace

// The load average over the run, printed when it ends.
const bench::LoadAverageReport kLoadAverageReport;

int main(int argc, char** argv) {
  // Collects the arguments that are not ours, program name included, for the benchmark library to
  // parse.
  std::vector<char*> args;
  int memory_seconds = 0;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    // atoi gives 0 for text that is no number, and the lower bound turns that into 1 frame. The
    // memory run has a lower bound of 6 seconds, so that the reading at 5 seconds is taken.
    if (arg.rfind("--frames=", 0) == 0) g_frames = std::max(1, std::atoi(arg.c_str() + 9));
    else if (arg == "--memory-run") memory_seconds = 60;
    else if (arg.rfind("--memory-run=", 0) == 0)
      memory_seconds = std::max(6, std::atoi(arg.c_str() + 13));
    else args.push_back(argv[i]);
  }
  // The memory run needs neither ffmpeg nor the benchmark library, so it leaves before both are
  // set up.
  if (memory_seconds > 0) return RunMemory(memory_seconds);

  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (!sorvetil::media_tools::ToolInPath("ffmpeg")) {
    std::fprintf(stderr, "%s\n", sorvetil::media_tools::MissingToolText("ffmpeg").c_str());
    return 1;
  }
  // A writable array, because mkdtemp replaces the X characters in place.
  char folder[] = "/tmp/preview_render-XXXXXX";
  if (!::mkdtemp(folder)) return 1;
  g_folder = folder;
  int result = 1;
  if (MakeClip(&g_camera, "camera", "testsrc2=size=640x480:rate=30", 640, 480) &&
      MakeClip(&g_first, "first", "testsrc2=size=640x360:rate=30,hue=h=120", 640, 360) &&
      MakeClip(&g_second, "second", "mandelbrot=size=640x360:rate=30", 640, 360)) {
    const double seconds = FfmpegCpuSeconds();
    // Keeps out the -1 of a failed run and a zero that would be divided by.
    if (seconds > 0) {
      // For example, 300 pictures in 1.5 CPU-seconds give 200. It is set before the benchmarks run
      // because they divide by it.
      g_ffmpeg_per_cpu_second = g_frames * kFfmpegPasses / seconds;
      benchmark::RunSpecifiedBenchmarks();
      std::printf("finished pictures per CPU-second: ours %.1f, ffmpeg %.1f, ratio %.2f "
                  "(target >= 1.0)\n",
                  g_ours_per_cpu_second, g_ffmpeg_per_cpu_second,
                  g_ours_per_cpu_second / g_ffmpeg_per_cpu_second);
      result = 0;
    }
  }
  // Reached also when a clip or ffmpeg failed. With an error code passed in, a failed removal
  // neither throws nor changes the result.
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  benchmark::Shutdown();
  return result;
}
