/*
 * Runs ffmpeg as a child process that streams a clip into a newly started local sink, then joins
 * the child's CPU figures with the sink's summary. The sink has to be up first, since its port
 * goes into ffmpeg's output address. Each failure returns early with the error set.
 */
#include "bench/private_road/ffmpeg_flv_run.h"

#include <cstdio>
#include <vector>

#include "testing/media_tools/outside_tool.h"
#include "testing/private_server/private_sink_process.h"

namespace bench {

namespace {

constexpr int kFfmpegSummaryTimeoutMs = 20000;

}  // namespace

FfmpegRunFigures RunFfmpegFlv(const std::string& clip_path, double seconds,
                              const std::string& received_path) {
  FfmpegRunFigures figures;
  if (!sorvetil::media_tools::ToolInPath("ffmpeg")) {
    figures.error = sorvetil::media_tools::MissingToolText("ffmpeg");
    return figures;
  }
  sorvetil::private_server::PrivateSinkProcess sink;
  std::vector<std::string> sink_args = {"--mode=flv", "--max-seconds=600"};
  if (!received_path.empty())
    sink_args.push_back("--sink=" + received_path);
  if (!sink.Start(sink_args, &figures.error))
    return figures;
  char duration[32];
  std::snprintf(duration, sizeof(duration), "%.3f", seconds);
  figures.usage = ChildCpuTimes(
      {"ffmpeg", "-nostdin", "-v", "error", "-re", "-i", clip_path, "-t", duration, "-c", "copy",
       "-f", "flv", "tcp://127.0.0.1:" + std::to_string(sink.tcp_port())});
  // A negative user time marks a failed child. It becomes a cpu_s of -1, so the run ends here
  // without spending up to 20 s on the summary.
  figures.cpu_s = figures.usage.user < 0 ? -1 : figures.usage.total();
  if (figures.cpu_s < 0) {
    figures.error = "ffmpeg failed";
    return figures;
  }
  auto summary = sink.WaitForSummary(kFfmpegSummaryTimeoutMs);
  if (!summary) {
    figures.error = "the sink gave no summary";
    return figures;
  }
  figures.sink = *summary;
  return figures;
}

}  // namespace bench
