/*
 * Runs the log-level request of a session against a real HTTP peer on the loopback address. The
 * fixture shares one peer among the tests, points the live-API host at it and queues the answers
 * each test needs. TestSession stands in for a real session: it records each answer on the
 * request's thread, applies the good ones to its config and wakes the waiting test. The tests then
 * compare what the peer received, what the session recorded and what the global log level became,
 * including when a request is replaced or its session destroyed.
 */
#include "engine/transport/sdk/base_sdk_internal.h"

#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/transport/sdk/log_level_control.h"
#include "engine/transport/log/test_log_capture.h"
#include "engine/transport/sdk/transport_config.h"
#include "engine/transport/util/process_settings.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "rapidjson/document.h"
#include "testing/http_peer/http_peer_client.h"

namespace ostrel {
namespace {

using sorvetil::http_peer::Answer;
using sorvetil::http_peer::HttpPeer;
using sorvetil::http_peer::kLogControlRoute;
using sorvetil::http_peer::RecordedRequest;
using ::testing::HasSubstr;

// The upper bound of each wait, in milliseconds; a wait ends as soon as its condition holds, so
// only a failing test spends all of it.
constexpr int kWaitMs = 20000;

struct Response {
  int status;
  std::string body;
  int length;
};

// What a session's own answer handler does with the common part: a good answer is applied to
// its record, anything else only recorded. Every answer is recorded for the test.
class TestSession : public BaseSDKInternal {
 public:
  TestSession() { InitTransportConfig(&config_); }
  // Stops the request while the members its callback uses still exist; the base destructor would
  // run only after mutex_, responses_ and config_ are destroyed.
  ~TestSession() override { StopLogLevelRequest(); }

  void OnLogLevelResponse(int http_status, const char* body, int length) override {
    // Held for the whole handler, so a waiter that sees the new response also sees the config
    // already updated, although the response is pushed first.
    std::lock_guard<std::mutex> lock(mutex_);
    // The body is copied by its length rather than up to a terminator, and the copy stays valid
    // after the callback returns.
    responses_.push_back({http_status, std::string(body, length), length});
    if (http_status >= 200 && http_status <= 299 && length > 0) {
      rapidjson::Document answer;
      if (!answer.Parse(body, length).HasParseError()) ParseLogControl(answer, &config_);
    }
    if (counter_ != nullptr) ++*counter_;
    changed_.notify_all();
  }

  // The responses once at least `count` have come, or what came within the bounded wait.
  std::vector<Response> WaitForResponses(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is checked before sleeping, so an answer that came before the call is not
    // missed. On a timeout the shorter list is returned and the caller's size check fails.
    changed_.wait_for(lock, std::chrono::milliseconds(kWaitMs),
                      [&] { return responses_.size() >= count; });
    return responses_;
  }

  // Counts answers somewhere that outlives the session.
  void set_counter(int* counter) { counter_ = counter; }

  const rtcUploadConfig& config() const { return config_; }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Response> responses_;  // guarded by mutex_
  int* counter_ = nullptr;           // guarded by mutex_
  // Written by the answer thread; read by the test only after it has waited for the answer.
  rtcUploadConfig config_;
};

constexpr char kStreamId[] = "0123456789abcdef0123456789abcdef";
// Holds a space, '&', '=' and a two-byte UTF-8 character, each of which must be escaped to survive
// in a query value: "a&b=c" becomes "a%26b%3Dc" and the last character "%C3%A9".
constexpr char kAlias[] = "room a&b=c \xC3\xA9";
constexpr char kDeviceId[] = "dev ice&x=1";
constexpr char kEncodedQuery[] =
    "stream_id=0123456789abcdef0123456789abcdef&alias=room%20a%26b%3Dc%20%C3%A9"
    "&client_type=uploader&device_id=dev%20ice%26x%3D1&os_platform=windows";

class BaseSDKInternalTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Shared by the whole suite, so the peer is started once; SetUp resets it before each test.
    peer_ = new HttpPeer;
    std::string error;
    ASSERT_TRUE(peer_->Start(&error)) << error;
  }
  static void TearDownTestSuite() {
    delete peer_;
    peer_ = nullptr;
  }

