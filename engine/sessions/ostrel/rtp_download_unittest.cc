/*
 * Exercises the play facade in two ways: some tests only construct it, call setters and read the
 * session back, while others start real plays against loopback peers. For the started plays an
 * HTTP peer answers the SDP and live-API requests and a media server records the play requests it
 * receives. Those tests judge a play by the recorded transport, token and stream id. A started
 * session works on its own threads, so its effects are polled with WaitUntil instead of being read
 * straight after a call. Device id, instance counts and network type belong to the process, so the
 * fixture resets process values around each test.
 */
#include "engine/sessions/ostrel/rtp_download.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/sessions/download/download_schedule.h"
#include "engine/sessions/download/play_loopback_test_support.h"
#include "engine/sessions/download/play_network_type.h"
#include "engine/sessions/download/rtp_download_internal.h"
#include "engine/sessions/download/rtp_download_schedule.h"
#include "engine/sessions/upload/rtp_upload_test_support.h"
#include "engine/transport/log/reporter.h"
#include "engine/transport/log/reporter_test_support.h"
#include "engine/transport/log/test_log_capture.h"
#include "engine/transport/network/http_test_support.h"
#include "engine/transport/sdk/transport_config.h"
#include "engine/transport/util/process_settings.h"
#include "testing/http_peer/http_peer_client.h"
#include "testing/media_server/media_server_client.h"

namespace ostrel {
namespace {

using sorvetil::http_peer::Answer;
using sorvetil::http_peer::kSdpFetchRoute;
using sorvetil::media_server::PacketQuery;
using sorvetil::media_server::PacketRecord;
using sorvetil::media_server::Transport;
using upload_testing::WaitUntil;

// Sixteen bytes as 32 hex digits, the form in which both GetStreamId and the media server's
// records give a stream id, so it can be compared as text.
constexpr char kStreamHex[] = "0102030405060708090a0b0c0d0e0f10";
constexpr char kAlias[] = "play_9";
constexpr const char* kSdpText = download_testing::kPlaySdpText;

// Counts lines that contain the text, not occurrences: a line holding it twice counts once.
size_t CountLines(const std::vector<TestLogCapture::Line>& lines, const std::string& text) {
  return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const auto& line) {
    return line.text.find(text) != std::string::npos;
  }));
}

// A live-API peer for the SDP and a media server on loopback for the suite.
class RTPDownloadTest : public download_testing::PlayLoopbackTest {
 protected:
  // The peer's default answers must stand before a test starts a session, because a session may
  // send reports and fetch its SDP as soon as it runs.
  void SetUp() override {
    LoopbackPeersTest::SetUp();
    // A failed ASSERT in the base SetUp returns only from that function. Without this check the
    // code below would go on to use peers that may not have started.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(peer_->SetDefault(sorvetil::http_peer::kReportRoute, Answer::Status(200, "{}")));
    ASSERT_TRUE(
        peer_->SetDefault(sorvetil::http_peer::kLogControlRoute, Answer::Status(200, "{}")));
    ASSERT_TRUE(peer_->SetDefault(kSdpFetchRoute, Answer::Status(200, kSdpText)));
    // Clears what an earlier test in the same process left behind; the construction test expects
    // its first facade to bring the download instance count to exactly 1.
    ResetProcessValuesForTesting();
    InitTransportConfig(&config_.transport);
    // These three values come back in the settings line that the construction test expects, so a
    // change here must be made there too.
    config_.download_connect_timeout_ms = 10000;
    config_.video_stutterring_threshold_ms = 200;
    config_.audio_stutterring_threshold_ms = 100;
  }
  void TearDown() override {
    LoopbackPeersTest::TearDown();
    ResetProcessValuesForTesting();
  }

