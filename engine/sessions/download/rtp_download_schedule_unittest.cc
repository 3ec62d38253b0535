/*
 * Runs the play schedule against a loopback HTTP peer and checks what it sends, what it makes of
 * good, failed, held and late answers, and what it reports and logs. A typical test queues the
 * peer's answer, calls Start, waits on a DoneRecorder, and then reads the result, the peer's
 * recorded requests, the report sink and the captured log. The wait has to come first, because
 * results are written on the request's thread before `done` runs. Time comes from a stepping
 * clock, so elapsed values are exact. The last tests put a whole play session on top, to see which
 * failures are asked again.
 */
#include "engine/sessions/download/rtp_download_schedule.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/sessions/download/rtp_download_internal.h"
#include "engine/sessions/download/rtp_download_report_test_support.h"
#include "engine/sessions/upload/answer_port_test_cases.h"
#include "engine/sessions/upload/rtp_upload_test_support.h"
#include "engine/transport/log/test_log_capture.h"
#include "engine/transport/network/http_test_support.h"
#include "engine/transport/sdk/transport_config.h"

namespace ostrel {
namespace {

using download_testing::ArrivedReport;
using download_testing::PeerReportSink;
using download_testing::PercentDecodedByPython;
using http_testing::Answer;
using http_testing::RecordedRequest;
using sorvetil::http_peer::kPlayScheduleRoute;
using upload_testing::DecodedQuery;
using upload_testing::DecodeWithPython;
using upload_testing::FixedLocalTime;
using upload_testing::MemberNames;
using upload_testing::OwnMembers;
using upload_testing::SteppingWallClock;

// Serves both as the token sent in the request and as the PlayToken of the good answer, so a
// single search of the log covers both ways a token could get there.
constexpr char kSecret[] = "s3cret";
constexpr char kStreamId[] = "00112233445566778899aabbccddeeff";
// How the stream id reads back after a failure: ClearResultForFailure parses the text "0", and
// ToString gives 32 zeros.
constexpr char kZeroStreamId[] = "00000000000000000000000000000000";
constexpr int32_t kScheduleStartSeconds = 1700000000;

// The SDP entry stands third, after a bare number and an Flv object, so a good result also proves
// that unsuitable elements are passed over. The fractional UDP port 7002.9 checks that reals are
// cut to 7002. `url` is pasted in unescaped, so it must hold no quote or backslash.
std::string GoodAnswer(const std::string& url) {
  return R"({"Code":"Success","Rtp":[7,{"Format":"Flv","Url":"http://flv.test/x"},)"
         R"({"Format":"Sdp","StreamId":")" +
         std::string(kStreamId) + R"(","TcpPort":7001,"UdpPort":7002.9,"PlayToken":"s3cret",)"
         R"("Url":")" + url + R"("}]})";
}

// Counts the `done` calls of one Start and lets the test wait for them.
class DoneRecorder {
 public:
  // The callback keeps a plain pointer to the recorder, so the recorder has to outlive any
  // completion that can still call it. One recorder may serve several Starts; the count then runs
  // on across them.
  RTPDownloadSchedule::DoneCallback Callback() {
    return [this] {
      std::lock_guard<std::mutex> lock(mutex_);
      ++calls_;
      thread_ = std::this_thread::get_id();
      changed_.notify_all();
    };
  }
  // `calls` is the total since construction, not a number of further calls: after one `done`,
  // waiting for the next takes WaitFor(2). False means the time ran out, which a test can also use
  // to show that no further `done` comes.
  bool WaitFor(int calls, int timeout_ms = 15000) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The count is tested before sleeping, so a `done` that ran before the wait began is not
    // missed.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                             [&] { return calls_ >= calls; });
  }
  int calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  // The thread of the latest `done`; before the first one, an id that belongs to no thread.
  std::thread::id thread() {
    std::lock_guard<std::mutex> lock(mutex_);
    return thread_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int calls_ = 0;                  // guarded by mutex_
  std::thread::id thread_;         // guarded by mutex_
};

// One call of the state callback, with the text copied out of the caller's buffer.
struct StateCall {
  int state;
  std::string text;
  int length;
};

// `text` is copied by its length because the pointer belongs to a local of OnGoodAnswer and dies
// with it. The vector has no lock: the schedule makes this call before `done`, so a test that
// reads the vector after DoneRecorder::WaitFor sees it complete.
void RecordState(int state, const char* text, int length, void* user) {
  static_cast<std::vector<StateCall>*>(user)->push_back(
      StateCall{state, std::string(text, static_cast<size_t>(length)), length});
}

