#include "engine/sessions/upload/rtp_upload_internal.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/sessions/common/loopback_peers_test_support.h"
#include "engine/sessions/upload/rtp_upload_schedule.h"
#include "engine/sessions/upload/rtp_upload_test_support.h"
#include "engine/sessions/upload/upload_process_values.h"
#include "engine/transport/common/rtp_u2r_codec.h"
#include "engine/transport/log/test_log_capture.h"
#include "engine/transport/sdk/transport_config.h"
#include "engine/transport/util/data_buffer.h"
#include "testing/http_peer/http_peer_client.h"
#include "testing/media_server/media_server_client.h"

namespace ostrel {
namespace {

using sorvetil::http_peer::Answer;
using sorvetil::http_peer::HttpPeer;
using sorvetil::media_server::Direction;
using sorvetil::media_server::Faults;
using sorvetil::media_server::MediaServer;
using sorvetil::media_server::PacketQuery;
using sorvetil::media_server::PacketRecord;
using sorvetil::media_server::Settings;
using sorvetil::media_server::Transport;
using upload_testing::EventRecorder;
using upload_testing::RtpPacket;
using upload_testing::SteppedClock;
using upload_testing::WaitUntil;

constexpr char kStreamId[] = "00112233445566778899aabbccddeeff";
constexpr char kToken[] = "server-token";
constexpr uint32_t kAudioSsrc = 0x0A0A0A0A;
constexpr uint32_t kVideoSsrc = 0x0B0B0B0B;

// One live-API peer and one media server for the whole suite, on loopback; the engine's
// log-control and report hosts point at the peer.
class RTPUploadInternalTest : public sessions_testing::LoopbackPeersTest {
 protected:
  void SetUp() override {
    LoopbackPeersTest::SetUp();
    peer_->SetDefault(sorvetil::http_peer::kReportRoute, Answer::Status(200, "{}"));
    peer_->SetDefault(sorvetil::http_peer::kLogControlRoute, Answer::Status(200, "{}"));
    peer_->SetDefault(sorvetil::http_peer::kSdpUploadRoute, Answer::Status(200));
    AnswerSchedule(peer_->Url("/sdp/" + std::string(kStreamId)));
  }

  void TearDown() override {
    if (session_) session_->Stop();
    session_.reset();
    SetUploadStateCallback(nullptr);
    LoopbackPeersTest::TearDown();
  }

  // A live-API 2.0 schedule answer naming the media server (or the ports given); no "Url" for
  // an empty `sdp_url`.
  static std::string ScheduleBody(const std::string& sdp_url,
                                  const std::string& stream_id = kStreamId,
                                  std::optional<int64_t> tcp_port = std::nullopt,
                                  std::optional<int64_t> udp_port = std::nullopt) {
    const std::string url_member = sdp_url.empty() ? "" : "\"Url\":\"" + sdp_url + "\",";
    return "{\"Code\":0,\"Data\":{" + url_member + "\"StreamId\":\"" + stream_id +
           "\",\"ServerTcpPort\":" + std::to_string(tcp_port.value_or(server_->tcp_port())) +
           ",\"ServerUdpPort\":" + std::to_string(udp_port.value_or(server_->udp_port())) +
           ",\"UploadToken\":\"" + kToken + "\"}}";
  }
  void AnswerSchedule(const std::string& sdp_url) {
    peer_->SetDefault(sorvetil::http_peer::kUploadScheduleRoute,
                      Answer::Status(200, ScheduleBody(sdp_url)));
  }

  // The test clock, and a pause of real time between the loop's passes that counts them: a
  // check that something does not happen waits for passes, not for a guessed time.
  SessionTiming Timing() {
    return SessionTiming{&clock_, [this](int milliseconds) {
                           std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
                           {
                             std::lock_guard<std::mutex> lock(pauses_mutex_);
                             pause_lengths_.push_back(milliseconds);
                           }
                           passes_.fetch_add(1);
                         }};
  }
  // Waits until the loop has made `count` whole passes that began after this call.
  bool WaitForPasses(int count) {
    const int start = passes_.load();
    return WaitUntil([&] { return passes_.load() > start + count; });
  }

  // A session on the test clock whose schedule asks the peer, with the event recorder in place.
  void CreateSession() {
    session_ = std::make_unique<RTPUploadInternal>(nullptr, Timing());
    const std::string host = "127.0.0.1:" + std::to_string(peer_->port());
    session_->schedule()->SetHost(host.c_str());
    SetUploadStateCallback(&EventRecorder::Callback);
  }

  // A session on the real clock and without a test pause, as a host runs it, started over
  // `proto` with the event recorder in place.
  void StartPublishingOnTheRealClock(int proto = kNetworkProtoUdp) {
    session_ = std::make_unique<RTPUploadInternal>(nullptr);
    const std::string host = "127.0.0.1:" + std::to_string(peer_->port());
    session_->schedule()->SetHost(host.c_str());
    session_->set_network_proto(proto);
    SetUploadStateCallback(&EventRecorder::Callback);
    ASSERT_EQ(session_->Init("app", "alias_1", "host-token", ""), 0);
    ASSERT_EQ(session_->SetSessionDescription(kAudioSsrc, kVideoSsrc), 0);
  }

  // Arrival times (the server's monotonic clock) of the sender reports of `ssrc` in the RTCP
  // the server received after its packet `since`.
  std::vector<double> SenderReportArrivals(uint32_t ssrc, int since) {
    std::vector<double> arrivals;
    for (const PacketRecord& record : Received(503, 0, since)) {
      for (const auto& part : record.rtcp) {
        if (part.packet_type == 200 && part.sender_ssrc == ssrc)
          arrivals.push_back(record.arrival_monotonic);
      }
    }
    return arrivals;
  }

