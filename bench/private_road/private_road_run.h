// One publication of the pre-encoded clip over the service's private road: the data sender
// the sender factory makes for the private protocol, its publish connection (the upload
// address comes from the loopback http_peer) and the C++ sink on loopback. It feeds the
// clip's units at their own pace, or all at once while the sink stalls (the backlog), and
// sums up this process's CPU and what the sink received.
#ifndef BENCH_PRIVATE_ROAD_PRIVATE_ROAD_RUN_H_
#define BENCH_PRIVATE_ROAD_PRIVATE_ROAD_RUN_H_

#include <cstdint>
#include <memory>
#include <string>

#include "bench/private_road/flv_clip.h"
#include "bench/video_processor/child_cpu_time.h"
#include "testing/private_server/sink_server.h"

namespace content {
class BroadcastSubThread;
}

namespace sorvetil::http_peer {
class HttpPeer;
}

namespace bench {

struct PrivateRunOptions {
  double seconds = 10;     // of the clip
  bool real_time = true;   // at the clip's pace; otherwise all at once
  int stall_ms = 0;        // the sink stops reading this long once the header block is in
  std::string joined_path;  // where the sink joins the payloads; empty: nowhere
};

struct PrivateRunFigures {
  std::string error;  // empty when the run went through
  // This process's CPU from the first unit fed until the sender's queue was empty, and its
  // user time, system time and context switches apart.
  double cpu_s = 0;
  CpuTimes usage;
  uint64_t video_units = 0;   // NAL units fed
  uint64_t audio_frames = 0;  // AAC frames fed
  // The FLV bytes the sender had to deliver: the header block and one tag per unit.
  uint64_t expected_payload_bytes = 0;
  int queued_after_feed = 0;  // items in the sender's queue when the last unit went in
  double fed_end_s = 0;       // CLOCK_MONOTONIC when the last unit went in
  double queue_empty_s = 0;   // CLOCK_MONOTONIC when the queue was first seen empty after it
  sorvetil::private_server::SinkSummary sink;
};

// The process-wide part: the service's IO thread (its HTTP client lives there), the loopback
// http_peer and the main loop the sender runs on. One per process.
class PrivateRoadBench {
 public:
  PrivateRoadBench();
  ~PrivateRoadBench();
  PrivateRoadBench(const PrivateRoadBench&) = delete;
  PrivateRoadBench& operator=(const PrivateRoadBench&) = delete;

  // Starts the IO thread and the peer; false with the reason.
  bool Start(std::string* error);
  PrivateRunFigures Run(const FlvClip& clip, const PrivateRunOptions& options);

 private:
  struct Loop;
  std::unique_ptr<Loop> loop_;
  std::unique_ptr<content::BroadcastSubThread> io_thread_;
  std::unique_ptr<sorvetil::http_peer::HttpPeer> http_;
};

}  // namespace bench

#endif  // BENCH_PRIVATE_ROAD_PRIVATE_ROAD_RUN_H_