// One schedule against the loopback live API; its wall clock steps 250 ms per reading and its
// reports go to the same peer.
class DownloadScheduleTest : public http_testing::HttpPeerTest {
 protected:
  // The log capture comes before the schedule so that lines from its construction are caught too,
  // and the clock exists before anything can read it.
  void SetUp() override {
    HttpPeerTest::SetUp();
    log_ = std::make_unique<TestLogCapture>(kLogInf);
    sink_ = std::make_unique<PeerReportSink>(peer_);
    clock_ = std::make_unique<SteppingWallClock>(TimeOfDay{kScheduleStartSeconds, 0}, 250);
    schedule_ = MakeSchedule(true);
  }
  // The schedule goes first: its destructor stops the request and joins the thread, so no
  // completion is left to log or report once the sink, the log capture and the peer are taken
  // down.
  void TearDown() override {
    schedule_.reset();
    sink_.reset();
    log_.reset();
    HttpPeerTest::TearDown();
  }

  // Builds a schedule that talks to the peer and is already initialised with the identity the
  // tests expect in queries and reports. The clock is reached through the fixture, so a second
  // schedule in the same test carries on from the current reading instead of starting over.
  std::unique_ptr<RTPDownloadSchedule> MakeSchedule(bool enable) {
    auto schedule = std::make_unique<RTPDownloadSchedule>(
        enable, [this] { return clock_->Read(); }, &FixedLocalTime);
    schedule->SetHost(("127.0.0.1:" + std::to_string(peer_->port())).c_str());
    schedule->Init("app1", "live_7", "player", kSecret, "x=1");
    return schedule;
  }

  // The play schedule requests the peer received (reports left out).
  std::vector<RecordedRequest> ScheduleRequests(int at_least) {
    std::vector<RecordedRequest> requests;
    // The path filter runs after Received, so the returned list can be shorter than `at_least`
    // when reports are among the requests.
    for (const RecordedRequest& request : Received(at_least)) {
      if (request.path == "/Play") requests.push_back(request);
    }
    return requests;
  }

  // Compares the unexpanded format string, not the finished text, and searches `lines_`; TakeLog
  // must have run first.
  bool Logged(int level, const std::string& format) {
    for (const TestLogCapture::Line& line : lines_) {
      if (line.level == level && line.format == format) return true;
    }
    return false;
  }
  // Appends to what earlier calls collected. A test that checks several cases in turn has to clear
  // `lines_` between them.
  void TakeLog() {
    for (TestLogCapture::Line& line : log_->Take()) lines_.push_back(std::move(line));
  }
  // Checks just the lines TakeLog has moved over, so with nothing taken it passes without having
  // looked at anything.
  void ExpectNoSecretInLog() {
    for (const TestLogCapture::Line& line : lines_) {
      EXPECT_EQ(line.text.find(kSecret), std::string::npos) << line.text;
    }
  }

  std::unique_ptr<TestLogCapture> log_;
  std::vector<TestLogCapture::Line> lines_;
  std::unique_ptr<PeerReportSink> sink_;
  // Each reading moves it on by 250 ms, so one more or one fewer clock reading in the schedule
  // changes the elapsed times the tests expect.
  std::unique_ptr<SteppingWallClock> clock_;
  // Declared last and therefore destroyed first, while the clock its callback reads still exists.
  // Assigning a new schedule destroys the old one, which stops its request and joins its thread.
  std::unique_ptr<RTPDownloadSchedule> schedule_;
};