  void StartPublishing() {
    CreateSession();
    ASSERT_EQ(session_->Init("app", "alias_1", "host-token", ""), 0);
    ASSERT_EQ(session_->SetSessionDescription(kAudioSsrc, kVideoSsrc), 0);
  }

  bool WaitForState(int state, int timeout_ms = 15000) {
    return WaitUntil([&] { return session_->state() == state; }, timeout_ms);
  }

  std::vector<PacketRecord> Received(uint16_t command, int at_least = 0, int since = 0) {
    PacketQuery query;
    query.command = command;
    query.direction = Direction::kReceived;
    query.at_least = at_least;
    query.timeout_ms = at_least > 0 ? 10000 : 0;
    query.since = since;
    return server_->Packets(query).value_or(std::vector<PacketRecord>());
  }

  int SendPacket(int payload_type, uint16_t sequence, uint32_t ssrc) {
    std::vector<uint8_t> packet = RtpPacket(payload_type, sequence, ssrc);
    return session_->SendRTP(packet.data(), static_cast<uint16_t>(packet.size()));
  }

  // How many of the pauses so far lasted `milliseconds`.
  size_t PausesOf(int milliseconds) {
    std::lock_guard<std::mutex> lock(pauses_mutex_);
    return static_cast<size_t>(
        std::count(pause_lengths_.begin(), pause_lengths_.end(), milliseconds));
  }

  SteppedClock clock_;
  EventRecorder events_;
  std::atomic<int> passes_{0};
  std::mutex pauses_mutex_;
  std::vector<int> pause_lengths_;  // guarded by pauses_mutex_
  std::unique_ptr<RTPUploadInternal> session_;
};

TEST_F(RTPUploadInternalTest, ReachesLivingOverUdpAndRaisesConnectingThenLiving) {
  CreateSession();
  EXPECT_EQ(SendPacket(96, 1, kVideoSsrc), RTPUploadInternal::kSendRtpNotReady);
  ASSERT_EQ(session_->Init("app", "alias_1", "host-token", ""), 0);
  ASSERT_EQ(session_->SetSessionDescription(kAudioSsrc, kVideoSsrc), 0);
  ASSERT_TRUE(WaitForState(kUploadStateLiving));
  ASSERT_TRUE(events_.WaitForCount(2));
  const std::vector<EventRecorder::Event> events = events_.Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].code, 100u);
  EXPECT_EQ(events[0].text, "rtp upload connecting");
  EXPECT_EQ(events[1].code, 101u);
  EXPECT_EQ(events[1].text, "rtp upload living");

  // The server saw one request over UDP with the token the schedule gave, for the new stream.
  const std::vector<PacketRecord> requests = Received(500);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].transport, Transport::kUdp);
  EXPECT_EQ(requests[0].token, kToken);
  EXPECT_EQ(requests[0].stream_id, kStreamId);
  // The SDP went up once, with both media.
  const auto puts = peer_->Requests();
  ASSERT_TRUE(puts.has_value());
  int sdp_puts = 0;
  for (const auto& request : *puts) {
    if (request.method != "PUT") continue;
    ++sdp_puts;
    EXPECT_NE(request.body.find("m=video"), std::string::npos) << request.body;
    EXPECT_NE(request.body.find("m=audio"), std::string::npos) << request.body;
  }
  EXPECT_EQ(sdp_puts, 1);
  EXPECT_GE(session_->connected_time_ms(), 0);

  // Living: packets go out as 502 and reach the server.
  EXPECT_EQ(SendPacket(96, 1, kVideoSsrc), RTPUploadInternal::kSendRtpOk);
  EXPECT_EQ(SendPacket(97, 1, kAudioSsrc), RTPUploadInternal::kSendRtpOk);
  EXPECT_EQ(Received(502, 2).size(), 2u);

  EXPECT_EQ(session_->Stop(), 0);
  EXPECT_EQ(session_->state(), kUploadStateStopped);
  EXPECT_EQ(SendPacket(96, 2, kVideoSsrc), RTPUploadInternal::kSendRtpStopped);
  EXPECT_EQ(session_->Stop(), 0);
}

// On the real clock and without a test pause, a living session whose host has stopped sending
// waits for its timers, the server and the host instead of passing every 10 ms: its sender
// reports still go out once a second for each stream, it stays alive on the server's receiver
// reports, it answers the server's NACK, and it stops at once. Over UDP and over TCP.
TEST_F(RTPUploadInternalTest, IdleLivingSessionWaitsForItsTimersAndTheServer) {
  for (const int proto : {kNetworkProtoUdp, kNetworkProtoTcp}) {
    SCOPED_TRACE(proto == kNetworkProtoUdp ? "UDP" : "TCP");
    const std::vector<PacketRecord> earlier = Received(502);
    const int first_seq = earlier.empty() ? 0 : earlier.back().seq;
    const size_t events_before = events_.Events().size();
    StartPublishingOnTheRealClock(proto);
    ASSERT_TRUE(WaitForState(kUploadStateLiving));
    for (uint16_t sequence = 1; sequence <= 5; ++sequence) {
      ASSERT_EQ(SendPacket(96, sequence, kVideoSsrc), 0);
      ASSERT_EQ(SendPacket(97, sequence, kAudioSsrc), 0);
    }
    const std::vector<PacketRecord> sent = Received(502, 10, first_seq);
    ASSERT_EQ(sent.size(), 10u);
    EXPECT_EQ(sent[0].transport, proto == kNetworkProtoUdp ? Transport::kUdp : Transport::kTcp);

    const int since = sent.back().seq;
    const int64_t passes_before = session_->loop_passes();
    const auto window_start = std::chrono::steady_clock::now();
    // Three sender reports of each stream after the media: about three seconds.
    auto reports_of = [&](uint32_t ssrc) { return SenderReportArrivals(ssrc, since).size(); };
    ASSERT_TRUE(WaitUntil(
        [&] { return reports_of(kVideoSsrc) >= 3 && reports_of(kAudioSsrc) >= 3; }, 20000));
    const int64_t passes = session_->loop_passes() - passes_before;
    const int64_t elapsed_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - window_start)
                                   .count();
    // A pass every 10 ms would make elapsed / 10; the timers, the server's reports and the
    // longest wait make a few a second.
    EXPECT_LT(passes, elapsed_ms / 25 + 5) << passes << " passes in " << elapsed_ms << " ms";
    EXPECT_EQ(session_->state(), kUploadStateLiving);
    // Connecting and living, no reconnect.
    EXPECT_EQ(events_.Events().size(), events_before + 2);

    // The server's NACK reaches the waiting loop, which answers it from the cache.
    const int before_nack = Received(502).back().seq;
    ASSERT_TRUE(server_->SendNack(kStreamId, kVideoSsrc, {3}));
    const std::vector<PacketRecord> resent = Received(502, 1, before_nack);
    ASSERT_EQ(resent.size(), 1u);
    EXPECT_EQ(resent[0].rtp_seq, 3);
    EXPECT_EQ(session_->Stop(), 0);
    EXPECT_EQ(session_->state(), kUploadStateStopped);
    session_.reset();
  }
}

