// Ten seconds of generated 640 x 480 camera pictures and a 1 kHz microphone tone are published
// on the RTP road (protocol 1) through the service's own pipeline: the encode context with the
// engine library's encoders, the live start-up and the RTP data sender, into libostrel.so,
// which publishes to http_peer and media_server. Two aliases of the stream player play the
// stream back at the same time into two picture cells. The verdicts come from outside tools:
// - ffprobe counts the pictures of the media server's plain-RTP mirror through an SDP file;
// - tshark reads the whole mirror from a pcap: payload types 96 and 97, no sequence gaps in
//   the media, the FEC packets counted apart (mirrored_rtp_judge.h);
// - ffmpeg decodes both cells' .y4m files without a word;
// - sox hears the tone in the WAV file the outside engine's player wrote.
// The synthetic devices also go through the capture start-up and the router on both roads; the
// private road's case is judged by ffmpeg, ffprobe, flvmeta and tshark on private_server's file.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/bind.h"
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
#include "service/media/media_delegate.h"
#include "service/media/player/media_player.h"
#include "testing/media_tools/outside_tool.h"
#include "testing/publish_pipeline/capture_publish.h"
#include "testing/publish_pipeline/loopback_tcp_capture.h"
#include "testing/publish_pipeline/mirrored_rtp_judge.h"
#include "testing/publish_pipeline/picture_cells.h"
#include "testing/publish_pipeline/synthetic_capture.h"
#include "testing/publish_road/outside_tools.h"
#include "testing/publish_road/publish_peers.h"
#include "testing/publish_road/udp_capture.h"
#include "testing/record_road/flv_judges.h"

namespace sorvetil::publish_pipeline {
namespace {

using http_peer::Answer;
using media_tools::RunCapture;
using publish_road::PublishPeers;

constexpr int kSeconds = 10;
constexpr int kFrameRate = 25;
constexpr double kToneHz = 1000.0;
constexpr int kLivingTimeoutMs = 20000;
// How long the last pictures encoded may take to reach the media server's mirror.
constexpr int kTailTimeoutMs = 20000;

class Events final : public media::LiveEventHandler, public media::MediaDelegate {
 public:
  // LiveEventHandler:
  void OnLiveStarted() override { live.push_back("started"); }
  void OnQualityLevel(int32_t) override {}
  void OnLiveError(int32_t code, const std::string& message) override {
    live.push_back("error " + std::to_string(code) + " " + message);
  }
  void OnUploadStatus(int32_t code, const std::string&) override {
    live.push_back("upload " + std::to_string(code));
  }
  // MediaDelegate:
  void OnVolume(double) override {}
  void OnRender(const uint8_t*, int32_t, int32_t, int32_t) override {}
  void OnLiveStatus(bool, const std::string&) override {}
  void OnDeviceResult(int32_t, int32_t) override {}
  void OnPlayStatus(int32_t code, const std::string&) override { play.push_back(code); }