TEST_F(DownloadScheduleTest, GoodAnswerFillsServerInfoAndIsReported) {
  const std::string sdp_url = "http://10.1.2.3:8000/sdp/live_7?token=abc";
  // Queued before Start, so that the answer is ready when the request arrives.
  ASSERT_TRUE(peer_->Queue(kPlayScheduleRoute, Answer::Status(200, GoodAnswer(sdp_url))));
  std::vector<StateCall> states;
  schedule_->SetStateCallback(&RecordState, &states);
  DoneRecorder done;
  ASSERT_EQ(schedule_->Start(done.Callback(), 3000), 0);
  ASSERT_TRUE(done.WaitFor(1));

  std::vector<RecordedRequest> requests = ScheduleRequests(1);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Header("User-Agent").value_or(""), "ostrel 1.0");
  Json::Value query = DecodedQuery(requests[0].query);
  // The whole set of names is compared, so an added parameter fails the test as surely as a
  // missing one.
  EXPECT_EQ(MemberNames(query),
            (std::set<std::string>{"Action", "AppId", "Caller", "StreamName", "Token", "Format",
                                   "Version", "CallerVersion", "Timestamp", "_"}));
  EXPECT_EQ(query["Action"][0], "Schedule");
  EXPECT_EQ(query["AppId"][0], "app1");
  EXPECT_EQ(query["Caller"][0], "ostrel");
  EXPECT_EQ(query["StreamName"][0], "live_7");
  EXPECT_EQ(query["Token"][0], kSecret);
  EXPECT_EQ(query["Format"][0], "Rtp");
  EXPECT_EQ(query["Version"][0], "2.0");
  EXPECT_EQ(query["CallerVersion"][0], LogGetSdkVersion());
  // Month, hour, minute and second are single digits here, which shows that Timestamp pads none of
  // them.
  EXPECT_EQ(query["Timestamp"][0], "2024-3-7T9:5:3");
  // PlayInfoUrl takes the first clock reading, before the start time is noted, so this is the
  // clock's unstepped start.
  EXPECT_EQ(query["_"][0], std::to_string(kScheduleStartSeconds));

  const ServerInfo result = schedule_->result();
  EXPECT_EQ(result.status, "Success");
  EXPECT_EQ(result.ip, "10.1.2.3");
  EXPECT_EQ(result.tcp_port, 7001);
  EXPECT_EQ(result.udp_port, 7002);  // a real number is cut
  EXPECT_EQ(result.token, kSecret);
  EXPECT_EQ(result.sdp_url, sdp_url);
  EXPECT_EQ(schedule_->session_info().stream_id.ToString(), kStreamId);
  // The state is stored before CallDone, so it can be read as soon as `done` has been seen.
  EXPECT_EQ(schedule_->schedule_state(), RTPDownloadSchedule::kAnswered);
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[0].state, 1);
  EXPECT_EQ(states[0].text, sdp_url);
  EXPECT_EQ(states[0].length, static_cast<int>(sdp_url.size()));

  ArrivedReport report = sink_->TakeOne();
  EXPECT_EQ(report.path, download_testing::kDownloadEventPath);
  EXPECT_EQ(report.body["event"], "ReportCategorySDKDownloadRTPPlayList");
  EXPECT_EQ(report.body["direction"], "download");
  EXPECT_EQ(OwnMembers(report.body),
            (std::set<std::string>{"session_id", "user_agent", "app_id", "streamid", "alias",
                                   "get_play_list", "location", "error_msg", "QapiVersion",
                                   "elapse"}));
  EXPECT_EQ(report.body["streamid"], kStreamId);
  EXPECT_EQ(report.body["user_agent"], "ostrel 1.0");
  EXPECT_EQ(report.body["alias"], "live_7");
  EXPECT_EQ(report.body["location"], "GetPlayListReport");
  EXPECT_EQ(report.body["error_msg"], "");
  EXPECT_EQ(report.body["QapiVersion"], "QapiVersion2.0");
  // Clock readings: the URL's "_" #0, the start time #1, the report #2.
  EXPECT_EQ(report.body["elapse"], 250);
  EXPECT_EQ(schedule_->play_list_timing().elapse_ms, 250);
  // The report takes the third reading, two steps of 250 ms after the start, hence 500. The
  // seconds are widened first because 1700000000 * 1000 does not fit in 32 bits.
  EXPECT_EQ(schedule_->play_list_timing().done_ms, int64_t{kScheduleStartSeconds} * 1000 + 500);
  // The answer travels percent-encoded, with the play token blanked.
  Json::Value answer = report_testing::ParseJson(
      PercentDecodedByPython(report.body["get_play_list"]["http_response"].asString()));
  // Index 2 is the SDP object, behind the number 7 and the Flv entry. The port beside the token
  // shows that blanking leaves the other members alone.
  EXPECT_EQ(answer["Rtp"][2]["PlayToken"], "");
  EXPECT_EQ(answer["Rtp"][2]["TcpPort"], 7001);

  Json::Value kept;
  schedule_->GetReport(&kept);
  // Location, error text, version and elapsed time are missing here because SendGetPlayListReport
  // adds them to the copy it sends; the kept report object gains just "get_play_list".
  EXPECT_EQ(MemberNames(kept), (std::set<std::string>{"session_id", "user_agent", "app_id",
                                                      "streamid", "alias", "get_play_list"}));
  TakeLog();
  EXPECT_TRUE(Logged(kLogInf, "GetPlayInfoQapi2_0, %s"));
  EXPECT_TRUE(Logged(kLogInf,
                     "Schedule download ip: %s, sdp url: %s, player rtp udp port:%u, tcp port: %u"));
  for (const TestLogCapture::Line& line : lines_) {
    if (line.format == "GetPlayInfoQapi2_0, %s") {
      // BlankTokensInUrl leaves the parameter name and empties its value, so the logged URL has
      // "&Token=" directly followed by the next "&".
      EXPECT_NE(line.text.find("&Token=&"), std::string::npos) << line.text;
    }
  }
  ExpectNoSecretInLog();
}

