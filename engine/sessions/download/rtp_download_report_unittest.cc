/*
 * Drives one RTPDownloadReport through its send calls and checks the JSON that reaches a loopback
 * peer. The fixture gives the report object a clock that moves only when a test advances it, so
 * durations and timestamps can be compared exactly. Each call goes out through the report layer,
 * and the sink hands the arrived bodies back, one at a time or as a counted batch. The report
 * object keeps state between calls (milestone times, the kept members, the minute base), so the
 * order of calls within a test is part of what it checks.
 */
#include "engine/sessions/download/rtp_download_report.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/sessions/download/rtp_download_report_test_support.h"
#include "engine/transport/network/http_test_support.h"
#include "engine/transport/sdk/transport_config.h"
#include "engine/transport/util/base_exception.h"

namespace ostrel {
namespace {

using download_testing::ArrivedReport;
using download_testing::PeerReportSink;
using upload_testing::MemberNames;
using upload_testing::OwnMembers;

// Whole seconds, so that the start has no millisecond part and minute_base_seconds() can be
// compared with it directly.
constexpr int32_t kClockStartSeconds = 1700000000;
constexpr char kEventPath[] = "/v1/log/sdk/download/rtp/event";

const std::set<std::string>& IdentityMembers() {
  static const std::set<std::string> members = {"session_id", "app_id", "alias", "streamid",
                                                "player_ip"};
  return members;
}

// Builds the full expected set, for comparison by equality: an unexpected extra member fails a
// test just as a missing one does. Works on a copy, so the shared identity set stays unchanged.
std::set<std::string> IdentityAnd(std::initializer_list<const char*> more) {
  std::set<std::string> members = IdentityMembers();
  for (const char* name : more) members.insert(name);
  return members;
}

// A wall clock the test sets; each reading returns the time set.
class SetWallClock {
 public:
  explicit SetWallClock(int64_t ms) : ms_(ms) {}
  void Set(int64_t ms) { ms_.store(ms); }
  void Advance(int64_t ms) { ms_.fetch_add(ms); }
  // Loads the value once and splits that copy, so seconds and microseconds belong to the same
  // instant even if the clock is moved meanwhile. 1700000000120 ms becomes 1700000000 s and 120000
  // microseconds.
  TimeOfDay Read() const {
    const int64_t ms = ms_.load();
    return TimeOfDay{static_cast<int32_t>(ms / 1000), static_cast<int32_t>(ms % 1000) * 1000};
  }

 private:
  // Atomic, so the clock may be read on one thread while the test moves it on another.
  std::atomic<int64_t> ms_;
};

// One report object whose reports arrive at the loopback peer.
class DownloadReportTest : public http_testing::HttpPeerTest {
 protected:
  // The base SetUp runs first because the sink is built on peer_. The sink is in place before the
  // report object exists, so no report can go out ahead of it.
  void SetUp() override {
    HttpPeerTest::SetUp();
    sink_ = std::make_unique<PeerReportSink>(peer_);
    // The callback holds this and reads clock_ at each call, so the report object must not outlive
    // the fixture.
    report_ = std::make_unique<RTPDownloadReport>([this] { return clock_.Read(); });
    context_.session.session_id = "sess-1";
    context_.session.app_id = "app1";
    context_.session.alias = "live_7";
    context_.session.stream_id.FromString("00112233445566778899aabbccddeeff");
    context_.player_ip = "10.1.2.3";
    context_.protocol = kNetworkProtoUdp;
    // 13 is not one of the states in which the outside engine's reports are held back, so by
    // default they pass.
    context_.state = 13;
  }
  void TearDown() override {
    // Reverse order of SetUp: the report object goes first, while the sink and the peer it reports
    // to still exist.
    report_.reset();
    sink_.reset();
    HttpPeerTest::TearDown();
  }

  void ExpectIdentity(const Json::Value& body) {
    EXPECT_EQ(body["session_id"], "sess-1");
    EXPECT_EQ(body["app_id"], "app1");
    EXPECT_EQ(body["alias"], "live_7");
    EXPECT_EQ(body["streamid"], "00112233445566778899aabbccddeeff");
    EXPECT_EQ(body["player_ip"], "10.1.2.3");
  }

  // Widened to 64 bits before the multiplication, as 1700000000 * 1000 does not fit in 32 bits.
  static int64_t StartMs() { return int64_t{kClockStartSeconds} * 1000; }