// The host may write the transport configuration record directly. An idle living session
// sleeps until its next timer, and a shorter report interval written meanwhile moves that
// timer: the loop hears it within its longest wait, and the reports then come at the new pace.
// Five reports of one stream less than 4 s apart cannot happen at the old interval of 1 s.
TEST_F(RTPUploadInternalTest, IdleLivingSessionHearsAReportIntervalTheHostWritesIntoItsRecord) {
  StartPublishingOnTheRealClock();
  ASSERT_TRUE(WaitForState(kUploadStateLiving));
  const std::vector<PacketRecord> earlier = Received(502);
  const int first_seq = earlier.empty() ? 0 : earlier.back().seq;
  for (uint16_t sequence = 1; sequence <= 3; ++sequence)
    ASSERT_EQ(SendPacket(96, sequence, kVideoSsrc), 0);
  const std::vector<PacketRecord> sent = Received(502, 3, first_seq);
  ASSERT_EQ(sent.size(), 3u);
  // The first report after the media shows the session idle on its own timers.
  ASSERT_TRUE(WaitUntil(
      [&] { return !SenderReportArrivals(kVideoSsrc, sent.back().seq).empty(); }, 10000));

  const int since = Received(503).back().seq;
  StoreConfigField(session_->config()->rtcp_interval_ms, 100u);
  const auto five_within_four_seconds = [&] {
    const std::vector<double> arrivals = SenderReportArrivals(kVideoSsrc, since);
    for (size_t i = 4; i < arrivals.size(); ++i) {
      if (arrivals[i] - arrivals[i - 4] < 4.0) return true;
    }
    return false;
  };
  EXPECT_TRUE(WaitUntil(five_within_four_seconds, 15000))
      << SenderReportArrivals(kVideoSsrc, since).size() << " reports of the stream since the write";
  EXPECT_EQ(session_->state(), kUploadStateLiving);
}

TEST_F(RTPUploadInternalTest, SsrcsGivenBeforeTheScheduleAnsweredAreUsedByTheAnswer) {
  Answer late = Answer::Status(200, ScheduleBody(peer_->Url("/sdp/" + std::string(kStreamId))));
  late.delay_ms = 300;
  peer_->Queue(sorvetil::http_peer::kUploadScheduleRoute, late);
  CreateSession();
  ASSERT_EQ(session_->Init("app", "alias_1", "host-token", ""), 0);
  // Before the answer: only kept. An SSRC of 0 is kept too, and would upload nothing.
  ASSERT_EQ(session_->SetSessionDescription(kAudioSsrc, kVideoSsrc), 0);
  EXPECT_TRUE(session_->sdp_text().empty());
  EXPECT_EQ(session_->state(), kUploadStateCreated);
  ASSERT_TRUE(WaitForState(kUploadStateLiving));
  EXPECT_FALSE(session_->sdp_text().empty());
  const auto requests = peer_->Requests();
  ASSERT_TRUE(requests.has_value());
  int sdp_puts = 0;
  for (const auto& request : *requests) sdp_puts += request.method == "PUT" ? 1 : 0;
  EXPECT_EQ(sdp_puts, 1);
}

TEST_F(RTPUploadInternalTest, ScheduleWithoutSdpUrlRaisesOneFailureAndNoLiving) {
  AnswerSchedule("");
  StartPublishing();
  ASSERT_TRUE(events_.WaitForCount(2));
  const std::vector<EventRecorder::Event> events = events_.Events();
  EXPECT_EQ(events[0].code, 100u);
  EXPECT_EQ(events[1].code, 104u);
  EXPECT_EQ(events[1].text, "get upload url failed.");
  EXPECT_EQ(session_->state(), kUploadStateCreated);
  EXPECT_TRUE(Received(500).empty());
}

// A new session started during an outage: the live API answers its schedule with 503 or not at
// all. Such an answer is asked again a second after it, on the session clock, while the connect
// time-out lasts.
class ScheduleOutageTest : public RTPUploadInternalTest {
 protected:
  size_t ScheduleAsks() {
    const auto requests = peer_->Requests();
    if (!requests.has_value()) return 0;
    return static_cast<size_t>(std::count_if(requests->begin(), requests->end(), [](const auto& r) {
      return r.path == "/Upload" && r.query.find("Action=Schedule") != std::string::npos;
    }));
  }
  // Starts a session and follows its asks up to `last` (see FollowAsks).
  void StartThroughAsks(size_t last) {
    CreateSession();
    ASSERT_EQ(session_->Init("app", "alias_1", "host-token", ""), 0);
    ASSERT_EQ(session_->SetSessionDescription(kAudioSsrc, kVideoSsrc), 0);
    FollowAsks(1, last);
  }
  // For each ask from `first` to `last`: waits for it and for the session to plan the next one
  // from its answer; the next ask waits for the session clock's whole second after that.
  void FollowAsks(size_t first, size_t last) {
    for (size_t ask = first; ask <= last; ++ask) {
      ASSERT_TRUE(WaitUntil([&] { return ScheduleAsks() == ask; })) << ask;
      ASSERT_TRUE(WaitUntil([&] {
        for (const TestLogCapture::Line& line : log_.Take())
          planned_ += line.format.find("asks again in") != std::string::npos;
        return planned_ == ask;
      })) << ask;
      clock_.Advance(999);
      ASSERT_TRUE(WaitForPasses(2));
      ASSERT_EQ(ScheduleAsks(), ask) << "asked again before the second was over";
      clock_.Advance(1);
    }
  }

