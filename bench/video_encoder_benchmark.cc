// The service's H.264 encoder (media::VideoEncoderImpl) against the x264 command line with the
// same parameter set, on the same raw I420 input (ffmpeg's testsrc2 pattern, made once per
// size into a temporary folder).
//
// Each run encodes the whole clip with a fresh encoder; the two sides take turns and each
// counts its best of seven runs. Counters: fps (ours), cli_fps (the
// command line's own "encoded N frames, X fps"), ratio (ours / the command line's; the target
// is 0.95 or more) and options_match (1 when x264's option text, which it writes into the
// stream, is the same for both: the two ran the same settings, but for the partitions of intra
// pictures, which the command line cannot set). Wall time suffers from whatever else the
// machine runs, so CPU time per picture stands beside it: cpu_ms (ours, all x264 threads),
// cli_cpu_ms (the whole command line, reading its input included) and cpu_ratio (the command
// line's / ours; 1 or more means ours spends no more).
#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/load_average.h"
#include "bench/x264_cli_options.h"
#include "service/media/encoder/video_encoder_impl.h"
#include "testing/media_tools/outside_tool.h"

namespace {

using sorvetil::media_tools::RunCapture;
using sorvetil::media_tools::ToolInPath;

constexpr int kRuns = 7;

struct Clip {
  std::string path;
  int frames = 0;
};

std::string TempFolder() {
  static const std::string folder = [] {
    char name[] = "/tmp/video-encoder-bench-XXXXXX";
    return std::string(mkdtemp(name) ? name : "/tmp");
  }();
  return folder;
}

// The raw clip of one size, made on first use.
const Clip& ClipOf(int width, int height, int frame_rate, int frames) {
  static std::map<std::string, Clip> clips;
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  Clip& clip = clips[size];
  if (clip.frames == 0) {
    clip.path = TempFolder() + "/" + size + ".yuv";
    const std::string command = "ffmpeg -v error -y -f lavfi -i testsrc2=size=" + size +
                                ":rate=" + std::to_string(frame_rate) + " -frames:v " +
                                std::to_string(frames) + " -pix_fmt yuv420p -f rawvideo '" +
                                clip.path + "'";
    int status = -1;
    RunCapture(command, &status);
    clip.frames = status == 0 ? frames : -1;
  }
  return clip;
}

std::vector<scoped_refptr<media::Buffer>> ReadPictures(const Clip& clip, int width, int height) {
  const size_t size = static_cast<size_t>(width) * height * 3 / 2;
  std::ifstream in(clip.path, std::ios::binary);
  std::vector<scoped_refptr<media::Buffer>> pictures;
  for (int i = 0; i < clip.frames; ++i) {
    scoped_refptr<media::Buffer> picture = media::Buffer::Create(static_cast<uint32_t>(size));
    if (!in.read(reinterpret_cast<char*>(picture->data()), static_cast<std::streamsize>(size)))
      break;
    pictures.push_back(picture);
  }
  return pictures;
}

// The settings as the media profile makes them for a landscape camera of this size.
media::VideoEncoderSettings SettingsFor(int width, int height, int frame_rate, int encode_mode,
                                        int threads) {
  media::VideoEncoderSettings settings;
  settings.width = width;
  settings.height = height;
  settings.frame_rate = frame_rate;
  settings.encode.encode_mode = encode_mode;
  settings.encode.threads = threads;
  if (width >= 1280) {
    settings.encode.x264_preset = 4;
    settings.encode.bit_rate = settings.encode.max_bit_rate = settings.encode.vbv_buffer_size =
        2000;
  }
  return settings;
}

// The command line cannot set the partitions tried in intra pictures (the service tries
// fewer, which costs it nothing), so that half of "analyse=intra:inter" is left out.
std::string WithoutIntraPartitions(std::string options) {
  const size_t at = options.find("analyse=");
  const size_t colon = at == std::string::npos ? at : options.find(':', at);
  if (colon != std::string::npos)
    options.erase(at + 8, colon - (at + 8));
  return options;
}

// CPU seconds (user and system) of this process, or of its waited-for children.
double CpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
         usage.ru_stime.tv_usec / 1e6;
}

struct Run {
  double seconds = 0.0;  // wall time; 0 when the encoder did not open
  double cpu = 0.0;      // CPU time of all the encoder's threads
};

// Encodes every picture with a fresh encoder, including what x264's threads still hold at the
// end (as the command line does); x264's open is left out as the command line leaves it out
// of its own figure.
Run EncodeAll(const media::VideoEncoderSettings& settings,
              const std::vector<scoped_refptr<media::Buffer>>& pictures, int64_t* encoded) {
  auto encoder = std::make_unique<media::VideoEncoderImpl>();
  if (!encoder->Initialize(settings, nullptr))
    return Run();
  const double cpu_start = CpuSeconds(RUSAGE_SELF);
  const auto start = std::chrono::steady_clock::now();
  for (const scoped_refptr<media::Buffer>& picture : pictures)
    *encoded += encoder->Encode(picture).units.empty() ? 0 : 1;
  encoder.reset();
  Run run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.cpu = CpuSeconds(RUSAGE_SELF) - cpu_start;
  return run;
}

