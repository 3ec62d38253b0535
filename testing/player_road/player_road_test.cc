// A stream published by the publish adapter plays through the media server into the player
// adapter, whose outside engine decodes it. The pictures the host receives are judged against
// ffmpeg's own decode of the source: with the same decoder every frame is expected bit-exact
// (per-frame md5 by python3's hashlib), and the PSNR is reported. A snapshot must be a JPEG that
// ffprobe reads. The same again with 10 % of the server's packets to the player lost.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/sessions/ostrel/rtp_download.h"
#include "engine/sessions/superlogic/rtp_player.h"
#include "engine/sessions/superlogic/rtp_windows_player.h"
#include "engine/sessions/superlogic/rtp_windows_player_internal.h"
#include "engine/sessions/superlogic/rtp_windows_sender.h"
#include "testing/http_peer/http_peer_client.h"
#include "testing/media_server/media_server_client.h"
#include "testing/media_tools/elementary_stream.h"
#include "testing/media_tools/outside_tool.h"
#include "testing/netem_proxy/netem_proxy_process.h"
#include "testing/publish_road/publish_peers.h"

namespace {

using Bytes = std::vector<uint8_t>;
using sorvetil::http_peer::Answer;
using sorvetil::media_tools::AdtsPayloads;
using sorvetil::media_tools::OneSliceAccessUnits;
using sorvetil::media_tools::ReadFileBytes;
using sorvetil::media_tools::RunCapture;
using sorvetil::publish_road::PublishPeers;
using sorvetil::http_peer::HttpPeer;
using sorvetil::media_server::MediaServer;
using sorvetil::media_server::PacketQuery;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kFrames = 50;
constexpr int kWaitMs = 30000;

// What the host of the player receives.
class PlayerHost : public OstRtpPlayerEventListenerlistener {
 public:
  // The message and picture callbacks are static and get no user pointer, so they find their host
  // here. They do not test it for null: it has to be set before the callbacks can run and stay
  // valid until they are removed.
  static PlayerHost* current;

  void onPlayerError(OstPlayerEngineAdapter*, unsigned code, const char*) override {
    std::lock_guard<std::mutex> lock(mutex_);
    errors_.push_back(code);
  }
  void onPlayerFirstPicture(OstPlayerEngineAdapter*, unsigned code, const char*) override {
    std::lock_guard<std::mutex> lock(mutex_);
    first_pictures_.push_back(code);
  }
  // Sees every player message, then hands it on to the adapters' routing.
  static void OnMessage(Player_SDK* player, unsigned code, const char* text, int a, int b) {
    {
      // The lock ends with this block, before the message is routed on. The listener methods above
      // take the same non-recursive mutex, so a listener call made from within the routing would
      // otherwise deadlock.
      std::lock_guard<std::mutex> lock(current->mutex_);
      current->messages_.insert(code);
      // Here a and b carry the picture's width and height, which the test compares with the
      // source's.
      if (code == 1000) current->resolution_ = {a, b};
    }
    current->changed_.notify_all();
    ostrel::PlayerEngineAdapterInternal::OnPlayerMessage(player, code, text, a, b);
  }
  static void OnPicture(OstPlayerEngineAdapter*, char** planes, int width, int height) {
    const size_t luma = static_cast<size_t>(width) * height;
    // Odd sizes round up, as 4:2:0 chroma needs. A 320x240 picture has 76800 luma bytes and 19200
    // in each chroma plane, 115200 together. The planes are read as rows with no padding between
    // them, the same layout as ffmpeg's rawvideo output.
    const size_t chroma = static_cast<size_t>((width + 1) / 2) * ((height + 1) / 2);
    Bytes frame(planes[0], planes[0] + luma);
    frame.insert(frame.end(), planes[1], planes[1] + chroma);
    frame.insert(frame.end(), planes[2], planes[2] + chroma);
    {
      std::lock_guard<std::mutex> lock(current->mutex_);
      current->frames_.push_back(std::move(frame));
    }
    current->changed_.notify_all();
  }
  // Codes stay in the set once seen, so a message that came before the call counts too and the
  // wait ends at once. False means that kWaitMs passed without it.
  bool WaitForMessage(unsigned code) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(kWaitMs),
                             [&] { return messages_.count(code) > 0; });
  }
  // frames_ only grows, so the count can be asked for at any time, and more pictures than asked
  // for also satisfy it.
  bool WaitForFrames(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(kWaitMs),
                             [&] { return frames_.size() >= count; });
  }
  std::vector<Bytes> frames() {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
  }
  std::set<unsigned> messages() {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }
  std::vector<unsigned> errors() {
    std::lock_guard<std::mutex> lock(mutex_);
    return errors_;
  }
  std::vector<unsigned> first_pictures() {
    std::lock_guard<std::mutex> lock(mutex_);
    return first_pictures_;
  }
  std::pair<int, int> resolution() {
    std::lock_guard<std::mutex> lock(mutex_);
    return resolution_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Bytes> frames_;             // guarded by mutex_
  std::set<unsigned> messages_;           // guarded by mutex_
  std::vector<unsigned> errors_;          // guarded by mutex_
  std::vector<unsigned> first_pictures_;  // guarded by mutex_
  std::pair<int, int> resolution_;        // guarded by mutex_
};
PlayerHost* PlayerHost::current = nullptr;

