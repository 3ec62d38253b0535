#include "engine/sessions/download/rtp_download_internal.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/sessions/download/play_loopback_test_support.h"
#include "engine/sessions/upload/network_proto.h"
#include "engine/transport/avformat/session_description.h"
#include "engine/sessions/upload/reconnect_protocol.h"
#include "engine/sessions/upload/rtp_upload_test_support.h"
#include "engine/transport/common/rtp_u2r_codec.h"
#include "engine/transport/common/rtp_u2r_state.h"
#include "engine/transport/network/http_test_support.h"
#include "engine/transport/sdk/transport_config.h"
#include "engine/transport/util/data_buffer.h"
#include "testing/media_server/media_server_client.h"

namespace ostrel {
namespace {

using sorvetil::http_peer::Answer;
using sorvetil::http_peer::kPlayScheduleRoute;
using sorvetil::http_peer::kSdpFetchRoute;
using sorvetil::media_server::Faults;
using sorvetil::media_server::PacketQuery;
using sorvetil::media_server::Transport;
using upload_testing::SteppedClock;
using upload_testing::WaitUntil;

constexpr char kStreamHex[] = "00112233445566778899aabbccddeeff";
constexpr char kAlias[] = "live_7";
constexpr const char* kSdpText = download_testing::kPlaySdpText;

// What the host receives from the session.
struct HostRecord {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int> events;
  std::vector<std::string> event_texts;
  std::vector<std::pair<int, int>> packets;  // (payload type, sequence)
  int sdp_media = -1;

  static void OnState(int state, const char* message, int length, void* user) {
    auto* self = static_cast<HostRecord*>(user);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->events.push_back(state);
    self->event_texts.push_back(message != nullptr ? std::string(message, length) : "");
    self->changed.notify_all();
  }
  static void OnRtp(const uint8_t* packet, uint16_t, void* user) {
    auto* self = static_cast<HostRecord*>(user);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->packets.push_back({packet[1] & 0x7F, packet[2] << 8 | packet[3]});
    self->changed.notify_all();
  }
  static void OnSdp(SessionDescription* description, void* user) {
    auto* self = static_cast<HostRecord*>(user);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->sdp_media = static_cast<int>(description->media_count);
  }
  bool WaitForEvent(int state, int timeout_ms = 20000) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
      return std::find(events.begin(), events.end(), state) != events.end();
    });
  }
  bool WaitForPackets(size_t count, int timeout_ms = 20000) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                            [&] { return packets.size() >= count; });
  }
  std::vector<int> Sequences(int payload_type) {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<int> sequences;
    for (const auto& packet : packets)
      if (packet.first == payload_type) sequences.push_back(packet.second);
    return sequences;
  }
};

// A publisher made by hand: a UDP socket that sends the publish request and RTP in 502.
class HandPublisher {
 public:
  explicit HandPublisher(uint16_t port) {
    socket_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    ::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    stream_id_.FromString(kStreamHex);
  }
  ~HandPublisher() { ::close(socket_); }

  void SendRequest() {
    DataBuffer buffer(4096);
    RtpU2rReqState request;
    request.stream_id = stream_id_;
    request.SetToken("up");
    encode_rtp_u2r_req_state(&request, "", &buffer);
    ::send(socket_, buffer.data(), buffer.pending(), 0);
  }
  void SendRtp(int payload_type, uint16_t sequence, uint32_t ssrc) {
    const std::vector<uint8_t> packet =
        upload_testing::RtpPacket(payload_type, sequence, ssrc, 300);
    DataBuffer buffer(4096);
    encode_rtp_u2r_packet(&stream_id_, packet.data(), static_cast<uint16_t>(packet.size()),
                          &buffer);
    ::send(socket_, buffer.data(), buffer.pending(), 0);
  }

 private:
  int socket_ = -1;
  StreamId stream_id_;
};

// Exposes the data-callback pass and records the SDP-request reports on the session clock.
class TestSession : public RTPDownloadInternal {
 public:
  using RTPDownloadInternal::DeliverBufferedPackets;
  using RTPDownloadInternal::RTPDownloadInternal;
  ~TestSession() override { Stop(); }