  void SetUp() override {
    // If the peer failed to start for the suite, each test stops here instead of waiting for
    // answers that cannot come.
    ASSERT_TRUE(peer_->running());
    ASSERT_TRUE(peer_->Reset());
    live_api_host_ = "127.0.0.1:" + std::to_string(peer_->port());
    setenv("SORVETIL_LIVE_API_HOST", live_api_host_.c_str(), 1);
    // Proxy variables of the machine must not reroute loopback requests.
    setenv("NO_PROXY", "*", 1);
    setenv("no_proxy", "*", 1);
    ResetProcessValuesForTesting();
    SetDeviceId(kDeviceId);
  }
  void TearDown() override {
    unsetenv("SORVETIL_LIVE_API_HOST");
    ResetProcessValuesForTesting();
    peer_->Reset();
  }

  static std::vector<RecordedRequest> WaitForRequests(int count) {
    auto requests = peer_->Requests(0, count, kWaitMs);
    // A failed query gives an empty list, which the callers' size checks report, rather than a
    // dereference of nothing.
    return requests ? *requests : std::vector<RecordedRequest>();
  }

  static HttpPeer* peer_;
  std::string live_api_host_;
  TestLogCapture log_{std::nullopt};
};

HttpPeer* BaseSDKInternalTest::peer_ = nullptr;

TEST_F(BaseSDKInternalTest, FreshSessionAndItsEnd) {
  {
    BaseSDKInternal session;
    EXPECT_EQ(session.session_info().user_agent, "app");
    EXPECT_EQ(session.session_info().session_id, "");
    EXPECT_EQ(session.session_info().stream_id, StreamId());
    // Unlike the schedule's report, which starts as null, this one is an empty object from the
    // start.
    EXPECT_TRUE(session.report().isObject());
    EXPECT_EQ(session.report().size(), 0u);
    EXPECT_EQ(session.state_callback(), nullptr);
    EXPECT_EQ(session.state_callback_user(), nullptr);
  }
  const std::vector<TestLogCapture::Line> lines = log_.Take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, kLogInf);
  EXPECT_THAT(lines[0].text, HasSubstr("~BaseSDKImpl()"));
}

TEST_F(BaseSDKInternalTest, AnswerChangesLevelAndRecordUntilTheHostSetsALevel) {
  // The two answers give error_code once as a number and once as a string; both must count as
  // success.
  ASSERT_TRUE(peer_->Queue(
      kLogControlRoute,
      {Answer::Status(200, R"({"error_code":0,"log_level":"DBG","max_packet_age":321})"),
       Answer::Status(200,
                      R"({"error_code":"0","log_level":"TRC","keyframe_redundancy":2})")}));
  TestSession session;
  session.RequestLogLevel(kStreamId, kAlias, true);
  ASSERT_EQ(session.WaitForResponses(1).size(), 1u);

  std::vector<RecordedRequest> requests = WaitForRequests(1);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/log_control/v1/request_log_level/client");
  EXPECT_EQ(requests[0].query, kEncodedQuery);
  // Safe to check right after the wait, because the handler applies the answer before it releases
  // the mutex the wait needs.
  EXPECT_EQ(LogGetLevel(), kLogDbg);
  EXPECT_EQ(session.config().max_packet_age, 321u);

  const std::string url = "http://" + live_api_host_ +
                          "/log_control/v1/request_log_level/client?" + kEncodedQuery;
  bool url_logged = false;
  for (const TestLogCapture::Line& line : log_.Take()) {
    // The logged URL is compared in its escaped form, the same one the peer saw, so the log shows
    // what was really requested.
    if (line.level == kLogInf && line.text.find("request log level url: " + url) !=
                                     std::string::npos) {
      url_logged = true;
    }
  }
  EXPECT_TRUE(url_logged);

  // Once the host has chosen a level, later answers keep to the transport settings.
  LogSetLevel(kLogErr);
  session.RequestLogLevel(kStreamId, kAlias, true);
  ASSERT_EQ(session.WaitForResponses(2).size(), 2u);
  EXPECT_EQ(LogGetLevel(), kLogErr);
  EXPECT_EQ(session.config().keyframe_redundancy, 2u);
  // The second answer does not name max_packet_age, so the 321 from the first one stays.
  EXPECT_EQ(session.config().max_packet_age, 321u);
  EXPECT_EQ(WaitForRequests(2).size(), 2u);
}

TEST_F(BaseSDKInternalTest, PlayerRequestUsesTheDownloaderType) {
  ASSERT_TRUE(peer_->Queue(kLogControlRoute, Answer::Status(200, R"({"error_code":0})")));
  TestSession session;
  // Empty values still appear in the query as "stream_id=" and "alias="; the parameters are not
  // dropped.
  session.RequestLogLevel("", "", false);
  ASSERT_EQ(session.WaitForResponses(1).size(), 1u);
  std::vector<RecordedRequest> requests = WaitForRequests(1);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].query,
            "stream_id=&alias=&client_type=downloader&device_id=dev%20ice%26x%3D1"
            "&os_platform=windows");
}