  TestLogCapture log_{kLogInf};
  size_t planned_ = 0;
};

// The servers are back after 503, no answer and 502 (media_server silent until then): the
// session goes live on the fourth ask, three seconds after the first, with no failure raised.
TEST_F(ScheduleOutageTest, AFreshSessionGoesLiveOnceTheServersAreBack) {
  Faults silent;
  silent.silent = true;
  ASSERT_TRUE(server_->SetFaults(silent));
  peer_->Queue(sorvetil::http_peer::kUploadScheduleRoute,
               std::vector<Answer>{Answer::Status(503), Answer::Close(), Answer::Status(502)});
  ASSERT_NO_FATAL_FAILURE(StartThroughAsks(2));
  // The media server comes back with the live API's next answer.
  ASSERT_TRUE(server_->SetFaults(Faults()));
  ASSERT_NO_FATAL_FAILURE(FollowAsks(3, 3));
  ASSERT_TRUE(WaitForState(kUploadStateLiving));
  ASSERT_TRUE(events_.WaitForCount(2));
  EXPECT_EQ(ScheduleAsks(), 4u);
  EXPECT_EQ(events_.Codes(), (std::vector<unsigned>{100, 101}));
  EXPECT_EQ(Received(500).size(), 1u);
}

// No answer but 503 in the whole time: asked at 0 s and after each second up to 9 s, then one
// 104 and no further ask.
TEST_F(ScheduleOutageTest, WithoutAnAnswerInTheTimeOneFailureFollowsTheLastAsk) {
  peer_->SetDefault(sorvetil::http_peer::kUploadScheduleRoute, Answer::Status(503));
  ASSERT_NO_FATAL_FAILURE(StartThroughAsks(9));
  // The tenth failure ends it at once: no ask fits in the time left.
  ASSERT_TRUE(events_.WaitForCount(2));
  EXPECT_EQ(ScheduleAsks(), 10u);
  EXPECT_EQ(events_.Codes(), (std::vector<unsigned>{100, 104}));
  EXPECT_EQ(events_.Events()[1].text, "get upload url failed.");
  clock_.Advance(5000);
  ASSERT_TRUE(WaitForPasses(3));
  EXPECT_EQ(ScheduleAsks(), 10u);
  EXPECT_TRUE(Received(500).empty());
}

// What the service answered itself is not asked again: a 404 fails the session at once.
TEST_F(ScheduleOutageTest, AnAnswerOfTheServiceIsNotAskedAgain) {
  peer_->SetDefault(sorvetil::http_peer::kUploadScheduleRoute, Answer::Status(404));
  StartPublishing();
  ASSERT_TRUE(events_.WaitForCount(2));
  EXPECT_EQ(events_.Codes(), (std::vector<unsigned>{100, 104}));
  clock_.Advance(5000);
  ASSERT_TRUE(WaitForPasses(3));
  EXPECT_EQ(ScheduleAsks(), 1u);
}

// An answer naming the media server's ports plus 65536 names no server: the session fails at
// once, as without an SDP upload URL, and sends the media server nothing (cut to 16 bits the
// ports were the server's own, and the stream went live there).
TEST_F(RTPUploadInternalTest, ScheduleWithPortsPastSixteenBitsFailsAndPublishesNowhere) {
  peer_->SetDefault(sorvetil::http_peer::kUploadScheduleRoute,
                    Answer::Status(200, ScheduleBody(peer_->Url("/sdp/" + std::string(kStreamId)),
                                                     kStreamId, server_->tcp_port() + 65536,
                                                     server_->udp_port() + 65536)));
  StartPublishing();
  ASSERT_TRUE(events_.WaitForCount(2));
  const std::vector<EventRecorder::Event> events = events_.Events();
  EXPECT_EQ(events[1].code, 104u);
  EXPECT_EQ(events[1].text, "get upload url failed.");
  ASSERT_TRUE(WaitForPasses(20));
  EXPECT_TRUE(Received(500).empty());
  EXPECT_EQ(events_.Codes(), (std::vector<unsigned>{100, 104}));
}

TEST_F(RTPUploadInternalTest, RejectsAliasesWithOtherCharacters) {
  CreateSession();
  for (const char* alias : {"with-hyphen", "with blank", "semi;colon"})
    EXPECT_EQ(session_->Init("app", alias, "token", ""), -1) << alias;
  EXPECT_TRUE(events_.Codes().empty());
}