  void ReqSDPReport(const BaseException* error, TimeOfDay request_time) override {
    {
      std::lock_guard<std::mutex> lock(report_mutex);
      sdp_report_times.push_back(clock()->WallTimeMs());
    }
    RTPDownloadInternal::ReqSDPReport(error, request_time);
  }
  std::vector<int64_t> SdpReportTimes() {
    std::lock_guard<std::mutex> lock(report_mutex);
    return sdp_report_times;
  }

  std::mutex report_mutex;
  std::vector<int64_t> sdp_report_times;
};

class PlaySessionTest : public download_testing::PlayLoopbackTest {
 protected:
  void SetUp() override {
    LoopbackPeersTest::SetUp();
    if (HasFatalFailure()) return;
    unsetenv("SORVETIL_RESCHEDULE_TOKEN");
    InitTransportConfig(&config_);
    config_.download_connect_timeout_ms = 10000;
    config_.video_stutterring_threshold_ms = 200;
    config_.audio_stutterring_threshold_ms = 100;
  }
  void TearDown() override {
    session_.reset();
    LoopbackPeersTest::TearDown();
  }

  std::string ScheduleAnswer() const {
    return std::string("{\"Code\":\"Success\",\"Rtp\":[{\"Format\":\"Sdp\",\"StreamId\":\"") +
           kStreamHex + "\",\"TcpPort\":" + std::to_string(server_->tcp_port()) +
           ",\"UdpPort\":" + std::to_string(server_->udp_port()) +
           ",\"PlayToken\":\"ptok\",\"Url\":\"" + peer_->Url("/sdp/live_7") + "\"}]}";
  }

  // A session whose time is the stepped clock when `stepped` (each 10 ms pause moves it), else
  // real time. Either way the pauses of its threads are counted, so that a check that
  // something does not happen waits for the down thread's cycles, not for a guessed time.
  void MakeSession(bool stepped) {
    SessionTiming timing;
    SteppedClock* clock = nullptr;
    if (stepped) {
      clock_ = std::make_unique<SteppedClock>(SteppedClock::kWallOffsetMs);
      clock = clock_.get();
      timing.clock = clock;
    }
    timing.pause = [this, clock](int milliseconds) {
      if (clock != nullptr) {
        clock->Advance(milliseconds);
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
      }
      {
        std::lock_guard<std::mutex> lock(pauses_mutex_);
        pause_lengths_.push_back(milliseconds);
      }
      pauses_.fetch_add(1);
    };
    session_ = std::make_unique<TestSession>(&config_, nullptr, true, timing);
    session_->RegisterOnState(&HostRecord::OnState, &host_);
    session_->RegisterOnRTP(&HostRecord::OnRtp, &host_);
    session_->RegisterOnSDP(&HostRecord::OnSdp, &host_);
  }

  // Scheduling on: the live API names the media server, the SDP comes from the peer.
  void StartScheduled() {
    ASSERT_TRUE(peer_->SetDefault(kPlayScheduleRoute, Answer::Status(200, ScheduleAnswer())));
    ASSERT_TRUE(peer_->SetDefault(kSdpFetchRoute, Answer::Status(200, kSdpText)));
    ASSERT_EQ(session_->Init("app1", kAlias, "app", peer_->Url("/").c_str(), "tok", ""), 0);
    ASSERT_EQ(session_->Start(), 0);
  }

  // The play schedule's answer with `rtp_element` as its one Rtp element.
  static std::string ScheduleAnswerWith(const std::string& rtp_element) {
    return R"({"Code":"Success","Rtp":[)" + rtp_element + "]}";
  }
  std::string SdpElement(const std::string& udp_port, const std::string& url) const {
    return std::string(R"({"Format":"Sdp","StreamId":")") + kStreamHex +
           "\",\"TcpPort\":" + std::to_string(server_->tcp_port()) + ",\"UdpPort\":" + udp_port +
           ",\"PlayToken\":\"ptok\",\"Url\":\"" + url + "\"}";
  }

