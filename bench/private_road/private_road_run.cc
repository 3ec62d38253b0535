/*
 * Publishes a clip through the service's data sender to a sink process and records CPU use,
 * timings and what the sink received. Start sets up what the runs share: the message loop, the IO
 * thread and the local HTTP peer; it must succeed before Run is called. Each Run starts its own
 * sink, puts that sink's port into the peer's upload answer, then creates a sender and feeds it
 * the units. Waits for the sender run the message loop in short slices, so that tasks posted to
 * this thread get their turn.
 */
#include "bench/private_road/private_road_run.h"

#include <algorithm>
#include <cstdlib>

#include "base/location.h"
#include "base/message_loop/message_loop.h"
#include "base/run_loop.h"
#include "base/time/time.h"
#include "service/content/broadcast/broadcast_sub_thread.h"
#include "service/media/base/audio_parameters.h"
#include "service/media/base/live_params.h"
#include "service/media/base/publish_protocol.h"
#include "service/media/live/data_sender.h"
#include "service/media/live/private_road/upload_dispatch_url.h"
#include "service/media/live_event_handler.h"
#include "testing/http_peer/http_peer_client.h"
#include "testing/private_server/private_sink_process.h"

namespace bench {

namespace {

using sorvetil::http_peer::Answer;
using sorvetil::http_peer::kUploadDispatchRoute;
using sorvetil::private_server::MonotonicSeconds;
using sorvetil::private_server::PrivateSinkProcess;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kStartTimeoutMs = 20000;
constexpr int kDrainTimeoutMs = 60000;
constexpr int kSummaryTimeoutMs = 20000;
// Sizes the sender's FLV framing adds (the header block's fixed parts, per tag).
constexpr uint64_t kHeaderBlockFixed = 13 + 125 + 31 + 17;
// 11 + 5 + 4 + 4 bytes: a NAL unit of 1000 bytes counts as 1024.
constexpr uint64_t kVideoTagOverhead = 24;  // tag header, prefix, length field, tag size
// 11 + 2 + 4 bytes: an AAC frame of 300 bytes counts as 317.
constexpr uint64_t kAudioTagOverhead = 17;  // tag header, two AAC bytes, tag size

// Keeps what the sender reports for Run to poll between slices of the loop. A later error replaces
// an earlier one.
class LiveEvents final : public media::LiveEventHandler {
 public:
  void OnLiveStarted() override { ++starts; }
  void OnQualityLevel(int32_t) override {}
  void OnLiveError(int32_t code, const std::string& message) override {
    error = "live error " + std::to_string(code) + " " + message;
  }
  void OnUploadStatus(int32_t code, const std::string& message) override {
    if (code != 1000)
      error = "upload status " + std::to_string(code) + " " + message;
  }
  int starts = 0;
  std::string error;
};

// Needs a message loop on the calling thread. A negative time, as when the feed is late, is
// clamped to zero, and the loop still runs until the quit task comes up.
void RunFor(double seconds) {
  base::RunLoop run_loop;
  base::MessageLoop::current()->PostDelayedTask(
      FROM_HERE, run_loop.QuitClosure(),
      base::TimeDelta::FromMicroseconds(static_cast<int64_t>(std::max(0.0, seconds) * 1e6)));
  run_loop.Run();
}

// Runs the loop in steps of `step_s` until `done` holds or `timeout_ms` passed.
template <typename Done>
bool RunUntil(Done done, int timeout_ms, double step_s) {
  // The condition is tested before the clock, so one that already holds returns without running
  // the loop, and one that comes true in the last slice still counts. The wait can overrun the
  // timeout by about one step.
  const double deadline = MonotonicSeconds() + timeout_ms / 1000.0;
  while (!done()) {
    if (MonotonicSeconds() > deadline)
      return false;
    RunFor(step_s);
  }
  return true;
}

int Queued(media::DataSender* sender) {
  int32_t queued = 0;
  int32_t free_percent = 0;
  sender->GetSendSpeed(&queued, &free_percent);
  return queued;
}

// The upload-address answer that sends the publisher to the sink.
std::string UploadAnswer(uint16_t port) {
  // The port is appended without quotes, so it is a JSON number: port 5000 ends the text with
  // "ServerTcpPort":5000}}.
  return std::string(R"({"Code":"Success","Data":{"StreamId":")") +
         "00112233445566778899aabbccddeeff" +
         R"(","UploadToken":"bench-token","ServerIP":"127.0.0.1","ServerTcpPort":)" +
         std::to_string(port) + "}}";
}

// What the sender has to deliver for the first `count` units: the header block and one tag per
// NAL unit and AAC frame; counted into `figures`.
void CountExpected(const FlvClip& clip, size_t count, PrivateRunFigures* figures) {
  // The total has to match the sender's framing byte for byte, because it is also the count at
  // which the sink ends the connection. A change in the framing needs the constants above changed
  // too. A picture of two NAL units with 5000 and 3000 bytes adds 8048 bytes and raises
  // video_units by 2, since that field counts NAL units and not pictures.
  figures->expected_payload_bytes = kHeaderBlockFixed + clip.video_header.sps->size() +
                                    clip.video_header.pps->size() +
                                    clip.audio_header.config->size();
  for (size_t i = 0; i < count; ++i) {
    const ClipUnit& unit = clip.units[i];
    for (const auto& piece : unit.pieces)
      figures->expected_payload_bytes +=
          piece->size() + (unit.video ? kVideoTagOverhead : kAudioTagOverhead);
    (unit.video ? figures->video_units : figures->audio_frames) += unit.pieces.size();
  }
}

}  // namespace