// Without an answer the UDP request goes out again only once more than 1000 ms have passed
// since the last one, and the connect time-out raises 104 once, after 10 s.
TEST_F(RTPUploadInternalTest, UnansweredUdpRequestIsResentEverySecondAndTimesOutOnce) {
  Faults faults;
  faults.ignore_requests = true;
  ASSERT_TRUE(server_->SetFaults(faults));
  StartPublishing();
  ASSERT_EQ(Received(500, 1).size(), 1u);

  clock_.Advance(1000);  // not more than 1000 ms yet
  ASSERT_TRUE(WaitUntil([&] { return session_->state() == kUploadStateRequestSent; }));
  ASSERT_TRUE(WaitForPasses(10));  // ten passes that each saw exactly 1000 ms
  EXPECT_EQ(Received(500).size(), 1u);
  for (size_t expected = 2; expected <= 3; ++expected) {
    clock_.Advance(1001);
    EXPECT_EQ(Received(500, static_cast<int>(expected)).size(), expected);
  }
  EXPECT_EQ(events_.Codes(), (std::vector<unsigned>{100}));

  clock_.Advance(10000 - 3002 + 1);  // 10,001 ms after the SDP upload
  ASSERT_TRUE(events_.WaitForCount(2));
  const std::vector<EventRecorder::Event> events = events_.Events();
  EXPECT_EQ(events[1].code, 104u);
  EXPECT_EQ(events[1].text, "RTP_UPLOAD_MSG_ERROR connecting time out ms 10001");
  // The loop goes on (the host is to stop it), raising nothing more.
  const size_t requests = Received(500).size();
  clock_.Advance(20000);
  ASSERT_EQ(Received(500, static_cast<int>(requests) + 1).size(), requests + 1);
  EXPECT_EQ(events_.Codes(), (std::vector<unsigned>{100, 104}));
}