  // A play without scheduling, pointed at the media server, up to the Start.
  void PrepareUnscheduled(RTPDownload* play, NetworkProto proto) {
    // Scheduling is turned off and the stream id set before Init, which takes the session's
    // identity from the schedule. The server data follows Init because Init clears it. The
    // function returns void because ASSERT_EQ leaves it with a bare return.
    play->EnableSchedule(false);
    play->SetStreamId(kStreamHex);
    ASSERT_EQ(play->Init("app1", kAlias, "app", peer_->Url("/").c_str(), "tok", ""), 0);
    play->SetDownloadIP("127.0.0.1");
    play->SetDownloadUDPPort(server_->udp_port());
    play->SetDownloadTCPPort(server_->tcp_port());
    play->SetDownloadSDPUrl(peer_->Url("/sdp/play_9").c_str());
    play->SetDownloadToken("ptok");
    play->SetNetworkProto(proto);
  }

  // The play requests recorded so far for one transport. A failed query counts as no requests, so
  // a polling caller simply tries again; a caller that uses front() first waits until the list is
  // not empty.
  std::vector<PacketRecord> PlayRequests(Transport transport) {
    std::vector<PacketRecord> matching;
    auto requests = server_->Packets(PacketQuery::Of(sorvetil::media_server::kPlayRequest));
    for (const PacketRecord& record : requests.value_or(std::vector<PacketRecord>())) {
      if (record.transport == transport) matching.push_back(record);
    }
    return matching;
  }

  // The facade keeps a pointer to this record. As a fixture member it outlives the facades, which
  // are locals of the test bodies.
  rtcPlayerConfig config_;
};

TEST_F(RTPDownloadTest, ConstructionSetsTheProcessWideValuesAndLogsTheSettings) {
  TestLogCapture log;
  config_.playout_delay_ms = 7;
  config_.transport.fec_rtp_count = 4;
  {
    // The 600 characters are cut to 511. The temporary string is gone after this statement, so the
    // checks below read the process's own copy.
    RTPDownload play(&config_, std::string(600, 'd').c_str(), false, true);
    EXPECT_EQ(GetDeviceId(), std::string(511, 'd'));
    EXPECT_EQ(GetInstanceCount(InstanceKind::kDownload), 1);
    EXPECT_EQ(play.GetRTPTransConfig(), &config_);
    EXPECT_TRUE(play.session()->schedule()->scheduling_enabled());
    {
      // A nested scope lets the instance count be followed both ways: 1, 2 with this second
      // facade, 1 after it, and 0 once the outer one is gone.
      RTPDownload second(&config_, nullptr, false, false);
      EXPECT_EQ(GetDeviceId(), std::string(511, 'd')) << "a null device id leaves it";
      EXPECT_EQ(GetInstanceCount(InstanceKind::kDownload), 2);
      EXPECT_FALSE(second.session()->schedule()->scheduling_enabled());
    }
    EXPECT_EQ(GetInstanceCount(InstanceKind::kDownload), 1);
  }
  EXPECT_EQ(GetInstanceCount(InstanceKind::kDownload), 0);
  // The 7 and the 4 are set by this test and the 10000, 200 and 100 by SetUp. The other transport
  // numbers are left as InitTransportConfig filled them in.
  EXPECT_TRUE(log.Has(kLogInf, "rtp_download.cc",
                      "global info, playout_delay_ms=7, download_connect_timeout_ms=10000, "
                      "video_stutterring_threshold_ms=200, audio_stutterring_threshold_ms=100, "
                      "max_nacklst_size=250, max_packet_age=450, fec_rtp_count=4, "
                      "fec_interleave_package_val=2"));
}

