// The play road end to end: a real H.264 stream (made by ffmpeg) with audio frames is published
// through the publish adapter to the loopback media server and played through the exported
// play class, directly or through netem_proxy with random loss between the media server and the
// player. The verdicts come from the media server's own record of what the publisher sent:
// every media packet reaches the host byte for byte (retransmitted by NACK or rebuilt from FEC
// where the proxy lost it), and ffmpeg decodes the played video into exactly the frames of the
// source. Packets of another stream id never reach the host.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/sessions/download/rtp_download_internal.h"
#include "engine/sessions/ostrel/rtp_download.h"
#include "engine/sessions/ostrel/rtp_upload.h"
#include "engine/sessions/superlogic/rtp_windows_sender.h"
#include "engine/transport/log/log.h"
#include "engine/transport/log/test_log_capture.h"
#include "engine/transport/network/http_test_support.h"
#include "engine/transport/sdk/transport_config.h"
#include "testing/http_peer/http_peer_client.h"
#include "testing/media_server/media_server_client.h"
#include "testing/netem_proxy/netem_proxy_process.h"
#include "testing/play_road/played_stream.h"

namespace sorvetil::play_road {
namespace {

using http_peer::Answer;
using http_peer::HttpPeer;
using media_server::Faults;
using media_server::MediaServer;
using media_server::PacketQuery;
using media_server::PacketRecord;

constexpr char kStreamId[] = "00112233445566778899aabbccddeeff";
constexpr char kAlias[] = "road_1";
constexpr int kFrameCount = 100;  // 4 s at 25 frames/s
// The publisher paces its frames so that one key frame's burst does not overflow a socket.
constexpr auto kFramePause = std::chrono::milliseconds(10);
constexpr int kDeliveryWaitMs = 20000;

// Events of the publish adapters (the adapter's listener carries no user value).
class PublishEvents {
 public:
  static void Callback(OstLiveEngineAdapter*, unsigned code, const char*) {
    PublishEvents& self = Get();
    std::lock_guard<std::mutex> lock(self.mutex_);
    self.codes_.push_back(code);
    self.changed_.notify_all();
  }
  static PublishEvents& Get() {
    static PublishEvents events;
    return events;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    codes_.clear();
  }
  bool WaitFor(unsigned code, int timeout_ms = 15000) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
      return std::find(codes_.begin(), codes_.end(), code) != codes_.end();
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<unsigned> codes_;  // guarded by mutex_
};

std::string TempPath(const std::string& name) {
  return ::testing::TempDir() + "play_road_" + std::to_string(getpid()) + "_" + name;
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::string RunCapture(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char chunk[4096];
  size_t got = 0;
  while ((got = fread(chunk, 1, sizeof(chunk), pipe)) > 0) out.append(chunk, got);
  pclose(pipe);
  return out;
}

// The frame hashes ffmpeg decodes from an Annex B file, without its comment lines.
std::string FrameMd5(const std::string& path) {
  const std::string text = RunCapture("timeout 60 ffmpeg -nostdin -loglevel error -f h264 -i '" +
                                      path + "' -f framemd5 - 2>&1");
  std::istringstream lines(text);
  std::string frames;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line[0] != '#') frames += line + "\n";
  }
  return frames;
}

class PlayRoadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ostrel::http_testing::ClearProxyEnvironment();
    ostrel::SetIsTologConsole(false);
    peer_ = new HttpPeer;
    server_ = new MediaServer;
    std::string error;
    ASSERT_TRUE(peer_->Start(&error)) << error;
    ASSERT_TRUE(server_->Start(&error)) << error;
    source_path_ = new std::string(TempPath("source.h264"));
    const std::string command =
        "timeout 60 ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=1280x720:rate=25 "
        "-t 4 -c:v libx264 -threads 1 -g 25 -bf 0 -pix_fmt yuv420p -f h264 '" +
        *source_path_ + "'";
    encoded_ = std::system(command.c_str()) == 0;
    if (encoded_) source_md5_ = new std::string(FrameMd5(*source_path_));
  }
  static void TearDownTestSuite() {
    std::remove(source_path_->c_str());
    delete source_path_;
    delete source_md5_;
    delete server_;
    delete peer_;
    source_path_ = nullptr;
    source_md5_ = nullptr;
    server_ = nullptr;
    peer_ = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(peer_, nullptr);
    ASSERT_NE(server_, nullptr);
    ASSERT_TRUE(encoded_)
        << "ffmpeg with libx264 could not make the test stream (scripts/setup installs both)";
    frames_ = AccessUnits(ReadFile(*source_path_));
    ASSERT_EQ(frames_.size(), static_cast<size_t>(kFrameCount));
    ASSERT_TRUE(peer_->Reset());
    ASSERT_TRUE(server_->Reset());
    const std::string host = "127.0.0.1:" + std::to_string(peer_->port());
    setenv("SORVETIL_LIVE_API_HOST", host.c_str(), 1);
    setenv("SORVETIL_STATS_HOST", host.c_str(), 1);
    peer_->SetDefault(http_peer::kReportRoute, Answer::Status(200, "{}"));
    peer_->SetDefault(http_peer::kLogControlRoute, Answer::Status(200, "{}"));
    peer_->SetDefault(http_peer::kSdpUploadRoute, Answer::Status(200));
    const std::string upload_answer =
        "{\"Code\":0,\"Data\":{\"Url\":\"" + peer_->Url("/sdp/up") + "\",\"StreamId\":\"" +
        kStreamId + "\",\"ServerTcpPort\":" + std::to_string(server_->tcp_port()) +
        ",\"ServerUdpPort\":" + std::to_string(server_->udp_port()) +
        ",\"UploadToken\":\"up-token\"}}";
    peer_->SetDefault(http_peer::kUploadScheduleRoute, Answer::Status(200, upload_answer));
    PublishEvents::Get().Clear();
    ostrel::InitTransportConfig(&player_config_.transport);
    player_config_.download_connect_timeout_ms = 10000;
  }
  void TearDown() override {
    player_.reset();
    if (publisher_) publisher_->stopLive();
    publisher_.reset();
    unsetenv("SORVETIL_LIVE_API_HOST");
    unsetenv("SORVETIL_STATS_HOST");
  }

  // The publisher goes live and its uploaded SDP becomes what the SDP URL serves.
  void StartPublisher(int fec_count, int fec_interleave) {
    OstRtpLiveParam param{};
    std::strcpy(param.app_id, "app");
    std::strcpy(param.token, "host-token");
    std::strcpy(param.alias, kAlias);
    const std::string host = "127.0.0.1:" + std::to_string(peer_->port());
    std::strcpy(param.qapi_url, host.c_str());
    std::strcpy(param.device_id, "publisher");
    param.bitrate = 2000000;
    param.qapi_version = 2;
    publisher_ = std::make_unique<OstLiveEngineAdapter>(&param);
    publisher_->setLiveEventListener(&PublishEvents::Callback);
    publisher_->setVideoParam(1280, 720);
    publisher_->getNetworkInterface()->SetFecParams(fec_count, fec_interleave);
    ASSERT_EQ(publisher_->startLive(), 0);
    ASSERT_TRUE(PublishEvents::Get().WaitFor(101)) << "the publisher never went live";
    const auto requests = peer_->Requests();
    ASSERT_TRUE(requests.has_value());
    for (const auto& request : *requests) {
      if (request.method == "PUT" && request.path == "/sdp/up") uploaded_sdp_ = request.body;
    }
    ASSERT_FALSE(uploaded_sdp_.empty()) << "no SDP was uploaded";
    ASSERT_TRUE(peer_->SetDefault(http_peer::kSdpFetchRoute, Answer::Status(200, uploaded_sdp_)));
  }

  // A player that asks the live API, which names the media server at `udp_port`.
  void StartScheduledPlayer(uint16_t udp_port) {
    const std::string answer =
        std::string("{\"Code\":\"Success\",\"Rtp\":[{\"Format\":\"Sdp\",\"StreamId\":\"") +
        kStreamId + "\",\"TcpPort\":" + std::to_string(server_->tcp_port()) +
        ",\"UdpPort\":" + std::to_string(udp_port) + ",\"PlayToken\":\"play-token\",\"Url\":\"" +
        peer_->Url("/sdp/up") + "\"}]}";
    ASSERT_TRUE(peer_->SetDefault(http_peer::kPlayScheduleRoute, Answer::Status(200, answer)));
    player_ = std::make_unique<ostrel::RTPDownload>(&player_config_, "player", false, true);
    host_.Register(player_.get());
    ASSERT_EQ(player_->Init("app", kAlias, "app", peer_->Url("/").c_str(), "host-token", ""), 0);
    ASSERT_EQ(player_->Start(), 0);
  }

  // A player told the server by the host: scheduling off, the server data set between Init and
  // Start, the stream id before Init.
  void StartUnscheduledPlayer() {
    player_ = std::make_unique<ostrel::RTPDownload>(&player_config_, "player", false, false);
    host_.Register(player_.get());
    player_->SetStreamId(kStreamId);
    ASSERT_EQ(player_->Init("app", kAlias, "app", peer_->Url("/").c_str(), "host-token", ""), 0);
    player_->SetDownloadIP("127.0.0.1");
    player_->SetDownloadUDPPort(server_->udp_port());
    player_->SetDownloadTCPPort(server_->tcp_port());
    player_->SetDownloadSDPUrl(peer_->Url("/sdp/up").c_str());
    player_->SetDownloadToken("play-token");
    player_->SetNetworkProto(ostrel::kNetworkProtoUdp);
    ASSERT_EQ(player_->Start(), 0);
  }

  // The server relays only to players it has answered.
  void WaitForPlayerJoined() {
    ASSERT_TRUE(server_->Packets(PacketQuery::Of(media_server::kPlayAnswer).Sent().Wait(1, 20000)))
        << "the player never joined";
  }

  void Publish(size_t first, size_t end) {
    const Bytes audio(200, 0x21);
    for (size_t i = first; i < end; ++i) {
      const uint32_t timestamp = static_cast<uint32_t>(10000 + 40 * i);
      const Bytes& frame = frames_[i % frames_.size()];
      const bool key = i % frames_.size() % 25 == 0;
      const OstRtpAVFrame video{1, timestamp, frame.data(), static_cast<int>(frame.size()),
                                static_cast<uint8_t>(key ? 1 : 0)};
      ASSERT_EQ(publisher_->onFrame(&video), 0) << "frame " << i;
      const OstRtpAVFrame sound{0, timestamp, audio.data(), static_cast<int>(audio.size()), 1};
      ASSERT_EQ(publisher_->onFrame(&sound), 0) << "audio " << i;
      std::this_thread::sleep_for(kFramePause);
    }
  }

  // How many media packets the publisher's session has sent so far.
  size_t PublisherSent() {
    return publisher_->getNetworkInterface()->GetSenderReport()->packets_sent;
  }

  // Every media packet the media server took from the publisher, once (bounded wait) it holds
  // `expected` distinct ones.
  PacketCopies PublishedMedia(size_t expected) {
    PacketCopies copies;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeliveryWaitMs);
    do {
      copies.clear();
      const auto records = server_->Packets(PacketQuery::Of(media_server::kPublishRtp)
                                                .Received()
                                                .Wait(static_cast<int>(expected), kDeliveryWaitMs));
      for (const PacketRecord& record : records.value_or(std::vector<PacketRecord>())) {
        if (!record.has_rtp || (record.payload_type != 96 && record.payload_type != 97)) continue;
        copies[{record.ssrc, record.rtp_seq}].emplace_back(record.payload.begin(),
                                                           record.payload.end());
      }
      if (copies.size() >= expected) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    EXPECT_EQ(copies.size(), expected) << "media packets the server took from the publisher";
    return copies;
  }

  // Waits (bounded) until the host holds a copy of every one of `expected`.
  bool WaitForDelivery(const PacketCopies& expected) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeliveryWaitMs);
    while (std::chrono::steady_clock::now() < end) {
      if (Compare(expected, host_.Copies()).missing.empty()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // The played video of `video_ssrc` within `published`, as ffmpeg decodes it.
  std::string PlayedVideoMd5(const PacketCopies& published, const PacketCopies& played,
                             uint32_t video_ssrc) {
    const std::string path = TempPath(std::string(
        ::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".h264");
    WriteFile(path, AnnexBOf(published, played, video_ssrc));
    const std::string md5 = FrameMd5(path);
    std::remove(path.c_str());
    return md5;
  }

  static inline HttpPeer* peer_ = nullptr;
  static inline MediaServer* server_ = nullptr;
  static inline std::string* source_path_ = nullptr;
  static inline std::string* source_md5_ = nullptr;
  static inline bool encoded_ = false;

  std::vector<Bytes> frames_;
  std::string uploaded_sdp_;
  rtcPlayerConfig player_config_;
  std::unique_ptr<OstLiveEngineAdapter> publisher_;
  PlayedHost host_;
  std::unique_ptr<ostrel::RTPDownload> player_;
};

// The packets of our stream that the player's receive sessions rebuilt from FEC, as their
// recovery trace lines name them.
std::set<PacketKey> RebuiltByFec(const std::vector<ostrel::TestLogCapture::Line>& lines) {
  std::set<PacketKey> rebuilt;
  for (const auto& line : lines) {
    if (line.text.find("FEC_R_RECOVER streamid " + std::string(kStreamId)) == std::string::npos)
      continue;
    unsigned ssrc = 0;
    int sequence = 0;
    const size_t at = line.text.find(" ssrc ");
    if (std::sscanf(line.text.c_str() + at, " ssrc %u seq %d", &ssrc, &sequence) == 2)
      rebuilt.insert({ssrc, static_cast<uint16_t>(sequence)});
  }
  return rebuilt;
}

uint32_t VideoSsrc(const PacketCopies& copies) {
  for (const auto& [key, bytes] : copies) {
    if ((bytes.front()[1] & 0x7F) == 96) return key.first;
  }
  return 0;
}

TEST_F(PlayRoadTest, ScheduledPlayGetsEveryPacketInOrderAndTheVideoDecodesAsSent) {
  StartPublisher(0, 2);
  StartScheduledPlayer(server_->udp_port());
  WaitForPlayerJoined();
  Publish(0, frames_.size());
  const PacketCopies published = PublishedMedia(PublisherSent());
  ASSERT_FALSE(published.empty());
  EXPECT_TRUE(WaitForDelivery(published));

  const PacketCopies played = host_.Copies();
  const Verdict verdict = Compare(published, played);
  EXPECT_TRUE(verdict.missing.empty()) << verdict.missing.size() << " packets never arrived";
  EXPECT_TRUE(verdict.mismatched.empty()) << verdict.mismatched.size() << " packets differ";
  EXPECT_TRUE(verdict.unknown.empty()) << "packets that were never published arrived";
  // Without loss every stream arrives in sequence order, without a gap.
  for (const auto& [ssrc, sequences] : host_.FirstArrivalOrder()) {
    for (size_t i = 1; i < sequences.size(); ++i)
      ASSERT_EQ(sequences[i], static_cast<uint16_t>(sequences[i - 1] + 1)) << "ssrc " << ssrc;
  }
  EXPECT_EQ(host_.sdp_text(), uploaded_sdp_);
  EXPECT_EQ(PlayedVideoMd5(published, played, VideoSsrc(published)), *source_md5_);

  const ostrel::ReceiverReport* report = player_->GetReceiverReport();
  EXPECT_EQ(report->lost_packets, 0u);
  EXPECT_GE(report->received_packets, published.size());
  EXPECT_EQ(player_->GetAudioFrameSize(), 2048u) << "the publisher's SDP announces 2048";
  EXPECT_EQ(player_->Stop(), 0);
}

// 10 % random loss each way between the media server and the player: what the proxy drops is
// asked for again by NACK through the media server, or rebuilt from the publisher's FEC.
TEST_F(PlayRoadTest, TenPercentLossLeavesNothingMissingAndFecRebuiltPacketsAreDelivered) {
  // Rebuilt packets are told by the receive session's recovery trace lines.
  ostrel::TestLogCapture log(ostrel::kLogRecover);
  ostrel::SetIsTologConsole(false);
  StartPublisher(4, 2);
  const std::string drop_log = TempPath("drops.log");
  netem::NetemProxyProcess proxy;
  std::string error;
  ASSERT_TRUE(proxy.Start({"--mode", "udp", "--target-port", std::to_string(server_->udp_port()),
                           "--seed", "20", "--loss", "10%", "--drop-log", drop_log,
                           "--max-seconds", "120"},
                          &error))
      << error;
  StartScheduledPlayer(proxy.port());
  WaitForPlayerJoined();
  Publish(0, frames_.size());
  const PacketCopies published = PublishedMedia(PublisherSent());
  // A loss at the very end shows no gap to the player: a short tail lets every measured packet
  // be followed by later ones. The tail itself is not judged.
  Publish(frames_.size(), frames_.size() + 15);
  EXPECT_TRUE(WaitForDelivery(published));
  proxy.Stop();

  const PacketCopies played = host_.Copies();
  const Verdict verdict = Compare(published, played);
  std::string missing_text;
  for (const PacketKey& key : verdict.missing)
    missing_text += " " + std::to_string(key.first) + "/" + std::to_string(key.second);
  EXPECT_TRUE(verdict.missing.empty()) << "never recovered (ssrc/seq):" << missing_text;
  EXPECT_TRUE(verdict.mismatched.empty()) << verdict.mismatched.size() << " packets differ";

  // The proxy did lose media on the way to the player, and some of it came back from FEC.
  const std::string drops = RunCapture("grep -c 'dir=rev cmd=602' '" + drop_log + "'");
  std::remove(drop_log.c_str());
  EXPECT_GT(std::atoi(drops.c_str()), 0) << "the proxy dropped no media";
  const std::set<PacketKey> rebuilt = RebuiltByFec(log.Take());
  EXPECT_FALSE(rebuilt.empty()) << "nothing was rebuilt from FEC";
  for (const PacketKey& key : rebuilt) {
    if (published.count(key) == 0) continue;  // the unjudged tail
    EXPECT_EQ(played.count(key), 1u) << "rebuilt but not delivered: " << key.first << "/"
                                     << key.second;
  }
  std::printf("published %zu media packets, proxy dropped %d relayed ones, %zu rebuilt by FEC, "
              "%zu never recovered\n%s",
              published.size(), std::atoi(drops.c_str()), rebuilt.size(), verdict.missing.size(),
              proxy.output().c_str());
  if (verdict.missing.empty()) {
    EXPECT_EQ(PlayedVideoMd5(published, played, VideoSsrc(published)), *source_md5_);
  }
  player_->Stop();
}

TEST_F(PlayRoadTest, PacketsWithAnotherStreamIdNeverReachTheHost) {
  ostrel::TestLogCapture log(ostrel::kLogRecover);
  ostrel::SetIsTologConsole(false);
  StartPublisher(0, 2);
  StartUnscheduledPlayer();
  WaitForPlayerJoined();
  Faults faults;
  faults.wrong_stream_id = true;
  ASSERT_TRUE(server_->SetFaults(faults));
  Publish(0, 10);
  const PacketCopies wrong = PublishedMedia(PublisherSent());
  ASSERT_TRUE(server_->Packets(PacketQuery::Of(media_server::kPlayRtp)
                                   .Sent()
                                   .Wait(static_cast<int>(wrong.size()), kDeliveryWaitMs)));
  ASSERT_TRUE(server_->SetFaults(Faults()));
  Publish(10, 20);
  const PacketCopies all = PublishedMedia(PublisherSent());
  PacketCopies right;
  for (const auto& [key, copies] : all) {
    if (wrong.count(key) == 0) right[key] = copies;
  }
  ASSERT_FALSE(right.empty());
  EXPECT_TRUE(WaitForDelivery(right));

  // A packet that came with the wrong id is dropped; the audio FEC of the packets after the
  // fault may still rebuild the last ones before it, from packets of the right stream.
  const PacketCopies played = host_.Copies();
  const auto lines = log.Take();
  const std::set<PacketKey> rebuilt = RebuiltByFec(lines);
  for (const auto& [key, copies] : wrong) {
    if (played.count(key) != 0) {
      EXPECT_EQ(rebuilt.count(key), 1u) << "delivered from another stream: " << key.second;
    }
  }
  EXPECT_LT(std::count_if(wrong.begin(), wrong.end(),
                          [&](const auto& entry) { return played.count(entry.first) != 0; }),
            4) << "more than the last audio FEC group before the fault ended came back";
  const Verdict verdict = Compare(right, played);
  EXPECT_TRUE(verdict.missing.empty());
  EXPECT_TRUE(verdict.mismatched.empty());
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const auto& line) {
    return line.level == ostrel::kLogErr &&
           line.text.find("download sdk streamid not mactch") != std::string::npos;
  }));
  player_->Stop();
}

}  // namespace
}  // namespace sorvetil::play_road
