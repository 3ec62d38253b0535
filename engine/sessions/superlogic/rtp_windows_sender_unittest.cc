#include "engine/sessions/superlogic/rtp_windows_sender.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/sessions/common/loopback_peers_test_support.h"
#include "engine/sessions/ostrel/rtp_upload.h"
#include "engine/sessions/superlogic/rtp_enc_test_support.h"
#include "engine/sessions/superlogic/rtp_windows_sender_internal.h"
#include "engine/sessions/upload/rtp_upload_internal.h"
#include "engine/sessions/upload/rtp_upload_schedule.h"
#include "engine/transport/log/test_log_capture.h"
#include "engine/transport/util/random.h"
#include "platform/cindral/cindral_api.h"
#include "testing/http_peer/http_peer_client.h"
#include "testing/media_server/media_server_client.h"
#include "testing/media_tools/elementary_stream.h"
#include "testing/media_tools/outside_tool.h"

namespace ostrel {
namespace {

using rtp_enc_testing::AnnexB;
using rtp_enc_testing::Bytes;
using rtp_enc_testing::NalUnit;
using sorvetil::http_peer::Answer;
using sorvetil::media_tools::OneSliceAccessUnits;
using sorvetil::media_tools::ReadFileBytes;
using sorvetil::http_peer::HttpPeer;
using sorvetil::media_server::Direction;
using sorvetil::media_server::MediaServer;
using sorvetil::media_server::PacketQuery;
using sorvetil::media_server::PacketRecord;

constexpr char kStreamId[] = "00112233445566778899aabbccddeeff";

// Events of every adapter, with the adapter they were delivered for.
class Listener {
 public:
  struct Event {
    OstLiveEngineAdapter* adapter;
    unsigned code;
  };
  static void Callback(OstLiveEngineAdapter* adapter, unsigned code, const char*) {
    Listener& self = Get();
    {
      std::lock_guard<std::mutex> lock(self.mutex_);
      self.events_.push_back({adapter, code});
    }
    self.changed_.notify_all();
  }
  static Listener& Get() {
    static Listener listener;
    return listener;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
  }
  // Waits (bounded) for an event `code` delivered for `adapter`.
  bool WaitFor(OstLiveEngineAdapter* adapter, unsigned code, int timeout_ms = 15000) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
      for (const Event& event : events_) {
        if (event.adapter == adapter && event.code == code)
          return true;
      }
      return false;
    });
  }
  std::vector<Event> events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;  // guarded by mutex_
};

OstRtpAVFrame Frame(int type, uint32_t timestamp_ms, const Bytes& bytes, bool key = false) {
  return OstRtpAVFrame{type, timestamp_ms, bytes.data(), static_cast<int>(bytes.size()),
                       static_cast<uint8_t>(key ? 1 : 0)};
}

// One live-API peer and one media server for the suite, on loopback; the engine's log-control
// and report hosts point at the peer.
class OstLiveEngineAdapterTest : public sessions_testing::LoopbackPeersTest {
 protected:
  void SetUp() override {
    LoopbackPeersTest::SetUp();
    peer_->SetDefault(sorvetil::http_peer::kReportRoute, Answer::Status(200, "{}"));
    peer_->SetDefault(sorvetil::http_peer::kLogControlRoute, Answer::Status(200, "{}"));
    peer_->SetDefault(sorvetil::http_peer::kSdpUploadRoute, Answer::Status(200));
    const std::string body =
        "{\"Code\":0,\"Data\":{\"Url\":\"" + peer_->Url("/sdp/up") + "\",\"StreamId\":\"" +
        kStreamId + "\",\"ServerTcpPort\":" + std::to_string(server_->tcp_port()) +
        ",\"ServerUdpPort\":" + std::to_string(server_->udp_port()) +
        ",\"UploadToken\":\"server-token\"}}";
    peer_->SetDefault(sorvetil::http_peer::kUploadScheduleRoute, Answer::Status(200, body));
    Listener::Get().Clear();
  }
  void TearDown() override {
    Listener::Get().Clear();
    LoopbackPeersTest::TearDown();
  }

