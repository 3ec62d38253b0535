#include "testing/publish_pipeline/capture_publish.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>

#include "base/location.h"
#include "base/message_loop/message_loop.h"
#include "base/run_loop.h"
#include "base/time/time.h"
#include "service/media/base/local_profile.h"
#include "service/media/base/publish_protocol.h"
#include "service/media/encoder/encode_context.h"
#include "service/media/encoder/test/encode_loop_drain.h"
#include "service/media/live/live_startup.h"
#include "service/media/live_event_handler.h"
#include "testing/publish_road/outside_tools.h"

namespace sorvetil::publish_pipeline {

namespace {

constexpr int kLivingTimeoutMs = 20000;
constexpr int kFirstUnitsTimeoutMs = 5000;
// One more receiver-report interval of the media server after the last picture.
constexpr int kTailMs = 1500;

class LiveEvents final : public media::LiveEventHandler {
 public:
  void OnLiveStarted() override { events.push_back("started"); }
  void OnQualityLevel(int32_t) override {}
  void OnLiveError(int32_t code, const std::string& message) override {
    events.push_back("error " + std::to_string(code) + " " + message);
  }
  void OnUploadStatus(int32_t code, const std::string&) override {
    events.push_back("upload " + std::to_string(code));
  }
  bool living() const { return !events.empty() && events.front() == "started"; }
  std::vector<std::string> events;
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

CapturePublishResult PublishFromCapture(publish_road::PublishPeers* peers,
                                        const CapturePublishOptions& options) {
  CapturePublishResult result;
  // The capture's devices want a UI loop; the harness runs on this one.
  base::MessageLoop loop(base::MessageLoop::TYPE_UI);
  media::LocalProfile::GetInstance()->SetProtocol(media::kProtocolRtp);
  LiveEvents live;
  EncodedCount encoded(&live);
  publish_road::UdpCapture mirror;
  publish_road::LiveSdpProbe probe;
  {
    media::EncodeContext context;
    context.StartThread();
    context.AddObserver(&encoded);
    media::LiveStartup startup(&context, &live);
    startup.Init(false, 0);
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
    // headers reached the sender: it hands the engine the picture size at its start. The
    // router initialises its consumers when the first picture and packet arrive, and each
    // header is posted before the first unit of its encoder.
    run.on_started = [&]() {
      if (!RunLoopUntil([&] { return encoded.pictures > 0 && encoded.audio_frames > 0; },
                        kFirstUnitsTimeoutMs)) {
        result.error = "the encode context encoded nothing";
        return false;
      }
      if (!mirror.Start(&result.error) ||
          !peers->media().SetMirror(publish_road::PublishPeers::kStreamId, mirror.port(), -1)) {
        result.error = "no mirror of the media server: " + result.error;
        return false;
      }
      result.mirror_port = mirror.port();
      if (!options.probe_sdp.empty()) {
        const uint16_t probe_port = publish_road::FindFreeRtpPortPair();
        WriteVideoSdp(options.probe_sdp, probe_port);
        if (!peers->media().SetMirror(publish_road::PublishPeers::kStreamId, probe_port, 96) ||
            !probe.Start(options.probe_sdp, probe_port, 10000)) {
          result.error = "ffprobe never listened";
          return false;
        }
      }
      media::LiveParams params;
      params.stream_name = "capture_live";
      if (!startup.data_sender()->Start(params, false)) {
        result.error = "the RTP data sender did not start";
        return false;
      }
      result.live_started = RunLoopUntil([&] { return !live.events.empty(); }, kLivingTimeoutMs);
      if (!result.live_started)
        result.error = "the live never started";
      return live.living();
    };
    result.capture = capture_pipeline::RunCapturePipeline(run);
    if (result.capture.started) {
      media::test::DrainThrough(context.encode_loop());
      RunLoopFor(kTailMs);
    } else if (result.error.empty()) {
      result.error = "the capture did not start";
    }
    startup.data_sender()->Stop();
    if (!options.probe_sdp.empty())
      result.probed = probe.Finish();
    mirror.Stop();
    media::test::DrainThrough(context.encode_loop());
    context.RemoveObserver(&encoded);
  }
  media::LocalProfile::GetInstance()->SetProtocol(media::kProtocolFlv);
  result.pictures_encoded = encoded.pictures;
  result.pictures_encoded_live = encoded.pictures_live;
  result.pictures_decodable = encoded.pictures_decodable;
  result.audio_frames_encoded = encoded.audio_frames;
  result.live_events = live.events;
  result.mirrored = mirror.datagrams();
  return result;
}

}  // namespace sorvetil::publish_pipeline