TEST_F(RTPDownloadTest, StopRunsOnceAndTheDestructorDoesNotStopAgain) {
  TestLogCapture log;
  {
    RTPDownload play(&config_, "dev", false, false);
    EXPECT_FALSE(play.stopped());
    EXPECT_EQ(play.Stop(), 0);
    EXPECT_TRUE(play.stopped());
    EXPECT_EQ(play.session()->stop_flag(), kDownloadStopped);
    EXPECT_EQ(play.Stop(), 0);
  }
  const auto lines = log.Take();
  // Two explicit calls and the destructor could each have logged a stop; one line shows that only
  // the first call got through.
  EXPECT_EQ(CountLines(lines, "RTPDownload::Stop, alias"), 1u);
  // The space after the name keeps longer names that begin with RTPDownload out of the count.
  EXPECT_EQ(CountLines(lines, "~RTPDownload "), 1u);

  // Without a Stop of its own the destructor stops once.
  { RTPDownload play(&config_, "dev", false, false); }
  // Expects 1 and not 2, which relies on the earlier Take having emptied the capture.
  EXPECT_EQ(CountLines(log.Take(), "RTPDownload::Stop, alias"), 1u);
}

TEST_F(RTPDownloadTest, ServerDataSetBeforeInitIsLostAndSetAfterItIsKept) {
  TestLogCapture log;
  RTPDownload play(&config_, "dev", false, false);
  // Sets the five server values from one suffix and one port, with the TCP port one above the UDP
  // port: 8002 gives 8003. The port setters return the port they were given, the text setters 0.
  const auto set_all = [&](const std::string& suffix, uint16_t port) {
    EXPECT_EQ(play.SetDownloadIP(("127.0.0." + suffix).c_str()), 0);
    EXPECT_EQ(play.SetDownloadSDPUrl(("http://127.0.0.1:1/sdp/" + suffix).c_str()), 0);
    EXPECT_EQ(play.SetDownloadUDPPort(port), port);
    EXPECT_EQ(play.SetDownloadTCPPort(static_cast<uint16_t>(port + 1)), port + 1);
    EXPECT_EQ(play.SetDownloadToken(("s3cret-" + suffix).c_str()), 0);
  };
  set_all("5", 7002);
  ASSERT_EQ(play.Init("app1", kAlias, "app", "127.0.0.1:1", "tok", ""), 0);
  EXPECT_STREQ(play.GetDownloadIP(), "");
  EXPECT_STREQ(play.GetDownloadSDPUrl(), "");
  // The play-list getter has no setter of its own here: it is empty after Init and later gives the
  // same text as the SDP URL getter.
  EXPECT_STREQ(play.GetPlayListUrl(), "");
  EXPECT_EQ(play.GetDownloadUDPPort(), 0);
  EXPECT_EQ(play.GetDownloadTCPPort(), 0);
  EXPECT_STREQ(play.GetDownloadToken(), "");

  set_all("9", 8002);
  EXPECT_STREQ(play.GetDownloadIP(), "127.0.0.9");
  EXPECT_STREQ(play.GetDownloadSDPUrl(), "http://127.0.0.1:1/sdp/9");
  EXPECT_STREQ(play.GetPlayListUrl(), "http://127.0.0.1:1/sdp/9");
  EXPECT_EQ(play.GetDownloadUDPPort(), 8002);
  EXPECT_EQ(play.GetDownloadTCPPort(), 8003);
  EXPECT_STREQ(play.GetDownloadToken(), "s3cret-9");
  // Null texts change nothing.
  EXPECT_EQ(play.SetDownloadIP(nullptr), 0);
  EXPECT_EQ(play.SetDownloadToken(nullptr), 0);
  EXPECT_STREQ(play.GetDownloadIP(), "127.0.0.9");

  // Copied into a string so that the expected log texts do not depend on how long the getter's
  // pointer stays valid.
  const std::string id = play.GetStreamId();
  EXPECT_TRUE(
      log.Has(kLogInf, "rtp_download.cc", "SetDownloadIP, streamid: " + id + ", ip: 127.0.0.9"));
  EXPECT_TRUE(log.Has(kLogInf, "rtp_download.cc",
                      "SetDownloadSDPUrl, streamid: " + id + ", url: http://127.0.0.1:1/sdp/9"));
  EXPECT_TRUE(log.Has(kLogInf, "rtp_download.cc",
                      "SetDownloadUDPPort, streamid: " + id + ", udp port: 8002"));
  EXPECT_TRUE(log.Has(kLogInf, "rtp_download.cc",
                      "SetDownloadTCPPort, streamid: " + id + ", tcp port: 8003"));
  EXPECT_TRUE(log.Has(kLogInf, "rtp_download.cc", "SetDownloadToken, streamid: " + id));
  // The capture began before the facade was built, so this covers both rounds of setters: the
  // token text may not appear in any captured line.
  for (const TestLogCapture::Line& line : log.Take())
    EXPECT_EQ(line.text.find("s3cret"), std::string::npos) << line.text;
}