  // From now on the session's events are also noted with the session clock's time when they
  // are posted (on the posting thread; the host hears of them later, on the event thread).
  void NotePostingTimes() {
    session_->SetStateCallback(&NotePosted, this);
  }
  static void NotePosted(int state, const char* message, int length, void* user) {
    auto* self = static_cast<PlaySessionTest*>(user);
    {
      std::lock_guard<std::mutex> lock(self->posted_mutex_);
      self->posted_.push_back({state, self->clock_->now()});
    }
    RTPDownloadInternal::PostStateEvent(state, message, length, self->session_.get());
  }
  std::vector<std::pair<int, int64_t>> Posted() {
    std::lock_guard<std::mutex> lock(posted_mutex_);
    return posted_;
  }

  // One case of a table on the stepped clock: both peers fresh, with these answers, and a fresh
  // session whose posting times are noted, started. Gives the clock's time before its Init.
  int64_t StartSteppedCase(const Answer& schedule, const Answer& sdp) {
    EXPECT_TRUE(peer_->Reset());
    EXPECT_TRUE(server_->Reset());
    EXPECT_TRUE(peer_->SetDefault(kPlayScheduleRoute, schedule));
    EXPECT_TRUE(peer_->SetDefault(kSdpFetchRoute, sdp));
    host_.events.clear();
    posted_.clear();
    MakeSession(true);
    NotePostingTimes();
    const int64_t started = clock_->now();
    EXPECT_EQ(session_->Init("app1", kAlias, "app", peer_->Url("/").c_str(), "tok", ""), 0);
    EXPECT_EQ(session_->Start(), 0);
    return started;
  }

  // The requests the live-API peer received on `path`.
  size_t RequestsTo(const std::string& path) {
    const auto requests = peer_->Requests();
    if (!requests.has_value()) return 0;
    return static_cast<size_t>(std::count_if(
        requests->begin(), requests->end(),
        [&](const auto& request) { return request.path.rfind(path, 0) == 0; }));
  }

  bool WaitForPlayRequest(Transport transport = Transport::kUdp, int count = 1) {
    return WaitUntil([&] {
      auto requests = server_->Packets(PacketQuery::Of(sorvetil::media_server::kPlayRequest));
      if (!requests) return false;
      return std::count_if(requests->begin(), requests->end(), [&](const auto& record) {
               return record.transport == transport;
             }) >= count;
    }, 20000);
  }

  // Waits until the session's threads have paused `count` more times after this call: every
  // cycle of the down thread ends with one.
  bool WaitForPauses(int count) {
    const int start = pauses_.load();
    return WaitUntil([&] { return pauses_.load() > start + count; });
  }

  rtcPlayerConfig config_;
  HostRecord host_;
  std::mutex posted_mutex_;
  std::vector<std::pair<int, int64_t>> posted_;  // guarded by posted_mutex_
  std::atomic<int> pauses_{0};
  std::mutex pauses_mutex_;
  std::vector<int> pause_lengths_;  // guarded by pauses_mutex_
  // How many of the pauses so far lasted `milliseconds`.
  size_t PausesOf(int milliseconds) {
    std::lock_guard<std::mutex> lock(pauses_mutex_);
    return static_cast<size_t>(
        std::count(pause_lengths_.begin(), pause_lengths_.end(), milliseconds));
  }
  std::unique_ptr<SteppedClock> clock_;
  std::unique_ptr<TestSession> session_;
};