// Answers to the publish request that go wrong: a refusal, an answer for another stream, one
// that cannot be decoded, and a receive that fails (over UDP the server's port is closed, over
// TCP the server closes the connection on the request). Each is logged as itself and taken as
// a failed connection: the session connects again, never lives, and once the connect time-out
// has passed since the SDP upload the host gets one 104.
TEST_F(RTPUploadInternalTest, AnswersThatGoWrongReconnectUntilTheConnectTimeOut) {
  struct Case {
    const char* name;
    int protocol;
    const char* error;  // part of the error line the answer leaves
  };
  const Case cases[] = {
      {"refused", kNetworkProtoUdp, "rtp_u2r_rsp result error, result: 3"},
      {"refused over tcp", kNetworkProtoTcp, "rtp_u2r_rsp result error, result: 3"},
      {"another stream's id", kNetworkProtoUdp, "upload sdk streamid not match recv"},
      {"undecodable", kNetworkProtoUdp, "decode_rtp_u2r_rsp_state error, ret: -3"},
      {"undecodable over tcp", kNetworkProtoTcp, "decode_rtp_u2r_rsp_state error, ret: -3"},
      {"receive fails", kNetworkProtoUdp, "Connection refused"},
      {"receive fails over tcp", kNetworkProtoTcp, "connection closed by peer"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const std::string name = test.name;
    if (session_) session_->Stop();
    session_.reset();
    ASSERT_TRUE(server_->Reset());
    events_.Clear();
    sorvetil::media_server::StreamConfig stream;
    stream.stream_id = kStreamId;
    if (name.rfind("refused", 0) == 0) stream.publish_result = 3;
    if (name.rfind("undecodable", 0) == 0)
      stream.publish_answer = sorvetil::media_server::PublishAnswer::kUndecodable;
    ASSERT_TRUE(server_->AddStream(stream));
    Faults faults;
    faults.wrong_stream_id = name == "another stream's id";
    faults.close_on_request = name.rfind("receive fails", 0) == 0;
    ASSERT_TRUE(server_->SetFaults(faults));
    std::optional<int64_t> udp_port;
    if (name == "receive fails") {
      // A port nobody listens on: the request draws an ICMP error, which fails the receive.
      const int closed = socket(AF_INET, SOCK_DGRAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ASSERT_EQ(bind(closed, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
      socklen_t length = sizeof(address);
      ASSERT_EQ(getsockname(closed, reinterpret_cast<sockaddr*>(&address), &length), 0);
      close(closed);
      udp_port = ntohs(address.sin_port);
    }
    peer_->SetDefault(sorvetil::http_peer::kUploadScheduleRoute,
                      Answer::Status(200, ScheduleBody(peer_->Url("/sdp/" + std::string(kStreamId)),
                                                       kStreamId, std::nullopt, udp_port)));

    TestLogCapture log(kLogErr);
    CreateSession();
    session_->set_network_proto(test.protocol);
    // No packet ever arrives, so a reconnect may change the protocol: the first ones keep it.
    session_->SetInitNetworkChange(0);
    ASSERT_EQ(session_->Init("app", "alias_1", "host-token", ""), 0);
    const int64_t uploaded_at = clock_.now();
    ASSERT_EQ(session_->SetSessionDescription(kAudioSsrc, kVideoSsrc), 0);
    // The failed answer takes the session through a reconnect to a second request.
    ASSERT_TRUE(WaitUntil([&] { return session_->reconnect_count() >= 1; }));
    if (name != "receive fails") {
      const std::vector<PacketRecord> requests = Received(500, 2);
      ASSERT_GE(requests.size(), 2u);
      for (const PacketRecord& request : requests) {
        EXPECT_EQ(request.transport,
                  test.protocol == kNetworkProtoTcp ? Transport::kTcp : Transport::kUdp);
      }
    }
    bool logged = false;
    for (const TestLogCapture::Line& line : log.Take())
      logged = logged || line.text.find(test.error) != std::string::npos;
    EXPECT_TRUE(logged) << test.error;
    EXPECT_EQ(events_.Codes(), (std::vector<unsigned>{100}));

    clock_.Advance(10001 - (clock_.now() - uploaded_at));
    ASSERT_TRUE(events_.WaitForCount(2));
    const std::vector<EventRecorder::Event> events = events_.Events();
    EXPECT_EQ(events[1].code, 104u);
    EXPECT_EQ(events[1].text, "RTP_UPLOAD_MSG_ERROR connecting time out ms 10001");
    EXPECT_NE(session_->state(), kUploadStateLiving);
  }
}

// With nothing ever coming back, the reconnects run UDP, UDP, TCP, UDP: each ends when the
// transport, having heard nothing, is no longer alive.
TEST_F(RTPUploadInternalTest, ReconnectsWithoutAnswersSwitchToTcpOnTheThirdAndBack) {
  Faults faults;
  faults.ignore_requests = true;
  ASSERT_TRUE(server_->SetFaults(faults));
  CreateSession();
  session_->SetOnTimeOutSecond(100000, 100000);
  ASSERT_EQ(session_->Init("app", "alias_1", "host-token", ""), 0);
  ASSERT_EQ(session_->SetSessionDescription(kAudioSsrc, kVideoSsrc), 0);
  const Transport expected[] = {Transport::kUdp, Transport::kUdp, Transport::kUdp,
                                Transport::kTcp, Transport::kUdp};
  for (size_t attempt = 0; attempt < std::size(expected); ++attempt) {
    SCOPED_TRACE(attempt);
    const std::vector<PacketRecord> requests = Received(500, static_cast<int>(attempt) + 1);
    ASSERT_GT(requests.size(), attempt);
    EXPECT_EQ(requests.back().transport, expected[attempt]);
    // The transport's alive time (at most 10 s) passes without a packet: it reconnects.
    ASSERT_TRUE(WaitForState(kUploadStateRequestSent));
    clock_.Advance(10001);
    ASSERT_TRUE(WaitUntil([&] { return session_->reconnect_count() == int(attempt) + 1; }));
  }
  // It never lived, so the host saw no reconnect event.
  EXPECT_EQ(events_.Codes(), (std::vector<unsigned>{100}));
}

// A media server restart: the live connection fails, 102 after it, a new SDP upload and
// request, and 103 once accepted again.
TEST_F(RTPUploadInternalTest, MediaServerRestartGivesReconnectingThenReliving) {
  StartPublishing();
  ASSERT_TRUE(WaitForState(kUploadStateLiving));
  ASSERT_EQ(SendPacket(96, 1, kVideoSsrc), RTPUploadInternal::kSendRtpOk);
  ASSERT_TRUE(server_->Restart(0));
  // Nothing comes from the restarted server: the transport dies once its alive time is over.
  clock_.Advance(10001);
  ASSERT_TRUE(WaitForState(kUploadStateReconnecting));
  EXPECT_EQ(SendPacket(96, 2, kVideoSsrc), RTPUploadInternal::kSendRtpReconnecting);
  ASSERT_TRUE(events_.WaitForCount(4));
  const std::vector<EventRecorder::Event> events = events_.Events();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[2].code, 102u);
  EXPECT_EQ(events[2].text, "rtp upload reconnecting, " + std::to_string(clock_.now()));
  EXPECT_EQ(events[3].code, 103u);
  EXPECT_EQ(events[3].text, "rtp upload reliving");
  EXPECT_EQ(session_->state(), kUploadStateLiving);
  EXPECT_EQ(Received(500).size(), 2u);
  // The reconnect's second before its new SDP upload was one pause, not a hundred of 10 ms.
  EXPECT_EQ(PausesOf(1000), 1u);
  EXPECT_EQ(SendPacket(96, 3, kVideoSsrc), RTPUploadInternal::kSendRtpOk);
}

// Every 200th video packet carries the wall-clock stamp in its extension's stamp field; other
// packets, audio packets and packets without the extension keep bytes 24-27.
TEST_F(RTPUploadInternalTest, StampsEveryTwoHundredthVideoPacketWithTheWallClock) {
  StartPublishing();
  ASSERT_TRUE(WaitForState(kUploadStateLiving));
  for (uint16_t sequence = 199; sequence <= 201; ++sequence)
    ASSERT_EQ(SendPacket(96, sequence, kVideoSsrc), 0);
  ASSERT_EQ(SendPacket(97, 200, kAudioSsrc), 0);
  std::vector<uint8_t> plain = RtpPacket(96, 400, kVideoSsrc + 1);
  plain[0] = 0x80;  // no extension: bytes 24-27 are payload
  ASSERT_EQ(session_->SendRTP(plain.data(), static_cast<uint16_t>(plain.size())), 0);

  // FEC packets the transport adds after the media are not the subject here.
  std::vector<PacketRecord> packets;
  ASSERT_TRUE(WaitUntil([&] {
    packets.clear();
    for (const PacketRecord& packet : Received(502)) {
      if (packet.payload_type == 96 || packet.payload_type == 97) packets.push_back(packet);
    }
    return packets.size() >= 5;
  }));
  ASSERT_EQ(packets.size(), 5u);
  const int64_t wall = clock_.WallTimeMs();
  const std::string stamp = {static_cast<char>((wall / 10000 % 10000) & 0xFF),
                             static_cast<char>((wall / 10000 % 10000) >> 8),
                             static_cast<char>((wall % 10000) & 0xFF),
                             static_cast<char>((wall % 10000) >> 8)};
  for (const PacketRecord& packet : packets) {
    SCOPED_TRACE(testing::Message() << "pt " << int(packet.payload_type) << " seq "
                                    << packet.rtp_seq << " ssrc " << packet.ssrc);
    ASSERT_GE(packet.payload.size(), 28u);
    const std::string field = packet.payload.substr(24, 4);
    const bool stamped = packet.payload_type == 96 && packet.rtp_seq == 200;
    // What the host handed over at bytes 24-27: the zero stamp field of the video extension,
    // audio payload, and for the packet without extension whatever lay there.
    const std::vector<uint8_t> original = RtpPacket(packet.payload_type, packet.rtp_seq, 0);
    const std::string handed(original.begin() + 24, original.begin() + 28);
    EXPECT_EQ(field, stamped ? stamp : handed);
  }
}

TEST_F(RTPUploadInternalTest, AnswersTheServersNackFromTheCache) {
  StartPublishing();
  ASSERT_TRUE(WaitForState(kUploadStateLiving));
  for (uint16_t sequence = 1; sequence <= 10; ++sequence)
    ASSERT_EQ(SendPacket(96, sequence, kVideoSsrc), 0);
  const std::vector<PacketRecord> sent = Received(502, 10);
  ASSERT_EQ(sent.size(), 10u);
  clock_.Advance(100);
  ASSERT_TRUE(server_->SendNack(kStreamId, kVideoSsrc, {4, 7}));
  const std::vector<PacketRecord> resent = Received(502, 2, sent.back().seq);
  ASSERT_EQ(resent.size(), 2u);
  EXPECT_EQ(resent[0].rtp_seq, 4);
  EXPECT_EQ(resent[1].rtp_seq, 7);
  EXPECT_EQ(resent[0].payload, sent[3].payload);
  EXPECT_EQ(resent[1].payload, sent[6].payload);
}

// A receiver report naming our last sender report 250 ms ago, with no delay at the server,
// gives a round trip of 250 ms in the statistics record.
TEST_F(RTPUploadInternalTest, ReceiverReportGivesTheRoundTripTime) {
  Settings settings;
  settings.receiver_report_interval_ms = 0;  // only the hand-made report below
  ASSERT_TRUE(server_->Configure(settings));
  StartPublishing();
  ASSERT_TRUE(WaitForState(kUploadStateLiving));
  ASSERT_EQ(SendPacket(96, 1, kVideoSsrc), 0);
  ASSERT_EQ(Received(502, 1).size(), 1u);
  const uint32_t last_sr = static_cast<uint32_t>(clock_.NowNtpMs());
  clock_.Advance(250);

  // The transport finds the send session by the report's sender SSRC, which the server sets
  // to the publisher's SSRC it reports on, as its own receiver reports do.
  const uint8_t v[4] = {static_cast<uint8_t>(kVideoSsrc >> 24),
                        static_cast<uint8_t>(kVideoSsrc >> 16),
                        static_cast<uint8_t>(kVideoSsrc >> 8), static_cast<uint8_t>(kVideoSsrc)};
  const uint8_t l[4] = {static_cast<uint8_t>(last_sr >> 24), static_cast<uint8_t>(last_sr >> 16),
                        static_cast<uint8_t>(last_sr >> 8), static_cast<uint8_t>(last_sr)};
  const uint8_t rr[32] = {0x81, 201, 0,  7,  v[0], v[1], v[2], v[3], v[0], v[1], v[2],
                          v[3], 51,  0,  0,  9,    0,    0,    0,    1,    0,    0,
                          0,    0,   l[0], l[1], l[2], l[3], 0,  0,  0,    0};
  StreamId stream;
  stream.FromString(kStreamId);
  DataBuffer buffer(1024);
  ASSERT_EQ(encode_rtcp_u2r_packet(&stream, rr, sizeof(rr), &buffer), 0);
  ASSERT_TRUE(server_->SendToPublisher(
      kStreamId, std::string(reinterpret_cast<const char*>(buffer.data()), buffer.pending())));
  ASSERT_TRUE(WaitUntil([&] { return session_->GetSenderReport()->rtt_ms != 0; }));
  const SenderReport* report = session_->GetSenderReport();
  EXPECT_EQ(report->rtt_ms, 250u);
  EXPECT_EQ(report->fraction_lost, 51u);
  EXPECT_EQ(report->lost_count, 9u);
  EXPECT_FLOAT_EQ(report->loss_rate, 0.2f);
  EXPECT_EQ(report->packets_sent, 1u);
  EXPECT_EQ(report->network_changed, 0);
  EXPECT_EQ(report->network_proto, kNetworkProtoUdp);
}

// The host's callback may stop the session it is told about.
TEST_F(RTPUploadInternalTest, HostMayStopTheSessionFromItsEventCallback) {
  CreateSession();
  RTPUploadInternal* session = session_.get();
  events_.SetHook([session](unsigned code) {
    if (code == kUploadEventLiving) session->Stop();
  });
  ASSERT_EQ(session_->Init("app", "alias_1", "host-token", ""), 0);
  ASSERT_EQ(session_->SetSessionDescription(kAudioSsrc, kVideoSsrc), 0);
  ASSERT_TRUE(WaitForState(kUploadStateStopped));
  events_.SetHook(nullptr);
  EXPECT_EQ(events_.Codes(), (std::vector<unsigned>{100, 101}));
}

// SetSessionDescription from several threads while the schedule answers: one transport at a
// time is set up and the session still lives.
TEST_F(RTPUploadInternalTest, ConcurrentSessionDescriptionsAreSerialised) {
  CreateSession();
  ASSERT_EQ(session_->Init("app", "alias_1", "host-token", ""), 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] { session_->SetSessionDescription(kAudioSsrc, kVideoSsrc); });
  for (std::thread& thread : threads) thread.join();
  ASSERT_EQ(session_->SetSessionDescription(kAudioSsrc, kVideoSsrc), 0);
  ASSERT_TRUE(WaitForState(kUploadStateLiving));
  EXPECT_TRUE(session_->send_transport() != nullptr);
  EXPECT_EQ(SendPacket(96, 1, kVideoSsrc), 0);
}

// The publish session's own keys of the log-control answer are held to their ranges.
TEST_F(RTPUploadInternalTest, LogControlAnswerValuesAreHeldToTheirRanges) {
  CreateSession();
  const struct {
    const char* answer;
    int fps_min;
    int mtu_size;
  } cases[] = {
      {R"({"error_code":0,"upload_fps_min":10,"upload_mtu_size":1000})", 10, 1000},
      {R"({"error_code":0,"upload_fps_min":61,"upload_mtu_size":2000000000})", 60, 1400},
      {R"({"error_code":0,"upload_fps_min":-1,"upload_mtu_size":255})", 0, 256},
      {R"({"error_code":0,"upload_fps_min":"9","upload_mtu_size":1.5})", 0, 256},
  };
  for (const auto& c : cases) {
    session_->OnLogLevelResponse(200, c.answer, static_cast<int>(std::strlen(c.answer)));
    EXPECT_EQ(session_->upload_fps_min(), c.fps_min) << c.answer;
    EXPECT_EQ(session_->upload_mtu_size(), c.mtu_size) << c.answer;
  }
}

// A NACK is answered from the media cache, whose slots hold 2048 bytes: a longer packet is
// refused rather than kept cut (and re-sent corrupted); one that fits goes out and comes back
// whole.
TEST_F(RTPUploadInternalTest, PacketLongerThanACacheSlotIsRefused) {
  StartPublishing();
  ASSERT_TRUE(WaitForState(kUploadStateLiving));
  const struct {
    uint16_t sequence;
    size_t length;
    int result;
  } cases[] = {
      {1, 2049, RTPUploadInternal::kSendRtpFailed},
      {2, 65535, RTPUploadInternal::kSendRtpFailed},
      {3, 2048, RTPUploadInternal::kSendRtpOk},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> packet = RtpPacket(96, c.sequence, kVideoSsrc, c.length);
    for (size_t i = 28; i < packet.size(); ++i) packet[i] = static_cast<uint8_t>(i * 13);
    EXPECT_EQ(session_->SendRTP(packet.data(), static_cast<uint16_t>(packet.size())), c.result)
        << c.length;
  }
  const std::vector<PacketRecord> sent = Received(502, 1);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].rtp_seq, 3);
  EXPECT_EQ(sent[0].payload.size(), 2048u);

  clock_.Advance(100);
  ASSERT_TRUE(server_->SendNack(kStreamId, kVideoSsrc, {1, 2, 3}));
  const std::vector<PacketRecord> resent = Received(502, 1, sent.back().seq);
  ASSERT_EQ(resent.size(), 1u);
  EXPECT_EQ(resent[0].rtp_seq, 3);
  EXPECT_EQ(resent[0].payload, sent[0].payload);
}