struct PrivateRoadBench::Loop {
  // A message loop belongs to the thread that creates it, so Start, Run and the destructor must be
  // called on the same thread.
  base::MessageLoopForIO loop;
};

PrivateRoadBench::PrivateRoadBench() = default;
PrivateRoadBench::~PrivateRoadBench() {
  // Taken down in the reverse order of Start, so the loop outlives the IO thread and the peer.
  http_.reset();
  io_thread_.reset();
  loop_.reset();
}

bool PrivateRoadBench::Start(std::string* error) {
  loop_ = std::make_unique<Loop>();
  io_thread_ = std::make_unique<content::BroadcastSubThread>(content::BroadcastThread::IO);
  if (!io_thread_->StartWithOptions(base::Thread::Options(base::MessageLoop::TYPE_IO, 0))) {
    *error = "the IO thread did not start";
    return false;
  }
  http_ = std::make_unique<sorvetil::http_peer::HttpPeer>();
  if (!http_->Start(error))
    return false;
  ::setenv(media::kUploadAddressUrlVariable, http_->Url("/").c_str(), 1);
  return true;
}

PrivateRunFigures PrivateRoadBench::Run(const FlvClip& clip, const PrivateRunOptions& options) {
  PrivateRunFigures figures;
  // The units are counted before the sink starts, because the expected byte total is one of its
  // arguments.
  const size_t count = clip.CountWithin(options.seconds);
  CountExpected(clip, count, &figures);
  PrivateSinkProcess sink;
  // The sink ends the connection once everything came, so its summary tells that it did.
  std::vector<std::string> sink_args = {
      "--max-seconds=600", "--end-after-bytes=" + std::to_string(figures.expected_payload_bytes)};
  if (!options.joined_path.empty())
    sink_args.push_back("--sink=" + options.joined_path);
  if (options.stall_ms > 0) {
    sink_args.push_back("--stall-after-bytes=1");
    sink_args.push_back("--stall-ms=" + std::to_string(options.stall_ms));
  }
  if (!sink.Start(sink_args, &figures.error))
    return figures;
  // The port is known only once this run's sink is up, and the answer must be in place before the
  // sender starts.
  const Answer upload_answer = Answer::Status(200, UploadAnswer(sink.tcp_port()));
  if (!http_->Reset() || !http_->SetDefault(kUploadDispatchRoute, upload_answer)) {
    figures.error = "http_peer did not take the upload-address answer";
    return figures;
  }

  // Declared ahead of the sender, which is given its address, so on every return the local
  // reference to the sender is released first.
  LiveEvents events;
  scoped_refptr<media::DataSender> sender =
      media::DataSender::Create(&events, media::kProtocolFlv);
  if (!sender) {
    figures.error = "this build makes no data sender for the private protocol";
    return figures;
  }
  // The media profile's defaults.
  sender->Init(true, 10000);
  sender->SetSocketBuffers(8, 8);
  sender->SetExpectedServer(std::string(), std::string());
  media::LiveParams live;
  live.app_id = "bench";
  live.token = "page-token";
  live.stream_name = "bench_alias";
  live.publish_mode = media::LiveParams::kPublishModeByAlias;
  if (!sender->Start(live, true)) {
    figures.error = "the sender did not start";
    return figures;
  }
  sender->SendVideoHeader(media::VideoCaptureParams(kWidth, kHeight, 30, media::PIXEL_FORMAT_I420),
                          clip.video_header, 2372);
  media::AudioParameters audio;
  audio.Reset(media::CHANNEL_LAYOUT_STEREO, 2, 44100, 16, 441);
  sender->SendAudioHeader(audio, clip.audio_header);
  // An error ends the wait as well, so a refused live does not use up the whole timeout. If the
  // live started and an error came too, the run goes on and the error is reported at the end.
  if (!RunUntil([&] { return events.starts > 0 || !events.error.empty(); }, kStartTimeoutMs,
                0.005) ||
      events.starts == 0) {
    figures.error = "the live did not start: " + events.error;
    return figures;
  }
  // Taken after the live has started, so connecting and the upload-address request stay out of the
  // CPU figures.
  const CpuTimes cpu_start = OwnCpuTimes();
  const double start = MonotonicSeconds();
  for (size_t i = 0; i < count; ++i) {
    const ClipUnit& unit = clip.units[i];
    // Each wait is measured from the common start and not from the previous unit, so delays do not
    // add up: a unit due at 2.000 s waits 10 ms when 1.990 s have passed. Without real_time the
    // units go in back to back, and this thread's loop does not run in between.
    if (options.real_time)
      RunFor(start + unit.time_ms / 1000.0 - MonotonicSeconds());
    // The private road's encoder records carry capture-clock microseconds.
    if (unit.video) {
      media::VideoEncodeData data;
      data.units = unit.pieces;
      data.timestamp = unit.time_ms * 1000;
      data.key_frame = unit.key_frame;
      // The call wants this flag, but it is not read; a lost picture shows as bytes missing at the
      // sink.
      bool dropped = false;
      sender->SendVideo(data, &dropped);
    } else {
      media::AudioEncodeData data;
      data.frames = unit.pieces;
      data.timestamp = unit.time_ms * 1000;
      sender->SendAudio(data);
    }
  }
  // Lets the caller check that the whole backlog was handed over before a stalled sink began to
  // read again.
  figures.fed_end_s = MonotonicSeconds();
  figures.queued_after_feed = Queued(sender.get());
  // The 1 ms step sets how finely queue_empty_s is resolved.
  if (!RunUntil([&] { return Queued(sender.get()) == 0; }, kDrainTimeoutMs, 0.001)) {
    figures.error = "the sender's queue did not empty";
    return figures;
  }
  figures.queue_empty_s = MonotonicSeconds();
  // Read before the wait for the summary, so that wait and the sender's shutdown are not counted.
  figures.usage = OwnCpuTimes() - cpu_start;
  figures.cpu_s = figures.usage.total();
  // The last packet may still be on its way: the sink ends the connection once it is in.
  // When something never comes, ending the sender ends the connection instead.
  auto summary = sink.WaitForSummary(kSummaryTimeoutMs);
  sender->Stop();
  sender = nullptr;
  if (!summary)
    summary = sink.WaitForSummary(kSummaryTimeoutMs);
  if (!summary) {
    figures.error = "the sink gave no summary";
    return figures;
  }
  figures.sink = *summary;
  // Here the other figures are already filled in, so a caller has to look at the error and not
  // just at whether there are figures.
  if (!events.error.empty())
    figures.error = events.error;
  return figures;
}

}  // namespace bench
