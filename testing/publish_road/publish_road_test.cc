// The publish road end to end, judged by outside decoders: an H.264 + AAC clip made by ffmpeg
// is handed, frame by frame at its capture times, to the publish adapter, which publishes it
// through http_peer (schedule, SDP upload) to media_server. The media server mirrors the
// stream's plain RTP back to this test and to a live ffprobe. The verdicts:
// - ffprobe, reading the mirror live through an SDP file, decodes as many pictures as the
//   source has, at the source's size;
// - GStreamer's rtph264depay, reading the mirror from a pcap, gives pictures that decode to
//   exactly the source's pictures (framemd5);
// - the AAC payloads, framed as ADTS again, are the source's frames byte for byte and ffprobe
//   decodes every one of them;
// - the engine's own statistics count what arrived.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "testing/pcap/pcap_writer.h"
#include "testing/publish_road/adts_frames.h"
#include "testing/publish_road/clip_publisher.h"
#include "testing/publish_road/media_clip.h"
#include "testing/media_tools/outside_tool.h"
#include "testing/publish_road/outside_tools.h"
#include "testing/publish_road/publish_peers.h"
#include "testing/publish_road/rtp_view.h"
#include "testing/publish_road/udp_capture.h"

namespace sorvetil::publish_road {
namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr int kFrameRate = 25;
constexpr int kVideoPayloadType = 96;
constexpr int kAudioPayloadType = 97;
// Far above the clip's rate, so the frame-rate controller has no reason to skip frames.
constexpr int kPublishBitrate = 4000000;
constexpr int kLivingTimeoutMs = 15000;
// After the last frame: one more receiver report interval of the media server.
constexpr int kTailMs = 1300;
constexpr int kTailTimeoutMs = 20000;
constexpr int kProbeBindTimeoutMs = 10000;

std::string TempPath(const std::string& name) {
  return ::testing::TempDir() + "publish_road_" + std::to_string(getpid()) + "_" + name;
}

// The mirror's datagrams of one payload type in sequence order (the engine's numbering starts
// at 0 and the clip is far too short to wrap).
std::vector<Bytes> OfPayloadType(const std::vector<Bytes>& datagrams, int payload_type) {
  std::vector<Bytes> packets;
  for (const Bytes& datagram : datagrams) {
    const RtpView rtp = ReadRtp(datagram);
    if (rtp.valid && rtp.payload_type == payload_type)
      packets.push_back(datagram);
  }
  std::stable_sort(packets.begin(), packets.end(), [](const Bytes& a, const Bytes& b) {
    return ReadRtp(a).sequence < ReadRtp(b).sequence;
  });
  return packets;
}

class PublishRoadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const char* tool : {"ffmpeg", "ffprobe", "gst-launch-1.0"}) {
      if (!sorvetil::media_tools::ToolInPath(tool)) {
        missing_tool_ = new std::string(sorvetil::media_tools::MissingToolText(tool));
        return;
      }
    }
    std::string error;
    ClipOptions options;
    options.width = kWidth;
    options.height = kHeight;
    options.frame_rate = kFrameRate;
    options.seconds = 4;
    files_ = new ClipFiles();
    ASSERT_TRUE(MakeClip(options, TempPath("clip"), files_, &error)) << error;
    clip_ = new Clip();
    ASSERT_TRUE(LoadClip(*files_, kWidth, kHeight, kFrameRate, clip_, &error)) << error;
    peers_ = new PublishPeers();
    ASSERT_TRUE(peers_->Start(&error)) << error;
  }
  static void TearDownTestSuite() {
    delete peers_;
    peers_ = nullptr;
    if (files_ != nullptr) {
      std::remove(files_->h264_path.c_str());
      std::remove(files_->adts_path.c_str());
    }
    delete files_;
    files_ = nullptr;
    delete clip_;
    clip_ = nullptr;
    delete missing_tool_;
    missing_tool_ = nullptr;
  }
  void SetUp() override {
    // A missing tool fails every case: skipped cases would count as passed.
    ASSERT_EQ(missing_tool_, nullptr) << *missing_tool_;
    ASSERT_NE(peers_, nullptr);
    std::string error;
    ASSERT_TRUE(peers_->Reset(&error)) << error;
  }
  void TearDown() override {
    for (const std::string& path : temp_files_)
      std::remove(path.c_str());
  }

  std::string Temp(const std::string& name) {
    temp_files_.push_back(TempPath(name));
    return temp_files_.back();
  }

  // ffmpeg's per-picture hashes of a decoded H.264 file and of raw I420 pictures.
  static std::vector<std::string> DecodedHashes(const std::string& h264_path) {
    return FrameHashes(RunCapture("timeout 60 ffmpeg -nostdin -v error -i '" + h264_path +
                                  "' -f framemd5 -pix_fmt yuv420p -"));
  }
  static std::vector<std::string> RawPictureHashes(const std::string& yuv_path) {
    return FrameHashes(RunCapture(
        "timeout 60 ffmpeg -nostdin -v error -f rawvideo -pix_fmt yuv420p -s " +
        std::to_string(kWidth) + "x" + std::to_string(kHeight) + " -i '" + yuv_path +
        "' -f framemd5 -"));
  }

  static std::string* missing_tool_;
  static ClipFiles* files_;
  static Clip* clip_;
  static PublishPeers* peers_;
  std::vector<std::string> temp_files_;
};

