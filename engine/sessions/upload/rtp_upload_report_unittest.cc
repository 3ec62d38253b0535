/*
 * Checks what each publish-session report puts on the wire and what it leaves behind in the
 * session's report object. A fixture pairs an RTPUploadReport with a stepping clock and a
 * ReportCapture, so a test calls one or more Send* methods, reads the queued bodies back through
 * python3 and compares names and values. Elapsed times are exact because they depend only on how
 * many clock readings came before, so the order of calls inside a test matters. Member sets are
 * compared whole, so an extra member fails a test just as a missing one does.
 */
#include "engine/sessions/upload/rtp_upload_report.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/sessions/upload/rtp_upload_report_test_support.h"
#include "engine/transport/sdk/transport_config.h"
#include "engine/transport/util/process_settings.h"

namespace ostrel {
namespace {

using upload_testing::kEventPath;
using upload_testing::MemberNames;
using upload_testing::OwnMembers;
using upload_testing::ReportCapture;
using upload_testing::SentReport;
using upload_testing::SteppingWallClock;

// The stream id "123" set by the fixture, as the reports write it: 32 hex digits, zero-padded,
// with 123 = 0x7b at the end.
constexpr char kStreamHex[] = "0000000000000000000000000000007b";

// A session identity as the schedule leaves it; the wall clock steps 1,250 ms per reading.
class UploadReportTest : public ::testing::Test {
 protected:
  // The report object gets the clock as a callback, so readings number 0, 1 and 2 return
  // 1700000000.400, 1700000001.650 and 1700000002.900. The expected times in the tests are worked
  // out from this series.
  UploadReportTest()
      : clock_(TimeOfDay{1700000000, 400000}, 1250),
        report_([this] { return clock_.Read(); }) {
    context_.session.session_id = "sess-1";
    context_.session.app_id = "app";
    context_.session.alias = "live_7";
    context_.session.stream_id.FromString("123");
    context_.uploader_ip = "10.1.2.3";
    context_.protocol = 2;
    context_.state = 9;
  }
  // Runs after the constructor, so capture_ has already installed its Reporter by then, and the
  // tests count on it still being in place afterwards.
  void SetUp() override { ResetProcessValuesForTesting(); }

  // Names of the identity members that come from the context. The reconnect test doesn't use this
  // set, because that report carries neither app_id nor uploader_ip.
  static std::set<std::string> Identity() {
    return {"session_id", "streamid", "app_id", "alias", "uploader_ip"};
  }
  // Takes `base` by value, so the caller's set is left as it was and the enlarged copy is
  // returned.
  static std::set<std::string> With(std::set<std::string> base,
                                    std::initializer_list<const char*> more) {
    for (const char* name : more) base.insert(name);
    return base;
  }
  // Checks the identity values, where OwnMembers compares names alone.
  void ExpectIdentity(const Json::Value& body) {
    EXPECT_EQ(body["session_id"], "sess-1");
    EXPECT_EQ(body["streamid"], kStreamHex);
    EXPECT_EQ(body["app_id"], "app");
    EXPECT_EQ(body["alias"], "live_7");
    EXPECT_EQ(body["uploader_ip"], "10.1.2.3");
  }
  // The schedule's report object, as the session copies it in.
  static Json::Value ScheduleReport() {
    // user_agent and lup_sche are in neither the context nor the identity set, so finding them in
    // a body shows that it was built from the report object.
    Json::Value report(Json::objectValue);
    report["session_id"] = "sess-1";
    report["user_agent"] = "ostrel 1.0";
    report["app_id"] = "app";
    report["streamid"] = kStreamHex;
    report["alias"] = "live_7";
    report["lup_sche"]["url"] = "http://lus/?token=";
    return report;
  }