TEST_F(BaseSDKInternalTest, FailedAnswersReachTheHandlerAsTheyCame) {
  struct Case {
    const char* name;
    Answer answer;
    int status;
    std::string body;
  };
  // The first case carries a body that would set max_packet_age to 1 if the status were ignored.
  // The second has a good status but nothing to parse, and the third has no HTTP status at all,
  // reported as 0.
  const Case kCases[] = {
      {"server error", Answer::Status(500, R"({"error_code":0,"max_packet_age":1})"), 500,
       R"({"error_code":0,"max_packet_age":1})"},
      {"empty body", Answer::Status(200, ""), 200, ""},
      {"no answer", Answer::Close(), 0, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(peer_->Reset());
    ASSERT_TRUE(peer_->Queue(kLogControlRoute, c.answer));
    TestSession session;
    session.RequestLogLevel(kStreamId, kAlias, true);
    const std::vector<Response> responses = session.WaitForResponses(1);
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].status, c.status);
    EXPECT_EQ(responses[0].body, c.body);
    EXPECT_EQ(responses[0].length, static_cast<int>(c.body.size()));
    // 450 is the value InitTransportConfig leaves, so none of the failed answers changed the
    // record.
    EXPECT_EQ(session.config().max_packet_age, 450u);
  }
}

TEST_F(BaseSDKInternalTest, AsksAgainOnlyAfterMoreThanTwoMinutesOfTheSessionClock) {
  ASSERT_TRUE(peer_->SetDefault(kLogControlRoute, Answer::Status(200, R"({"error_code":0})")));
  TestSession session;
  struct Step {
    int64_t now_ms;
    bool asks;
  };
  // The limit is exclusive: 121000 is exactly 120000 ms after the first request and is refused,
  // 121001 is 120001 ms after it and asks. The refused call at 60000 does not restart the
  // interval, or 121001 would be refused too. The last step is again exactly 120000 ms after the
  // latest request.
  const Step kSteps[] = {{1000, true}, {60000, false}, {121000, false}, {121001, true},
                         {241001, false}};
  size_t asked = 0;
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.now_ms);
    EXPECT_EQ(session.RequestLogLevelIfDue(step.now_ms, kStreamId, kAlias, true), step.asks);
    if (step.asks) {
      ++asked;
      // Each request is answered before the clock moves on, so the peer counts every one.
      ASSERT_EQ(session.WaitForResponses(asked).size(), asked);
    }
  }
  EXPECT_EQ(WaitForRequests(static_cast<int>(asked)).size(), asked);
}

TEST_F(BaseSDKInternalTest, NewRequestEndsTheRunningOneWithoutItsAnswer) {
  ASSERT_TRUE(peer_->Queue(kLogControlRoute,
                           {Answer::Hold(15000), Answer::Status(200, R"({"error_code":0})")}));
  int answers = 0;
  {
    TestSession session;
    // Set before the first request, since the answer thread reads the pointer.
    session.set_counter(&answers);
    session.RequestLogLevel(kStreamId, kAlias, true);
    // Waits until the peer has the first request, so that the second call really interrupts one in
    // flight and the queued answers are used in order.
    ASSERT_EQ(WaitForRequests(1).size(), 1u);  // the first is held open at the peer
    session.RequestLogLevel(kStreamId, kAlias, true);
    const std::vector<Response> responses = session.WaitForResponses(1);
    ASSERT_EQ(responses.size(), 1u);
    // The only response is the 200 of the second request; stopping the first must not report a
    // failure with status 0.
    EXPECT_EQ(responses[0].status, 200);
    EXPECT_EQ(WaitForRequests(2).size(), 2u);
  }
  // The session and every request thread are gone: the held request never answered.
  EXPECT_EQ(answers, 1);
}

TEST_F(BaseSDKInternalTest, DestructionWaitsForTheRequestAndCallsNothing) {
  ASSERT_TRUE(peer_->Queue(kLogControlRoute, Answer::Hold(15000)));
  int answers = 0;
  {
    TestSession session;
    session.set_counter(&answers);
    session.RequestLogLevel(kStreamId, kAlias, true);
    // Without this wait the session could be destroyed before the request reached the peer, and
    // the test would not cover a request in flight.
    ASSERT_EQ(WaitForRequests(1).size(), 1u);
  }
  // The counter lives outside the session, so it can show that destruction stopped the held
  // request without running the handler.
  EXPECT_EQ(answers, 0);
}

}  // namespace
}  // namespace ostrel