  // Declared before report_, so it is also destroyed after it; the report object's callback reads
  // this member.
  SetWallClock clock_{StartMs()};
  std::unique_ptr<PeerReportSink> sink_;
  std::unique_ptr<RTPDownloadReport> report_;
  DownloadReportContext context_;
};

// ---- SDP request and begin-connect ----

TEST_F(DownloadReportTest, SdpRequestKeepsOnlyTheLastSuccessInTheReportObject) {
  // A member put in beforehand, to show that the SDP report carries the kept object along and that
  // a new "get_sdp" is added beside it, not in its place.
  Json::Value schedule_report(Json::objectValue);
  schedule_report["get_play_list"]["http_response"] = "x";
  report_->SetReportObject(schedule_report);

  DownloadSdpFigures sdp;
  sdp.http_response = "v=0\r\n";
  sdp.sdp_url = "http://h.test/sdp/live_7?token=s3cret&k=1";
  // Taken before the clock moves: the 120 ms that follow are the request's duration, expected both
  // in the body and in the time-cost record.
  const TimeOfDay asked = clock_.Read();
  clock_.Advance(120);
  report_->SendReqSDPReport(context_, sdp, asked, nullptr);

  ArrivedReport good = sink_->TakeOne();
  EXPECT_EQ(good.path, kEventPath);
  EXPECT_EQ(good.body["event"], "ReportCategorySDKDownloadRTPReqSDP");
  // OwnMembers leaves out "event", which is checked on its own above. "get_play_list" is here
  // because SetReportObject stored it earlier.
  EXPECT_EQ(OwnMembers(good.body), IdentityAnd({"get_play_list", "get_sdp", "transprotocol",
                                                "location", "elapse"}));
  ExpectIdentity(good.body);
  EXPECT_EQ(good.body["location"], "ReqSDPReport");
  EXPECT_EQ(good.body["transprotocol"], "UDP");
  EXPECT_EQ(good.body["elapse"], 120);
  const Json::Value& get_sdp = good.body["get_sdp"];
  EXPECT_EQ(MemberNames(get_sdp), (std::set<std::string>{"result", "http_response", "sdp_len",
                                                         "sdp", "av", "vcodec", "acodec"}));
  EXPECT_EQ(get_sdp["result"], 0);
  EXPECT_EQ(get_sdp["http_response"], "v=0\r\n");
  // The length of the response text: "v=0" plus the two line-end characters makes 5.
  EXPECT_EQ(get_sdp["sdp_len"], 5);
  // The value of token is blanked in the reported URL, while its name and the other parameter
  // stay.
  EXPECT_EQ(get_sdp["sdp"], "http://h.test/sdp/live_7?token=&k=1");
  EXPECT_EQ(get_sdp["vcodec"], "h264");
  EXPECT_EQ(get_sdp["acodec"], "aac");
  DownloadTimeCost record = report_->GetTimeCost();
  EXPECT_EQ(record.elapse_requestsdp, 120);
  EXPECT_EQ(record.timestamp_requestsdp, static_cast<uint64_t>(StartMs() + 120));

  // A failed fetch: category 23 with the error, and its "get_sdp" is not kept.
  context_.state = 7;
  // http_response stays empty, so the kept "get_sdp" with length 5 can be told from this one with
  // length 0.
  DownloadSdpFigures failed;
  failed.sdp_url = "http://h.test/sdp/other";
  ParameterException error("sdp fetch failed");
  clock_.Advance(1000);
  // The asking time is the current time, so this request takes 0 ms. Its timestamp is the start
  // plus 120 plus 1000.
  report_->SendReqSDPReport(context_, failed, clock_.Read(), &error);
  ArrivedReport bad = sink_->TakeOne();
  EXPECT_EQ(bad.body["event"], "ReportCategorySDKDownloadRTPException");
  EXPECT_EQ(bad.body["error_msg"], "req_sdp error");
  EXPECT_EQ(bad.body["state"], 7);
  EXPECT_EQ(bad.body["get_sdp"]["http_response"], "");
  EXPECT_EQ(bad.body["get_sdp"]["sdp_len"], 0);
  // Searched for as a part, since the text may hold more than the message given to the exception.
  EXPECT_NE(bad.body["last_error_str"].asString().find("sdp fetch failed"), std::string::npos);
  EXPECT_EQ(report_->GetTimeCost().timestamp_requestsdp,
            static_cast<uint64_t>(StartMs() + 1120));  // recorded with an error too

  Json::Value kept = report_->GetReportObject();
  EXPECT_EQ(MemberNames(kept), (std::set<std::string>{"get_play_list", "get_sdp"}));
  // Still 5, the length from the first request: the failed one was reported but did not replace
  // it.
  EXPECT_EQ(kept["get_sdp"]["sdp_len"].asUInt(), 5u);
}

// Both ports are passed in each call and the protocol picks one: 7001 for TCP, 7002 for UDP. With
// AUTO no port is known yet, so the member is left out and not sent as 0.
TEST_F(DownloadReportTest, BeginConnectNamesThePortOfTheProtocol) {
  const struct {
    int protocol;
    const char* text;
    Json::Value port;  // null: no port member
  } cases[] = {{kNetworkProtoTcp, "TCP", 7001}, {kNetworkProtoUdp, "UDP", 7002},
               {0, "AUTO", Json::Value()}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.text);
    context_.protocol = test.protocol;
    report_->SendPlayerBeginConnectReport(context_, 7001, 7002, nullptr);
    ArrivedReport arrived = sink_->TakeOne();
    EXPECT_EQ(arrived.body["event"], "ReportCategorySDKDownloadRTPConnectPlayer");
    EXPECT_EQ(arrived.body["transprotocol"], test.text);
    EXPECT_EQ(arrived.body["location"], "PlayerBeginConnectReport");
    const Json::Value& connect = arrived.body["connect_player"];
    EXPECT_EQ(connect["player_ip"], "10.1.2.3");
    // Asks for presence and not for a value, because reading a missing member of a constant
    // Json::Value also gives null.
    EXPECT_EQ(connect.isMember("player_port"), !test.port.isNull());
    if (!test.port.isNull()) {
      EXPECT_EQ(connect["player_port"], test.port);
    }
  }

