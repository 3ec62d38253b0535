// The service's AAC encoder (media::AudioEncoderImpl, libavcodec's "aac" behind the libfaac-
// shaped interface) against `ffmpeg -c:a aac` at the same rate on the same PCM: 60 s of a tone
// with noise, 44.1 kHz stereo 16-bit, made once by ffmpeg. Both sides run the same encoder,
// libavcodec's: Debian ships no other AAC encoder (no libfaac, no libfdk-aac in main), so the
// figure measures what our wrapping around it costs, not one encoder against another; the
// output says so.
//
// Ours takes the PCM in 10 ms packets as the microphone delivers them. Both are CPU time (ours
// this thread's, ffmpeg's its own user + system time from -benchmark), so a loaded machine
// changes them less than wall time. Counters: rtf (seconds of sound encoded per CPU-second,
// ours), ffmpeg_rtf (the same for ffmpeg) and ratio (ours / ffmpeg's; the target is 0.9 or
// more).
#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench/load_average.h"
#include "service/media/encoder/audio_encoder_impl.h"
#include "testing/media_tools/outside_tool.h"

namespace {

using sorvetil::media_tools::RunCapture;
using sorvetil::media_tools::ToolInPath;

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr int kSeconds = 60;
constexpr int kKbps = 64;

std::string MakePcm() {
  char folder[] = "/tmp/audio-encoder-bench-XXXXXX";
  if (!mkdtemp(folder))
    return std::string();
  const std::string path = std::string(folder) + "/tone.s16";
  int status = -1;
  RunCapture("ffmpeg -v error -y -f lavfi -i \"aevalsrc=0.3*sin(2*PI*440*t)+0.05*(random(0)-0.5)|"
             "0.3*sin(2*PI*660*t)+0.05*(random(1)-0.5):s=" + std::to_string(kRate) + ":d=" +
             std::to_string(kSeconds) + "\" -f s16le -ac 2 '" + path + "'",
             &status);
  return status == 0 ? path : std::string();
}

// ffmpeg's CPU time for the same encoding, from its "bench: utime=Xs stime=Ys rtime=Zs" line.
double FfmpegSeconds(const std::string& pcm) {
  const std::string log = RunCapture(
      "ffmpeg -hide_banner -nostats -benchmark -f s16le -ar " +
      std::to_string(kRate) + " -ac 2 -i '" + pcm + "' -c:a aac -b:a " + std::to_string(kKbps) +
      "k -f null - 2>&1");
  const size_t user = log.find("utime=");
  const size_t system = log.find("stime=");
  if (user == std::string::npos || system == std::string::npos) {
    std::fprintf(stderr, "ffmpeg gave no figure:\n%s\n", log.c_str());
    return 0.0;
  }
  return std::atof(log.c_str() + user + 6) + std::atof(log.c_str() + system + 6);
}

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

void BM_AudioEncoderAgainstFfmpeg(benchmark::State& state) {
  if (!ToolInPath("ffmpeg")) {
    state.SkipWithError("ffmpeg is needed (scripts/setup installs it)");
    return;
  }
  static const std::string pcm_path = MakePcm();
  std::ifstream in(pcm_path, std::ios::binary);
  const std::vector<uint8_t> pcm((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
  if (pcm.size() != static_cast<size_t>(kRate) * kChannels * 2 * kSeconds) {
    state.SkipWithError("the PCM could not be made");
    return;
  }
  const size_t packet = static_cast<size_t>(kRate / 100) * kChannels * 2;
  std::vector<scoped_refptr<media::Buffer>> packets;
  for (size_t at = 0; at + packet <= pcm.size(); at += packet)
    packets.push_back(media::Buffer::CopyFrom(pcm.data() + at, static_cast<uint32_t>(packet)));

  double seconds = 0.0;
  size_t frames = 0;
  const auto window = std::make_unique<bench::LoadWindow>();
  for (auto _ : state) {
    state.PauseTiming();
    auto encoder = std::make_unique<media::AudioEncoderImpl>();
    if (!encoder->Initialize({kRate, kChannels, 16, kKbps}, nullptr)) {
      state.SkipWithError("the encoder did not open");
      return;
    }
    state.ResumeTiming();
    const double start = ThreadCpuSeconds();
    for (const scoped_refptr<media::Buffer>& buffer : packets)
      frames += encoder->Encode(buffer).size();
    encoder.reset();  // the drain belongs to the encoding, as ffmpeg's does
    seconds += ThreadCpuSeconds() - start;
  }
  const bench::LoadWindow& load = *window;
  const double ffmpeg_seconds = FfmpegSeconds(pcm_path);
  const double rtf = kSeconds * static_cast<double>(state.iterations()) / seconds;
  const double ffmpeg_rtf = ffmpeg_seconds > 0 ? kSeconds / ffmpeg_seconds : 0.0;
  state.counters["rtf"] = rtf;
  state.counters["ffmpeg_rtf"] = ffmpeg_rtf;
  state.counters["ratio"] = ffmpeg_rtf > 0 ? rtf / ffmpeg_rtf : 0.0;
  state.counters["frames"] = static_cast<double>(frames) / state.iterations();
  std::printf("AAC %d kbit/s, %d s of sound: ours %.1f, ffmpeg %.1f seconds of sound per "
              "CPU-second, ratio %.2f (target >= 0.9). Both run libavcodec's own AAC encoder "
              "(Debian ships no other): the ratio is the cost of our wrapping around it. %s\n",
              kKbps, kSeconds, rtf, ffmpeg_rtf, ffmpeg_rtf > 0 ? rtf / ffmpeg_rtf : 0.0,
              load.Describe().c_str());
}

BENCHMARK(BM_AudioEncoderAgainstFfmpeg)->Iterations(3)->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
