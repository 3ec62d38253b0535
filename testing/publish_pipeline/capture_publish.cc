#include "testing/publish_pipeline/capture_publish.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

#include "base/files/file_util.h"
#include "base/location.h"
#include "base/message_loop/message_loop.h"
#include "base/run_loop.h"
#include "base/time/time.h"
#include "service/content/broadcast/broadcast_sub_thread.h"
#include "service/media/base/local_profile.h"
#include "service/media/base/local_profile_impl.h"
#include "service/media/encoder/encode_context.h"
#include "service/media/encoder/test/encode_loop_drain.h"
#include "service/media/live/live_startup.h"
#include "service/media/live/private_road/private_data_sender_impl.h"
#include "service/media/live/private_road/upload_dispatch_url.h"
#include "service/media/live_event_handler.h"
#include "testing/media_tools/outside_tool.h"
#include "service/media/record/record_startup.h"
#include "testing/publish_pipeline/loopback_tcp_capture.h"
#include "testing/publish_road/outside_tools.h"

namespace sorvetil::publish_pipeline {

namespace {

constexpr int kLivingTimeoutMs = 20000;
// The capture's start and the encoders' first units: seconds on a loaded machine.
constexpr int kFirstUnitsTimeoutMs = 20000;
// How long the last pictures the sender was given may take to reach the media server's mirror.
constexpr int kTailTimeoutMs = 20000;

// The stream id the upload-address answer hands out on the private road, and the same 16 bytes
// as private_server writes them (byte 0 first).
constexpr char kPrivateStreamIdText[] = "0000000000000000000000000000a11c";
constexpr char kPrivateWireStreamId[] = "1ca10000000000000000000000000000";
// The queue the service's profile allows by default.
constexpr int32_t kMaxSendBufferLength = 10000;

class LiveEvents final : public media::LiveEventHandler {
 public:
  void OnLiveStarted() override { events.push_back("started"); }
  // As the media provider does: the drop level goes to the encode context.
  void OnQualityLevel(int32_t level) override {
    quality_levels.push_back(level);
    if (context)
      context->SetFrameDropLevel(level);
  }
  void OnLiveError(int32_t code, const std::string& message) override {
    events.push_back("error " + std::to_string(code) + " " + message);
  }
  void OnUploadStatus(int32_t code, const std::string&) override {
    events.push_back("upload " + std::to_string(code));
  }
  bool living() const { return !events.empty() && events.front() == "started"; }
  std::vector<std::string> events;
  std::vector<int32_t> quality_levels;
  media::EncodeContext* context = nullptr;  // while the run has one
};

// The private road's peers for one run: http_peer answers the upload-address request with
// private_server, which keeps the stream; the service's IO thread carries the request.
class PrivateRoadRun {
 public:
  PrivateRoadRun(publish_road::PublishPeers* peers, const PrivateRoadOptions& options)
      : peers_(peers), options_(options) {}
  ~PrivateRoadRun() { ::unsetenv(media::kUploadAddressUrlVariable); }

  bool Prepare(std::string* error) {
    if (!options_.server || !options_.server->running() || options_.sink_path.empty()) {
      *error = "the private road needs a running private_server and a sink file";
      return false;
    }
    if (!io_thread_.StartWithOptions(base::Thread::Options(base::MessageLoop::TYPE_IO, 0))) {
      *error = "no IO thread";
      return false;
    }
    ::setenv(media::kUploadAddressUrlVariable, peers_->http().Url("/").c_str(), 1);
    const std::string answer =
        std::string(R"({"Code":"Success","Data":{"StreamId":")") + kPrivateStreamIdText +
        R"(","UploadToken":"private-road-token","ServerIP":"127.0.0.1","ServerTcpPort":)" +
        std::to_string(options_.server->tcp_port()) + "}}";
    if (!options_.server->Reset() ||
        !options_.server->SetSink(options_.sink_path, kPrivateWireStreamId) ||
        !peers_->http().SetDefault(http_peer::kUploadDispatchRoute,
                                   http_peer::Answer::Status(200, answer))) {
      *error = "the private road's peers refused their script";
      return false;
    }
    return true;
  }

  // Before the capture and the live start, so that tshark sees the connection from its first
  // segment.
  bool StartWitness(std::string* error) {
    return options_.pcap_path.empty() ||
           tshark_.Start(options_.server->tcp_port(), options_.pcap_path, error);
  }
  void StopWitness() { tshark_.Stop(); }