  context_.state = 9;
  ParameterException error("connect failed");
  report_->SendPlayerBeginConnectReport(context_, 1, 2, &error);
  // With an error the same call arrives under the exception event, with the message and the
  // session state added.
  ArrivedReport failed = sink_->TakeOne();
  EXPECT_EQ(failed.body["event"], "ReportCategorySDKDownloadRTPException");
  EXPECT_EQ(failed.body["error_msg"], "player_connecting execption error");
  EXPECT_EQ(failed.body["state"], 9);
  // The report object keeps the last successful connect (the AUTO one, without a port).
  EXPECT_FALSE(report_->GetReportObject()["connect_player"].isMember("player_port"));
}

// ---- Reconnect, stop, exception ----

TEST_F(DownloadReportTest, ReconnectStopAndLoopException) {
  context_.protocol = kNetworkProtoTcp;
  // The two numbers are the network-changed flag and the reconnect count, in that order; differing
  // values show a swap.
  report_->SendReconnectReport(context_, 1, 3);
  ArrivedReport reconnect = sink_->TakeOne();
  EXPECT_EQ(reconnect.body["event"], "ReportCategorySDKDownloadRTPReConnect");
  EXPECT_EQ(OwnMembers(reconnect.body),
            IdentityAnd({"payload_type", "reconnect", "networkchanged", "reconnect_count",
                         "transprotocol", "location"}));
  EXPECT_EQ(reconnect.body["networkchanged"], 1);
  EXPECT_EQ(reconnect.body["reconnect_count"], 3);
  EXPECT_EQ(reconnect.body["transprotocol"], "TCP");

  PlayFigures figures;
  figures.video.whole_count = 2;
  figures.video.whole_duration_ms = 900;  // 400 + 500: under a whole second
  figures.audio.whole_count = 1;
  figures.audio.whole_duration_ms = 1500;
  // Durations are cut to whole seconds, not rounded: 62999 - 1000 is 61999 ms and gives 61, 900 ms
  // gives 0 and 1500 ms gives 1. The video total is added up in milliseconds first, so short
  // stalls are not cut one by one.
  report_->SendStopEventReport(context_, 1000, 62999, figures, nullptr);
  ArrivedReport stop = sink_->TakeOne();
  EXPECT_EQ(stop.path, "/v1/log/sdk/download/rtp/stop");
  EXPECT_EQ(stop.body["event"], "ReportCategorySDKDownloadRTPStop");
  EXPECT_EQ(OwnMembers(stop.body),
            IdentityAnd({"location", "download_duration", "stutter_video_whole_count",
                         "stutter_audio_whole_count", "stutter_video_whole_time",
                         "stutter_audio_whole_time", "transprotocol"}));
  EXPECT_EQ(stop.body["download_duration"], 61);
  EXPECT_EQ(stop.body["stutter_video_whole_count"], 2);
  EXPECT_EQ(stop.body["stutter_video_whole_time"], 0);
  EXPECT_EQ(stop.body["stutter_audio_whole_time"], 1);

  ParameterException error("socket closed");
  // Takes the exception by reference where the other calls take a pointer that may be null: this
  // report has no successful form.
  report_->SendLoopExceptionReport(context_, error);
  ArrivedReport exception = sink_->TakeOne();
  EXPECT_EQ(exception.body["event"], "ReportCategorySDKDownloadRTPException");
  EXPECT_EQ(exception.body["stauts"], "failed");
  EXPECT_EQ(exception.body["location"], "download loop");
  EXPECT_EQ(exception.body["error_msg"], "rtp_loop execption error");
  EXPECT_EQ(exception.body["transprotocol"], "TCP");
  // The members stay in the report object for the later SDP and connect reports.
  EXPECT_EQ(report_->GetReportObject()["stauts"], "failed");
}

// ---- Counter and minute ----

TEST_F(DownloadReportTest, CounterShowsReceiveSessionsByTheirState) {
  // The figures all differ, so a value that lands under the wrong member cannot pass by chance.
  PlayFigures figures;
  figures.failure_count = 4;
  figures.ffmpeg_failure_count = 2;
  figures.video.count = 5;
  figures.audio.count = 6;
  figures.frame_rate = 25;
  DownloadCounterFigures counter;
  // Beyond the three types that have a text (0 to 2, checked at the end), so the fallback text is
  // expected.
  counter.network_type = 5;
  // Audio: dead, so only its SSRC shows. Video: alive.
  counter.audio = {true, false, 0xAABBCCDD, 9, 90, 64, 51};
  // In order: present, alive, SSRC, lost packets, packets, bitrate and loss. The audio line has
  // nonzero figures too, so the zeros expected for it prove that a dead session's figures are held
  // back.
  counter.video = {true, true, 0x01020304, 7, 700, 900, 255};
  report_->SendCounterReport(context_, figures, counter, nullptr);

  ArrivedReport arrived = sink_->TakeOne();
  EXPECT_EQ(arrived.path, "/v1/log/sdk/download/rtp/counter");
  EXPECT_EQ(arrived.body["event"], "ReportCategorySDKDownloadRTPCounter");
  EXPECT_EQ(OwnMembers(arrived.body),
            IdentityAnd({"payload_type", "video_failcount", "audio_failcount",
                         "ffmpeg_failcount", "stutterring_video", "stutterring_audio", "fps",
                         "trans_info", "transprotocol", "networkType"}));
  EXPECT_EQ(arrived.body["video_failcount"], 4);
  // failure_count goes out under "video_failcount" alone; the audio member is there but 0.
  EXPECT_EQ(arrived.body["audio_failcount"], 0);
  EXPECT_EQ(arrived.body["ffmpeg_failcount"], 2);
  EXPECT_EQ(arrived.body["stutterring_video"], 5);
  EXPECT_EQ(arrived.body["stutterring_audio"], 6);
  EXPECT_EQ(arrived.body["fps"], 25);
  EXPECT_EQ(arrived.body["networkType"], "unkown");
  const Json::Value& trans = arrived.body["trans_info"];
  EXPECT_EQ(trans["audio_ssrc"].asUInt(), 0xAABBCCDDu);
  EXPECT_EQ(trans["audio_total_rtp_packet_count"], 0);
  EXPECT_EQ(trans["audio_current_bitrate"], 0);
  EXPECT_EQ(trans["audio_packet_lost_rate"].asDouble(), 0.0);
  EXPECT_EQ(trans["video_ssrc"].asUInt(), 0x01020304u);
  EXPECT_EQ(trans["video_total_lost_packet_count"], 7);
  EXPECT_EQ(trans["video_total_rtp_packet_count"], 700);
  // The figure is multiplied by 1000 on its way out: 900 becomes 900000.
  EXPECT_EQ(trans["video_current_bitrate"], 900000);
  // The loss is given on a scale up to 255 and reported as a fraction, so 255 is exactly 1.0.
  EXPECT_EQ(trans["video_packet_lost_rate"].asDouble(), 1.0);

  // Without any receive session every figure is 0, the SSRCs too.
  const char* network_texts[] = {"uninit", "wifi", "4G"};
  // Types 0, 1 and 2 index the texts directly. The default counter has no session present, unlike
  // the dead audio session above, which still showed its SSRC.
  for (int type = 0; type < 3; ++type) {
    DownloadCounterFigures none;
    none.network_type = type;
    report_->SendCounterReport(context_, figures, none, nullptr);
    ArrivedReport empty = sink_->TakeOne();
    EXPECT_EQ(empty.body["networkType"], network_texts[type]);
    EXPECT_EQ(empty.body["trans_info"]["audio_ssrc"], 0);
    EXPECT_EQ(empty.body["trans_info"]["video_ssrc"], 0);
  }
}

// The minute report rides on the counter report: each counter call compares the clock with the
// base, and only a gap of more than 60 s takes the minute's figures. The first call has no base to
// compare with and just sets it.
TEST_F(DownloadReportTest, MinuteReportFollowsMoreThanSixtySecondsAfterTheBase) {
  int taken = 0;
  // Counts its own calls, because fetching the figures is what must not happen early. A count of 0
  // after two reports shows that the callback was left alone, not merely that its result was
  // dropped.
  auto take = [&taken] {
    ++taken;
    PlayFigures minute;
    minute.video.durations_ms = {300, 1200};
    minute.video.timestamps_s = {3, 40};
    minute.video.since_last_s = {0, 36};
    minute.audio_drop_count = 4;
    return minute;
  };
  PlayFigures figures;
  DownloadCounterFigures counter;
  report_->SendCounterReport(context_, figures, counter, take);  // sets the base
  EXPECT_EQ(report_->minute_base_seconds(), kClockStartSeconds);
  clock_.Advance(60000);
  report_->SendCounterReport(context_, figures, counter, take);  // exactly 60 s: not yet
  EXPECT_EQ(taken, 0);
  // Brings the gap to 65 s, the first one in this test above the limit.
  clock_.Advance(5000);
  report_->SendCounterReport(context_, figures, counter, take);
  EXPECT_EQ(taken, 1);
  // The base moves to the time of this report, not to the old base plus 60, so the next minute is
  // counted from second 65.
  EXPECT_EQ(report_->minute_base_seconds(), kClockStartSeconds + 65);

  // Three counter reports and one minute report. The minute report comes last, after the counter
  // report that set it off.
  std::vector<ArrivedReport> arrived = sink_->Take(4);
  ASSERT_EQ(arrived.size(), 4u);
  EXPECT_EQ(arrived[3].body["event"], "ReportCategorySDKDownloadRTPMinute");
  EXPECT_EQ(arrived[3].path, kEventPath);
  const Json::Value& minute = arrived[3].body;
  EXPECT_EQ(minute["video_stutterring"], report_testing::ParseJson("[300,1200]"));
  EXPECT_EQ(minute["video_stutterring_timestamp"], report_testing::ParseJson("[3,40]"));
  EXPECT_EQ(minute["video_stutterring_since_last_duration"], report_testing::ParseJson("[0,36]"));
  // The number of durations in the list, here two. The total in the next check adds video and
  // audio, 2 + 0.
  EXPECT_EQ(minute["stutterring_per_minute_video"], 2);
  EXPECT_EQ(minute["stutterring_per_minute"], 2);
  EXPECT_EQ(minute["audio_drop_packet"], 4);
}

// Lists with elements arrive as arrays and empty ones as null, not as [] and not left out. The
// first report mixes both kinds; the second has nothing but defaults.
TEST_F(DownloadReportTest, MinuteListsWithoutElementsAreNull) {
  PlayFigures minute;
  // Only audio lists are filled, so the video lists of the same report show the empty case beside
  // them.
  minute.audio.durations_ms = {80};
  minute.audio.packets_in_buffer = {3};
  minute.audio.sequence_intervals = {2};
  minute.decode_failed_frames = 6;
  minute.decode_failed_key_frames = 1;
  minute.last_minute_dropped_packets = 12;
  minute.last_minute_average_drop_delay = 40;
  // Called directly, without the counter report and its 60 s condition, so the clock need not
  // move.
  report_->SendMinuteReport(context_, minute);
  report_->SendMinuteReport(context_, PlayFigures());

  std::vector<ArrivedReport> arrived = sink_->Take(2);
  ASSERT_EQ(arrived.size(), 2u);
  const Json::Value& some = arrived[0].body;
  EXPECT_EQ(OwnMembers(some),
            IdentityAnd({"payload_type", "video_stutterring", "audio_stutterring",
                         "video_stutterring_timestamp", "audio_stutterring_timestamp",
                         "video_stutterring_since_last_duration",
                         "audio_stutterring_since_last_duration",
                         "audio_stutterring_numPacketInBuffer",
                         "audio_stutterring_seq_num_interval", "stutterring_per_minute_video",
                         "stutterring_per_minute_audio", "stutterring_per_minute",
                         "video_decode_failed_frame_count", "video_decode_failed_idr_frame_count",
                         "audio_drop_packet", "audio_packets_interval",
                         "jitterbuffer_drop_packet_per_minute", "jitterbuffer_drop_delay",
                         "transprotocol"}));
  EXPECT_TRUE(some["video_stutterring"].isNull());
  EXPECT_EQ(some["audio_stutterring"], report_testing::ParseJson("[80]"));
  EXPECT_EQ(some["audio_stutterring_numPacketInBuffer"], report_testing::ParseJson("[3]"));
  // One audio duration makes 1, and with no video durations the total is 1 as well.
  EXPECT_EQ(some["stutterring_per_minute_audio"], 1);
  EXPECT_EQ(some["stutterring_per_minute"], 1);
  EXPECT_EQ(some["video_decode_failed_frame_count"], 6);
  EXPECT_EQ(some["video_decode_failed_idr_frame_count"], 1);
  EXPECT_EQ(some["jitterbuffer_drop_packet_per_minute"], 12);
  EXPECT_EQ(some["jitterbuffer_drop_delay"], 40);

  const Json::Value& none = arrived[1].body;
  for (const char* list :
       {"video_stutterring", "audio_stutterring", "video_stutterring_timestamp",
        "audio_stutterring_timestamp", "video_stutterring_since_last_duration",
        "audio_stutterring_since_last_duration", "audio_stutterring_numPacketInBuffer",
        "audio_stutterring_seq_num_interval", "audio_packets_interval"}) {
    // Presence is asked first, because a missing member would read as null too and pass the next
    // check.
    EXPECT_TRUE(none.isMember(list)) << list;
    EXPECT_TRUE(none[list].isNull()) << list;
  }
  EXPECT_EQ(none["stutterring_per_minute"], 0);
}

// ---- Configuration ----

TEST_F(DownloadReportTest, ConfigReportShowsTheSettingsInForce) {
  // Starts zeroed and is then filled by InitTransportConfig. The test's own values are set after
  // that call, so they hold whatever it puts there.
  rtcPlayerConfig config{};
  InitTransportConfig(&config);
  config.playout_delay_ms = 300;
  config.download_connect_timeout_ms = 10000;
  config.video_stutterring_threshold_ms = 200;
  config.transport.is_Interactive = 1;
  config.transport.fec_rtp_count = 3;
  config.webrtc_decoder_hardware = 1;
  DownloadSdpPacing pacing;
  // Only the count is set; the 5000 and 500 expected below are the defaults of DownloadSdpPacing.
  pacing.fast_failure_count = 2;
  report_->SendConfigReport(context_, config, pacing, true);

  ArrivedReport arrived = sink_->TakeOne();
  EXPECT_EQ(arrived.body["event"], "ReportCategorySDKDownloadRTPConfig");
  EXPECT_EQ(OwnMembers(arrived.body), IdentityAnd({"payload_type", "sdkConfig"}));
  const Json::Value& sdk = arrived.body["sdkConfig"];
  EXPECT_EQ(MemberNames(sdk),
            (std::set<std::string>{
                "is_yuvDump", "playout_delay_ms", "download_connect_timeout_ms", "is_Interactive",
                "video_stutterring_threshold_ms", "audio_stutterring_threshold_ms",
                "fec_rtp_count", "fec_interleave_package_val", "max_nacklst_size",
                "max_packet_age", "keyframe_redundancy", "webrtc_nack_mode", "fromLogControl",
                "webrtc_decoder_hardware", "firstFastSdpReqTimeMs", "firstFastSdpReqIntervalMs",
                "firstFastSdpReqCount"}));
  EXPECT_EQ(sdk["playout_delay_ms"], 300);
  EXPECT_EQ(sdk["download_connect_timeout_ms"], 10000);
  // The config holds integers and the report shows booleans, so 1 has to arrive as true.
  EXPECT_EQ(sdk["is_Interactive"], true);
  EXPECT_EQ(sdk["webrtc_nack_mode"], false);
  EXPECT_EQ(sdk["webrtc_decoder_hardware"], true);
  EXPECT_EQ(sdk["fec_rtp_count"], 3);
  // Compared with the config and not with a number, so a changed default does not break the test.
  EXPECT_EQ(sdk["max_nacklst_size"].asUInt(), config.transport.max_nacklst_size);
  // This one arrives as the text "true", unlike the JSON booleans above.
  EXPECT_EQ(sdk["fromLogControl"], "true");
  EXPECT_EQ(sdk["firstFastSdpReqTimeMs"], 5000);
  EXPECT_EQ(sdk["firstFastSdpReqIntervalMs"], 500);
  EXPECT_EQ(sdk["firstFastSdpReqCount"], 2);
}

// ---- Time cost ----

TEST_F(DownloadReportTest, TimeCostBeforeAnyMilestone) {
  // The start lies 700 ms before the clock, which does not move, so the whole time is exactly 700.
  // A default RequestTiming counts as no finished request, and both play-list members are
  // therefore missing from the set.
  report_->SendTimeCost(context_, static_cast<uint64_t>(StartMs() - 700), RequestTiming());
  ArrivedReport arrived = sink_->TakeOne();
  EXPECT_EQ(arrived.body["event"], "ReportCategorySDKDownloadRTPTimeCost");
  const Json::Value& times = arrived.body["sdkdecodertptime"];
  EXPECT_EQ(MemberNames(times),
            (std::set<std::string>{"elapse_whole", "elapse_requestsdp", "timestamp_requestsdp",
                                   "elapse_receivertp", "timestamp_receivertp",
                                   "elapse_decodertp", "timestamp_decodertp"}));
  EXPECT_EQ(times["elapse_whole"], 700);
  // An elapse not yet measured is -1, which keeps it apart from a real 0 ms. A timestamp not yet
  // taken is the text "0".
  EXPECT_EQ(times["elapse_requestsdp"], -1);
  EXPECT_EQ(times["timestamp_requestsdp"], "0");
  EXPECT_EQ(times["elapse_decodertp"], -1);
  EXPECT_EQ(times["timestamp_decodertp"], "0");
}

// Each step measures from the one before: SDP at 0 ms, packet at 300, frame at 750, time cost at
// 800. The elapses are therefore 0, 300 and 450, while the timestamps count from the epoch.
TEST_F(DownloadReportTest, MilestonesChainFromSdpToFirstFrame) {
  report_->SendReqSDPReport(context_, DownloadSdpFigures(), clock_.Read(), nullptr);
  clock_.Advance(300);
  report_->SendFirstPacketReport(context_);
  clock_.Advance(450);
  report_->SendFirstFrameReport(context_);
  clock_.Advance(50);
  // The completion time comes first, then the duration. They go out as "timestamp_getplaylist" and
  // "elapse_getplaylist", the first as text and the second as a number.
  RequestTiming play_list{StartMs() - 100, 80};
  report_->SendTimeCost(context_, static_cast<uint64_t>(StartMs() - 1000), play_list);

  std::vector<ArrivedReport> arrived = sink_->Take(4);
  ASSERT_EQ(arrived.size(), 4u);
  EXPECT_EQ(arrived[1].body["event"], "ReportCategorySDKDownloadRTPReceiveRTPSuccess");
  EXPECT_EQ(OwnMembers(arrived[1].body), IdentityAnd({"payload_type", "elapse"}));
  EXPECT_EQ(arrived[1].body["elapse"], 300);
  EXPECT_EQ(arrived[2].body["event"], "ReportCategorySDKDownloadRTPDecodeRTPSuccess");
  EXPECT_EQ(arrived[2].body["elapse"], 450);
  const Json::Value& times = arrived[3].body["sdkdecodertptime"];
  // From 1000 ms before the start to 800 ms after it. The play-list and milestone figures are not
  // added in.
  EXPECT_EQ(times["elapse_whole"], 1800);
  EXPECT_EQ(times["elapse_getplaylist"], 80);
  EXPECT_EQ(times["timestamp_getplaylist"], std::to_string(StartMs() - 100));
  EXPECT_EQ(times["elapse_requestsdp"], 0);
  EXPECT_EQ(times["timestamp_requestsdp"], std::to_string(StartMs()));
  EXPECT_EQ(times["elapse_receivertp"], 300);
  EXPECT_EQ(times["timestamp_receivertp"], std::to_string(StartMs() + 300));
  EXPECT_EQ(times["elapse_decodertp"], 450);
  EXPECT_EQ(times["timestamp_decodertp"], std::to_string(StartMs() + 750));
}

// Covers the reading of the host's numbers and the effect of SaveWholeTimeCost, by sending the
// same texts once before it and once after.
TEST_F(DownloadReportTest, AppTimeCostReadsTheHostsTexts) {
  std::array<std::string, 14> t;
  // Each entry gets a text of its own, so an index that slips by one shows in the timestamp
  // checks. Entries 9 to 13 are then replaced by the number cases.
  for (size_t i = 0; i < t.size(); ++i) t[i] = "t" + std::to_string(i);
  t[9] = " 250ms";
  t[10] = "abc";
  t[11] = "-12";
  t[12] = "99999999999";
  t[13] = "";
  report_->SendAppTimeCost(context_, t);  // whole time never saved: -1
  // The clock stands still, so a start 1500 ms back gives exactly 1500 in the second report.
  report_->SaveWholeTimeCost(static_cast<uint64_t>(StartMs() - 1500));
  report_->SendAppTimeCost(context_, t);

  std::vector<ArrivedReport> arrived = sink_->Take(2);
  ASSERT_EQ(arrived.size(), 2u);
  const Json::Value& body = arrived[0].body;
  EXPECT_EQ(body["event"], "ReportCategoryAPPDownloadRTPTimeCost");
  EXPECT_EQ(OwnMembers(body), IdentityAnd({"apptime", "decodertptime"}));
  const Json::Value& app = body["apptime"];
  EXPECT_EQ(app["timestamp_get_mic_info"], "t3");
  EXPECT_EQ(app["timestamp_first_frame"], "t8");
  EXPECT_EQ(app["elapse_whole1"], 250);
  // 0 stands for text without digits and for empty text alike; the report does not tell them apart
  // from a real 0.
  EXPECT_EQ(app["elapse_get_mic_info_ok1"], 0);
  EXPECT_EQ(app["elapse_get_playlist_ok1"], -12);
  // Too large for 32 bits, so the value stops at the largest int.
  EXPECT_EQ(app["elapse_prepare_to_play1"], 2147483647);
  EXPECT_EQ(app["elapse_first_frame1"], 0);
  EXPECT_EQ(MemberNames(body["decodertptime"]),
            (std::set<std::string>{"elapse_whole", "elapse_requestsdp", "timestamp_requestsdp",
                                   "elapse_receivertp", "timestamp_receivertp",
                                   "elapse_decodertp", "timestamp_decodertp"}));
  EXPECT_EQ(body["decodertptime"]["elapse_whole"], -1);
  EXPECT_EQ(arrived[1].body["decodertptime"]["elapse_whole"], 1500);
}

// Ids 0 and 5 lie just outside the named range on either side. They still produce a report, only
// without "eventId".
TEST_F(DownloadReportTest, AppEventNamesKnownIdsOnly) {
  const struct {
    int id;
    const char* name;  // null: no eventId
  } cases[] = {{1, "EnterBackGround"}, {2, "EnterForeGround"}, {3, "ScreenLocked"},
               {4, "ScreenUnLocked"}, {0, nullptr},           {5, nullptr}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.id);
    report_->SendAppEvent(context_, test.id, "by host");
    ArrivedReport arrived = sink_->TakeOne();
    EXPECT_EQ(arrived.body["event"], "ReportCategoryAPPDownloadRTPEvent");
    EXPECT_EQ(arrived.body["eventId_triggered"], "by host");
    if (test.name != nullptr) {
      EXPECT_EQ(OwnMembers(arrived.body), IdentityAnd({"eventId", "eventId_triggered"}));
      EXPECT_EQ(arrived.body["eventId"], test.name);
    } else {
      EXPECT_EQ(OwnMembers(arrived.body), IdentityAnd({"eventId_triggered"}));
    }
  }
}