// Without a host of its own the schedule asks the deployment's live-API host.
TEST_F(DownloadScheduleTest, AsksTheDeploymentsLiveApiHostByDefault) {
  const std::string host = "127.0.0.1:" + std::to_string(peer_->port());
  // The setting is present only while the schedule is constructed and SetHost is never called, so
  // the request can reach the peer only if the constructor picked up the host.
  setenv(DeploymentSettingName(DeploymentSetting::kLiveApiHost), host.c_str(), 1);
  auto schedule = std::make_unique<RTPDownloadSchedule>(true);
  unsetenv(DeploymentSettingName(DeploymentSetting::kLiveApiHost));
  ASSERT_TRUE(peer_->Queue(kPlayScheduleRoute, Answer::Status(503)));
  schedule->Init("app1", "live_7", "player", kSecret, "");
  DoneRecorder done;
  schedule->Start(done.Callback(), 0);
  ASSERT_TRUE(done.WaitFor(1));
  EXPECT_EQ(ScheduleRequests(1).size(), 1u);
  EXPECT_EQ(schedule->result().status, kScheduleStatusUnknown);
}

// Each value holds characters that would change the request if sent raw: "&Format=Flv" would add a
// second Format, "#" would cut the URL off, "+" could be read as a space and "%41" as "A".
TEST_F(DownloadScheduleTest, QueryValuesArePercentEncoded) {
  ASSERT_TRUE(peer_->Queue(kPlayScheduleRoute, Answer::Status(404)));
  const std::string app_id = "a&Format=Flv";
  const std::string alias = "b c#d";
  const std::string token = "t+k=1&Token=x%41";
  schedule_->Init(app_id, alias, "player", token, "");
  DoneRecorder done;
  schedule_->Start(done.Callback(), 0);
  ASSERT_TRUE(done.WaitFor(1));

  std::vector<RecordedRequest> requests = ScheduleRequests(1);
  ASSERT_EQ(requests.size(), 1u);
  Json::Value query = DecodedQuery(requests[0].query);
  // A decoded name holds a list of its values; a size of 1 shows that the app id did not smuggle
  // in another Format.
  ASSERT_EQ(query["Format"].size(), 1u);
  EXPECT_EQ(query["Format"][0], "Rtp");
  ASSERT_EQ(query["Token"].size(), 1u);
  EXPECT_EQ(query["Token"][0], token);
  EXPECT_EQ(query["AppId"][0], app_id);
  EXPECT_EQ(query["StreamName"][0], alias);
}

// One failing answer and what must be left behind by it in the result, the report and the log.
struct FailedAnswerCase {
  const char* name;
  Answer answer;
  // "Unkown" for any HTTP status but 400. A 400 gives the answer's own Code instead, which is
  // empty when the body is not JSON.
  std::string expected_status;
  std::string expected_error;  // the report's error_msg
  // True where a member was found but could not be read, as with the port -1. A body that is no
  // JSON at all, or lacks the SDP entry, fails without that log line.
  bool json_error_logged;
};