TEST_F(PlaySessionTest, PublishedPacketsReachTheHostCompleteAndInOrder) {
  MakeSession(false);
  StartScheduled();
  ASSERT_TRUE(WaitForPlayRequest());
  const auto requests = server_->Packets(PacketQuery::Of(sorvetil::media_server::kPlayRequest));
  ASSERT_TRUE(requests && !requests->empty());
  EXPECT_EQ(requests->front().token, "ptok");
  EXPECT_EQ(requests->front().stream_id, kStreamHex);
  EXPECT_EQ(requests->front().user_agent, "ostrel 1.0");

  HandPublisher publisher(server_->udp_port());
  publisher.SendRequest();
  ASSERT_TRUE(server_->Packets(
      PacketQuery::Of(sorvetil::media_server::kPublishAnswer).Sent().Wait(1, 10000)));
  for (int i = 0; i < 200; ++i) {
    publisher.SendRtp(96, static_cast<uint16_t>(65436 + i), 0x1111);
    if (i % 2 == 0) publisher.SendRtp(97, static_cast<uint16_t>(i / 2), 0x2222);
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  ASSERT_TRUE(host_.WaitForPackets(300));
  std::vector<int> video_expected;
  for (int i = 0; i < 200; ++i) video_expected.push_back((65436 + i) & 0xFFFF);
  std::vector<int> audio_expected;
  for (int i = 0; i < 100; ++i) audio_expected.push_back(i);
  EXPECT_EQ(host_.Sequences(96), video_expected);
  EXPECT_EQ(host_.Sequences(97), audio_expected);
  EXPECT_EQ(host_.sdp_media, 2);
  EXPECT_EQ(session_->state(), kDownloadStateReceiving);
  EXPECT_TRUE(WaitUntil([&] { return session_->GetReceiverReport()->received_packets == 300; }));
  EXPECT_EQ(session_->GetReceiverReport()->lost_packets, 0u);
  EXPECT_FALSE(session_->no_data());
  session_->Stop();
  EXPECT_EQ(session_->state(), kDownloadStateStopped);
}

TEST_F(PlaySessionTest, PacketsOfAnotherStreamAreDropped) {
  MakeSession(false);
  StartScheduled();
  ASSERT_TRUE(WaitForPlayRequest());
  HandPublisher publisher(server_->udp_port());
  publisher.SendRequest();
  ASSERT_TRUE(server_->Packets(
      PacketQuery::Of(sorvetil::media_server::kPublishAnswer).Sent().Wait(1, 10000)));
  Faults faults;
  faults.wrong_stream_id = true;
  ASSERT_TRUE(server_->SetFaults(faults));
  for (int i = 0; i < 20; ++i) publisher.SendRtp(96, static_cast<uint16_t>(i), 0x1111);
  ASSERT_TRUE(
      server_->Packets(PacketQuery::Of(sorvetil::media_server::kPlayRtp).Sent().Wait(20, 10000)));
  ASSERT_TRUE(server_->SetFaults(Faults()));
  publisher.SendRtp(96, 20, 0x1111);
  ASSERT_TRUE(host_.WaitForPackets(1));
  // The other stream's packets came before packet 20; ten more cycles read whatever else was
  // on its way.
  ASSERT_TRUE(WaitForPauses(10));
  EXPECT_EQ(host_.Sequences(96), std::vector<int>{20});
}

TEST_F(PlaySessionTest, ProtocolSwitchFromTheHostReconnectsOverTcpOnTheDownThread) {
  MakeSession(false);
  StartScheduled();
  ASSERT_TRUE(WaitForPlayRequest(Transport::kUdp));
  // Host threads hammer the getters while the down thread replaces the transport.
  std::atomic<bool> reading{true};
  std::thread reader([&] {
    while (reading.load()) {
      session_->GetReceiverReport();
      session_->SetVideoBuffer(400);
    }
  });
  EXPECT_EQ(session_->SetNetworkProto(kNetworkProtoTcp), 0);
  EXPECT_TRUE(WaitForPlayRequest(Transport::kTcp));
  reading.store(false);
  reader.join();
  EXPECT_EQ(session_->network_proto(), kNetworkProtoTcp);

  HandPublisher publisher(server_->udp_port());
  publisher.SendRequest();
  ASSERT_TRUE(server_->Packets(
      PacketQuery::Of(sorvetil::media_server::kPublishAnswer).Sent().Wait(1, 10000)));
  for (int i = 0; i < 10; ++i) publisher.SendRtp(96, static_cast<uint16_t>(i), 0x1111);
  ASSERT_TRUE(host_.WaitForPackets(10));
  EXPECT_EQ(host_.Sequences(96), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST_F(PlaySessionTest, FailingSdpFetchesRetryFastThenSlowAndEndWith303) {
  // A connect time-out longer than the slow phase: its eleventh failure ends the tries.
  config_.download_connect_timeout_ms = 30000;
  MakeSession(true);
  ASSERT_TRUE(peer_->SetDefault(kPlayScheduleRoute, Answer::Status(200, ScheduleAnswer())));
  ASSERT_TRUE(peer_->SetDefault(kSdpFetchRoute, Answer::Status(404)));
  ASSERT_EQ(session_->Init("app1", kAlias, "app", peer_->Url("/").c_str(), "tok", ""), 0);
  ASSERT_EQ(session_->Start(), 0);
  ASSERT_TRUE(host_.WaitForEvent(kDownloadEventSdpFailed, 60000));
  const int64_t first = session_->sdp_pacer().first_request_ms();
  // The eleventh slow failure comes no earlier than 15,240 ms after the first try.
  EXPECT_GE(clock_->WallTimeMs() - first, 15240);
  EXPECT_TRUE(WaitUntil([&] { return session_->state() == kDownloadStateStopping; }));
  EXPECT_EQ(session_->stop_flag(), kDownloadRunning);

  std::vector<int64_t> expected = {0, 10};
  for (int64_t t = 500; t <= 5000; t += 500) expected.push_back(t);
  for (int n = 1; n <= 9; ++n) expected.push_back((10 << n) + 5000);
  std::vector<int64_t> tries;
  for (int64_t at : session_->SdpReportTimes()) tries.push_back(at - first);
  EXPECT_EQ(tries, expected);
  const auto fetches = peer_->Requests();
  ASSERT_TRUE(fetches.has_value());
  EXPECT_EQ(std::count_if(fetches->begin(), fetches->end(),
                          [](const auto& request) { return request.path == "/sdp/live_7"; }),
            22);
}

// Schedule answers that name no usable server: unreadable ports (one past 16 bits would have
// been cut to the media server's own), no SDP entry among many, an SDP URL of another scheme.
// Each is asked again until the connect time-out (10 s) is used up, and -301 is posted when it
// is, on the session's clock; nothing reaches the media server, no SDP is fetched.
TEST_F(PlaySessionTest, UnusableScheduleAnswersEndWith301AtTheConnectTimeOut) {
  std::string no_sdp_entry;
  for (int i = 0; i < 100000; ++i) no_sdp_entry += i == 0 ? "{}" : ",{}";
  struct Case {
    const char* name;
    std::string answer;
  };
  const std::string sdp_url = peer_->Url("/sdp/live_7");
  const Case cases[] = {
      {"udp port -1", ScheduleAnswerWith(SdpElement("-1", sdp_url))},
      {"udp port past 16 bits",
       ScheduleAnswerWith(SdpElement(std::to_string(server_->udp_port() + 65536), sdp_url))},
      {"no sdp entry among 100000", ScheduleAnswerWith(no_sdp_entry)},
      {"file: sdp url", ScheduleAnswerWith(SdpElement(
                            std::to_string(server_->udp_port()), "file:///etc/passwd"))},
      {"file: sdp url without slashes",
       ScheduleAnswerWith(SdpElement(std::to_string(server_->udp_port()), "file:/etc/passwd"))},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const int64_t started =
        StartSteppedCase(Answer::Status(200, test.answer), Answer::Status(200, kSdpText));
    if (HasFailure()) return;
    ASSERT_TRUE(host_.WaitForEvent(kDownloadEventNoServer, 60000));
    const std::vector<std::pair<int, int64_t>> posted = Posted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].first, kDownloadEventNoServer);
    EXPECT_EQ(posted[0].second - started, 10000);
    // Asked at 0 s and after each 1 s pause up to 9 s: not once past the time-out.
    EXPECT_EQ(RequestsTo("/Play"), 10u);
    EXPECT_EQ(RequestsTo("/sdp/"), 0u);
    EXPECT_EQ(session_->state(), kDownloadStateCreated);
    EXPECT_TRUE(session_->pending_start());
    session_->Stop();
    const auto requests = server_->Packets(PacketQuery::Of(sorvetil::media_server::kPlayRequest));
    ASSERT_TRUE(requests.has_value());
    EXPECT_TRUE(requests->empty());
    session_.reset();
  }
}

// A server is found but its SDP cannot be had: an answer over the 1 MiB cap or a 200 whose body
// is no SDP the session can play (each try fails at once), or one that never ends (a try lasts
// until the time is up). The tries follow the fast and slow phases but end with the connect
// time-out, counted from the first of them: -303 is posted when it is used up, not after the
// slow phase's last try (15.24 s) or, with tries of 6 s each, a minute later. No SDP reaches
// the host and nothing is asked of the media server.
TEST_F(PlaySessionTest, SdpThatCannotBeHadEndsWith303AtTheConnectTimeOut) {
  struct Case {
    const char* name;
    Answer answer;
    bool never_ends;
    size_t fetches;
  };
  const Case cases[] = {
      // 0, 10, 500 ... 5000, then 5020, 5040 ... 7560; the next would be at 10120.
      {"over the cap", Answer::Stream(200, (1 << 20) + 1), false, 20},
      {"no sdp", Answer::Status(200, "hello"), false, 20},
      {"empty", Answer::Status(200), false, 20},
      {"no playable media",
       Answer::Status(200, "v=0\r\nm=audio 0 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n"), false,
       20},
      {"never ends", Answer::Hold(60000), true, 1},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    StartSteppedCase(Answer::Status(200, ScheduleAnswer()), test.answer);
    if (HasFailure()) return;
    if (test.never_ends) {
      // The fetch waits; only the session's clock says its time is up.
      ASSERT_TRUE(WaitUntil([&] { return RequestsTo("/sdp/") == 1; }));
      clock_->Advance(10000);
    }
    ASSERT_TRUE(host_.WaitForEvent(kDownloadEventSdpFailed, 60000));
    const std::vector<std::pair<int, int64_t>> posted = Posted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].first, kDownloadEventSdpFailed);
    const int64_t first = session_->sdp_pacer().first_request_ms() - SteppedClock::kWallOffsetMs;
    EXPECT_EQ(posted[0].second - first, 10000);
    EXPECT_EQ(RequestsTo("/sdp/"), test.fetches);
    for (int64_t at : session_->SdpReportTimes())
      EXPECT_LE(at - SteppedClock::kWallOffsetMs - first, 10000);
    EXPECT_TRUE(WaitUntil([&] { return session_->state() == kDownloadStateStopping; }));
    EXPECT_EQ(host_.sdp_media, -1) << "no SDP reached the host";
    // Given up, the down thread has nothing to do until the host stops the play: it waits for
    // the stop, and the session's clock, which each pause of its cycles would move on, stands
    // at the give-up. (A loop that went on cycling would have moved it 10 s in 1000 pauses.)
    EXPECT_TRUE(WaitUntil([&] {
      return session_->waits_until_woken() == 1 || clock_->now() - posted[0].second >= 10000;
    }));
    EXPECT_EQ(session_->waits_until_woken(), 1);
    EXPECT_EQ(clock_->now() - posted[0].second, 0) << "ms the loop paused after the give-up";
    session_->Stop();
    // Nothing was asked of the media server: there is no stream to play.
    const auto requests = server_->Packets(PacketQuery::Of(sorvetil::media_server::kPlayRequest));
    ASSERT_TRUE(requests.has_value());
    EXPECT_TRUE(requests->empty());
    session_.reset();
  }
}