 private:
  publish_road::PublishPeers* const peers_;
  const PrivateRoadOptions& options_;
  content::BroadcastSubThread io_thread_{content::BroadcastThread::IO};
  LoopbackTcpCapture tshark_;
};

// Recording on, into `folder`, through a profile of its own: the service's settings file says
// enable_record and record_path.
class RecordRun {
 public:
  bool Start(media::EncodeContext* context, const std::string& folder, std::string* error) {
    const base::FilePath settings = base::FilePath(folder).Append("settings.ini");
    if (!base::CreateDirectory(base::FilePath(folder)) ||
        !base::WriteFile(settings, "[App]\nenable_record=1\nrecord_path=" + folder + "\n")) {
      *error = "no record folder " + folder;
      return false;
    }
    profile_ = std::make_unique<media::LocalProfileImpl>(settings);
    profile_->SetProtocol(media::LocalProfile::GetInstance()->GetProtocol());
    // The start-up joins the list it is given; the context tells it directly.
    startup_ = std::make_unique<media::RecordStartup>(&joined_, profile_.get());
    // The file opens before the capture starts: it is for the capture session that comes next.
    if (!startup_->Start(context->capture_session() + 1)) {
      *error = "recording did not start";
      startup_.reset();
      return false;
    }
    context_ = context;
    context_->AddObserver(startup_.get());
    return true;
  }
  // Closes the file; its name, or empty.
  std::string Stop(const std::string& folder) {
    if (!startup_) return std::string();
    context_->RemoveObserver(startup_.get());
    startup_->Stop();
    startup_.reset();
    std::error_code failed;
    for (const auto& entry : std::filesystem::directory_iterator(folder, failed)) {
      if (entry.path().extension() == ".flv") return entry.path().string();
    }
    return std::string();
  }

 private:
  media::EncodeObserverList joined_;
  std::unique_ptr<media::LocalProfileImpl> profile_;
  std::unique_ptr<media::RecordStartup> startup_;
  media::EncodeContext* context_ = nullptr;
};

// Counts what the encode context passed on. Observers are told on the creating thread, where
// the sender also learns that the live is on, so "while living" is the sender's own verdict.
class EncodedCount final : public media::EncodeObserver {
 public:
  explicit EncodedCount(const LiveEvents* live) : live_(live) {}
  void OnVideoEncodeCompleted(const media::VideoEncodeData& data) override {
    if (data.units.empty())
      return;
    ++pictures;
    if (!live_->living())
      return;
    ++pictures_live;
    // A receiver decodes from the first key frame it gets.
    key_seen_live_ = key_seen_live_ || data.key_frame;
    if (key_seen_live_)
      ++pictures_decodable;
  }
  void OnAudioEncodeCompleted(const media::AudioEncodeData& data) override {
    audio_frames += static_cast<int>(data.frames.size());
  }
  int pictures = 0;
  int pictures_live = 0;
  int pictures_decodable = 0;
  int audio_frames = 0;

 private:
  const LiveEvents* const live_;
  bool key_seen_live_ = false;
};

}  // namespace

void RunLoopFor(int ms) {
  base::RunLoop run_loop;
  base::MessageLoop::current()->PostDelayedTask(FROM_HERE, run_loop.QuitClosure(),
                                                base::TimeDelta::FromMilliseconds(ms));
  run_loop.Run();
}

void WriteVideoSdp(const std::string& path, uint16_t port) {
  std::ofstream(path) << "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=pipeline\r\n"
                      << "c=IN IP4 127.0.0.1\r\nt=0 0\r\nm=video " << port
                      << " RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
                      << "a=fmtp:96 packetization-mode=1\r\n";
}

bool RunLoopUntil(const std::function<bool()>& done, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    RunLoopFor(10);
  }
  return true;
}

namespace {

// The RTP road's witnesses: the media server mirrors the stream to `mirror` and, when asked,
// its video to a live ffprobe.
bool StartMirror(publish_road::PublishPeers* peers, const CapturePublishOptions& options,
                 publish_road::UdpCapture* mirror, publish_road::LiveSdpProbe* probe,
                 CapturePublishResult* result) {
  if (!mirror->Start(&result->error) ||
      !peers->media().SetMirror(publish_road::PublishPeers::kStreamId, mirror->port(), -1)) {
    result->error = "no mirror of the media server: " + result->error;
    return false;
  }
  result->mirror_port = mirror->port();
  if (!options.probe_sdp.empty()) {
    const uint16_t probe_port = publish_road::FindFreeRtpPortPair();
    WriteVideoSdp(options.probe_sdp, probe_port);
    if (!peers->media().SetMirror(publish_road::PublishPeers::kStreamId, probe_port, 96) ||
        !probe->Start(options.probe_sdp, probe_port, 10000)) {
      result->error = "ffprobe never listened";
      return false;
    }
  }
  return true;
}

}  // namespace

