// `make demo`'s capture part: a few seconds of the synthetic camera, microphone and speaker
// loopback (a tone played into the audio bus) through the capture start-up, the router with
// its processors and the preview renderer. Prints the chosen formats, the pictures delivered
// and composed and the last level; writes the last preview as PNG and the microphone audio as
// WAV and has pngcheck and ffprobe check them.
//
//   capture_pipeline_demo [--seconds=5] [--preview=demo_preview.png] [--wav=demo_mic.wav]
//                         [--size=WxH] [--fps=N] [--report-every=SECONDS]
//
// With --report-every it prints the pictures, the resident memory and the renderer's queue as
// it goes, and the peak resident memory after the first 5 seconds and at the end.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "testing/capture_pipeline/capture_pipeline_run.h"
#include "testing/media_tools/outside_tool.h"

namespace {

bool Check(const std::string& command) {
  int status = 0;
  const std::string out = sorvetil::media_tools::RunCapture(command + " 2>&1", &status);
  std::printf("%s\n%s", command.c_str(), out.c_str());
  return status == 0;
}

}  // namespace

int main(int argc, char** argv) {
  capture_pipeline::RunOptions options;
  options.preview_png = "demo_preview.png";
  options.microphone_wav = "demo_mic.wav";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--seconds=", 0) == 0)
      options.seconds = std::max(1, std::atoi(arg.c_str() + 10));
    else if (arg.rfind("--preview=", 0) == 0)
      options.preview_png = arg.substr(10);
    else if (arg.rfind("--wav=", 0) == 0)
      options.microphone_wav = arg.substr(6);
    else if (arg.rfind("--size=", 0) == 0)
      std::sscanf(arg.c_str() + 7, "%dx%d", &options.width, &options.height);
    else if (arg.rfind("--fps=", 0) == 0)
      options.frame_rate = std::atoi(arg.c_str() + 6);
    else if (arg.rfind("--report-every=", 0) == 0)
      options.report_every = std::atoi(arg.c_str() + 15);
  }
  const capture_pipeline::RunResult r = capture_pipeline::RunCapturePipeline(options);
  std::printf("capture %s, loopback %s\n", r.started ? "started" : "FAILED",
              r.loopback_started ? "started" : "not started");
  std::printf(
      "video out %dx%d at %d fps (device result %dx%d); audio %d Hz, %d channels, "
      "%d bits\n",
      r.output_format.width, r.output_format.height, r.output_format.frame_rate, r.device_width,
      r.device_height, r.audio_format.sample_rate(), r.audio_format.channels(),
      r.audio_format.bits_per_sample());
  std::printf(
      "pictures delivered %llu, composed %llu, dropped %llu (most waiting %d); "
      "previews %llu of %dx%d; last level %.3f; audio %llu bytes\n",
      static_cast<unsigned long long>(r.pictures_delivered),
      static_cast<unsigned long long>(r.pictures_composed),
      static_cast<unsigned long long>(r.pictures_dropped), r.most_waiting,
      static_cast<unsigned long long>(r.previews), r.preview_width, r.preview_height, r.last_level,
      static_cast<unsigned long long>(r.audio_bytes));
  if (options.report_every > 0)
    std::printf("peak RSS after 5 s %ld KiB, at the end %ld KiB\n", r.peak_rss_after_5s_kib,
                r.peak_rss_end_kib);
  if (!r.started || r.previews == 0 || !r.files_written) return 1;
  const bool png_ok =
      options.preview_png.empty() || Check("pngcheck '" + options.preview_png + "'");
  const bool wav_ok = options.microphone_wav.empty() ||
                      Check(
                          "ffprobe -v error -show_entries stream=codec_name,sample_rate,"
                          "channels,duration -of default=noprint_wrappers=1 '" +
                          options.microphone_wav + "'");
  return png_ok && wav_ok ? 0 : 1;
}