  // Declaration order matters: capture_ is built before report_ and destroyed after it, and clock_
  // comes before the report_ whose callback reads it.
  ReportCapture capture_;
  SteppingWallClock clock_;
  RTPUploadReport report_;
  UploadReportContext context_;
};

// One SDP report has two effects checked here: the body that is sent, and the milestones and
// put_sdp that remain for later reports.
TEST_F(UploadReportTest, SdpReportCarriesScheduleMembersAndKeepsPutSdp) {
  report_.SetReportObject(ScheduleReport());
  UploadSdpFigures sdp;
  sdp.sdp_len = 321;
  // The report reads the clock once (1700000000.400); the microseconds are cut to whole ms
  // before the difference, so the 999 us do not count.
  report_.SendSDPReport(context_, sdp, TimeOfDay{1699999998, 400999});

  SentReport sent = capture_.Only();
  EXPECT_EQ(sent.url, kEventPath);
  const Json::Value& body = sent.body;
  EXPECT_EQ(body["event"], "ReportCategorySDKUploadRTPSDP");
  // OwnMembers drops the members OstrelSendReport adds, last_error_str among them, so a test that
  // cares about the error text has to look at it separately.
  EXPECT_EQ(OwnMembers(body), With(Identity(), {"user_agent", "lup_sche", "put_sdp", "location",
                                                "transprotocol", "elapse"}));
  ExpectIdentity(body);
  EXPECT_EQ(body["location"], "SendSDPReport");
  EXPECT_EQ(body["transprotocol"], "UDP");
  EXPECT_EQ(body["elapse"], 2000);
  Json::Value put_sdp = body["put_sdp"];
  EXPECT_EQ(MemberNames(put_sdp),
            (std::set<std::string>{"result", "http_response", "sdp_len", "av", "vcodec",
                                   "acodec"}));
  EXPECT_EQ(put_sdp["result"], 0);
  EXPECT_EQ(put_sdp["http_response"], "");
  EXPECT_EQ(put_sdp["sdp_len"], 321);
  EXPECT_EQ(put_sdp["av"], "av");
  EXPECT_EQ(put_sdp["vcodec"], "h264");
  EXPECT_EQ(put_sdp["acodec"], "aac");

  UploadReportMilestones milestones = report_.GetMilestones();
  EXPECT_EQ(milestones.sdp_report_elapse_ms, 2000);
  // The absolute time is the same clock reading the elapse was taken from: 1700000000 s and 400
  // ms.
  EXPECT_EQ(milestones.sdp_report_absolute_ms, 1700000000400u);
  // JsonCpp's equality also compares the number type. The count held in the object is therefore
  // read with asUInt, while the decoded body above matches a plain int.
  EXPECT_EQ(report_.GetReportObject()["put_sdp"]["sdp_len"].asUInt(), 321u);
}

// One protocol value with the text and connect_uploader it must give; a null connect_uploader
// stands for a protocol that has no port of its own.
struct BeginConnectCase {
  int protocol;
  const char* transprotocol;
  Json::Value connect_uploader;
};

// The TCP port 7001 and UDP port 7002 differ, so a mix-up shows. Values 0 and 7 are both AUTO,
// where connect_uploader is still a member of the body but null; the member set proves that, since
// looking up an absent name would also give null.
TEST_F(UploadReportTest, BeginConnectPortFollowsProtocol) {
  Json::Value tcp(Json::objectValue);
  tcp["uploader_port"] = 7001;
  Json::Value udp(Json::objectValue);
  udp["uploader_port"] = 7002;
  const BeginConnectCase cases[] = {
      {1, "TCP", tcp}, {2, "UDP", udp}, {0, "AUTO", Json::Value()}, {7, "AUTO", Json::Value()}};
  for (const BeginConnectCase& test : cases) {
    SCOPED_TRACE(test.protocol);
    // Only() expects exactly one queued report, so the previous case's report has to go first.
    capture_.Clear();
    context_.protocol = test.protocol;
    report_.SendReceiverBeginConnectReport(context_, 7001, 7002, nullptr);
    SentReport sent = capture_.Only();
    EXPECT_EQ(sent.body["event"], "ReportCategorySDKUploadRTPBeginConnect");
    EXPECT_EQ(OwnMembers(sent.body),
              With(Identity(), {"connect_uploader", "transprotocol", "location"}));
    EXPECT_EQ(sent.body["connect_uploader"], test.connect_uploader);
    EXPECT_EQ(sent.body["transprotocol"], test.transprotocol);
    EXPECT_EQ(sent.body["location"], "SendReceiverBeginConnectReport");
    // The cases share one report object, so each must replace what the last one left: protocol 0
    // follows UDP and must turn its 7002 into null.
    EXPECT_EQ(report_.GetReportObject()["connect_uploader"], test.connect_uploader);
  }
}

// The first call succeeds over UDP and the second fails over TCP, so the two ports tell the
// attempts apart: the exception body names 7001, while the report object keeps 7002.
TEST_F(UploadReportTest, FailedChannelSetupIsAnExceptionReportAndKeepsLastConnect) {
  context_.protocol = 2;
  report_.SendReceiverBeginConnectReport(context_, 7001, 7002, nullptr);
  capture_.Clear();

  context_.protocol = 1;
  BaseException error("SocketException", "connect refused");
  report_.SendReceiverBeginConnectReport(context_, 7001, 7002, &error);
  SentReport sent = capture_.Only();
  EXPECT_EQ(sent.body["event"], "ReportCategorySDKUploadRTPException");
  EXPECT_EQ(sent.body["state"], 9);
  EXPECT_EQ(sent.body["last_error_str"], "SocketException: connect refused");
  EXPECT_EQ(sent.body["connect_uploader"]["uploader_port"], 7001);
  // The report object still holds the last successful connection's port.
  EXPECT_EQ(report_.GetReportObject()["connect_uploader"]["uploader_port"], 7002);
}

// The duration is cut to whole seconds, not rounded: 12999 - 10000 = 2999 ms gives 2. Without an
// SDP start it is 0, not the 12 seconds that counting from zero would give.
TEST_F(UploadReportTest, StopReportCountsWholeSecondsSinceSdp) {
  report_.SendStopEventReport(context_, int64_t{10000}, int64_t{12999}, nullptr);
  report_.SendStopEventReport(context_, std::nullopt, int64_t{12999}, nullptr);
  std::vector<SentReport> sent = capture_.Reports();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].url, "http://stats.test/v1/log/sdk/upload/rtp/stop");
  EXPECT_EQ(sent[0].body["event"], "ReportCategorySDKUploadRTPStop");
  EXPECT_EQ(OwnMembers(sent[0].body),
            With(Identity(), {"location", "upload_duration", "state", "transprotocol"}));
  EXPECT_EQ(sent[0].body["upload_duration"], 2);
  EXPECT_EQ(sent[0].body["location"], "SendStopEventReport");
  EXPECT_EQ(sent[1].body["upload_duration"], 0);
}