CapturePublishResult PublishFromCapture(publish_road::PublishPeers* peers,
                                        const CapturePublishOptions& options) {
  CapturePublishResult result;
  // The capture's devices want a UI loop; the harness runs on this one.
  base::MessageLoop loop(base::MessageLoop::TYPE_UI);
  const bool private_road = options.protocol != media::kProtocolRtp;
  const std::string& record_folder = options.private_road.record_folder;
  std::unique_ptr<PrivateRoadRun> private_run;
  if (private_road) {
    private_run = std::make_unique<PrivateRoadRun>(peers, options.private_road);
    // tshark starts before the capture: on a loaded machine it takes seconds, which the
    // capture's main thread would spend behind.
    if (!private_run->Prepare(&result.error) || !private_run->StartWitness(&result.error))
      return result;
  }
  media::LocalProfile::GetInstance()->SetProtocol(options.protocol);
  LiveEvents live;
  EncodedCount encoded(&live);
  publish_road::UdpCapture mirror;
  publish_road::LiveSdpProbe probe;
  RecordRun record;
  {
    media::EncodeContext context;
    live.context = &context;
    context.StartThread();
    context.AddObserver(&encoded);
    media::LiveStartup startup(&context, &live);
    // The private road runs with the profile's defaults: its queue limit and the quality
    // controller on.
    startup.Init(private_road, private_road ? kMaxSendBufferLength : 0);
    media::VideoEncodeParams encode;
    encode.bit_rate = 1500;
    context.SetVideoEncodeParams(encode);

    capture_pipeline::RunOptions run;
    run.seconds = options.seconds;
    run.width = options.width;
    run.height = options.height;
    run.frame_rate = options.frame_rate;
    run.consumers = {&context};
    // The live goes on over a running preview, as the page starts it, once the encoders'
    // headers reached the sender: the RTP sender hands the engine the picture size at its
    // start. The router initialises its consumers when the first picture and packet arrive,
    // and each header is posted before the first unit of its encoder.
    run.on_started = [&]() {
      if (!RunLoopUntil([&] { return encoded.pictures > 0 && encoded.audio_frames > 0; },
                        kFirstUnitsTimeoutMs)) {
        result.error = "the encode context encoded nothing";
        return false;
      }
      if (!private_road && !StartMirror(peers, options, &mirror, &probe, &result))
        return false;
      media::LiveParams params;
      params.stream_name = "capture_live";
      // The private road publishes to the stream the upload-address answer names.
      if (!startup.data_sender()->Start(params, private_road)) {
        result.error = "the data sender did not start";
        return false;
      }
      result.live_started = RunLoopUntil([&] { return !live.events.empty(); }, kLivingTimeoutMs);
      if (!result.live_started)
        result.error = "the live never started";
      return live.living();
    };
    // Recording opens its file before the capture, so that it gets the encoders' headers.
    if (record_folder.empty() || record.Start(&context, record_folder, &result.error))
      result.capture = capture_pipeline::RunCapturePipeline(run);
    auto* private_sender = dynamic_cast<media::PrivateDataSenderImpl*>(startup.sender());
    if (result.capture.started) {
      media::test::DrainThrough(context.encode_loop());
      if (private_sender) {
        // Everything queued goes out, and the server has appended all of it.
        const bool delivered = RunLoopUntil(
            [&] {
              const auto state = options.private_road.server->State();
              return private_sender->send_queue().empty() && !private_sender->in_flight() &&
                     state &&
                     state->sink_bytes == static_cast<int64_t>(private_sender->flv_bytes_sent());
            },
            kLivingTimeoutMs);
        if (!delivered && result.error.empty())
          result.error = "the private road did not deliver the queue";
      } else {
        // The sender's last pictures reach the media server, whose mirror shows them.
        const auto sent = static_cast<size_t>(encoded.pictures_live);
        RunLoopUntil([&] { return mirror.Pictures(96) >= sent; }, kTailTimeoutMs);
      }
    } else if (result.error.empty()) {
      result.error = "the capture did not start";
    }
    if (private_sender)
      result.pictures_queued = static_cast<int>(private_sender->pictures_queued());
    startup.data_sender()->Stop();
    result.record_file = record.Stop(record_folder);
    if (private_run)
      private_run->StopWitness();
    if (!options.probe_sdp.empty() && !private_road)
      result.probed = probe.Finish();
    mirror.Stop();
    media::test::DrainThrough(context.encode_loop());
    context.RemoveObserver(&encoded);
    live.context = nullptr;
    result.pictures_dropped_behind_encoder = context.backlog().dropped_in_all().pictures;
  }
  media::LocalProfile::GetInstance()->SetProtocol(media::kProtocolFlv);
  result.pictures_encoded = encoded.pictures;
  result.pictures_encoded_live = encoded.pictures_live;
  result.pictures_decodable = encoded.pictures_decodable;
  result.audio_frames_encoded = encoded.audio_frames;
  result.quality_levels = live.quality_levels;
  result.live_events = live.events;
  result.mirrored = mirror.datagrams();
  return result;
}

std::string FfmpegDecodeComplaints(const std::string& path, int* status) {
  return media_tools::RunCapture("timeout 120 ffmpeg -nostdin -v error -i '" + path +
                                     "' -fps_mode passthrough -enc_time_base -1 -f null - 2>&1",
                                 status);
}

}  // namespace sorvetil::publish_pipeline