// Runs the command line on the clip; its fps, and its option text through `options`. Its CPU
// time (the whole program's: reading the clip and opening x264 too) goes to `cpu`.
double RunCli(const media::VideoEncoderSettings& settings, const Clip& clip,
              std::string* options, double* cpu) {
  const std::string output = TempFolder() + "/cli.264";
  const std::string command = "x264 --no-progress" + bench::X264CliOptions(settings) +
                              " --frames " + std::to_string(clip.frames) + " -o '" + output +
                              "' '" + clip.path + "' 2>&1";
  const double cpu_start = CpuSeconds(RUSAGE_CHILDREN);
  const std::string log = RunCapture(command);
  *cpu = CpuSeconds(RUSAGE_CHILDREN) - cpu_start;
  std::ifstream in(output, std::ios::binary);
  *options = bench::X264OptionsText(
      std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  const size_t at = log.find("encoded ");
  const size_t frames_end = at == std::string::npos ? at : log.find(" frames, ", at);
  if (frames_end == std::string::npos) {
    std::fprintf(stderr, "x264 gave no figure:\n%s\n", log.c_str());
    return 0.0;
  }
  return std::atof(log.c_str() + frames_end + 9);
}

void BM_VideoEncoderAgainstX264Cli(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const int frame_rate = width >= 1280 ? 30 : 15;
  const media::VideoEncoderSettings settings =
      SettingsFor(width, height, frame_rate, static_cast<int>(state.range(2)),
                  static_cast<int>(state.range(3)));
  if (!ToolInPath("ffmpeg") || !ToolInPath("x264")) {
    state.SkipWithError("ffmpeg and x264 are needed (scripts/setup installs them)");
    return;
  }
  const Clip& clip = ClipOf(width, height, frame_rate, width >= 1280 ? 120 : 240);
  const std::vector<scoped_refptr<media::Buffer>> pictures = ReadPictures(clip, width, height);
  if (pictures.empty() || static_cast<int>(pictures.size()) != clip.frames) {
    state.SkipWithError("the clip could not be made");
    return;
  }

  // The two sides take turns, seven runs each, and each counts its best: the machine's other
  // load only ever slows a run, and taking turns gives both the same chances.
  Run best;
  double cli_fps = 0.0;
  double cli_cpu = 0.0;
  std::string cli_options;
  int64_t encoded = 0;
  for (auto _ : state) {
    for (int i = 0; i < kRuns; ++i) {
      const Run run = EncodeAll(settings, pictures, &encoded);
      if (run.seconds <= 0.0) {
        state.SkipWithError("the encoder did not open");
        return;
      }
      best.seconds = i == 0 ? run.seconds : std::min(best.seconds, run.seconds);
      best.cpu = i == 0 ? run.cpu : std::min(best.cpu, run.cpu);
      double cpu = 0.0;
      cli_fps = std::max(cli_fps, RunCli(settings, clip, &cli_options, &cpu));
      cli_cpu = i == 0 ? cpu : std::min(cli_cpu, cpu);
    }
  }
  const double fps = static_cast<double>(pictures.size()) / best.seconds;
  const std::string our_options = WithoutIntraPartitions(bench::ServiceX264OptionsText(settings));
  cli_options = WithoutIntraPartitions(cli_options);
  if (our_options != cli_options)
    std::fprintf(stderr, "option texts differ:\n ours %s\n  cli %s\n", our_options.c_str(),
                 cli_options.c_str());
  state.counters["fps"] = fps;
  state.counters["cli_fps"] = cli_fps;
  state.counters["ratio"] = cli_fps > 0 ? fps / cli_fps : 0.0;
  state.counters["options_match"] = our_options == cli_options ? 1 : 0;
  state.counters["pictures_out"] = static_cast<double>(encoded) / kRuns;
  state.counters["cpu_ms"] = best.cpu * 1000.0 / static_cast<double>(pictures.size());
  state.counters["cli_cpu_ms"] = cli_cpu * 1000.0 / static_cast<double>(pictures.size());
  state.counters["cpu_ratio"] = best.cpu > 0 ? cli_cpu / best.cpu : 0.0;
}

BENCHMARK(BM_VideoEncoderAgainstX264Cli)
    ->ArgNames({"width", "height", "encode_mode", "threads"})
    ->ArgsProduct({{1280}, {720}, {0, 1}, {1, 2}})
    ->ArgsProduct({{640}, {480}, {0, 1}, {1, 2}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

// The load average over the run, printed when it ends.
const bench::LoadAverageReport kLoadAverageReport;

BENCHMARK_MAIN();