  OstRtpLiveParam Param(const char* alias = "alias_1", int bitrate = 1000000) {
    OstRtpLiveParam param{};
    std::strcpy(param.app_id, "app");
    std::strcpy(param.token, "host-token");
    std::strcpy(param.alias, alias);
    const std::string host = "127.0.0.1:" + std::to_string(peer_->port());
    std::strcpy(param.qapi_url, host.c_str());
    std::strcpy(param.device_id, "device-1");
    param.bitrate = bitrate;
    param.qapi_version = 2;
    return param;
  }

};

TEST_F(OstLiveEngineAdapterTest, FramesAreCheckedCountedAndRefusedBeforeTheStart) {
  const OstRtpLiveParam param = Param();
  OstLiveEngineAdapter adapter(&param);
  LiveEngineAdapterInternal* internal = LiveEngineAdapterInternal::CurrentForTesting();
  ASSERT_NE(internal, nullptr);
  EXPECT_EQ(adapter.getNetworkInterface(), internal->upload());
  EXPECT_EQ(adapter.getNetworkInterface()->session()->schedule()->host(),
            "127.0.0.1:" + std::to_string(peer_->port()));

  const Bytes video = AnnexB({NalUnit(0x41, 300)});
  EXPECT_EQ(adapter.onFrame(nullptr), -1);
  OstRtpAVFrame no_data = Frame(1, 0, video);
  no_data.data = nullptr;
  EXPECT_EQ(adapter.onFrame(&no_data), -1);
  OstRtpAVFrame empty = Frame(1, 0, video);
  empty.size = 0;
  EXPECT_EQ(adapter.onFrame(&empty), -1);

  // Without the picture size nothing is sent, but the controller counts the frames.
  for (uint32_t i = 0; i < 4; ++i) {
    const OstRtpAVFrame frame = Frame(1, i * 40, video);
    EXPECT_EQ(adapter.onFrame(&frame), 0);
  }
  EXPECT_EQ(cdrtcFpsSendFrameRate(internal->controller()), 4);

  // Before startLive the session refuses what reaches it.
  adapter.setVideoParam(640, 480);
  const OstRtpAVFrame frame = Frame(1, 200, video);
  EXPECT_EQ(adapter.onFrame(&frame), RTPUploadInternal::kSendRtpNotReady);
  const Bytes aac(100, 0x21);
  const OstRtpAVFrame audio = Frame(0, 200, aac, true);
  EXPECT_EQ(adapter.onFrame(&audio), RTPUploadInternal::kSendRtpNotReady);
  const OstRtpAVFrame other = Frame(7, 200, aac);
  EXPECT_EQ(adapter.onFrame(&other), 0);
  int value = 5;
  adapter.SetUserdata(&value);
  EXPECT_EQ(adapter.GetUserdata(), &value);
}

TEST_F(OstLiveEngineAdapterTest, StartDrawsTwoDistinctSmallSsrcsAndAStoppedAdapterStaysStopped) {
  TestLogCapture log;
  std::set<uint32_t> seen;
  for (int round = 0; round < 5; ++round) {
    // A bad alias ends the start after the draw, without asking the live API.
    const OstRtpLiveParam param = Param("bad alias");
    OstLiveEngineAdapter adapter(&param);
    LiveEngineAdapterInternal* internal = LiveEngineAdapterInternal::CurrentForTesting();
    EXPECT_EQ(adapter.startLive(), -1);
    const uint32_t audio = internal->audio_ssrc();
    const uint32_t video = internal->video_ssrc();
    EXPECT_GE(audio, 1u);
    EXPECT_LE(audio, 32767u);
    EXPECT_GE(video, 1u);
    EXPECT_LE(video, 32767u);
    EXPECT_NE(audio, video);
    EXPECT_EQ(adapter.getNetworkInterface()->session()->session_info().session_id.size(), 32u);
    EXPECT_EQ(adapter.stopLive(), 0);
    EXPECT_EQ(adapter.startLive(), -1);
  }
  EXPECT_TRUE(log.Has(kLogInf, "rtp_windows_sender.cc", "start upload"));
  EXPECT_TRUE(log.Has(kLogInf, "rtp_windows_sender.cc", "stop upload"));
  EXPECT_TRUE(log.Has(kLogInf, "rtp_windows_sender.cc", "construct of OstLiveEngineAdapter"));
  EXPECT_TRUE(log.Has(kLogInf, "rtp_windows_sender.cc", "destruct of OstLiveEngineAdapter"));
}