  std::vector<std::string> live;
  std::vector<int32_t> play;
};

// Counts what the encode context passed on.
class EncodedCount final : public media::EncodeObserver {
 public:
  void OnVideoEncodeCompleted(const media::VideoEncodeData& data) override {
    if (!data.units.empty())
      ++pictures;
  }
  void OnAudioEncodeCompleted(const media::AudioEncodeData& data) override {
    audio_frames += static_cast<int>(data.frames.size());
  }
  int pictures = 0;
  int audio_frames = 0;
};

// Runs the main loop until the monotonic clock reaches `deadline`.
void RunUntil(std::chrono::steady_clock::time_point deadline) {
  const auto now = std::chrono::steady_clock::now();
  base::RunLoop run_loop;
  const int64_t wait_us =
      std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::microseconds>(deadline - now)
                               .count());
  base::MessageLoop::current()->PostDelayedTask(FROM_HERE, run_loop.QuitClosure(),
                                                base::TimeDelta::FromMicroseconds(wait_us));
  run_loop.Run();
}

std::string Folder() {
  static const std::string folder = [] {
    std::string path = ::testing::TempDir() + "publish_pipeline_" + std::to_string(getpid());
    std::system(("mkdir -p '" + path + "'").c_str());
    return path;
  }();
  return folder;
}

// ffprobe's report of the mirrored video: H.264 at the capture's size, the pictures within
// 2 % of those encoded.
void ExpectProbedPictures(const std::string& probed, int width, int height, int encoded) {
  const auto fields = publish_road::CompactFields(probed, "stream");
  EXPECT_EQ(fields.count("codec_name") ? fields.at("codec_name") : "", "h264") << probed;
  EXPECT_EQ(fields.count("width") ? fields.at("width") : "", std::to_string(width)) << probed;
  EXPECT_EQ(fields.count("height") ? fields.at("height") : "", std::to_string(height)) << probed;
  const int probed_frames =
      fields.count("nb_read_frames") ? std::atoi(fields.at("nb_read_frames").c_str()) : 0;
  EXPECT_NEAR(probed_frames, encoded, encoded * 0.02) << probed;
}

// tshark over a pcap of the mirror: both media payload types, each stream's media packets
// without a gap, its FEC packets numbered and stamped after its media.
void ExpectWholeRtp(const std::vector<publish_road::Bytes>& mirrored, uint16_t mirror_port) {
  EXPECT_EQ(JudgeMirroredRtp(mirrored, mirror_port, Folder() + "/mirror.pcap"), "");
}

// What one publish through the pipeline left behind.
struct PublishRun {
  int pictures_fed = 0;
  int pictures_encoded = 0;
  // Dropped, counted, while the encoder was a few hundred milliseconds behind (a loaded
  // machine): the encode context's sound answer to a slow encoder.
  int64_t pictures_dropped_behind_encoder = 0;
  int audio_frames_encoded = 0;
  std::vector<std::string> live_events;
  std::vector<int32_t> play_events;
  std::string probed;  // ffprobe's report of the mirrored video
  std::vector<publish_road::Bytes> mirrored;
  uint16_t mirror_port = 0;
  std::vector<uint64_t> keys;  // of the aliases, in order
  std::map<uint64_t, int> cell_pictures;
  std::vector<uint64_t> stopped;
  std::vector<std::string> cell_files;
};

class PublishPipelineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const char* tool : {"ffmpeg", "ffprobe", "tshark", "sox", "flvmeta"}) {
      if (!media_tools::ToolInPath(tool)) {
        missing_tool_ = new std::string(media_tools::MissingToolText(tool));
        return;
      }
    }
    peers_ = new PublishPeers;
    private_server_ = new private_server::PrivateServer;
    std::string error;
    if (!peers_->Start(&error) || !private_server_->Start(&error))
      missing_tool_ = new std::string("the peers did not start: " + error);
  }
  static void TearDownTestSuite() {
    delete peers_;
    peers_ = nullptr;
    delete private_server_;
    private_server_ = nullptr;
    delete missing_tool_;
    missing_tool_ = nullptr;
    std::system(("rm -rf '" + Folder() + "'").c_str());
  }
  void SetUp() override {
    // A missing tool fails the case: a skipped one would count as passed.
    ASSERT_EQ(missing_tool_, nullptr) << *missing_tool_;
    std::string error;
    ASSERT_TRUE(peers_->Reset(&error)) << error;
    media::LocalProfile::GetInstance()->SetProtocol(media::kProtocolRtp);
  }
  void TearDown() override { media::LocalProfile::GetInstance()->SetProtocol(media::kProtocolFlv); }

  // The play side: the uploaded SDP is served back, and the schedule names the media server.
  bool ScriptPlay() {
    auto requests = peers_->http().Requests();
    if (!requests)
      return false;
    for (const auto& request : *requests) {
      if (request.method == "PUT" && request.path.rfind("/sdp/", 0) == 0 &&
          !peers_->http().SetDefault(http_peer::kSdpFetchRoute, Answer::Status(200, request.body)))
        return false;
    }
    const std::string play =
        std::string("{\"Code\":\"Success\",\"Rtp\":[{\"Format\":\"Sdp\",\"StreamId\":\"") +
        PublishPeers::kStreamId + "\",\"TcpPort\":" + std::to_string(peers_->media().tcp_port()) +
        ",\"UdpPort\":" + std::to_string(peers_->media().udp_port()) +
        ",\"PlayToken\":\"ptok\",\"Url\":\"" + peers_->http().Url("/sdp/road") + "\"}]}";
    return peers_->http().SetDefault(http_peer::kPlayScheduleRoute, Answer::Status(200, play));
  }

  // Publishes `seconds` of capture in real time while the aliases (with their speaker device)
  // play the stream back, then stops everything.
  PublishRun Publish(int seconds, const std::vector<std::pair<std::string, std::string>>& aliases) {
    PublishRun run;
    base::MessageLoop loop;
    Events events;
    EncodedCount encoded;
    SyntheticCapture::Options options;
    options.frame_rate = kFrameRate;
    options.tone_hz = kToneHz;
    const SyntheticCapture capture(options);

    media::EncodeContext context;
    EXPECT_TRUE(context.StartThread());
    context.AddObserver(&encoded);
    media::LiveStartup startup(&context, &events);
    startup.Init(false, 0);
    EXPECT_NE(startup.sender(), nullptr);
    media::VideoEncodeParams encode;
    encode.bit_rate = 1500;
    context.SetVideoEncodeParams(encode);
    context.OnCaptureStarted();
    context.OnVideoInitialized(capture.video_format());
    context.OnAudioInitialized(capture.audio_format());
    media::test::DrainThrough(context.encode_loop());  // The headers reach the sender.

    // The mirror: every packet to the test's capture, the video to a live ffprobe.
    publish_road::UdpCapture mirror;
    std::string error;
    EXPECT_TRUE(mirror.Start(&error)) << error;
    run.mirror_port = mirror.port();
    const uint16_t probe_port = publish_road::FindFreeRtpPortPair();
    const std::string sdp_path = Folder() + "/video.sdp";
    WriteVideoSdp(sdp_path, probe_port);
    EXPECT_TRUE(peers_->media().SetMirror(PublishPeers::kStreamId, mirror.port(), -1));
    EXPECT_TRUE(peers_->media().SetMirror(PublishPeers::kStreamId, probe_port, 96));
    publish_road::LiveSdpProbe probe;
    EXPECT_TRUE(probe.Start(sdp_path, probe_port, 10000)) << "ffprobe never listened";

    media::LiveParams live;
    live.stream_name = "pipeline_live";
    EXPECT_TRUE(startup.data_sender()->Start(live, false));
    if (!RunLoopUntil([&] { return !events.live.empty(); }, kLivingTimeoutMs)) {
      ADD_FAILURE() << "the live never started";
      return run;
    }

    EXPECT_TRUE(ScriptPlay());
    PictureCells cells(Folder());
    media::CMediaPlayer player(&events, &cells);
    const std::string play_params = "{\"interactive_download_extra_delay_ms\": 300}";
    for (const auto& [alias, speaker] : aliases) {
      player.Play(alias, "", "", speaker, play_params);
      run.keys.push_back(player.PlayerKey(alias));
    }
    EXPECT_TRUE(peers_->media().Packets(
        media_server::PacketQuery::Of(media_server::kPlayAnswer)
            .Sent()
            .Wait(static_cast<int>(aliases.size()), 15000)));

    // Capture at its own pace: a 10 ms audio packet per tick and a picture every fourth.
    const int ticks = seconds * 100;
    const int ticks_per_picture = 100 / kFrameRate;
    const auto start = std::chrono::steady_clock::now();
    for (int tick = 0; tick < ticks; ++tick) {
      context.OnAudioReceived(capture.AudioPacket(tick));
      if (tick % ticks_per_picture == 0)
        context.OnVideoReceived(capture.Picture(run.pictures_fed++));
      RunUntil(start + std::chrono::milliseconds(10 * (tick + 1)));
    }
    media::test::DrainThrough(context.encode_loop());
    // Every picture encoded reaches the media server's mirror, and the players play on
    // meanwhile.
    RunLoopUntil([&] { return mirror.Pictures(96) >= static_cast<size_t>(encoded.pictures); },
                 kTailTimeoutMs);
    player.StopAll();
    startup.data_sender()->Stop();
    run.probed = probe.Finish();
    mirror.Stop();
    context.OnCaptureStopped();
    media::test::DrainThrough(context.encode_loop());
    context.RemoveObserver(&encoded);

    run.pictures_dropped_behind_encoder = context.backlog().dropped_in_all().pictures;
    run.pictures_encoded = encoded.pictures;
    run.audio_frames_encoded = encoded.audio_frames;
    run.live_events = events.live;
    run.play_events = events.play;
    run.mirrored = mirror.datagrams();
    for (uint64_t key : run.keys)
      run.cell_pictures[key] = cells.pictures(key);
    run.stopped = cells.stopped();
    run.cell_files = cells.Close();
    return run;
  }

  static inline PublishPeers* peers_ = nullptr;
  static inline private_server::PrivateServer* private_server_ = nullptr;
  static inline std::string* missing_tool_ = nullptr;
};