// The audio session exists but is not alive, and its other inputs are nonzero on purpose, so the
// zeros expected below can only come from the alive check. The video session is alive and shows
// its figures.
TEST_F(UploadReportTest, CounterReportShowsLiveDeadAndMissingSendSessions) {
  UploadCounterFigures figures;
  figures.connected_time_ms = 840;
  figures.estimate_bitrate = 512000;
  figures.network_type = 1;
  // A timed-out audio session still names its SSRC; everything else is 0.
  // {{exists, alive, ssrc, lost, packets, kbps, fraction lost}, rtt ms, server bitrate}.
  figures.audio = {{true, false, 0xA0A0A0A0u, 5, 600, 64, 128}, 40, 70000};
  figures.video = {{true, true, 0xB0B0B0B0u, 3, 900, 800, 51}, 35, 950000};

  report_.SendCounterReport(context_, figures);
  SentReport sent = capture_.Only();
  EXPECT_EQ(sent.url, "http://stats.test/v1/log/sdk/upload/rtp/counter");
  const Json::Value& body = sent.body;
  EXPECT_EQ(OwnMembers(body),
            With(Identity(), {"payload_type", "connected_time", "estimate_bitrate", "trans_info",
                              "location", "transprotocol", "networkType"}));
  EXPECT_EQ(body["payload_type"], "av");
  EXPECT_EQ(body["connected_time"], 840);
  EXPECT_EQ(body["estimate_bitrate"], 512000);
  EXPECT_EQ(body["networkType"], "wifi");
  EXPECT_EQ(body["location"], "SendCounterReport");
  const Json::Value& info = body["trans_info"];
  // Seven figures for audio and the same seven for video.
  EXPECT_EQ(info.size(), 14u);
  // The SSRC is above the largest signed 32-bit value, so it is read back as unsigned.
  EXPECT_EQ(info["audio_ssrc"].asUInt(), 0xA0A0A0A0u);
  for (const char* name : {"audio_total_lost_packet_count", "audio_total_rtp_packet_count",
                           "audio_rtt_ms", "audio_current_bitrate", "audio_server_effect_bitrate",
                           "audio_packet_lost_rate"}) {
    EXPECT_EQ(info[name].asDouble(), 0.0) << name;
  }
  EXPECT_EQ(info["video_ssrc"].asUInt(), 0xB0B0B0B0u);
  EXPECT_EQ(info["video_total_lost_packet_count"], 3);
  EXPECT_EQ(info["video_total_rtp_packet_count"], 900);
  EXPECT_EQ(info["video_rtt_ms"], 35);
  // The session figure is in kbps and the report in bits per second: 800 becomes 800000.
  EXPECT_EQ(info["video_current_bitrate"], 800000);
  EXPECT_EQ(info["video_server_effect_bitrate"], 950000);
  // The loss fraction is out of 255, so 51 means one fifth. The expected value is divided in float
  // and then widened, giving about 0.200000003, which EXPECT_DOUBLE_EQ would tell apart from a
  // double 0.2.
  EXPECT_DOUBLE_EQ(info["video_packet_lost_rate"].asDouble(),
                   static_cast<double>(51.0f / 255.0f));

  figures = UploadCounterFigures{};  // no send sessions at all
  // Besides the three known types, one value above the range and one below it must both fall to
  // the last text, spelled exactly as the report writes it.
  const std::pair<int, const char*> network_types[] = {
      {0, "uninit"}, {1, "wifi"}, {2, "4G"}, {5, "unkown"}, {-1, "unkown"}};
  for (const auto& [type, text] : network_types) {
    capture_.Clear();
    figures.network_type = type;
    report_.SendCounterReport(context_, figures);
    SentReport empty = capture_.Only();
    EXPECT_EQ(empty.body["networkType"], text) << type;
    EXPECT_EQ(empty.body["connected_time"], -1);
    EXPECT_EQ(empty.body["trans_info"]["video_ssrc"], 0);
  }
}