TEST_F(OstLiveEngineAdapterTest, DropVideoKeepsTheMinimumFrameRate) {
  // 10 kbit/s against 20 kB frames: the controller wants every next frame dropped.
  const OstRtpLiveParam param = Param("alias_1", 10000);
  OstLiveEngineAdapter adapter(&param);
  RTPUploadInternal* session = adapter.getNetworkInterface()->session();
  LiveEngineAdapterInternal* internal = LiveEngineAdapterInternal::CurrentForTesting();
  EXPECT_FALSE(adapter.dropVideo()) << "nothing sent yet";
  const Bytes big = AnnexB({NalUnit(0x41, 20000)});
  for (uint32_t i = 0; i < 5; ++i) {
    const OstRtpAVFrame frame = Frame(1, i * 40, big);
    adapter.onFrame(&frame);
  }
  ASSERT_TRUE(cdrtcFpsDropFrame(internal->controller()));
  ASSERT_EQ(cdrtcFpsSendFrameRate(internal->controller()), 5);

  const struct {
    const char* answer;
    int min_true;
    int max_true;
  } cases[] = {
      {"{\"upload_fps_min\":3}", 200, 200},  // 5 frames/s is above the minimum: every drop stands
      {"{\"upload_fps_min\":0}", 200, 200},  // no minimum: the controller decides alone
      {"{\"upload_fps_min\":5}", 180, 200},  // at the minimum: r < 99 of 100
      {"{\"upload_fps_min\":100}", 1, 20},   // far below (held to 60): r < 7 of 100
  };
  for (const auto& c : cases) {
    session->OnLogLevelResponse(200, c.answer, static_cast<int>(std::strlen(c.answer)));
    SeedRandom(1234);
    int dropped = 0;
    for (int i = 0; i < 200; ++i)
      dropped += adapter.dropVideo() ? 1 : 0;
    EXPECT_GE(dropped, c.min_true) << c.answer;
    EXPECT_LE(dropped, c.max_true) << c.answer;
  }
}

TEST_F(OstLiveEngineAdapterTest, TheNewestAdapterGetsTheEventsEvenAfterAnOlderOneIsDestroyed) {
  // The schedule is held, so the sessions stay at connecting.
  peer_->SetDefault(sorvetil::http_peer::kUploadScheduleRoute, Answer::Hold(20000));
  const OstRtpLiveParam param = Param();
  auto first = std::make_unique<OstLiveEngineAdapter>(&param);
  first->setLiveEventListener(&Listener::Callback);
  OstLiveEngineAdapter second(&param);
  second.setLiveEventListener(&Listener::Callback);
  // Events of the first adapter's session go to the newest adapter's listener.
  ASSERT_EQ(first->startLive(), 0);
  ASSERT_TRUE(Listener::Get().WaitFor(&second, 100));
  for (const Listener::Event& event : Listener::Get().events())
    EXPECT_EQ(event.adapter, &second);

  first.reset();
  Listener::Get().Clear();
  ASSERT_EQ(second.startLive(), 0);
  EXPECT_TRUE(Listener::Get().WaitFor(&second, 100));
  second.stopLive();
  peer_->Reset();
}

// ---- The whole road: encoded frames reach the media server ----

// The publisher's RTP of `ssrc` with `payload_type`, in arrival order, collected until `done`
// holds for it or `timeout_ms` passed. The session sends FEC under the media SSRCs, so the
// server's own count of an SSRC's packets can be reached while media packets are still on the
// way: the wait has to look at the payload types.
std::vector<PacketRecord> MediaPacketsUntil(
    MediaServer* server, uint32_t ssrc, uint8_t payload_type,
    const std::function<bool(const std::vector<PacketRecord>&)>& done, int timeout_ms) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  std::vector<PacketRecord> media;
  int since = 0;
  while (!done(media)) {
    const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
                               deadline - std::chrono::steady_clock::now())
                               .count();
    if (remaining <= 0)
      break;
    // Blocks in the server until one more packet of the SSRC arrives (or the time is up).
    PacketQuery query = PacketQuery::Of(sorvetil::media_server::kPublishRtp).Received();
    query.Ssrc(ssrc).Since(since).Wait(1, static_cast<int>(remaining));
    const std::optional<std::vector<PacketRecord>> batch = server->Packets(query);
    if (!batch)
      break;
    for (const PacketRecord& packet : *batch) {
      since = std::max(since, packet.seq);
      if (packet.payload_type == payload_type)
        media.push_back(packet);
    }
  }
  return media;
}