TEST_F(PlaySessionTest, SilentServerMakesTheSessionRescheduleWithTheDeploymentToken) {
  MakeSession(true);
  // After the first answer the stream is gone: every re-schedule says so, and each later try
  // waits 10 s instead of 1 s.
  ASSERT_TRUE(peer_->Queue(kPlayScheduleRoute, Answer::Status(200, ScheduleAnswer())));
  ASSERT_TRUE(peer_->SetDefault(kPlayScheduleRoute,
                                Answer::Status(400, "{\"Code\":\"StreamExpired\"}")));
  ASSERT_TRUE(peer_->SetDefault(kSdpFetchRoute, Answer::Status(200, kSdpText)));
  Faults faults;
  faults.silent = true;
  ASSERT_TRUE(server_->SetFaults(faults));
  ASSERT_EQ(session_->Init("app1", kAlias, "app", peer_->Url("/").c_str(), "tok", ""), 0);
  ASSERT_EQ(session_->Start(), 0);
  ASSERT_TRUE(WaitForPlayRequest());
  const int64_t connected_at = clock_->now();
  ASSERT_TRUE(host_.WaitForEvent(kDownloadEventReconnectLimit, 60000));
  const int64_t ended_at = clock_->now();
  EXPECT_EQ(session_->reconnect_tries(), RTPDownloadInternal::kDefaultReconnectLimit);
  EXPECT_EQ(session_->reconnect_attempts(), 1);
  // No data came: the first reconnect goes over UDP.
  EXPECT_EQ(session_->network_proto(), kNetworkProtoUdp);
  // Up to 3 s without data (the test notices the connection a little late on the stepped
  // clock), the 1 s reconnect wait, then 1 s before the first try and 10 s before each of the
  // five after it; with 1 s waits throughout it would be about 10 s.
  EXPECT_GE(ended_at - connected_at, 1000 + 1000 + 5 * 10000);
  EXPECT_LT(ended_at - connected_at, 3000 + 1000 + 1000 + 5 * 10000 + 3000);
  // Each of those waits is one pause, not a pass every 10 ms: the reconnect wait and the first
  // try's second, and the five 10 s waits.
  EXPECT_EQ(PausesOf(1000), 2u);
  EXPECT_EQ(PausesOf(10000), 5u);

  const auto requests = peer_->Requests();
  ASSERT_TRUE(requests.has_value());
  int reschedules = 0;
  for (const auto& request : *requests) {
    if (request.path != "/Play") continue;
    if (request.query.find("Token=40712&") != std::string::npos) ++reschedules;
  }
  EXPECT_EQ(reschedules, RTPDownloadInternal::kDefaultReconnectLimit);
}

