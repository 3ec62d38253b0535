// The reference side of the private road's benchmark: `ffmpeg -re -i CLIP -t S -c copy -f flv
// tcp://` into the same C++ sink (in FLV mode), with the CPU of ffmpeg's process.
#ifndef BENCH_PRIVATE_ROAD_FFMPEG_FLV_RUN_H_
#define BENCH_PRIVATE_ROAD_FFMPEG_FLV_RUN_H_

#include <string>

#include "bench/video_processor/child_cpu_time.h"
#include "testing/private_server/sink_server.h"

namespace bench {

struct FfmpegRunFigures {
  std::string error;  // empty when the run went through
  double cpu_s = 0;   // ffmpeg's user and system time, start-up included
  CpuTimes usage;     // the same apart, with its context switches
  sorvetil::private_server::SinkSummary sink;
};

// `received_path` (may be empty) keeps what the sink received.
FfmpegRunFigures RunFfmpegFlv(const std::string& clip_path, double seconds,
                              const std::string& received_path);

}  // namespace bench

#endif  // BENCH_PRIVATE_ROAD_FFMPEG_FLV_RUN_H_