// The report is sent once before and once after the SDP and first-packet reports. Before them the
// SDP members are present with -1 and "0", while the sendreceivertcp members are absent
// altogether.
TEST_F(UploadReportTest, TimeCostLeavesOutFirstPacketUntilItCame) {
  RequestTiming unset;  // a version 2.0 schedule leaves the 1.0 timings as they were made
  RequestTiming lus{1700000000900, 45};
  // Clock readings: #0 the time-cost report's now.
  report_.SendTimeCostReport(context_, 1699999999400, 1700000000000, unset, lus);
  SentReport before = capture_.Only();
  EXPECT_EQ(before.body["event"], "ReportCategorySDKUploadRTPTimeCost");
  EXPECT_EQ(OwnMembers(before.body),
            With(Identity(), {"payload_type", "init-consuming", "start-consuming",
                              "sendSendSdp-consuming", "sendSendSdp-absolutetime",
                              "sendgetuploadurl-consuming", "sendgetuploadurl-absolutetime",
                              "sendgetlus-consuming", "sendgetlus-absolutetime"}));
  // Reading #0 is 1700000000400: minus the Init time 1699999999400 it gives 1000, and minus the
  // SDP time 1700000000000 it gives 400.
  EXPECT_EQ(before.body["init-consuming"], 1000);
  EXPECT_EQ(before.body["start-consuming"], 400);
  EXPECT_EQ(before.body["sendSendSdp-consuming"], -1);
  // Absolute times are sent as strings, the elapsed ones as numbers.
  EXPECT_EQ(before.body["sendSendSdp-absolutetime"], "0");
  EXPECT_EQ(before.body["sendgetuploadurl-consuming"], -1);
  EXPECT_EQ(before.body["sendgetuploadurl-absolutetime"], "0");
  EXPECT_EQ(before.body["sendgetlus-consuming"], 45);
  EXPECT_EQ(before.body["sendgetlus-absolutetime"], "1700000000900");

  // #1 the SDP report (send time 100 ms before), #2 the first packet 1,250 ms later.
  capture_.Clear();
  report_.SendSDPReport(context_, UploadSdpFigures{}, TimeOfDay{1700000001, 550000});
  report_.SendFirstPacketReport(context_);
  std::vector<SentReport> sent = capture_.Reports();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].body["event"], "ReportCategorySDKUploadRTPSendRTPSuccess");
  EXPECT_EQ(OwnMembers(sent[1].body), With(Identity(), {"payload_type", "elapse"}));
  EXPECT_EQ(sent[1].body["elapse"], 1250);

  capture_.Clear();
  report_.SendTimeCostReport(context_, 1699999999400, 1700000000000, unset, lus);
  SentReport after = capture_.Only();
  // These come from the recorded milestones, not from a new reading: the SDP report at
  // 1700000001650 less its send time 1700000001550 is 100, and the first packet came at
  // 1700000002900.
  EXPECT_EQ(after.body["sendSendSdp-consuming"], 100);
  EXPECT_EQ(after.body["sendSendSdp-absolutetime"], "1700000001650");
  EXPECT_EQ(after.body["sendreceivertcp-consuming"], 1250);
  EXPECT_EQ(after.body["sendreceivertcp-absolutetime"], "1700000002900");
}