TEST_F(DownloadScheduleTest, FailedAnswersClearTheResult) {
  // The part of the error text all cases share. OnFailedAnswer adds ",response: " and the body
  // only when there is a body, so the 503 case ends at "[503]".
  const std::string prefix = "parse get play list failed 0, http code:";
  const FailedAnswerCase cases[] = {
      {"server error without body", Answer::Status(503), "Unkown", prefix + "[503]", false},
      {"no connection", Answer::Close(), "Unkown", prefix + "[0]", false},
      {"rtp is an object", Answer::Status(200, R"({"Code":"Success","Rtp":{"Format":"Sdp"}})"),
       "Unkown", prefix + R"([200],response: {"Code":"Success","Rtp":{"Format":"Sdp"}})", false},
      {"code is not success", Answer::Status(200, R"({"Code":"Busy","Rtp":[]})"), "Unkown",
       prefix + R"([200],response: {"Code":"Busy","Rtp":[]})", false},
      {"no sdp format", Answer::Status(200, R"({"Code":"Success","Rtp":[{"Format":"Flv"}]})"),
       "Unkown", prefix + R"([200],response: {"Code":"Success","Rtp":[{"Format":"Flv"}]})",
       false},
      {"not json", Answer::Status(200, "<html>"), "Unkown", prefix + "[200],response: <html>",
       false},
      {"negative port",
       Answer::Status(200, R"({"Code":"Success","Rtp":[{"Format":"Sdp","TcpPort":-1,)"
                           R"("PlayToken":"s3cret"}]})"),
       "Unkown",
       prefix + R"([200],response: {"Code":"Success","Rtp":[{"Format":"Sdp","TcpPort":-1,)"
                R"("PlayToken":""}]})",
       true},
      {"refused with a code", Answer::Status(400, R"({"Code":"StreamNotFound"})"),
       "StreamNotFound", prefix + R"([400],response: {"Code":"StreamNotFound"})", false},
      {"refused without json", Answer::Status(400, "bad"), "", prefix + "[400],response: bad",
       false},
  };
  for (const FailedAnswerCase& test : cases) {
    SCOPED_TRACE(test.name);
    ASSERT_TRUE(peer_->Reset());
    ASSERT_TRUE(peer_->SetDefault(sorvetil::http_peer::kReportRoute, Answer::Status(200, "{}")));
    // A good answer first, so that the failure is seen to clear it.
    ASSERT_TRUE(peer_->Queue(kPlayScheduleRoute,
                             {Answer::Status(200, GoodAnswer("http://h.test/sdp")), test.answer}));
    // A new schedule for each case, so no result or state carries over from the one before.
    schedule_ = MakeSchedule(true);
    DoneRecorder done;
    schedule_->Start(done.Callback(), 0);
    // The second Start must wait for this: sent earlier, it would cancel the first request, and
    // there would be no good result for the failure to clear.
    ASSERT_TRUE(done.WaitFor(1));
    // Takes the good answer's report and, below, its log lines out of the way, so that what is
    // read later belongs to the failure.
    sink_->Take(1);
    log_->Take();
    schedule_->Start(done.Callback(), 0);
    ASSERT_TRUE(done.WaitFor(2));

    const ServerInfo result = schedule_->result();
    EXPECT_EQ(result.status, test.expected_status);
    // The failure token is the text "0", not an empty string.
    EXPECT_EQ(result.token, "0");
    EXPECT_EQ(result.sdp_url, "");
    EXPECT_EQ(result.ip, "");
    EXPECT_EQ(result.tcp_port, 0);
    EXPECT_EQ(result.udp_port, 0);
    EXPECT_EQ(schedule_->session_info().stream_id.ToString(), kZeroStreamId);
    EXPECT_EQ(schedule_->schedule_state(), RTPDownloadSchedule::kInitialised);

    ArrivedReport report = sink_->TakeOne();
    EXPECT_EQ(report.body["event"], "ReportCategorySDKDownloadRTPPlayList");
    EXPECT_EQ(report.body["streamid"], "get_streamid_failed");
    EXPECT_EQ(report.body["error_msg"], test.expected_error);
    lines_.clear();
    TakeLog();
    EXPECT_TRUE(Logged(kLogErr, "%s"));
    EXPECT_EQ(Logged(kLogErr,
                     "parse get play list failed:[json execption], http code:[%d] response: %s"),
              test.json_error_logged);
    ExpectNoSecretInLog();
    // Two Starts, two calls: a failure path that ran `done` twice would show here.
    EXPECT_EQ(done.calls(), 2);
  }
}