TEST_F(RTPDownloadTest, SettersReachTheSessionAndItsSchedule) {
  RTPDownload play(&config_, "dev", false, true);
  RTPDownloadInternal* session = play.session();
  // The session hands out its schedule through a base pointer; the API version is read from the
  // live-API schedule, hence the cast and the null check.
  auto* schedule = dynamic_cast<RTPDownloadSchedule*>(session->schedule());
  ASSERT_NE(schedule, nullptr);

  // Only 1 selects version 1. Zero, a negative number and a number above 2 all end as 2.
  const struct {
    int given;
    int used;
  } versions[] = {{1, 1}, {2, 2}, {0, 2}, {3, 2}, {-1, 2}};
  for (const auto& c : versions) {
    EXPECT_EQ(play.selectQapiVersion(c.given), 0);
    EXPECT_EQ(schedule->qapi_version(), c.used) << c.given;
  }

  // The facade was built with scheduling on, so the value read next shows a real change.
  EXPECT_EQ(play.EnableSchedule(false), 0);
  EXPECT_FALSE(schedule->scheduling_enabled());
  EXPECT_EQ(play.SetToken("play-token"), 0);
  EXPECT_EQ(session->play_token(), "play-token");
  EXPECT_EQ(play.SetReconnectTime(3), 0);
  EXPECT_EQ(session->reconnect_limit(), 3);
  EXPECT_EQ(play.SetVideoBuffer(300), 0);
  EXPECT_EQ(play.SetAudioBuffer(200), 0);
  EXPECT_EQ(session->video_jitter_buffer()->buffer_duration(), 300u);
  EXPECT_EQ(session->audio_jitter_buffer()->buffer_duration(), 200u);
  EXPECT_EQ(play.SetReportPlayDelay(true), 0);
  EXPECT_TRUE(session->report_play_delay());
  EXPECT_EQ(play.SetReportIntervalMs(2500), 0);
  EXPECT_EQ(session->counter_interval_ms(), 2500);
  EXPECT_EQ(play.SetStreamId("12345"), 0);
  // A short decimal text is read as a number and padded to 32 hex digits: 12345 is 0x3039. The
  // schedule must hold the same id, or Init would put another one in its place.
  EXPECT_STREQ(play.GetStreamId(), "00000000000000000000000000003039");
  EXPECT_EQ(schedule->session_info().stream_id.ToString(), "00000000000000000000000000003039");

  EXPECT_EQ(RTPDownload::SetNetworkType(2), 0);
  EXPECT_EQ(GetPlayNetworkType(), 2);
  // The network type belongs to the process, not to this facade, so it is put back by hand.
  RTPDownload::SetNetworkType(0);
}

TEST_F(RTPDownloadTest, StatisticsBeforeAnythingIsReceived) {
  RTPDownload play(&config_, "dev", false, false);
  EXPECT_EQ(play.GetVideoBitRate(), 0);
  const ReceiverReport* report = play.GetReceiverReport();
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(report->received_packets, 0u);
  EXPECT_EQ(report->bitrate_bps, 0u);
  EXPECT_EQ(report->loss_rate, 0.0f);
  EXPECT_EQ(play.GetVideoFps(), 0);
  EXPECT_EQ(play.GetVideoStutteringCount(), 0);
  // The value before any SDP has been played; the protocol test below sees 1024 once the test SDP
  // is in use.
  EXPECT_EQ(play.GetAudioFrameSize(), 2048u);
  // Key-frame size samples 100, 200, 300 reach the session's running average.
  const int averages[] = {100, 150, 225};
  // Each new sample is averaged with the previous result, not with all samples: (100 + 200) / 2 =
  // 150, then (150 + 300) / 2 = 225, where a plain mean would give 200.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(play.ObserveVideo(1205, 100 * (i + 1), 0), 0);
    EXPECT_EQ(play.GetAvgKeyFrameSize(), averages[i]);
  }
  EXPECT_EQ(play.ObserveAudio(1206, 0, 0), 0);
}