// Fields the test overrides are compared with literals and the others with the config itself, so
// changed defaults don't break it. The reconnect time-out is left at its struct default of 30.
TEST_F(UploadReportTest, ConfigReportShowsSettingsInForce) {
  rtcUploadConfig config;
  InitTransportConfig(&config);
  config.fec_rtp_count = 6;
  config.max_nacklst_size = 250;
  config.is_Interactive = 1;
  UploadConfigFigures figures;
  // The figures only point at the config, so it must outlive the calls below.
  figures.config = &config;
  figures.connect_timeout_seconds = 12;
  figures.expected_bitrate = 800000;

  for (bool from_log_control : {false, true}) {
    capture_.Clear();
    report_.SendConfigReport(context_, figures, from_log_control);
    SentReport sent = capture_.Only();
    EXPECT_EQ(sent.body["event"], "ReportCategorySDKUploadRTPConfig");
    EXPECT_EQ(OwnMembers(sent.body), With(Identity(), {"payload_type", "sdkConfig"}));
    const Json::Value& sdk = sent.body["sdkConfig"];
    EXPECT_EQ(MemberNames(sdk),
              (std::set<std::string>{"fec_rtp_count", "fec_interleave_package_val",
                                     "max_nacklst_size", "max_packet_age", "keyframe_redundancy",
                                     "is_Interactive", "connect_max_duration",
                                     "reconnect_max_duration", "video_expect_bitrate",
                                     "fromLogControl"}));
    EXPECT_EQ(sdk["fec_rtp_count"], 6);
    EXPECT_EQ(sdk["max_nacklst_size"], 250);
    EXPECT_EQ(sdk["max_packet_age"].asUInt(), config.max_packet_age);
    EXPECT_EQ(sdk["fec_interleave_package_val"].asUInt(), config.fec_interleave_package_val);
    EXPECT_EQ(sdk["keyframe_redundancy"].asUInt(), config.keyframe_redundancy);
    // The int setting 1 has to arrive as a JSON boolean; a number 1 would not compare equal.
    EXPECT_EQ(sdk["is_Interactive"], true);
    EXPECT_EQ(sdk["connect_max_duration"], 12);
    EXPECT_EQ(sdk["reconnect_max_duration"], 30);
    EXPECT_EQ(sdk["video_expect_bitrate"], 800000);
    // This flag is sent as text, not as a JSON boolean.
    EXPECT_EQ(sdk["fromLogControl"], from_log_control ? "true" : "false");
  }
}