// A session that never receives anything suspects UDP is blocked on the way: its first three
// reconnects go over UDP again, the fourth over TCP, the fifth back over UDP. Each play request
// the media server sees shows the protocol the session itself chose.
TEST_F(PlaySessionTest, NeverFedSessionReconnectsOverUdpThriceThenTcpThenUdp) {
  MakeSession(true);
  Faults faults;
  faults.silent = true;
  ASSERT_TRUE(server_->SetFaults(faults));
  StartScheduled();
  const Transport expected[] = {Transport::kUdp, Transport::kUdp, Transport::kUdp,
                                Transport::kUdp, Transport::kTcp, Transport::kUdp};
  std::vector<Transport> seen;
  ASSERT_TRUE(WaitUntil([&] {
    auto requests = server_->Packets(PacketQuery::Of(sorvetil::media_server::kPlayRequest));
    if (!requests) return false;
    seen.clear();
    for (const auto& record : *requests) seen.push_back(record.transport);
    return seen.size() >= std::size(expected);
  }, 60000)) << seen.size() << " play requests";
  seen.resize(std::size(expected));
  EXPECT_EQ(seen, std::vector<Transport>(std::begin(expected), std::end(expected)));
  EXPECT_GE(session_->reconnect_attempts(), 5);
  EXPECT_TRUE(session_->no_data());
  session_->Stop();
}