// The first connection takes the protocol the host set; a later SetNetworkProto switches the
// live connection, and SetNetworkChanged makes the session connect again.
TEST_F(RTPDownloadTest, ProtocolBeforeConnectingIsStoredAndOnAPlayingSessionSwitches) {
  RTPDownload play(&config_, "dev", false, false);
  PrepareUnscheduled(&play, kNetworkProtoTcp);
  EXPECT_EQ(play.GetNetworkProto(), kNetworkProtoTcp);
  ASSERT_EQ(play.Start(), 0);
  ASSERT_TRUE(WaitUntil([&] { return !PlayRequests(Transport::kTcp).empty(); }, 20000));
  // A copy, since the vector that PlayRequests returns is destroyed at the end of this statement.
  const PacketRecord first = PlayRequests(Transport::kTcp).front();
  EXPECT_EQ(first.token, "ptok");
  EXPECT_EQ(first.stream_id, kStreamHex);
  EXPECT_TRUE(PlayRequests(Transport::kUdp).empty());
  EXPECT_EQ(play.GetAudioFrameSize(), 1024u) << "from the played SDP";
  // Start made the schedule's identity the session's report object.
  EXPECT_EQ(play.session()->report()->GetReportObject()["alias"].asString(), kAlias);

  // The switch is tested on a live connection, so the session must be receiving first; before it
  // connects, SetNetworkProto would only store the value.
  ASSERT_TRUE(WaitUntil([&] { return play.session()->state() == kDownloadStateReceiving; }));
  EXPECT_EQ(play.SetNetworkProto(kNetworkProtoUdp), 0);
  ASSERT_TRUE(WaitUntil([&] { return !PlayRequests(Transport::kUdp).empty(); }, 20000));
  EXPECT_EQ(play.GetNetworkProto(), kNetworkProtoUdp);

  EXPECT_EQ(play.Stop(), 0);
  EXPECT_EQ(play.session()->state(), kDownloadStateStopped);
}

// The flat player API names the stream between Init and Start; that id is the one played.
TEST_F(RTPDownloadTest, StreamIdSetBetweenInitAndStartIsTheOnePlayed) {
  constexpr char kLaterStreamHex[] = "1112131415161718191a1b1c1d1e1f20";
  RTPDownload play(&config_, "dev", false, false);
  PrepareUnscheduled(&play, kNetworkProtoUdp);
  // Replaces the id that PrepareUnscheduled set before Init. The two ids differ in every byte, so
  // the recorded request shows clearly which one was played.
  play.SetStreamId(kLaterStreamHex);
  ASSERT_EQ(play.Start(), 0);
  ASSERT_TRUE(WaitUntil([&] { return !PlayRequests(Transport::kUdp).empty(); }, 20000));
  EXPECT_EQ(PlayRequests(Transport::kUdp).front().stream_id, kLaterStreamHex);
  EXPECT_EQ(play.Stop(), 0);
}