// The report object is filled first, yet user_agent and lup_sche must not appear: this body is
// built from the context and the arguments alone.
TEST_F(UploadReportTest, ReconnectReportHasExactlyNineMembers) {
  report_.SetReportObject(ScheduleReport());
  context_.protocol = 1;
  context_.state = 15;
  report_.SendReconnectReport(context_, 1);
  SentReport sent = capture_.Only();
  EXPECT_EQ(sent.body["event"], "ReportCategorySDKUploadRTPReConnect");
  EXPECT_EQ(OwnMembers(sent.body),
            (std::set<std::string>{"session_id", "streamid", "alias", "payload_type",
                                   "reconnect", "networkchanged", "location", "state",
                                   "transprotocol"}));
  EXPECT_EQ(sent.body["streamid"], kStreamHex);
  EXPECT_EQ(sent.body["reconnect"], "reconnect");
  EXPECT_EQ(sent.body["networkchanged"], 1);
  EXPECT_EQ(sent.body["location"], "SendReconnectReport");
  EXPECT_EQ(sent.body["state"], 15);
  EXPECT_EQ(sent.body["transprotocol"], "TCP");
}

// The time-out call takes no context, so what it sends comes from the report object, including the
// "AUTO" the exception report wrote there. Its location replaces "upload loop".
TEST_F(UploadReportTest, LoopExceptionAndTimeoutWriteIntoReportObject) {
  report_.SetReportObject(ScheduleReport());
  context_.protocol = 0;
  BaseException error("RTPUploadReceivingException", "rtp upload receiving error: x");
  report_.SendLoopExceptionReport(context_, error);
  report_.SendTimeoutReport("RTP_UPLOAD_MSG_ERROR connecting time out ms 10010");

  std::vector<SentReport> sent = capture_.Reports();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].body["event"], "ReportCategorySDKUploadRTPException");
  EXPECT_EQ(sent[0].body["location"], "upload loop");
  EXPECT_EQ(sent[0].body["transprotocol"], "AUTO");
  EXPECT_EQ(sent[0].body["user_agent"], "ostrel 1.0");
  EXPECT_EQ(sent[0].body["last_error_str"],
            "RTPUploadReceivingException: rtp upload receiving error: x");
  EXPECT_EQ(sent[1].body["event"], "ReportCategorySDKUploadRTPException");
  EXPECT_EQ(sent[1].body["location"], "RTP_UPLOAD_MSG_ERROR connecting time out ms 10010");
  // The error text belongs to the one report it was sent with and is not kept in the report
  // object.
  EXPECT_FALSE(sent[1].body.isMember("last_error_str"));
  // Both stay in the report object, so the next SDP report carries them.
  Json::Value object = report_.GetReportObject();
  EXPECT_EQ(object["transprotocol"], "AUTO");
  EXPECT_EQ(object["location"], "RTP_UPLOAD_MSG_ERROR connecting time out ms 10010");
}

// The SDP upload's completion, the log-level answer and the upload thread report at once; the
// report object keeps every sub-object and nothing tears (run under ThreadSanitizer too).
TEST_F(UploadReportTest, ConcurrentReportsKeepReportObjectWhole) {
  constexpr int kRounds = 50;
  report_.SetReportObject(ScheduleReport());
  // The threads share context_ without a lock, which holds because nothing writes to it while they
  // run.
  std::thread sdp([&] {
    for (int i = 0; i < kRounds; ++i) {
      report_.SendSDPReport(context_, UploadSdpFigures{0, "", 100}, TimeOfDay{1700000000, 0});
    }
  });
  std::thread loop([&] {
    for (int i = 0; i < kRounds; ++i) {
      report_.SendReceiverBeginConnectReport(context_, 1, 2, nullptr);
      report_.SendTimeoutReport("t");
    }
  });
  for (int i = 0; i < kRounds; ++i) report_.SendFirstPacketReport(context_);
  sdp.join();
  loop.join();
  Json::Value object = report_.GetReportObject();
  // lup_sche comes from the schedule, put_sdp from the first thread, and the other two from the
  // second; a lost update under contention would drop one of them.
  for (const char* name : {"lup_sche", "put_sdp", "connect_uploader", "location"}) {
    EXPECT_TRUE(object.isMember(name)) << name;
  }
  // Each round sends four reports, one SDP, two from the loop thread and one first-packet, so 200
  // must be queued.
  EXPECT_EQ(capture_.Reports().size(), static_cast<size_t>(4 * kRounds));
}

}  // namespace
}  // namespace ostrel