// The table covers the parser first and the state second. The last two rows repeat a text that is
// sent in state 13, so the state alone is what holds them back.
TEST_F(DownloadReportTest, OutsideEngineReports) {
  const struct {
    const char* json;
    int state;
    const char* sent;  // the "cindral" member as JSON, or null: nothing sent
  } cases[] = {
      {R"({"a":1})", 13, R"({"a":1})"},
      {"{}", 13, "{}"},
      {R"({"a":1,"b":)", 13, R"({"a":1,"b":null})"},  // what the reader took before the break
      {"[1,2] trailing", 13, "[1,2]"},
      {"", 13, nullptr},
      {"null", 13, nullptr},
      {"no json", 13, nullptr},
      {R"({"a":1})", 7, nullptr},
      {R"({"a":1})", 15, nullptr},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(std::string(test.json) + " in state " + std::to_string(test.state));
    context_.state = test.state;
    report_->SendReportCindral(context_, "stat", test.json);
    if (test.sent == nullptr) {
      // Each report that did arrive was taken by its own row, so a count of 0 here speaks for this
      // row only.
      EXPECT_EQ(sink_->CountArrived(), 0u);
      continue;
    }
    ArrivedReport arrived = sink_->TakeOne();
    EXPECT_EQ(arrived.path, kEventPath);
    EXPECT_EQ(arrived.body["event"], "ReportCategorySDKDownloadRTPCindral_stat");
    EXPECT_EQ(arrived.body["direction"], "download");
    // Compared as parsed values, so spacing and member order in the text do not matter.
    EXPECT_EQ(arrived.body["cindral"], report_testing::ParseJson(test.sent));
    EXPECT_EQ(arrived.body["transprotocol"], "UDP");
  }

  // A name beyond the event text's room is cut, not written past it.
  context_.state = 13;
  // The prefix and 1000 letters exceed the limit, and the size expected is the limit itself,
  // prefix included.
  report_->SendReportCindral(context_, std::string(1000, 'n'), "{}");
  EXPECT_EQ(sink_->TakeOne().body["event"].asString().size(),
            RTPDownloadReport::kMaxCindralEventLength);
}

}  // namespace
}  // namespace ostrel