std::string* PublishRoadTest::missing_tool_ = nullptr;
ClipFiles* PublishRoadTest::files_ = nullptr;
Clip* PublishRoadTest::clip_ = nullptr;
PublishPeers* PublishRoadTest::peers_ = nullptr;

TEST_F(PublishRoadTest, AClipPublishedInRealTimeDecodesAsTheSourceFromTheMirror) {
  ASSERT_EQ(clip_->video.size(), 100u);
  const size_t audio_frames = clip_->audio.frames.size();
  ASSERT_GT(audio_frames, 170u);

  // The test's own end of the mirror (every packet of the stream) and ffprobe's (video only).
  UdpCapture capture;
  std::string error;
  ASSERT_TRUE(capture.Start(&error)) << error;
  const uint16_t probe_port = FindFreeRtpPortPair();
  ASSERT_NE(probe_port, 0);
  const std::string sdp_path = Temp("video.sdp");
  {
    std::ofstream sdp(sdp_path);
    sdp << "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=publish road\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
        << "m=video " << probe_port << " RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
        << "a=fmtp:96 packetization-mode=1\r\n";
  }
  ASSERT_TRUE(peers_->media().SetMirror(PublishPeers::kStreamId, capture.port(), -1));
  ASSERT_TRUE(peers_->media().SetMirror(PublishPeers::kStreamId, probe_port, kVideoPayloadType));
  LiveSdpProbe probe;
  ASSERT_TRUE(probe.Start(sdp_path, probe_port, kProbeBindTimeoutMs)) << "ffprobe never listened";

  ClipPublisher publisher(peers_->Param("road_1", kPublishBitrate));
  ASSERT_TRUE(publisher.Start(kWidth, kHeight, kLivingTimeoutMs, &error)) << error;
  // The tail lasts until the mirror holds the last packet of every picture: the media server
  // has taken (and counted) all of them, however late a loaded machine lets it.
  const PublishOutcome outcome =
      publisher.Publish(clip_->Timeline(10000), /*real_time=*/true, 0, kTailMs, nullptr,
                        [&] { return capture.Pictures(kVideoPayloadType) >= 100; },
                        kTailTimeoutMs);
  const std::vector<media_server::SsrcStats> server_stats =
      peers_->media().Stats().value_or(std::vector<media_server::SsrcStats>());
  EXPECT_EQ(publisher.Stop(), 0);
  const std::string probed = probe.Finish();
  capture.Stop();

  // The host side: every frame was taken.
  EXPECT_EQ(outcome.video_frames, 100);
  EXPECT_EQ(outcome.audio_frames, static_cast<int>(audio_frames));
  EXPECT_EQ(outcome.video_frames_skipped, 0);
  EXPECT_TRUE(outcome.refused.empty()) << "first refusal " << outcome.refused.begin()->first;
  const std::vector<unsigned> events = publisher.events();
  EXPECT_EQ(std::count(events.begin(), events.end(), 101u), 1);
  for (unsigned code : {102u, 103u, 104u})
    EXPECT_EQ(std::count(events.begin(), events.end(), code), 0) << "event " << code;

  // What the mirror carried: each stream numbered from 0 without a gap or a repeat, one SSRC,
  // one marker per picture.
  const std::vector<Bytes> datagrams = capture.datagrams();
  const std::vector<Bytes> video = OfPayloadType(datagrams, kVideoPayloadType);
  const std::vector<Bytes> audio = OfPayloadType(datagrams, kAudioPayloadType);
  ASSERT_FALSE(video.empty());
  ASSERT_FALSE(audio.empty());
  for (const std::vector<Bytes>* packets : {&video, &audio}) {
    std::set<uint32_t> ssrcs;
    for (size_t i = 0; i < packets->size(); ++i) {
      const RtpView rtp = ReadRtp((*packets)[i]);
      EXPECT_EQ(rtp.sequence, i) << "payload type " << static_cast<int>(rtp.payload_type);
      ssrcs.insert(rtp.ssrc);
    }
    EXPECT_EQ(ssrcs.size(), 1u);
  }
  EXPECT_NE(ReadRtp(video[0]).ssrc, ReadRtp(audio[0]).ssrc);
  EXPECT_EQ(std::count_if(video.begin(), video.end(),
                          [](const Bytes& packet) { return ReadRtp(packet).marker; }),
            100);

  // The engine's statistics, read while it was still live, count the media packets that
  // arrived. The media server saw every packet once and lost none (the audio FEC packets share
  // the audio SSRC but are not counted as media).
  EXPECT_EQ(outcome.report.packets_sent, video.size() + audio.size());
  EXPECT_EQ(outcome.report.fraction_lost, 0u);
  EXPECT_EQ(outcome.report.lost_count, 0u);
  bool video_counted = false;
  for (const media_server::SsrcStats& stats : server_stats) {
    if (stats.ssrc != ReadRtp(video[0]).ssrc)
      continue;
    video_counted = true;
    EXPECT_EQ(stats.packets, video.size());
    EXPECT_EQ(stats.cumulative_lost, 0);
  }
  EXPECT_TRUE(video_counted);

  // ffprobe, live on the mirror.
  const std::map<std::string, std::string> live = CompactFields(probed, "stream");
  EXPECT_EQ(live.count("codec_name") ? live.at("codec_name") : "", "h264") << probed;
  EXPECT_EQ(live.count("width") ? live.at("width") : "", std::to_string(kWidth));
  EXPECT_EQ(live.count("height") ? live.at("height") : "", std::to_string(kHeight));
  EXPECT_EQ(live.count("nb_read_frames") ? live.at("nb_read_frames") : "", "100");

  // GStreamer's depayloader on a capture of the video mirror; its pictures are the source's.
  const std::string pcap_path = Temp("video.pcap");
  {
    pcap::PcapWriter writer;
    ASSERT_TRUE(writer.Open(pcap_path));
    for (const Bytes& packet : video)
      ASSERT_TRUE(writer.WriteUdp(packet.data(), packet.size(), 40000, probe_port));
    ASSERT_TRUE(writer.Close());
  }
  const std::string yuv_path = Temp("gst.yuv");
  int status = -1;
  const std::string gst_log = RunCapture(
      "timeout 60 gst-launch-1.0 -q filesrc location='" + pcap_path + "' ! pcapparse ! "
      "'application/x-rtp,media=video,clock-rate=90000,encoding-name=H264,payload=96' ! "
      "rtph264depay ! h264parse ! avdec_h264 ! 'video/x-raw,format=I420' ! filesink location='" +
          yuv_path + "' 2>&1",
      &status);
  ASSERT_EQ(status, 0) << gst_log;
  const std::vector<std::string> source_hashes = DecodedHashes(files_->h264_path);
  ASSERT_EQ(source_hashes.size(), 100u);
  EXPECT_EQ(RawPictureHashes(yuv_path), source_hashes);

  // The AAC payloads behind the engine's 8-byte audio extension are the source frames; framed
  // as ADTS again, ffprobe decodes each one.
  ASSERT_EQ(audio.size(), audio_frames);
  Bytes adts;
  for (size_t i = 0; i < audio.size(); ++i) {
    const RtpView rtp = ReadRtp(audio[i]);
    ASSERT_EQ(rtp.extension_bytes, 8u);
    const Bytes payload(audio[i].begin() + static_cast<std::ptrdiff_t>(rtp.payload_offset),
                        audio[i].end());
    EXPECT_EQ(payload, clip_->audio.frames[i]) << "audio frame " << i;
    const Bytes framed = WrapInAdts(payload, clip_->audio.audio_object_type,
                                    clip_->audio.sampling_index, clip_->audio.channels);
    adts.insert(adts.end(), framed.begin(), framed.end());
  }
  const std::string adts_path = Temp("mirror.adts");
  ASSERT_TRUE(WriteFileBytes(adts_path, adts));
  const std::map<std::string, std::string> decoded = CompactFields(
      RunCapture("timeout 60 ffprobe -v error -count_frames -show_entries "
                 "stream=codec_name,profile,sample_rate,channels,nb_read_frames -of compact '" +
                 adts_path + "'"),
      "stream");
  EXPECT_EQ(decoded.count("codec_name") ? decoded.at("codec_name") : "", "aac");
  EXPECT_EQ(decoded.count("sample_rate") ? decoded.at("sample_rate") : "", "44100");
  EXPECT_EQ(decoded.count("channels") ? decoded.at("channels") : "", "2");
  EXPECT_EQ(decoded.count("nb_read_frames") ? decoded.at("nb_read_frames") : "",
            std::to_string(audio_frames));
}

}  // namespace
}  // namespace sorvetil::publish_road