// The publisher's events.
struct PublishEvents {
  // The callback has no user pointer, so the events are kept in static members that outlive a
  // single test. SetUp empties the codes for that reason.
  static void Callback(OstLiveEngineAdapter*, unsigned code, const char*) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      codes.insert(code);
    }
    changed.notify_all();
  }
  static bool WaitFor(unsigned code) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::milliseconds(kWaitMs),
                            [&] { return codes.count(code) > 0; });
  }
  static inline std::mutex mutex;
  static inline std::condition_variable changed;
  static inline std::set<unsigned> codes;
};

// Expects b to be at least as long as a. Bytes that all differ by one give a mean square error of
// 1 and so 10 * log10(65025), about 48.13 dB.
double Psnr(const Bytes& a, const Bytes& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double d = static_cast<double>(a[i]) - b[i];
    sum += d * d;
  }
  // Equal pictures would divide by zero below, so they get a fixed 99 dB, which is also where the
  // test's search for the lowest value starts.
  if (sum == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 * a.size() / sum);
}

// The parameter is the percentage of packets dropped on the way from the server to the player. The
// peers and the encoded source are made once and shared by the runs, while SetUp resets the peers
// before each one.
class PlayerRoadTest : public ::testing::TestWithParam<int> {
 protected:
  static void SetUpTestSuite() {
    peers_ = new PublishPeers;
    std::string error;
    ASSERT_TRUE(peers_->Start(&error)) << error;
    // Both pointers lead into the object that peers_ owns, so they end with it and are never
    // deleted on their own.
    peer_ = &peers_->http();
    server_ = &peers_->media();

    folder_ = ::testing::TempDir() + "player_road_" + std::to_string(::getpid()) + "/";
    std::system(("mkdir -p '" + folder_ + "'").c_str());
    const std::string video = folder_ + "source.h264";
    const std::string audio = folder_ + "source.aac";
    // The steps are joined with &&, so a failure in any of them reaches the assertion below.
    // Without B-frames the pictures are coded in display order, and -g 25 puts key frames at 0 and
    // 25, which the sending loop relies on. The reference is decoded from the encoded file and not
    // taken from the test pattern, so encoding loss does not count as a difference.
    const std::string make =
        "timeout 60 ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=25 "
        "-frames:v " + std::to_string(kFrames) +
        " -c:v libx264 -threads 1 -g 25 -bf 0 -pix_fmt yuv420p -f h264 '" + video +
        "' && timeout 60 ffmpeg -nostdin -loglevel error -y -f lavfi -i "
        "sine=frequency=440:sample_rate=48000 -t 2.2 -ac 2 -c:a aac -f adts '" + audio +
        "' && timeout 60 ffmpeg -nostdin -loglevel error -y -i '" + video +
        "' -f rawvideo -pix_fmt yuv420p '" + folder_ + "reference.yuv'";
    ASSERT_EQ(std::system(make.c_str()), 0) << "ffmpeg could not make the source";
    video_ = new std::vector<Bytes>(OneSliceAccessUnits(ReadFileBytes(video)));
    audio_ = new std::vector<Bytes>(AdtsPayloads(ReadFileBytes(audio)));
  }
  static void TearDownTestSuite() {
    delete peers_;
    peers_ = nullptr;
    peer_ = nullptr;
    server_ = nullptr;
    delete video_;
    delete audio_;
    std::system(("rm -rf '" + folder_ + "'").c_str());
  }

