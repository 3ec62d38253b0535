#include "engine/sessions/upload/rtp_upload_schedule.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "engine/sessions/upload/answer_port_test_cases.h"
#include "engine/sessions/upload/rtp_upload_report_test_support.h"
#include "engine/sessions/upload/rtp_upload_test_support.h"
#include "engine/transport/log/test_log_capture.h"
#include "engine/transport/network/http_test_support.h"

namespace ostrel {
namespace {

using http_testing::Answer;
using http_testing::HttpPeer;
using http_testing::RecordedRequest;
using sorvetil::http_peer::kGetUploadUrlRoute;
using sorvetil::http_peer::kUploadAddressRoute;
using sorvetil::http_peer::kUploadScheduleRoute;
using upload_testing::DecodedQuery;
using upload_testing::DecodeWithPython;
using upload_testing::FixedLocalTime;
using upload_testing::kEventPath;
using upload_testing::MemberNames;
using upload_testing::OwnMembers;
using upload_testing::ReportCapture;
using upload_testing::SentReport;
using upload_testing::SteppingWallClock;
using upload_testing::WaitUntil;

constexpr char kSecret[] = "s3cret";

// One schedule against the loopback live API; its wall clock steps 250 ms per reading, and
// its reports stay queued for python3 to decode.
class UploadScheduleTest : public http_testing::HttpPeerTest {
 protected:
  void SetUp() override {
    HttpPeerTest::SetUp();
    log_ = std::make_unique<TestLogCapture>(kLogInf);
    capture_ = std::make_unique<ReportCapture>();
    clock_ = std::make_unique<SteppingWallClock>(TimeOfDay{1700000000, 0}, 250);
    NewSchedule();
  }
  void TearDown() override {
    schedule_.reset();
    capture_.reset();
    log_.reset();
    HttpPeerTest::TearDown();
  }

  // A fresh schedule on the same clock and peer.
  void NewSchedule() {
    schedule_ = std::make_unique<RTPUploadSchedule>([this] { return clock_->Read(); },
                                                    &FixedLocalTime);
    schedule_->SetHost(("127.0.0.1:" + std::to_string(peer_->port())).c_str());
  }

  // One case of a table: a peer without queued answers or requests, no reports or log lines
  // left from the case before, and a fresh schedule.
  void StartCase() {
    ASSERT_TRUE(peer_->Reset());
    capture_->Clear();
    log_->Take();
    NewSchedule();
  }

  // Takes the log: no line shows the secret; gives the formats of the error lines.
  std::vector<std::string> ErrorFormatsWithoutSecret() {
    std::vector<std::string> formats;
    for (const TestLogCapture::Line& line : log_->Take()) {
      EXPECT_EQ(line.text.find(kSecret), std::string::npos) << line.text;
      if (line.level == kLogErr) formats.push_back(line.format);
    }
    return formats;
  }

  // Starts the schedule and waits (bounded) for its one `done`.
  bool RunSchedule(int version, const std::string& extra = std::string(),
                   const std::string& app_id = "app1", const std::string& alias = "live_7",
                   const std::string& token = kSecret) {
    schedule_->set_qapi_version(version);
    auto done = std::make_shared<std::promise<void>>();
    auto calls = std::make_shared<std::atomic<int>>(0);
    done_calls_ = calls;
    schedule_->Start(app_id, alias, token, extra, [done, calls] {
      if (calls->fetch_add(1) == 0) done->set_value();
    });
    return done->get_future().wait_for(std::chrono::seconds(15)) == std::future_status::ready;
  }

  bool Logged(int level, const std::string& format) const {
    for (const TestLogCapture::Line& line : log_->Take()) {
      if (line.level == level && line.format == format) return true;
    }
    return false;
  }

  // No log line shows the secret.
  void ExpectNoSecretInLog() {
    for (const TestLogCapture::Line& line : log_->Take()) {
      EXPECT_EQ(line.text.find(kSecret), std::string::npos) << line.text;
    }
  }

  static std::string LusAnswer() {
    return R"({"error_code":0,"params":{"uploader_ip":"10.9.8.7","rtp_udp_port":7002,)"
           R"("rtp_tcp_port":7001,"token":"s3cret","stream_id":"x",)"
           R"("sdp_upload_url":"http://127.0.0.1:8555/sdp/up?k=1"}})";
  }