TEST_F(PlaySessionTest, WithoutSchedulingTheReconnectEndsWith305AtTheLimit) {
  MakeSession(true);
  Faults faults;
  faults.silent = true;
  ASSERT_TRUE(server_->SetFaults(faults));
  ASSERT_TRUE(peer_->SetDefault(kSdpFetchRoute, Answer::Status(200, kSdpText)));
  session_->EnableSchedule(false);
  session_->SetReconnectTime(3);
  ASSERT_EQ(session_->Init("app1", kAlias, "app", peer_->Url("/").c_str(), "tok", ""), 0);
  session_->SetDownloadIP("127.0.0.1");
  session_->SetDownloadUDPPort(server_->udp_port());
  session_->SetDownloadTCPPort(server_->tcp_port());
  session_->SetDownloadSDPUrl(peer_->Url("/sdp/live_7"));
  ASSERT_EQ(session_->Start(), 0);
  ASSERT_TRUE(host_.WaitForEvent(kDownloadEventReconnectLimit, 60000));
  EXPECT_EQ(session_->reconnect_tries(), 3);
  EXPECT_TRUE(WaitUntil([&] { return session_->state() == kDownloadStateStopped; }));
  EXPECT_EQ(session_->stop_flag(), kDownloadStopSignalled);
  const auto requests = peer_->Requests();
  ASSERT_TRUE(requests.has_value());
  for (const auto& request : *requests) EXPECT_NE(request.path, "/Play");
}