TEST_F(PublishPipelineTest, TenSecondsPublishedThroughThePipelinePlayBackInTwoCells) {
  // The outside engine's audio output is one for the process; both aliases play into nothing.
  const PublishRun run = Publish(kSeconds, {{"alias_one", "null"}, {"alias_two", "null"}});
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(run.pictures_fed, kSeconds * kFrameRate);
  // Every picture fed was encoded, or dropped and counted behind a slow encoder; most were
  // encoded.
  EXPECT_EQ(run.pictures_encoded + run.pictures_dropped_behind_encoder, run.pictures_fed);
  EXPECT_GT(run.pictures_encoded, run.pictures_fed / 2);
  EXPECT_GT(run.audio_frames_encoded, kSeconds * 48000 / 2048 - 3);
  EXPECT_EQ(run.live_events, (std::vector<std::string>{"started", "upload 1000"}));

  // What was encoded is what the media server got, whole.
  ExpectProbedPictures(run.probed, 640, 480, run.pictures_encoded);
  ExpectWholeRtp(run.mirrored, run.mirror_port);

  int status = -1;
  // Both cells hold pictures that ffmpeg reads without complaint, and each stop told its cell.
  ASSERT_EQ(run.keys.size(), 2u);
  for (uint64_t key : run.keys) {
    EXPECT_GT(run.cell_pictures.count(key) ? run.cell_pictures.at(key) : 0,
              run.pictures_encoded / 2);
  }
  EXPECT_EQ(run.stopped, run.keys);
  ASSERT_EQ(run.cell_files.size(), 2u);
  for (const std::string& file : run.cell_files) {
    const std::string said =
        FfmpegDecodeComplaints(file, &status);
    EXPECT_EQ(status, 0) << file;
    EXPECT_EQ(said, "") << file;
  }
  EXPECT_EQ(std::count(run.play_events.begin(), run.play_events.end(), 1002), 2)
      << "each alias reports its first picture";
}