// What the video packets say once duplicates are folded: distinct sequence numbers and those
// of them that carry the marker.
struct VideoSequences {
  explicit VideoSequences(const std::vector<PacketRecord>& packets) {
    for (const PacketRecord& packet : packets) {
      sequences.insert(packet.rtp_seq);
      if (packet.marker)
        markers.insert(packet.rtp_seq);
    }
  }
  bool complete(size_t frame_count) const {
    return markers.size() >= frame_count && *sequences.rbegin() + 1u == sequences.size();
  }
  std::set<uint16_t> sequences;
  std::set<uint16_t> markers;
};

TEST_F(OstLiveEngineAdapterTest, EncodedFramesReachTheMediaServerAsRtp) {
  const std::string source = ::testing::TempDir() + "adapter_" + std::to_string(getpid()) + ".h264";
  const std::string command =
      "timeout 60 ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=640x480:rate=25 "
      "-t 1 -c:v libx264 -threads 1 -g 25 -bf 0 -pix_fmt yuv420p -f h264 '" + source + "'";
  ASSERT_EQ(std::system(command.c_str()), 0)
      << "ffmpeg with libx264 could not make the test stream (scripts/setup installs both)";
  const std::vector<Bytes> frames = OneSliceAccessUnits(ReadFileBytes(source));
  std::remove(source.c_str());
  ASSERT_EQ(frames.size(), 25u);

  const OstRtpLiveParam param = Param();
  OstLiveEngineAdapter adapter(&param);
  adapter.setLiveEventListener(&Listener::Callback);
  adapter.setVideoParam(640, 480);
  ASSERT_EQ(adapter.startLive(), 0);
  ASSERT_TRUE(Listener::Get().WaitFor(&adapter, 101)) << "never living";
  LiveEngineAdapterInternal* internal = LiveEngineAdapterInternal::CurrentForTesting();

  const Bytes aac(200, 0x21);
  for (size_t i = 0; i < frames.size(); ++i) {
    const uint32_t timestamp = static_cast<uint32_t>(10000 + 40 * i);
    const OstRtpAVFrame video = Frame(1, timestamp, frames[i], i == 0);
    EXPECT_EQ(adapter.onFrame(&video), 0) << "frame " << i;
    const OstRtpAVFrame audio = Frame(0, timestamp, aac, true);
    EXPECT_EQ(adapter.onFrame(&audio), 0) << "audio " << i;
  }

  // The session adds FEC packets of its own under the same SSRC; the media packets are 97.
  const std::vector<PacketRecord> audio = MediaPacketsUntil(
      server_, internal->audio_ssrc(), 97,
      [](const std::vector<PacketRecord>& got) { return got.size() >= 25u; }, 10000);
  ASSERT_EQ(audio.size(), 25u);
  for (size_t i = 0; i < audio.size(); ++i) {
    EXPECT_EQ(audio[i].rtp_seq, i);
    EXPECT_EQ(audio[i].payload.size(), 24u + 200u);
  }
  // Key-frame packets may arrive more than once (the session sends redundant copies): count
  // each sequence number once, and wait until every frame's last packet and everything before
  // it has come.
  const std::vector<PacketRecord> video = MediaPacketsUntil(
      server_, internal->video_ssrc(), 96,
      [&](const std::vector<PacketRecord>& got) {
        return !got.empty() && VideoSequences(got).complete(frames.size());
      },
      10000);
  ASSERT_FALSE(video.empty());
  const VideoSequences seen(video);
  const std::set<uint16_t>& sequences = seen.sequences;
  const std::set<uint16_t>& markers = seen.markers;
  EXPECT_GT(sequences.size(), frames.size());
  EXPECT_EQ(*sequences.rbegin(), sequences.size() - 1) << "no number missing";
  EXPECT_EQ(markers.size(), 25u) << "one marker per frame";
  EXPECT_EQ(adapter.stopLive(), 0);
}

}  // namespace
}  // namespace ostrel