// A port outside 0..65535 makes the answer unreadable ("Unkown", asked again by the session);
// cut to 16 bits, 7002 + 65536 would have played from port 7002.
TEST_F(DownloadScheduleTest, PortsOutsideSixteenBitsMakeTheAnswerUnreadable) {
  // A negative `port` in the shared table marks a value that must be refused; otherwise it is the
  // port expected after reading.
  for (const upload_testing::AnswerPortCase& test : upload_testing::kAnswerPortCases) {
    // Each port has its own read in OnPlayInfoResponse, so each is tried alone with the other one
    // absent.
    for (const char* member : {"UdpPort", "TcpPort"}) {
      SCOPED_TRACE(std::string(member) + " " + test.value);
      ASSERT_TRUE(peer_->Reset());
      ASSERT_TRUE(peer_->SetDefault(sorvetil::http_peer::kReportRoute, Answer::Status(200, "{}")));
      ASSERT_TRUE(peer_->Queue(
          kPlayScheduleRoute,
          Answer::Status(200, std::string(R"({"Code":"Success","Rtp":[{"Format":"Sdp",)") +
                                  "\"" + member + "\":" + test.value +
                                  R"(,"Url":"http://h.test/sdp"}]})")));
      schedule_ = MakeSchedule(true);
      DoneRecorder done;
      schedule_->Start(done.Callback(), 0);
      ASSERT_TRUE(done.WaitFor(1));
      const ServerInfo result = schedule_->result();
      // One bad port discards the whole answer: the SDP URL is dropped as well, although it was
      // usable.
      if (test.port < 0) {
        EXPECT_EQ(result.status, "Unkown");
        EXPECT_EQ(result.sdp_url, "");
        EXPECT_EQ(result.udp_port, 0);
        EXPECT_EQ(result.tcp_port, 0);
      } else {
        EXPECT_EQ(result.status, "Success");
        EXPECT_EQ(result.sdp_url, "http://h.test/sdp");
        EXPECT_EQ(std::string(member) == "UdpPort" ? result.udp_port : result.tcp_port,
                  test.port);
      }
    }
  }
}

TEST_F(DownloadScheduleTest, HostPartOfTheSdpUrl) {
  const struct {
    const char* url;
    const char* ip;
    // The URL as the result must carry it, which differs from `url` where the host name had to be
    // turned into ASCII.
    const char* sdp_url;
  } cases[] = {
      {"http://10.1.2.3:8000/sdp/a", "10.1.2.3", "http://10.1.2.3:8000/sdp/a"},
      {"https://media.test/sdp/a", "media.test", "https://media.test/sdp/a"},
      // The SDP comes from the host after the userinfo, so the media must too.
      {"http://10.9.9.9:x@10.1.2.3:8000/sdp/a", "10.1.2.3", "http://10.9.9.9:x@10.1.2.3:8000/sdp/a"},
      {"http://10.9.9.9@media.test/sdp/a", "media.test", "http://10.9.9.9@media.test/sdp/a"},
      {"http://[::1]:8000/sdp/a", "::1", "http://[::1]:8000/sdp/a"},
      // A name of other characters: the SDP is fetched from, and the media come from, the
      // host its ASCII form names.
      {"http://127．0．0．1:8000/sdp/a", "127.0.0.1", "http://127.0.0.1:8000/sdp/a"},
      {"https://ⓛocalhost/sdp/a", "localhost", "https://localhost/sdp/a"},
      {"", "", ""},  // still a good answer, with nothing to play
  };
  // Kept for the whole loop, since some of the host names are not ASCII.
  upload_testing::ScopedLocale locale;
  ASSERT_TRUE(locale.set());
  for (const auto& test : cases) {
    SCOPED_TRACE(test.url);
    ASSERT_TRUE(peer_->Queue(kPlayScheduleRoute, Answer::Status(200, GoodAnswer(test.url))));
    DoneRecorder done;
    schedule_->Start(done.Callback(), 0);
    ASSERT_TRUE(done.WaitFor(1));
    // One schedule serves all cases in turn. The last one, with no URL, therefore also shows that
    // the host of the case before it, "localhost", does not stay in the result.
    EXPECT_EQ(schedule_->result().ip, test.ip);
    EXPECT_EQ(schedule_->result().sdp_url, test.sdp_url);
    EXPECT_EQ(schedule_->result().status, "Success");
    sink_->Take(1);
  }
}

TEST_F(DownloadScheduleTest, SchedulingOffAnswersWithThePresetAtOnce) {
  schedule_ = MakeSchedule(false);
  ServerInfo preset;
  preset.sdp_url = "http://h.test/sdp/x";
  preset.ip = "h.test";
  preset.udp_port = 9000;
  preset.token = kSecret;
  // Set after Init, which leaves the result alone; Start then reads it back unchanged.
  schedule_->set_result(preset);
  DoneRecorder done;
  ASSERT_EQ(schedule_->Start(done.Callback(), 0), 0);
  EXPECT_EQ(done.calls(), 1);  // before Start returned
  EXPECT_EQ(done.thread(), std::this_thread::get_id());
  EXPECT_EQ(schedule_->schedule_state(), RTPDownloadSchedule::kAnswered);
  EXPECT_EQ(schedule_->result().sdp_url, preset.sdp_url);
  EXPECT_EQ(schedule_->result().token, kSecret);
  EXPECT_TRUE(ScheduleRequests(0).empty());
  // This path never calls SendGetPlayListReport: with no request made there is nothing to time or
  // report.
  EXPECT_EQ(sink_->CountArrived(), 0u);
  TakeLog();
  ExpectNoSecretInLog();
}

// Version 1.0 has no play request: the Start fails at once instead of leaving the session
// waiting for an answer that never comes.
TEST_F(DownloadScheduleTest, Qapi1EndsAsAFailureWithoutARequest) {
  schedule_->set_qapi_version(1);
  DoneRecorder done;
  ASSERT_EQ(schedule_->Start(done.Callback(), 0), 0);
  // No wait is needed, because FailUnsupportedVersion runs `done` on the calling thread before
  // Start returns.
  EXPECT_EQ(done.calls(), 1);
  const ServerInfo result = schedule_->result();
  EXPECT_EQ(result.status, kScheduleStatusUnsupportedVersion);
  EXPECT_NE(result.status, kScheduleStatusUnknown);  // not asked again
  EXPECT_TRUE(result.sdp_url.empty());
  EXPECT_EQ(schedule_->schedule_state(), RTPDownloadSchedule::kInitialised);
  // Although nothing was sent to the service, the failure is still reported, under the version
  // that was selected.
  ArrivedReport report = sink_->TakeOne();
  EXPECT_EQ(report.body["QapiVersion"], "QapiVersion1.0");
  EXPECT_EQ(report.body["streamid"], "get_streamid_failed");
  EXPECT_TRUE(ScheduleRequests(0).empty());
}

TEST_F(DownloadScheduleTest, StopRequestEndsAHeldRequestWithoutDone) {
  ASSERT_TRUE(peer_->Queue(kPlayScheduleRoute, Answer::Hold(10000)));
  DoneRecorder done;
  schedule_->Start(done.Callback(), 0);
  // Waits until the peer has the request, so that StopRequest meets a transfer in progress and not
  // one still to begin.
  ASSERT_EQ(ScheduleRequests(1).size(), 1u);
  const auto begin = std::chrono::steady_clock::now();
  schedule_->StopRequest();
  // StopRequest joins the request's thread before returning, so a short time here means the held
  // transfer was broken off rather than waited out.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
  // Stopped: a Start sends nothing until the next Init.
  schedule_->Start(done.Callback(), 0);
  // Still the first request alone: RequestPlayInfo returns at the stop flag before it creates
  // another.
  EXPECT_EQ(ScheduleRequests(0).size(), 1u);
  // Neither the cancelled Start nor the refused one runs `done`. The count is still 0, so the
  // WaitFor(1) below can be met only by the Start after Init.
  EXPECT_EQ(done.calls(), 0);

  ASSERT_TRUE(peer_->Queue(kPlayScheduleRoute, Answer::Status(200, GoodAnswer("http://h/s"))));
  // Init clears the stop flag; without it the next Start would also send nothing.
  schedule_->Init("app1", "live_7", "player", kSecret, "");
  schedule_->Start(done.Callback(), 0);
  ASSERT_TRUE(done.WaitFor(1));
  EXPECT_EQ(schedule_->result().status, "Success");
}

TEST_F(DownloadScheduleTest, ANewStartDropsTheAnswerOfTheRequestItReplaces) {
  Answer slow = Answer::Status(200, GoodAnswer("http://slow.test/sdp"));
  // Long enough for the second Start to replace the request before its answer arrives.
  slow.delay_ms = 500;
  ASSERT_TRUE(peer_->Queue(kPlayScheduleRoute,
                           {slow, Answer::Status(200, GoodAnswer("http://fast.test/sdp"))}));
  DoneRecorder done;
  schedule_->Start(done.Callback(), 0);
  // The peer hands out queued answers in order, so the first request must have arrived before the
  // second is sent; otherwise the slow answer could go to the wrong one.
  ASSERT_EQ(ScheduleRequests(1).size(), 1u);
  schedule_->Start(done.Callback(), 0);
  ASSERT_TRUE(done.WaitFor(1));
  EXPECT_EQ(schedule_->result().sdp_url, "http://fast.test/sdp");
  // Waits 1000 ms, twice the slow answer's delay, for a second `done` that must not come. The
  // check after it shows that the late answer did not overwrite the result either.
  EXPECT_FALSE(done.WaitFor(2, 1000));
  EXPECT_EQ(schedule_->result().sdp_url, "http://fast.test/sdp");
}

// The play session's own use of the schedule: an "Unkown" failure is asked again, from inside
// `done`, until the connect time-out is used up, and then the play ends with -301; a refusal
// with a Code ends it at once. The session's clock and pauses are the test's, so no test waits
// for the 10 s.
class SessionScheduleTest : public DownloadScheduleTest {
 protected:
  // The states a session posts, in order, shared between its threads and the waiting test.
  struct Events {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> states;  // guarded by mutex
  };

  // `user` is the Events object given to RegisterOnState, which must outlive the session.
  static void OnState(int state, const char*, int, void* user) {
    auto* events = static_cast<Events*>(user);
    std::lock_guard<std::mutex> lock(events->mutex);
    events->states.push_back(state);
    events->changed.notify_all();
  }

  // Runs a session's Init against the peer and waits for its -301 (or not).
  bool RunSessionUntilNoServer(Events* events) {
    rtcPlayerConfig config{};
    InitTransportConfig(&config);
    config.download_connect_timeout_ms = 10000;
    upload_testing::SteppedClock clock;
    SessionTiming timing;
    timing.clock = &clock;
    // A pause moves the session's clock forward and returns at once, so a 10 s time-out is used up
    // without real waiting. The clock is held by reference and is declared before the session, so
    // it outlives it.
    timing.pause = [&clock](int milliseconds) { clock.Advance(milliseconds); };
    auto session = std::make_unique<RTPDownloadInternal>(&config, nullptr, true, timing);
    // Registered before Init, so that no state posted during the start is lost.
    session->RegisterOnState(&OnState, events);
    const std::string host = "127.0.0.1:" + std::to_string(peer_->port());
    EXPECT_EQ(session->Init("app1", "live_7", "player", host.c_str(), kSecret, ""), 0);
    bool posted;
    {
      std::unique_lock<std::mutex> lock(events->mutex);
      // This limit is real time, unlike the session's clock, and merely bounds a run in which -301
      // never comes.
      posted = events->changed.wait_for(lock, std::chrono::seconds(30), [&] {
        // Searches all states so far, since others may be posted before or after the -301.
        for (int state : events->states) {
          if (state == -301) return true;
        }
        return false;
      });
    }
    // The session is stopped and destroyed before the clock leaves scope and before the caller
    // counts requests, so no late retry can change that count.
    session->Stop();
    session.reset();
    return posted;
  }
};

TEST_F(SessionScheduleTest, UnkownIsAskedAgainUntilTheConnectTimeOutThenMinus301) {
  // A default answer rather than a queued one, because the number of requests is what the test
  // measures. A 503 has no Code to read and gives the status "Unkown", which is the one the
  // session asks again for.
  ASSERT_TRUE(peer_->SetDefault(kPlayScheduleRoute, Answer::Status(503)));
  Events events;
  ASSERT_TRUE(RunSessionUntilNoServer(&events));
  // Asked at 0 s, after each 1 s pause up to 9 s; at 10 s the time-out is used up.
  EXPECT_EQ(ScheduleRequests(10).size(), 10u);
}

TEST_F(SessionScheduleTest, RefusalWithACodeEndsAtOnce) {
  ASSERT_TRUE(
      peer_->SetDefault(kPlayScheduleRoute, Answer::Status(400, R"({"Code":"StreamNotFound"})")));
  Events events;
  ASSERT_TRUE(RunSessionUntilNoServer(&events));
  // The same refusal stands ready for any further request, so a count of 1 shows that the session
  // did not ask again and not that the peer ran out of answers.
  EXPECT_EQ(ScheduleRequests(0).size(), 1u);
}

}  // namespace
}  // namespace ostrel