TEST_F(PublishPipelineTest, SyntheticDevicesThroughTheRouterReachTheMediaServerWhole) {
  // The device script's camera and microphone, through the capture start-up and the router.
  CapturePublishOptions options;
  options.seconds = 4;
  options.probe_sdp = Folder() + "/capture_video.sdp";
  const CapturePublishResult run = PublishFromCapture(peers_, options);
  ASSERT_EQ(run.error, "");
  EXPECT_EQ(run.live_events, (std::vector<std::string>{"started", "upload 1000"}));
  EXPECT_EQ(run.capture.output_format.width, options.width);
  EXPECT_EQ(run.capture.output_format.height, options.height);
  // The camera and the router kept their pace; the encode context encoded every picture or
  // dropped it, counted, behind a slow encoder.
  EXPECT_GT(run.capture.pictures_delivered,
            static_cast<uint64_t>(options.seconds * options.frame_rate / 2));
  EXPECT_GT(run.pictures_encoded_live, options.seconds * options.frame_rate / 4);
  EXPECT_EQ(run.pictures_dropped(), 0);
  EXPECT_GT(run.audio_frames_encoded, options.seconds * 48000 / 2048 / 2);

  ExpectProbedPictures(run.probed, options.width, options.height, run.pictures_decodable);
  ExpectWholeRtp(run.mirrored, run.mirror_port);
}

// 32 bytes of `bytes` from `at`, in hex.
std::string HexAround(const std::string& bytes, size_t at) {
  std::string hex;
  char two[3];
  for (size_t i = at; i < bytes.size() && i < at + 32; ++i) {
    std::snprintf(two, sizeof(two), "%02x", static_cast<uint8_t>(bytes[i]));
    hex += two;
  }
  return hex;
}

// ffprobe's reading of one stream of an FLV file.
std::map<std::string, std::string> ProbedFlvStream(const std::string& path, const char* stream) {
  return publish_road::CompactFields(
      RunCapture(std::string("timeout 120 ffprobe -v error -count_frames -select_streams ") +
                 stream + " -show_entries stream=codec_name,width,height,nb_read_frames "
                 "-of compact '" + path + "' 2>&1"),
      "stream");
}