TEST_F(PlaySessionTest, DataCallbackPassServesAudioBeforeVideo) {
  config_.transport.data_callback_thread = 1;
  MakeSession(false);
  for (uint16_t sequence : {1, 2}) {
    const std::vector<uint8_t> video = upload_testing::RtpPacket(96, sequence, 0x1111);
    session_->video_jitter_buffer()->SetRTPPacket(
        media_manager::RTPBlock(video.data(), static_cast<uint32_t>(video.size())));
  }
  const std::vector<uint8_t> audio = upload_testing::RtpPacket(97, 7, 0x2222);
  session_->audio_jitter_buffer()->SetRTPPacket(
      media_manager::RTPBlock(audio.data(), static_cast<uint32_t>(audio.size())));
  session_->DeliverBufferedPackets();
  std::lock_guard<std::mutex> lock(host_.mutex);
  EXPECT_EQ(host_.packets,
            (std::vector<std::pair<int, int>>{{97, 7}, {96, 1}, {96, 2}}));
}

// The play session's own keys of the log-control answer are held to their ranges too.
TEST_F(PlaySessionTest, LogControlAnswerValuesAreHeldToTheirRanges) {
  MakeSession(false);
  struct Case {
    const char* answer;
    uint32_t playout_delay_ms;
    uint32_t audio_threshold_ms;
    uint32_t video_threshold_ms;
  };
  const Case cases[] = {
      {R"({"error_code":0,"cindral_playout_delay_ms":900,)"
       R"("audio_stutterring_threshold_ms":120,"video_stutterring_threshold_ms":300})",
       900, 120, 300},
      {R"({"error_code":0,"cindral_playout_delay_ms":2000000000,)"
       R"("audio_stutterring_threshold_ms":2147483647,"video_stutterring_threshold_ms":10001})",
       10000, 10000, 10000},
      {R"({"error_code":0,"cindral_playout_delay_ms":-1,)"
       R"("audio_stutterring_threshold_ms":0,"video_stutterring_threshold_ms":49})",
       0, 50, 50},
  };
  for (const Case& c : cases) {
    session_->OnLogLevelResponse(200, c.answer, static_cast<int>(std::strlen(c.answer)));
    EXPECT_EQ(config_.playout_delay_ms, c.playout_delay_ms) << c.answer;
    EXPECT_EQ(config_.audio_stutterring_threshold_ms, c.audio_threshold_ms) << c.answer;
    EXPECT_EQ(config_.video_stutterring_threshold_ms, c.video_threshold_ms) << c.answer;
  }
}

TEST(PlayReconnectProtocolTest, NeverFedSessionsTryUdpThriceThenAlternate) {
  int protocol = kNetworkProtoUdp;
  std::vector<int> chosen;
  for (int attempts = 0; attempts < 6; ++attempts) {
    protocol = ChooseReconnectProtocol(protocol, attempts, true);
    chosen.push_back(protocol);
  }
  EXPECT_EQ(chosen, (std::vector<int>{kNetworkProtoUdp, kNetworkProtoUdp, kNetworkProtoUdp,
                                      kNetworkProtoTcp, kNetworkProtoUdp, kNetworkProtoTcp}));
}

}  // namespace
}  // namespace ostrel