// Two publishers in one process number their packets independently: neither sees the other's
// numbers as gaps, and a real gap of one is reported against its own last numbers.
TEST_F(RTPUploadInternalTest, TwoPublishersCheckTheirSequencesEachOnItsOwn) {
  constexpr char kOtherStreamId[] = "ffeeddccbbaa99887766554433221100";
  peer_->Queue(sorvetil::http_peer::kUploadScheduleRoute,
               std::vector<Answer>{
                   Answer::Status(200, ScheduleBody(peer_->Url("/sdp/a"), kStreamId)),
                   Answer::Status(200, ScheduleBody(peer_->Url("/sdp/b"), kOtherStreamId))});
  StartPublishing();
  ASSERT_TRUE(WaitForState(kUploadStateLiving));
  RTPUploadInternal other(nullptr, SessionTiming{&clock_, {}});
  const std::string host = "127.0.0.1:" + std::to_string(peer_->port());
  other.schedule()->SetHost(host.c_str());
  ASSERT_EQ(other.Init("app", "alias_2", "host-token", ""), 0);
  ASSERT_EQ(other.SetSessionDescription(kAudioSsrc + 1, kVideoSsrc + 1), 0);
  ASSERT_TRUE(WaitUntil([&] { return other.state() == kUploadStateLiving; }));

  TestLogCapture log(kLogErr);
  auto send = [](RTPUploadInternal* session, int payload_type, uint16_t sequence, uint32_t ssrc) {
    std::vector<uint8_t> packet = RtpPacket(payload_type, sequence, ssrc);
    return session->SendRTP(packet.data(), static_cast<uint16_t>(packet.size()));
  };
  for (uint16_t sequence = 1; sequence <= 20; ++sequence) {
    ASSERT_EQ(send(session_.get(), 96, sequence, kVideoSsrc), 0);
    ASSERT_EQ(send(&other, 96, static_cast<uint16_t>(sequence + 500), kVideoSsrc + 1), 0);
    ASSERT_EQ(send(session_.get(), 97, sequence, kAudioSsrc), 0);
    ASSERT_EQ(send(&other, 97, static_cast<uint16_t>(sequence + 900), kAudioSsrc + 1), 0);
  }
  for (const TestLogCapture::Line& line : log.Take())
    EXPECT_EQ(line.text.find("last_video_seq"), std::string::npos) << line.text;

  ASSERT_EQ(send(&other, 96, 530, kVideoSsrc + 1), 0);
  ASSERT_EQ(send(session_.get(), 96, 21, kVideoSsrc), 0);
  EXPECT_TRUE(log.Has(kLogErr, "rtp_upload_internal.cc",
                      "last_video_seq 520 last_audio_seq 920 current_seq 530"));
  int gaps = 0;
  for (const TestLogCapture::Line& line : log.Take())
    gaps += line.text.find("last_video_seq") != std::string::npos ? 1 : 0;
  EXPECT_EQ(gaps, 1);
  other.Stop();
}

TEST_F(RTPUploadInternalTest, NetworkChangeWhileLivingReconnects) {
  StartPublishing();
  ASSERT_TRUE(WaitForState(kUploadStateLiving));
  EXPECT_EQ(session_->SetNetworkChanged(), 0);
  EXPECT_EQ(session_->state(), kUploadStateReconnecting);
  EXPECT_EQ(session_->network_changed(), 1);
  ASSERT_TRUE(events_.WaitForCount(4));
  EXPECT_EQ(events_.Codes(), (std::vector<unsigned>{100, 101, 102, 103}));
  // The flag held at the reconnect, so the protocol was chosen afresh: UDP on the first.
  EXPECT_EQ(session_->network_proto(), kNetworkProtoUdp);
  EXPECT_EQ(Received(500).size(), 2u);
}

}  // namespace
}  // namespace ostrel