  std::unique_ptr<TestLogCapture> log_;
  std::unique_ptr<ReportCapture> capture_;
  std::unique_ptr<SteppingWallClock> clock_;
  std::unique_ptr<RTPUploadSchedule> schedule_;
  std::shared_ptr<std::atomic<int>> done_calls_;
};

// ---- Version 1.0 ----

TEST_F(UploadScheduleTest, Qapi1AsksUploadUrlThenUploadAddress) {
  const std::string upload_url = peer_->Url("/upload_address?node=3&token=s3cret");
  ASSERT_TRUE(peer_->Queue(kGetUploadUrlRoute,
                           Answer::Status(200, R"({"error_code":5,"upload_url":")" + upload_url +
                                                   R"(","stream_id":123})")));
  ASSERT_TRUE(peer_->Queue(kUploadAddressRoute, Answer::Status(200, LusAnswer())));

  ASSERT_TRUE(RunSchedule(1, "a=b"));
  std::vector<RecordedRequest> requests = Received(2);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/v1/get_upload_url");
  EXPECT_EQ(requests[0].Header("User-Agent").value_or(""), "ostrel 1.0");
  Json::Value query = DecodedQuery(requests[0].query);
  EXPECT_EQ(MemberNames(query), (std::set<std::string>{"app_id", "alias", "upload_token"}));
  EXPECT_EQ(query["upload_token"][0], kSecret);
  // The answer's URL with "&" and the extra text, its own query kept.
  EXPECT_EQ(requests[1].target, "/upload_address?node=3&token=s3cret&a=b");
  EXPECT_EQ(requests[1].Header("User-Agent").value_or(""), "ostrel 1.0");

  const UploadServerInfo& result = schedule_->result();
  EXPECT_EQ(result.uploader_ip, "10.9.8.7");
  EXPECT_EQ(result.rtp_udp_port, 7002);
  EXPECT_EQ(result.rtp_tcp_port, 7001);
  EXPECT_EQ(result.token, kSecret);
  EXPECT_EQ(result.sdp_upload_url, "http://127.0.0.1:8555/sdp/up?k=1");
  EXPECT_EQ(result.sdp_port, 8555);
  EXPECT_EQ(schedule_->schedule_state(), RTPUploadSchedule::kUploadAddressRequestSent);
  // The number 123 is the stream id's first four bytes.
  EXPECT_EQ(schedule_->session_info().stream_id.bytes[0], 123);
  EXPECT_EQ(schedule_->session_info().stream_id.ToString(), "0000000000000000000000000000007b");
  EXPECT_TRUE(Logged(kLogInf, "upload ip: %s, udp port: %u, tcp port: %u"));

  // Clock readings: first start #0, its report #1, second start #2, its report #3.
  EXPECT_EQ(schedule_->upload_url_timing().elapse_ms, 250);
  EXPECT_EQ(schedule_->upload_url_timing().done_ms, 1700000000250);
  EXPECT_EQ(schedule_->upload_address_timing().elapse_ms, 250);
  EXPECT_EQ(schedule_->upload_address_timing().done_ms, 1700000000750);
  EXPECT_EQ(schedule_->qapi2_timing().elapse_ms, -1);

  std::vector<SentReport> reports = capture_->Reports();
  ASSERT_EQ(reports.size(), 2u);
  const Json::Value& first = reports[0].body;
  EXPECT_EQ(reports[0].url, kEventPath);
  EXPECT_EQ(first["event"], "ReportCategorySDKUploadRTPGetUploadUrl");
  EXPECT_EQ(OwnMembers(first),
            (std::set<std::string>{"session_id", "user_agent", "app_id", "streamid", "alias",
                                   "get_upload_url", "location", "QapiVersion", "elapse"}));
  EXPECT_EQ(first["streamid"], "0000000000000000000000000000007b");
  EXPECT_EQ(first["location"], "GetUploadUrlReport");
  EXPECT_EQ(first["QapiVersion"], "QapiVersion1.0");
  EXPECT_EQ(first["elapse"], 250);
  Json::Value first_query =
      DecodeWithPython("query", {first["get_upload_url"]["url"].asString().substr(
                                    first["get_upload_url"]["url"].asString().find('?') + 1)});
  EXPECT_EQ(first_query[0]["upload_token"][0], "");
  EXPECT_EQ(first["get_upload_url"]["http_response"].asString().find(kSecret), std::string::npos);

  const Json::Value& second = reports[1].body;
  EXPECT_EQ(second["event"], "ReportCategorySDKUploadRTPSchedule");
  EXPECT_EQ(OwnMembers(second),
            (std::set<std::string>{"session_id", "user_agent", "app_id", "streamid", "alias",
                                   "get_upload_url", "lup_sche", "location", "QapiVersion",
                                   "elapse"}));
  EXPECT_EQ(second["location"], "GetLusReport");
  EXPECT_EQ(second["lup_sche"]["url"],
            peer_->Url("/upload_address?node=3&token=&a=b"));
  // The answer text travels percent-encoded, its token blanked.
  Json::Value lus_text = DecodeWithPython("query", {"r=" + second["lup_sche"]["http_response"].asString()});
  Json::Value lus_answer = report_testing::ParseJson(lus_text[0]["r"][0].asString());
  EXPECT_EQ(lus_answer["params"]["token"], "");
  EXPECT_EQ(lus_answer["params"]["uploader_ip"], "10.9.8.7");

  // The report object the session copies: the five common members and both request objects.
  Json::Value report;
  schedule_->GetReport(&report);
  EXPECT_EQ(MemberNames(report),
            (std::set<std::string>{"session_id", "user_agent", "app_id", "streamid", "alias",
                                   "get_upload_url", "location", "QapiVersion", "elapse",
                                   "lup_sche"}));
  ExpectNoSecretInLog();
}

TEST_F(UploadScheduleTest, QueryValuesArePercentEncoded) {
  ASSERT_TRUE(peer_->Queue(kGetUploadUrlRoute, Answer::Status(404)));
  ASSERT_TRUE(peer_->Queue(kUploadScheduleRoute, Answer::Status(404)));
  const std::string app_id = "a&alias=evil";
  const std::string alias = "b c#d";
  const std::string token = "t+k=1&upload_token=x%41";
  ASSERT_TRUE(RunSchedule(1, "", app_id, alias, token));

  NewSchedule();
  ASSERT_TRUE(RunSchedule(2, "", app_id, alias, token));

  std::vector<RecordedRequest> requests = Received(2);
  ASSERT_EQ(requests.size(), 2u);
  Json::Value v1 = DecodedQuery(requests[0].query);
  EXPECT_EQ(MemberNames(v1), (std::set<std::string>{"app_id", "alias", "upload_token"}));
  EXPECT_EQ(v1["app_id"].size(), 1u);
  EXPECT_EQ(v1["app_id"][0], app_id);
  EXPECT_EQ(v1["alias"][0], alias);
  EXPECT_EQ(v1["upload_token"][0], token);

  EXPECT_EQ(requests[1].path, "/Upload");
  Json::Value v2 = DecodedQuery(requests[1].query);
  EXPECT_EQ(MemberNames(v2),
            (std::set<std::string>{"Action", "Version", "Caller", "CallerVersion", "Timestamp",
                                   "AppId", "Token", "StreamName"}));
  EXPECT_EQ(v2["Action"][0], "Schedule");
  EXPECT_EQ(v2["Version"][0], "2.0");
  EXPECT_EQ(v2["Caller"][0], "ostrel");
  EXPECT_EQ(v2["CallerVersion"][0], LogGetSdkVersion());
  EXPECT_EQ(v2["Timestamp"][0], "2024-3-7T9:5:3");
  EXPECT_EQ(v2["AppId"][0], app_id);
  EXPECT_EQ(v2["Token"][0], token);
  EXPECT_EQ(v2["StreamName"][0], alias);
}

struct Step1Failure {
  const char* name;
  Answer answer;
  const char* error_log;  // the ERR format, or null for none
  bool report;
  const char* report_stream_id;
};

TEST_F(UploadScheduleTest, Qapi1FirstStepFailures) {
  const Step1Failure cases[] = {
      {"server error", Answer::Status(500, R"({"token":"s3cret"})"),
       "get upload url failed, response: %s", true, "get_streamid_failed"},
      {"server error without body", Answer::Status(503), nullptr, true, "get_streamid_failed"},
      {"no body", Answer::Status(200), nullptr, false, nullptr},
      {"not an object", Answer::Status(200, "[1,2]"),
       "parse get upload url response failed, response: %s", true, "get_streamid_failed"},
      {"not JSON", Answer::Status(200, R"({"token":"s3cret",)"),
       "parse get upload url response failed, response: %s", true, "get_streamid_failed"},
      {"negative stream id", Answer::Status(200, R"({"upload_url":"http://h/","stream_id":-5})"),
       "parse get upload url response failed, response: %s", true, "get_streamid_failed"},
      {"no connection", Answer::Close(), nullptr, true, "get_streamid_failed"},
      {"no upload url", Answer::Status(200, R"({"stream_id":"77"})"), "lus url is empty", true,
       "0000000000000000000000000000004d"},
      {"file url", Answer::Status(200, R"({"upload_url":"file:///etc/passwd"})"),
       "lus url is not http or https, url: %s", true, "00000000000000000000000000000000"},
  };
  for (const Step1Failure& test : cases) {
    SCOPED_TRACE(test.name);
    ASSERT_NO_FATAL_FAILURE(StartCase());
    ASSERT_TRUE(peer_->Queue(kGetUploadUrlRoute, test.answer));

    ASSERT_TRUE(RunSchedule(1));
    EXPECT_EQ(schedule_->schedule_state(), RTPUploadSchedule::kScheduleFailed);
    EXPECT_EQ(Received().size(), 1u) << "no second step";
    EXPECT_TRUE(schedule_->result().sdp_upload_url.empty());
    const std::vector<std::string> errors = ErrorFormatsWithoutSecret();
    if (test.error_log != nullptr) {
      EXPECT_EQ(errors, std::vector<std::string>{test.error_log});
    } else {
      EXPECT_TRUE(errors.empty()) << errors.front();
    }
    std::vector<SentReport> reports = capture_->Reports();
    ASSERT_EQ(reports.size(), test.report ? 1u : 0u);
    if (test.report) {
      EXPECT_EQ(reports[0].body["event"], "ReportCategorySDKUploadRTPGetUploadUrl");
      EXPECT_EQ(reports[0].body["streamid"], test.report_stream_id);
      EXPECT_EQ(reports[0].body["get_upload_url"]["http_response"].asString().find(kSecret),
                std::string::npos);
    }
    EXPECT_EQ(done_calls_->load(), 1);
  }
}

struct Step2Failure {
  const char* name;
  Answer answer;
  const char* error_log;
};

TEST_F(UploadScheduleTest, Qapi1SecondStepFailuresLeaveResultAndSendNoReport) {
  const Step2Failure cases[] = {
      {"not found", Answer::Status(404, R"({"params":{"token":"s3cret"}})"),
       "get lus failed, response: %s"},
      {"no body", Answer::Status(200), nullptr},
      {"not JSON", Answer::Status(200, R"({"params":{"token":"s3cret")"),
       "parse get lus response failed, response: %s"},
      {"params is a string", Answer::Status(200, R"({"params":"x"})"), nullptr},
      {"params missing", Answer::Status(200, R"({"uploader_ip":"1.1.1.1"})"), nullptr},
      {"negative port",
       Answer::Status(200, R"({"params":{"uploader_ip":"1.1.1.1","rtp_udp_port":-2,)"
                           R"("sdp_upload_url":"http://h/"}})"),
       "parse get lus response failed, response: %s"},
      {"no connection", Answer::Close(), nullptr},
      // The SDP would be PUT to a URL of another scheme, or to no host the client can find.
      {"ftp sdp upload url",
       Answer::Status(200, R"({"params":{"uploader_ip":"127.0.0.1","rtp_udp_port":7002,)"
                           R"("sdp_upload_url":"ftp://127.0.0.1/sdp/up?token=s3cret"}})"),
       "sdp upload url names no http or https host, url: %s"},
      {"file sdp upload url",
       Answer::Status(200, R"({"params":{"uploader_ip":"127.0.0.1",)"
                           R"("sdp_upload_url":"file:///etc/passwd"}})"),
       "sdp upload url names no http or https host, url: %s"},
      {"sdp upload url without a host",
       Answer::Status(200, R"({"params":{"uploader_ip":"127.0.0.1",)"
                           R"("sdp_upload_url":"http://:8555/sdp"}})"),
       "sdp upload url names no http or https host, url: %s"},
  };
  for (const Step2Failure& test : cases) {
    SCOPED_TRACE(test.name);
    ASSERT_NO_FATAL_FAILURE(StartCase());
    schedule_->mutable_result()->uploader_ip = "before";
    ASSERT_TRUE(peer_->Queue(
        kGetUploadUrlRoute,
        Answer::Status(200, R"({"upload_url":")" + peer_->Url("/upload_address?n=1") + "\"}")));
    ASSERT_TRUE(peer_->Queue(kUploadAddressRoute, test.answer));

    ASSERT_TRUE(RunSchedule(1));
    EXPECT_EQ(Received().size(), 2u);
    EXPECT_EQ(schedule_->schedule_state(), RTPUploadSchedule::kScheduleFailed);
    EXPECT_EQ(schedule_->result().uploader_ip, "before");
    std::vector<SentReport> reports = capture_->Reports();
    ASSERT_EQ(reports.size(), 1u) << "only the upload-URL report";
    EXPECT_EQ(reports[0].body["event"], "ReportCategorySDKUploadRTPGetUploadUrl");
    const std::vector<std::string> errors = ErrorFormatsWithoutSecret();
    if (test.error_log != nullptr) {
      EXPECT_EQ(errors, std::vector<std::string>{test.error_log});
    } else {
      EXPECT_TRUE(errors.empty()) << errors.front();
    }
  }
}

// ---- Version 2.0 ----

TEST_F(UploadScheduleTest, Qapi2TakesAnyCodeWithCompleteData) {
  ASSERT_TRUE(peer_->Queue(
      kUploadScheduleRoute,
      Answer::Status(200, R"({"Code":"Forbidden","Data":{"Url":"https://10.0.0.5:8080/sdp/u?)"
                          R"(token=s3cret","StreamId":"0102030405060708090a0b0c0d0e0f10",)"
                          R"("ServerIP":"9.9.9.9","ServerTcpPort":7001,"ServerUdpPort":7002.0,)"
                          R"("UploadToken":"s3cret"}})")));
  ASSERT_TRUE(RunSchedule(2));

  std::vector<RecordedRequest> requests = Received(1);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Header("User-Agent").value_or(""), "ostrel 1.0");
  const UploadServerInfo& result = schedule_->result();
  EXPECT_EQ(result.uploader_ip, "10.0.0.5");
  EXPECT_EQ(result.sdp_port, 8080);
  EXPECT_EQ(result.sdp_upload_url, "https://10.0.0.5:8080/sdp/u?token=s3cret");
  EXPECT_EQ(result.rtp_tcp_port, 7001);
  EXPECT_EQ(result.rtp_udp_port, 7002);
  EXPECT_EQ(result.token, kSecret);
  EXPECT_EQ(schedule_->session_info().stream_id.ToString(), "0102030405060708090a0b0c0d0e0f10");
  EXPECT_EQ(schedule_->schedule_state(), RTPUploadSchedule::kQapi2RequestSent);
  EXPECT_EQ(schedule_->qapi2_timing().elapse_ms, 250);
  EXPECT_EQ(schedule_->upload_url_timing().elapse_ms, -1);

  std::vector<TestLogCapture::Line> lines = log_->Take();
  bool url_line = false;
  for (const TestLogCapture::Line& line : lines) {
    EXPECT_EQ(line.text.find(kSecret), std::string::npos) << line.text;
    if (line.format == "GetUploadInfoQapi2_0 url:%s") {
      url_line = true;
      EXPECT_NE(line.text.find("&Token=&StreamName=live_7"), std::string::npos) << line.text;
    }
  }
  EXPECT_TRUE(url_line);

  SentReport sent = capture_->Only();
  EXPECT_EQ(sent.url, kEventPath);
  EXPECT_EQ(sent.body["event"], "ReportCategorySDKUploadRTPSchedule");
  EXPECT_EQ(OwnMembers(sent.body),
            (std::set<std::string>{"session_id", "user_agent", "app_id", "streamid", "alias",
                                   "upload", "location", "error_msg", "QapiVersion", "elapse"}));
  EXPECT_EQ(sent.body["streamid"], "0102030405060708090a0b0c0d0e0f10");
  EXPECT_EQ(sent.body["location"], "UploadQapi2Report");
  EXPECT_EQ(sent.body["error_msg"], "");
  EXPECT_EQ(sent.body["QapiVersion"], "QapiVersion2.0");
  const std::string url = sent.body["upload"]["url"].asString();
  EXPECT_NE(url.find("&Token=&"), std::string::npos) << url;
  Json::Value answer = report_testing::ParseJson(sent.body["upload"]["http_response"].asString());
  EXPECT_EQ(answer["Data"]["UploadToken"], "");
  EXPECT_EQ(answer["Data"]["Url"], "https://10.0.0.5:8080/sdp/u?token=");

  Json::Value report;
  schedule_->GetReport(&report);
  EXPECT_EQ(MemberNames(report),
            (std::set<std::string>{"session_id", "user_agent", "app_id", "streamid", "alias",
                                   "uploadQapi2Schedule"}));
  EXPECT_EQ(report["uploadQapi2Schedule"], 6);
}

// The SDP is PUT by the HTTP client, which goes to the host after the Url's userinfo, and
// looks a name of other characters up in its ASCII form; the media must go there too, not to
// a host named inside the userinfo or to the raw name. The port reported is the one the
// client connects to.
TEST_F(UploadScheduleTest, Qapi2MediaHostIsTheHostTheSdpGoesTo) {
  const struct {
    const char* url;
    const char* host;
    uint16_t sdp_port;
    const char* sdp_upload_url;
  } cases[] = {
      {"http://127.0.0.3:x@127.0.0.1:8555/sdp/loop", "127.0.0.1", 8555,
       "http://127.0.0.3:x@127.0.0.1:8555/sdp/loop"},
      {"https://127.0.0.3@media.example/sdp/loop", "media.example", 443,
       "https://127.0.0.3@media.example/sdp/loop"},
      {"http://media.example/sdp/loop", "media.example", 80, "http://media.example/sdp/loop"},
      {"http://[::1]:8555/sdp/loop", "::1", 8555, "http://[::1]:8555/sdp/loop"},
      {"http://127．0．0．1:8555/sdp/loop", "127.0.0.1", 8555, "http://127.0.0.1:8555/sdp/loop"},
      {"https://ⓛocalhost/sdp/loop", "localhost", 443, "https://localhost/sdp/loop"},
  };
  upload_testing::ScopedLocale locale;
  ASSERT_TRUE(locale.set());
  for (const auto& test : cases) {
    SCOPED_TRACE(test.url);
    ASSERT_NO_FATAL_FAILURE(StartCase());
    ASSERT_TRUE(peer_->Queue(
        kUploadScheduleRoute,
        Answer::Status(200, std::string(R"({"Data":{"Url":")") + test.url +
                                R"(","ServerUdpPort":7002,"StreamId":"1"}})")));
    ASSERT_TRUE(RunSchedule(2));
    EXPECT_EQ(schedule_->result().sdp_upload_url, test.sdp_upload_url);
    EXPECT_EQ(schedule_->result().uploader_ip, test.host);
    EXPECT_EQ(schedule_->result().sdp_port, test.sdp_port);
    EXPECT_EQ(capture_->Only().body["error_msg"], "");
  }
}

TEST_F(UploadScheduleTest, Qapi2WithoutDataOverwritesResultWithEmptyValues) {
  schedule_->mutable_result()->uploader_ip = "before";
  ASSERT_TRUE(peer_->Queue(kUploadScheduleRoute, Answer::Status(200, R"({"Code":0})")));
  ASSERT_TRUE(RunSchedule(2));
  EXPECT_EQ(schedule_->result().uploader_ip, "");
  EXPECT_EQ(schedule_->result().sdp_upload_url, "");
  EXPECT_EQ(schedule_->result().sdp_port, 80);
  EXPECT_EQ(capture_->Only().body["streamid"], "00000000000000000000000000000000");
}

struct Qapi2Failure {
  const char* name;
  Answer answer;
  bool report;
  const char* error_msg_prefix;
  int error_lines;
};

TEST_F(UploadScheduleTest, Qapi2FailuresLeaveResultAndStreamId) {
  constexpr char kParseError[] = "parse get upload url response failed, response: ";
  constexpr char kNoHostError[] = "sdp upload url names no http or https host, url: ";
  const Qapi2Failure cases[] = {
      {"server error", Answer::Status(503, R"({"UploadToken":"s3cret"})"), true,
       "get upload url failed", 2},
      {"server error without body", Answer::Status(500), true, "get upload url failed", 1},
      {"no body", Answer::Status(200), false, nullptr, 0},
      {"not JSON", Answer::Status(200, R"({"Data":{"UploadToken":"s3cret")"), true, kParseError,
       1},
      {"Data is a string", Answer::Status(200, R"({"Data":"x","UploadToken":"s3cret"})"), true,
       kParseError, 1},
      {"negative tcp port",
       Answer::Status(200, R"({"Data":{"Url":"http://h/","ServerTcpPort":-1,)"
                           R"("UploadToken":"s3cret"}})"),
       true, kParseError, 1},
      {"no connection", Answer::Close(), true, "get upload url failed", 1},
      // A Url the session may not PUT its SDP to names no server to publish to.
      {"ftp Url", Answer::Status(200, R"({"Data":{"Url":"ftp://127.0.0.1:8555/sdp/loop",)"
                                      R"("UploadToken":"s3cret"}})"),
       true, kNoHostError, 1},
      {"file Url", Answer::Status(200, R"({"Data":{"Url":"file:///etc/passwd"}})"), true,
       kNoHostError, 1},
      {"gopher Url with one slash", Answer::Status(200, R"({"Data":{"Url":"gopher:/h"}})"),
       true, kNoHostError, 1},
      {"Url with two userinfo parts",
       Answer::Status(200, R"({"Data":{"Url":"http://127.0.0.3@127.0.0.4@127.0.0.1/"}})"), true,
       kNoHostError, 1},
      {"Url with CR LF",
       Answer::Status(200, R"({"Data":{"Url":"http://127.0.0.1/sdp\r\n[sdk_version 1] x"}})"),
       true, kNoHostError, 1},
  };
  for (const Qapi2Failure& test : cases) {
    SCOPED_TRACE(test.name);
    ASSERT_NO_FATAL_FAILURE(StartCase());
    schedule_->mutable_result()->uploader_ip = "before";
    schedule_->mutable_session_info()->stream_id.FromString("9");
    ASSERT_TRUE(peer_->Queue(kUploadScheduleRoute, test.answer));

    ASSERT_TRUE(RunSchedule(2));
    EXPECT_EQ(schedule_->schedule_state(), RTPUploadSchedule::kQapi2RequestSent);
    EXPECT_EQ(schedule_->result().uploader_ip, "before");
    EXPECT_EQ(schedule_->session_info().stream_id.bytes[0], 9);
    const std::vector<TestLogCapture::Line> lines = log_->Take();
    size_t error_lines = 0;
    for (const TestLogCapture::Line& line : lines) {
      EXPECT_EQ(line.text.find(kSecret), std::string::npos) << line.text;
      // Whatever the answer holds, each line ends where the log ends it.
      EXPECT_EQ(line.text.find_first_of("\r\n"), line.text.size() - 2) << line.text;
      if (line.level == kLogErr) ++error_lines;
    }
    EXPECT_EQ(error_lines, static_cast<size_t>(test.error_lines));
    std::vector<SentReport> reports = capture_->Reports();
    ASSERT_EQ(reports.size(), test.report ? 1u : 0u);
    if (!test.report) continue;
    const Json::Value& body = reports[0].body;
    EXPECT_EQ(body["streamid"], "get_streamid_failed");
    const std::string error = body["error_msg"].asString();
    EXPECT_EQ(error.rfind(test.error_msg_prefix, 0), 0u) << error;
    EXPECT_EQ(error.find(kSecret), std::string::npos) << error;
    EXPECT_EQ(body["upload"]["http_response"].asString().find(kSecret), std::string::npos);
  }
}

// The ports of an answer, in either version and either member: a port outside 0..65535 makes
// the whole answer unreadable (the result stays as it was, so the session sees no SDP upload
// URL); cut to 16 bits, 7002 + 65536 would have sent the stream to port 7002.
TEST_F(UploadScheduleTest, PortsOutsideSixteenBitsMakeTheAnswerUnreadable) {
  const std::string url = "http://127.0.0.1:8555/sdp/up";
  for (const upload_testing::AnswerPortCase& test : upload_testing::kAnswerPortCases) {
    for (const char* member : {"ServerUdpPort", "ServerTcpPort", "rtp_udp_port"}) {
      SCOPED_TRACE(std::string(member) + " " + test.value);
      ASSERT_NO_FATAL_FAILURE(StartCase());
      const bool qapi1 = std::string(member) == "rtp_udp_port";
      if (qapi1) {
        ASSERT_TRUE(peer_->Queue(
            kGetUploadUrlRoute,
            Answer::Status(200, R"({"upload_url":")" + peer_->Url("/upload_address?n=1") +
                                    "\"}")));
        ASSERT_TRUE(peer_->Queue(
            kUploadAddressRoute,
            Answer::Status(200, std::string(R"({"params":{"uploader_ip":"127.0.0.1",)") +
                                    "\"rtp_udp_port\":" + test.value +
                                    R"(,"sdp_upload_url":")" + url + "\"}}")));
      } else {
        ASSERT_TRUE(peer_->Queue(
            kUploadScheduleRoute,
            Answer::Status(200, std::string(R"({"Data":{"Url":")") + url + "\",\"" + member +
                                    "\":" + test.value + "}}")));
      }
      ASSERT_TRUE(RunSchedule(qapi1 ? 1 : 2));
      const UploadServerInfo& result = schedule_->result();
      if (test.port < 0) {
        EXPECT_EQ(result.sdp_upload_url, "");
        EXPECT_EQ(result.rtp_udp_port, 0);
        EXPECT_EQ(result.rtp_tcp_port, 0);
        EXPECT_FALSE(ErrorFormatsWithoutSecret().empty());
      } else {
        EXPECT_EQ(result.sdp_upload_url, url);
        EXPECT_EQ(std::string(member) == "ServerTcpPort" ? result.rtp_tcp_port
                                                         : result.rtp_udp_port,
                  test.port);
        EXPECT_TRUE(ErrorFormatsWithoutSecret().empty());
      }
    }
  }
}

TEST_F(UploadScheduleTest, LongAnswerCutsErrorTextOnly) {
  const std::string body = "<" + std::string(5000, 'x') + ">";
  ASSERT_TRUE(peer_->Queue(kUploadScheduleRoute, Answer::Status(200, body)));
  ASSERT_TRUE(RunSchedule(2));
  SentReport sent = capture_->Only();
  EXPECT_EQ(sent.body["error_msg"].asString().size(), RTPUploadSchedule::kMaxErrorTextLength);
  EXPECT_EQ(sent.body["upload"]["http_response"], body);
}

// ---- Life of the requests ----

TEST_F(UploadScheduleTest, StopRequestsEndsHeldRequestWithoutDone) {
  ASSERT_TRUE(peer_->Queue(kUploadScheduleRoute, Answer::Hold(10000)));
  schedule_->set_qapi_version(2);
  std::atomic<int> done_calls{0};
  schedule_->Start("app1", "live_7", kSecret, "", [&] { done_calls.fetch_add(1); });
  ASSERT_EQ(Received(1).size(), 1u);
  auto begin = std::chrono::steady_clock::now();
  schedule_->StopRequests();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(3));
  schedule_.reset();
  EXPECT_EQ(done_calls.load(), 0);
  EXPECT_TRUE(capture_->Reports().empty());
}

// A run that ended asks again with Restart: the same request (identity and token) on fresh
// requests, and its `done` again; the status of the answer that ended each run is kept (0 when
// none came). No Restart before Start, while a run is on, or after StopRequests.
TEST_F(UploadScheduleTest, RestartAsksAgainOnceTheRunBeforeHasEnded) {
  EXPECT_EQ(schedule_->Restart(), -1);
  ASSERT_TRUE(peer_->Queue(kUploadScheduleRoute,
                           std::vector<Answer>{Answer::Status(503), Answer::Close(),
                                               Answer::Hold(10000)}));
  ASSERT_TRUE(RunSchedule(2));
  EXPECT_EQ(schedule_->last_status(), 503);
  EXPECT_EQ(schedule_->result().sdp_upload_url, "");

  // Its `done` is the one Start was given (RunSchedule's, which counts its calls).
  ASSERT_EQ(schedule_->Restart(), 0);
  ASSERT_TRUE(WaitUntil([this] { return done_calls_->load() == 2; }));
  EXPECT_EQ(schedule_->last_status(), 0);

  // The third answer holds: a Restart while it runs sends nothing.
  ASSERT_EQ(schedule_->Restart(), 0);
  ASSERT_EQ(Received(3).size(), 3u);
  EXPECT_EQ(schedule_->Restart(), -1);
  schedule_->StopRequests();
  EXPECT_EQ(schedule_->Restart(), -1);
  schedule_.reset();

  const std::vector<RecordedRequest> requests = Received();
  ASSERT_EQ(requests.size(), 3u);
  for (const RecordedRequest& request : requests) {
    EXPECT_EQ(request.path, "/Upload");
    Json::Value query = DecodedQuery(request.query);
    EXPECT_EQ(query["Token"][0], kSecret);
    EXPECT_EQ(query["AppId"][0], "app1");
    EXPECT_EQ(query["StreamName"][0], "live_7");
  }
}

// A request bound below the HTTP client's own time-out ends a request the live API holds at
// that bound, as no answer (status 0).
TEST_F(UploadScheduleTest, RequestBoundEndsAHeldRequest) {
  ASSERT_TRUE(peer_->Queue(kUploadScheduleRoute, Answer::Hold(30000)));
  schedule_->set_request_timeout_ms(200);
  const auto begin = std::chrono::steady_clock::now();
  ASSERT_TRUE(RunSchedule(2));
  // The client's own time-out is 6 s.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(4));
  EXPECT_EQ(schedule_->last_status(), 0);
}

TEST_F(UploadScheduleTest, UnknownVersionAndSecondStartSendNothing) {
  std::atomic<int> done_calls{0};
  schedule_->set_qapi_version(3);
  EXPECT_EQ(schedule_->Start("app1", "live_7", kSecret, "", [&] { done_calls.fetch_add(1); }), 0);
  schedule_->set_qapi_version(2);
  EXPECT_EQ(schedule_->Start("app1", "live_7", kSecret, "", [&] { done_calls.fetch_add(1); }), 0);
  schedule_.reset();
  EXPECT_TRUE(Received().empty());
  EXPECT_EQ(done_calls.load(), 0);
}

}  // namespace
}  // namespace ostrel