  void SetUp() override {
    std::string error;
    ASSERT_TRUE(peers_->Reset(&error)) << error;
    // A 101 left over from the run before would let the next wait for the publisher end before it
    // is live.
    PublishEvents::codes.clear();
  }

  // The uploaded SDP, served back at the play side's fetch.
  bool ServeUploadedSdp() {
    // Polls up to 100 times with 100 ms between, so about ten seconds, because the upload may come
    // after the publisher's live event.
    for (int i = 0; i < 100; ++i) {
      const auto requests = peer_->Requests(0, 0, 0);
      if (requests) {
        for (const auto& request : *requests) {
          // rfind with position 0 is a prefix test: only paths that begin with /sdp/ match. The
          // first such upload is served.
          if (request.method == "PUT" && request.path.rfind("/sdp/", 0) == 0) {
            return peer_->SetDefault(sorvetil::http_peer::kSdpFetchRoute,
                                     Answer::Status(200, request.body));
          }
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // The TCP port is the server's own, but the UDP port is the caller's choice, so a lossy proxy
  // can be put into the UDP path without the player knowing.
  void SetPlaySchedule(uint16_t udp_port) {
    const std::string play =
        std::string("{\"Code\":\"Success\",\"Rtp\":[{\"Format\":\"Sdp\",\"StreamId\":\"") +
        PublishPeers::kStreamId + "\",\"TcpPort\":" + std::to_string(server_->tcp_port()) +
        ",\"UdpPort\":" + std::to_string(udp_port) + ",\"PlayToken\":\"ptok\",\"Url\":\"" +
        peer_->Url("/sdp/road") + "\"}]}";
    peer_->SetDefault(sorvetil::http_peer::kPlayScheduleRoute, Answer::Status(200, play));
  }

  static inline PublishPeers* peers_ = nullptr;
  static inline HttpPeer* peer_ = nullptr;  // of peers_
  static inline MediaServer* server_ = nullptr;  // of peers_
  static inline std::string folder_;
  static inline std::vector<Bytes>* video_ = nullptr;
  static inline std::vector<Bytes>* audio_ = nullptr;
};

// The order of the setup matters: the publisher goes live and its SDP is served back, then the
// schedule names the port to play from, and only then does the player start. Pictures are sent
// once the server has answered the player. The results are judged after both sides have stopped.
TEST_P(PlayerRoadTest, PublishedPicturesArriveDecodedAsTheSourceDecodes) {
  const int loss_percent = GetParam();
  ASSERT_EQ(video_->size(), static_cast<size_t>(kFrames));
  // 2.2 s at 48 kHz in frames of 1024 samples is about 103 frames, so 90 leaves some room and
  // still covers nearly all of the two seconds of video.
  ASSERT_GT(audio_->size(), 90u);

  // The publisher first: its SDP is what the player fetches.
  OstRtpLiveParam live = peers_->Param("road_1", 1000000);
  const std::string host = "127.0.0.1:" + std::to_string(peer_->port());
  OstLiveEngineAdapter publisher(&live);
  publisher.setLiveEventListener(&PublishEvents::Callback);
  publisher.setVideoParam(kWidth, kHeight);
  ASSERT_EQ(publisher.startLive(), 0);
  ASSERT_TRUE(PublishEvents::WaitFor(101)) << "the publisher never went live";
  ASSERT_TRUE(ServeUploadedSdp());

  // Losses only on the way from the server to the player; its NACKs get through.
  sorvetil::netem::NetemProxyProcess proxy;
  uint16_t play_port = server_->udp_port();
  // At 0 % no proxy is started and the player talks to the server directly.
  if (loss_percent > 0) {
    std::string error;
    ASSERT_TRUE(proxy.Start({"--mode", "udp", "--target-port", std::to_string(play_port),
                             "--seed", "7", "--rev-loss", std::to_string(loss_percent) + "%",
                             "--max-seconds", "200", "--drop-log", folder_ + "drops.log"},
                            &error))
        << error;
    play_port = proxy.port();
  }
  SetPlaySchedule(play_port);

  PlayerHost host_record;
  // Set before any callback is registered, since the callbacks use it unchecked.
  PlayerHost::current = &host_record;
  OstRtpPlayerParam param{};
  std::strcpy(param.alias, "road_1");
  std::strcpy(param.app_id, "app");
  std::strcpy(param.token, "tok");
  std::strcpy(param.qapi_url, host.c_str());
  std::strcpy(param.device_id, "device-2");
  OstPlayerEngineAdapter player(&param);
  player.setPlayerEventListener(&host_record);
  player.setVideoRawDataCallback(&PlayerHost::OnPicture);
  Player_SDK::SetMessageCallback(&PlayerHost::OnMessage);
  ASSERT_EQ(player.startPlay("{\"interactive_download_extra_delay_ms\": 800}"), 0);
  ASSERT_TRUE(host_record.WaitForMessage(1007)) << "the schedule never named the server";
  // Pictures sent before the server has answered the player might never reach it, and the
  // comparison below needs all 50 from the first one on.
  ASSERT_TRUE(server_->Packets(
      PacketQuery::Of(sorvetil::media_server::kPlayAnswer).Sent().Wait(1, kWaitMs)));

  // The source at its own pace: one picture every 40 ms, the sound in between.
  const auto start = std::chrono::steady_clock::now();
  size_t next_audio = 0;
  for (int i = 0; i < kFrames; ++i) {
    // Picture i is stamped 10000 + 40 * i ms, so picture 25 has 11000. The sound uses the same
    // base of 10000, which keeps the two on one clock.
    const uint32_t video_ms = static_cast<uint32_t>(40 * i);
    const Bytes& frame = (*video_)[i];
    // The leading 1 marks video and the 0 further down marks sound. The last field flags key
    // frames and has to follow the encoder's -g 25.
    const OstRtpAVFrame video{1, 10000 + video_ms, frame.data(), static_cast<int>(frame.size()),
                              static_cast<uint8_t>(i % 25 == 0 ? 1 : 0)};
    ASSERT_GE(publisher.onFrame(&video), 0) << "frame " << i;
    // Audio frame n starts at n * 1024 * 1000 / 48000 ms, rounded down. At picture 0 the limit is
    // 40 ms, so frames 0 and 1 (0 and 21 ms) go out and frame 2 (42 ms) waits for picture 1. At
    // the last picture the limit is 2000 ms, so the sound ends with frame 93 and the rest of the
    // source is not sent.
    while (next_audio < audio_->size() && next_audio * 1024 * 1000 / 48000 <= video_ms + 40) {
      const Bytes& aac = (*audio_)[next_audio];
      const uint32_t audio_ms = static_cast<uint32_t>(next_audio * 1024 * 1000 / 48000);
      const OstRtpAVFrame sound{0, 10000 + audio_ms, aac.data(), static_cast<int>(aac.size()), 1};
      publisher.onFrame(&sound);
      ++next_audio;
    }
    if (i == 10) {
      // The snapshot is asked for only when a decoded picture has reached the host. If this wait
      // is long, the deadlines below lie in the past and the next pictures follow without a pause
      // until the schedule is caught up.
      ASSERT_TRUE(host_record.WaitForFrames(1)) << "no picture yet";
      player.getPlayerInternal()->SnapShot((folder_ + "shot.jpg").c_str());
    }
    // Sleeping until a time counted from the start keeps the pace at 40 ms: the time spent sending
    // does not add up from picture to picture.
    std::this_thread::sleep_until(start + std::chrono::milliseconds(40 * (i + 1)));
  }
  // The publisher and the proxy are still running during this wait, so late pictures can arrive.
  // It is an EXPECT, so that a short count still gets its PSNR and md5 figures below.
  EXPECT_TRUE(host_record.WaitForFrames(kFrames)) << host_record.frames().size() << " pictures";
  for (unsigned code : {1007u, 1000u, 1002u, 1003u})
    EXPECT_TRUE(host_record.WaitForMessage(code)) << "message " << code;
  EXPECT_EQ(host_record.resolution(), std::make_pair(kWidth, kHeight));
  // The whole list is compared, so a second first-picture event would fail as well as a missing
  // one.
  EXPECT_EQ(host_record.first_pictures(), std::vector<unsigned>{1002});
  EXPECT_TRUE(host_record.errors().empty());
  const ostrel::ReceiverReport* report = player.getNetworkInterface()->GetReceiverReport();
  ASSERT_NE(report, nullptr);
  EXPECT_GT(report->received_packets, 0u);
  EXPECT_EQ(player.stopPlay(), 0);
  // The callbacks are taken away before current becomes null, because OnMessage and OnPicture
  // would dereference it.
  Player_SDK::SetMessageCallback(nullptr);
  Player_SDK::SetRawVideoCallback(nullptr);
  PlayerHost::current = nullptr;
  publisher.stopLive();
  proxy.Stop();

  // Our pictures beside ffmpeg's.
  const std::vector<Bytes> frames = host_record.frames();
  // Pictures are written back to back in the reference's layout, so one frame size cuts both
  // files.
  const std::string ours = folder_ + "played.yuv";
  {
    std::ofstream out(ours, std::ios::binary);
    for (const Bytes& frame : frames)
      out.write(reinterpret_cast<const char*>(frame.data()), static_cast<long>(frame.size()));
  }
  const Bytes reference = ReadFileBytes(folder_ + "reference.yuv");
  // 320 * 240 * 3 / 2 is 115200 bytes. The size check that follows keeps the slices of the
  // reference below within its 50 pictures.
  const size_t frame_size = kWidth * kHeight * 3 / 2;
  ASSERT_EQ(reference.size(), frame_size * kFrames);
  double worst = 99.0;
  // Bounded by both counts: the host may hold fewer pictures than the reference or more. The size
  // check inside comes before Psnr, which indexes both pictures by the length of the first.
  for (size_t i = 0; i < frames.size() && i < kFrames; ++i) {
    ASSERT_EQ(frames[i].size(), frame_size);
    worst = std::min(worst, Psnr(frames[i], Bytes(reference.begin() + i * frame_size,
                                                  reference.begin() + (i + 1) * frame_size)));
  }
  std::printf("loss %d %%: %zu pictures, lowest PSNR %.2f dB\n", loss_percent, frames.size(),
              worst);
  // Prints the number of equal pairs and then the length of each list. zip stops at the shorter
  // list, so the lengths are needed to show missing or extra pictures. Pairs go by position: a
  // picture lost in the middle shifts all later ones against the reference.
  const std::string compare =
      "python3 -c \"import hashlib,sys\n"
      "n=" + std::to_string(frame_size) + "\n"
      "def md5s(p):\n"
      "  d=open(p,'rb').read(); return [hashlib.md5(d[i:i+n]).hexdigest() for i in "
      "range(0,len(d),n)]\n"
      "a=md5s(sys.argv[1]); b=md5s(sys.argv[2])\n"
      "print(sum(1 for x,y in zip(a,b) if x==y), len(a), len(b))\" '" + ours + "' '" + folder_ +
      "reference.yuv'";
  // The expected line is "50 50 50": every pair equal, with no picture too few or too many.
  EXPECT_EQ(RunCapture(compare), std::to_string(kFrames) + " " + std::to_string(kFrames) + " " +
                              std::to_string(kFrames) + "\n");

  // With csv=p=0 ffprobe leaves out the section name and prints just the values. It reports a JPEG
  // still under the codec name mjpeg.
  const std::string probe = RunCapture("ffprobe -v error -show_entries stream=codec_name,width,height "
                                "-of csv=p=0 '" + folder_ + "shot.jpg'");
  EXPECT_EQ(probe, "mjpeg,320,240\n");
}

// The names become Loss0 and Loss10. The run without loss shows whether the road works at all
// before packets are dropped.
INSTANTIATE_TEST_SUITE_P(Loss, PlayerRoadTest, ::testing::Values(0, 10),
                         [](const auto& info) { return "Loss" + std::to_string(info.param); });

}  // namespace