// A network change makes a scheduled, playing session ask the live API again (with the
// re-schedule token) and connect anew.
TEST_F(RTPDownloadTest, NetworkChangeMakesAPlayingSessionScheduleAndConnectAgain) {
  // The schedule's answer points the session at the loopback media server and the SDP route. The
  // test sets no stream id itself, so the id checked later can only come from here.
  const std::string answer =
      std::string("{\"Code\":\"Success\",\"Rtp\":[{\"Format\":\"Sdp\",\"StreamId\":\"") +
      kStreamHex + "\",\"TcpPort\":" + std::to_string(server_->tcp_port()) +
      ",\"UdpPort\":" + std::to_string(server_->udp_port()) +
      ",\"PlayToken\":\"ptok\",\"Url\":\"" + peer_->Url("/sdp/play_9") + "\"}]}";
  ASSERT_TRUE(
      peer_->SetDefault(sorvetil::http_peer::kPlayScheduleRoute, Answer::Status(200, answer)));
  RTPDownload play(&config_, "dev", false, true);
  ASSERT_EQ(play.Init("app1", kAlias, "app", peer_->Url("/").c_str(), "tok", ""), 0);
  ASSERT_EQ(play.Start(), 0);
  ASSERT_TRUE(WaitUntil([&] { return play.session()->state() == kDownloadStateReceiving; }));
  // The request went out before the state moved on; the server records it as it comes.
  ASSERT_TRUE(WaitUntil([&] { return PlayRequests(Transport::kUdp).size() == 1; }));
  EXPECT_STREQ(play.GetStreamId(), kStreamHex) << "from the schedule's answer";

  EXPECT_EQ(play.SetNetworkChanged(), 0);
  EXPECT_TRUE(play.session()->no_data());
  EXPECT_TRUE(WaitUntil([&] { return PlayRequests(Transport::kUdp).size() == 2; }, 20000));
  const auto requests = peer_->Requests();
  ASSERT_TRUE(requests.has_value());
  int reschedules = 0;
  for (const auto& request : *requests) {
    // The closing ampersand makes the whole token value match, not just the start of a longer
    // number. The first schedule request must not match, so the expected count is 1.
    if (request.path == "/Play" && request.query.find("Token=40712&") != std::string::npos)
      ++reschedules;
  }
  EXPECT_EQ(reschedules, 1);
  EXPECT_EQ(play.session()->reconnect_attempts(), 1);
}

// The outside engine's report goes out only through a facade that is given and not stopped.
TEST_F(RTPDownloadTest, OutsideEngineReportsNeedALiveFacade) {
  // A Reporter that is never started keeps what is queued for the test to read.
  auto owned = std::make_unique<Reporter>();
  // Ownership moves to the process below; this pointer is for reading the queue and is not used
  // after the reporter is replaced at the end.
  Reporter* reporter = owned.get();
  ReplaceProcessReporterForTesting(std::move(owned));
  // Counts everything queued so far, and reading does not empty the queue. The expected values are
  // therefore running totals: 0 after the null user, 1 after the live facade, still 1 after the
  // stop.
  const auto cindral_reports = [&] {
    size_t count = 0;
    for (const auto& item : reporter->QueuedItemsForTesting()) {
      const std::string body = report_testing::DecodeFormValue(item->body);
      if (body.find("ReportCategorySDKDownloadRTPCindral_stat") != std::string::npos) ++count;
    }
    return count;
  };

  RTPDownload play(&config_, "dev", false, false);
  PrepareUnscheduled(&play, kNetworkProtoUdp);
  ASSERT_EQ(play.Start(), 0);
  ASSERT_TRUE(WaitUntil([&] { return play.session()->state() == kDownloadStateReceiving; }));

  RTPDownload::SendReportCindral("{\"a\":1}", "stat", nullptr);
  EXPECT_EQ(cindral_reports(), 0u);
  RTPDownload::SendReportCindral("{\"a\":1}", "stat", &play);
  EXPECT_EQ(cindral_reports(), 1u);
  play.Stop();
  // The stopped session sits in a state that would report: the facade keeps it quiet.
  ASSERT_EQ(play.session()->state(), kDownloadStateStopped);
  RTPDownload::SendReportCindral("{\"a\":1}", "stat", &play);
  EXPECT_EQ(cindral_reports(), 1u);
  ReplaceProcessReporterForTesting(nullptr);
}

}  // namespace
}  // namespace ostrel