// The private road, 20 s from the device script: the sender's packets reach private_server
// whole. ffmpeg decodes the joined payloads without a word, ffprobe finds H.264 and AAC with the
// pictures the sender queued, flvmeta finds no error, and tshark's view of the connection, its
// framing stripped, is the server's file byte for byte.
TEST_F(PublishPipelineTest, TwentySecondsOverThePrivateRoadReachThePrivateServerWhole) {
  CapturePublishOptions options;
  options.protocol = media::kProtocolFlv;
  options.seconds = 20;
  options.private_road.server = private_server_;
  options.private_road.sink_path = Folder() + "/joined.flv";
  options.private_road.pcap_path = Folder() + "/private_road.pcap";
  const CapturePublishResult run = PublishFromCapture(peers_, options);
  ASSERT_EQ(run.error, "");
  EXPECT_EQ(run.live_events, (std::vector<std::string>{"started", "upload 1000"}));
  // x264's two frame threads still hold their pictures when the capture ends; a picture
  // dropped behind a slow encoder is counted, not lost.
  EXPECT_LE(run.pictures_dropped(), 2);
  EXPECT_GT(run.pictures_encoded_live, options.seconds * options.frame_rate / 4);
  // The sender queued what was encoded while live, from its first key picture on.
  EXPECT_GT(run.pictures_queued, run.pictures_encoded_live * 3 / 4);
  EXPECT_LE(run.pictures_queued, run.pictures_encoded_live);
  // Loopback keeps up: every decision of the quality controller leaves the encoder alone.
  EXPECT_GE(run.quality_levels.size(), 5u);
  EXPECT_EQ(std::count(run.quality_levels.begin(), run.quality_levels.end(), 0),
            static_cast<long>(run.quality_levels.size()));

  const std::string& joined = options.private_road.sink_path;
  int status = -1;
  EXPECT_EQ(FfmpegDecodeComplaints(joined, &status), "");
  EXPECT_EQ(status, 0);
  const auto video = ProbedFlvStream(joined, "v:0");
  EXPECT_EQ(video.count("codec_name") ? video.at("codec_name") : "", "h264");
  EXPECT_EQ(video.count("width") ? video.at("width") : "", std::to_string(options.width));
  EXPECT_EQ(video.count("height") ? video.at("height") : "", std::to_string(options.height));
  const int probed = video.count("nb_read_frames") ? std::atoi(video.at("nb_read_frames").c_str())
                                                   : 0;
  EXPECT_NEAR(probed, run.pictures_queued, run.pictures_queued * 0.02);
  const auto audio = ProbedFlvStream(joined, "a:0");
  EXPECT_EQ(audio.count("codec_name") ? audio.at("codec_name") : "", "aac");
  std::string report;
  EXPECT_TRUE(record_road::FlvmetaFindsNoError(joined, &report)) << report;

  std::string error;
  const std::string witnessed = PrivateStreamPayloads(options.private_road.pcap_path, &error);
  EXPECT_EQ(error, "");
  const std::vector<uint8_t> file = media_tools::ReadFileBytes(joined);
  EXPECT_GT(file.size(), 100000u);
  const std::string kept(file.begin(), file.end());
  const size_t differ =
      std::mismatch(witnessed.begin(), witnessed.end(), kept.begin(), kept.end()).first -
      witnessed.begin();
  EXPECT_TRUE(witnessed == kept) << witnessed.size() << " bytes on the wire, " << kept.size()
                                 << " in the file, the first difference at " << differ
                                 << ":\n wire " << HexAround(witnessed, differ)
                                 << "\n file " << HexAround(kept, differ);
}

TEST_F(PublishPipelineTest, TheOutsideEnginesWavSinkHoldsTheMicrophonesTone) {
  // The deployment's WAV output of the outside engine, chosen by its name (the choice is the
  // process's, and an earlier case chose "null").
  const std::string wav = Folder() + "/played.wav";
  setenv("SORVETIL_CINDRAL_AUDIO_SINK", wav.c_str(), 1);
  const PublishRun run = Publish(4, {{"alias_sound", wav}});
  unsetenv("SORVETIL_CINDRAL_AUDIO_SINK");
  ASSERT_FALSE(HasFatalFailure());
  int status = -1;
  // sox's estimate is for one channel: the left one.
  const std::string stat = RunCapture("sox '" + wav + "' -n remix 1 stat 2>&1", &status);
  ASSERT_EQ(status, 0) << stat;
  EXPECT_NE(stat.find("Length (seconds):"), std::string::npos) << stat;
  const size_t at = stat.find("Rough   frequency:");
  ASSERT_NE(at, std::string::npos) << stat;
  EXPECT_NEAR(std::stoi(stat.substr(at + 18)), kToneHz, kToneHz * 0.01) << stat;
}

}  // namespace
}  // namespace sorvetil::publish_pipeline
