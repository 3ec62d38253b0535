/*
 * Runs the resolver against a local HTTP peer and checks listener events, stored parameters, log
 * lines and reports. The peer serves the whole suite, so SetUp resets it and points the endpoint
 * variable at it before making a resolver that reports to the test's own loop. A test queues its
 * answers first and then calls ResolveAndWait, which runs that loop until enough events are there;
 * without a running loop no event is delivered.
 */
#include "service/media/live/private_road/publish_address_resolver2.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "base/message_loop/message_loop.h"
#include "base/message_loop/message_loop_proxy.h"
#include "base/test/scoped_log_capture.h"
#include "gtest/gtest.h"
#include "service/media/live/private_road/test/private_road_test_environment.h"
#include "service/media/live/private_road/upload_dispatch_answer.h"
#include "service/media/live/private_road/upload_dispatch_url.h"
#include "testing/http_peer/http_peer_client.h"

namespace media {
namespace {

using sorvetil::http_peer::Answer;
using sorvetil::http_peer::HttpPeer;
using sorvetil::http_peer::kUploadDispatchRoute;

// The id text is 32 hex digits with its first pair going to byte 15, so "1f00..." gives
// stream_id[15] == 0x1f. The numeric id takes just the leading decimal digits: "1", stopped by the
// "f".
constexpr char kGoodAnswer[] =
    R"({"Code":"Success","Data":{"StreamId":"1f000000000000000000000000000000",)"
    R"("UploadToken":"secret-upload","ServerIP":"127.0.0.1","ServerTcpPort":4321}})";

// One record for both callbacks: `address` tells which one came, and the fields of the other keep
// their defaults.
struct Event {
  bool address = false;
  PublishParams params;
  uint16_t code = 0;
  std::string text;
};

class RecordingListener : public PublishAddressResolver2::Listener {
 public:
  void OnPublishAddress(const PublishParams& params) override {
    events.push_back({true, params, 0, std::string()});
  }
  void OnResolveError(uint16_t code, const std::string& text) override {
    events.push_back({false, PublishParams(), code, text});
  }
  std::vector<Event> events;
};

class PublishAddressResolver2Test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    peer_ = new HttpPeer();
    std::string error;
    ASSERT_TRUE(peer_->Start(&error)) << error;
  }
  static void TearDownTestSuite() {
    delete peer_;
    peer_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(peer_->Reset());
    ::setenv(kUploadAddressUrlVariable, peer_->Url("/").c_str(), 1);
    // The loop_ member already exists when SetUp runs, so there is a current loop to take the
    // proxy from.
    resolver_ = new PublishAddressResolver2(&listener_, base::MessageLoopProxy::current());
    params_.app_id = "app";
    params_.token = "page-secret";
    params_.stream_name = "name";
  }
  void TearDown() override {
    // A request still under way holds its own reference to the resolver, which can thus outlive
    // listener_; detaching keeps it from calling a destroyed listener.
    resolver_->DetachListener();
    ::unsetenv(kUploadAddressUrlVariable);
  }

  // Resolves and waits for `count` events.
  void ResolveAndWait(size_t count) {
    resolver_->Resolve(params_, true);
    // Returns at `count` or more events, so a test that allows no extra event checks the exact
    // size afterwards.
    ASSERT_TRUE(test::RunLoopUntil([&] { return listener_.events.size() >= count; }));
  }

  static HttpPeer* peer_;
  base::MessageLoop loop_;
  RecordingListener listener_;
  scoped_refptr<PublishAddressResolver2> resolver_;
  LiveParams params_;
  test::ReportLogForTest reports_;
};

HttpPeer* PublishAddressResolver2Test::peer_ = nullptr;

TEST_F(PublishAddressResolver2Test, GoodAnswerGivesTheAddressAndKeepsTheStream) {
  ASSERT_TRUE(peer_->Queue(kUploadDispatchRoute, Answer::Status(200, kGoodAnswer)));
  base::ScopedLogCapture log;
  ResolveAndWait(1);
  ASSERT_EQ(listener_.events.size(), 1u);
  ASSERT_TRUE(listener_.events[0].address);
  EXPECT_EQ(listener_.events[0].params.addresses.front().ToString(), "127.0.0.1:4321");
  EXPECT_EQ(listener_.events[0].params.upload_token, "secret-upload");
  EXPECT_EQ(listener_.events[0].params.stream_number, 1);
  EXPECT_EQ(resolver_->GetLiveParams().stream_id[15], 0x1f);
  EXPECT_EQ(resolver_->GetLiveParams().numeric_stream_id, 1);

  auto requests = peer_->Requests();
  ASSERT_TRUE(requests && requests->size() == 1u);
  EXPECT_EQ((*requests)[0].path, "/Upload");
  // A search with rfind from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ((*requests)[0].query.rfind("Version=2.0&Timestamp=", 0), 0u);
  EXPECT_NE((*requests)[0].query.find("&Token=page-secret&"), std::string::npos);
  // The page's token was just seen in the request and the upload token in the event, so both
  // passed through the resolver, yet neither may appear in a log line.
  for (const auto& line : log.lines()) {
    EXPECT_EQ(line.text.find("page-secret"), std::string::npos) << line.text;
    EXPECT_EQ(line.text.find("secret-upload"), std::string::npos) << line.text;
  }
}

TEST_F(PublishAddressResolver2Test, RedirectIsFollowed) {
  Answer redirect = Answer::Status(302);
  redirect.headers = {{"Location", peer_->Url("/elsewhere")}};
  ASSERT_TRUE(peer_->Queue(kUploadDispatchRoute, redirect));
  ASSERT_TRUE(peer_->Queue({"GET", "/elsewhere"}, Answer::Status(200, kGoodAnswer)));
  ResolveAndWait(1);
  ASSERT_TRUE(listener_.events[0].address);
  auto requests = peer_->Requests();
  ASSERT_TRUE(requests && requests->size() == 2u);
  EXPECT_EQ((*requests)[1].path, "/elsewhere");
}

TEST_F(PublishAddressResolver2Test, RedirectToAnotherSchemeIsNotFollowed) {
  Answer redirect = Answer::Status(302);
  // Following this would read a local file as if it were the service's answer.
  redirect.headers = {{"Location", "file:///etc/passwd"}};
  ASSERT_TRUE(peer_->Queue(kUploadDispatchRoute, redirect));
  ResolveAndWait(1);
  EXPECT_FALSE(listener_.events[0].address);
  EXPECT_EQ(listener_.events[0].code, kUploadStatusDispatchFailed);
}

// Failures of the request itself give 1003 with report 5 and the code the request reported.
TEST_F(PublishAddressResolver2Test, RequestFailuresGive1003) {
  struct Case {
    const char* name;
    Answer answer;
    const char* code_in_report;
  };
  // A 500 reaches the report as it is. The other two yield no usable status and are reported as
  // -1, the second although its status was 200: its 2 MiB exceed the limit of 1 MiB.
  const Case cases[] = {
      {"server error", Answer::Status(500, "{\"UploadToken\":\"leak\"}"), "500"},
      {"body over 1 MiB", Answer::Stream(200, 2 * 1024 * 1024), "-1"},
      {"closed without answer", Answer::Close(), "-1"},
  };
  for (const Case& c : cases) {
    listener_.events.clear();
    ASSERT_TRUE(peer_->Reset());
    ASSERT_TRUE(peer_->Queue(kUploadDispatchRoute, c.answer));
    // The report log grows from case to case; cutting off what was there before leaves the records
    // of this case.
    const std::string before = reports_.Read();
    ResolveAndWait(1);
    ASSERT_EQ(listener_.events.size(), 1u) << c.name;
    EXPECT_EQ(listener_.events[0].code, kUploadStatusDispatchFailed) << c.name;
    EXPECT_EQ(listener_.events[0].text, kDispatchFailedText) << c.name;
    const std::string added = reports_.Read().substr(before.size());
    EXPECT_NE(added.find(std::string("\"value\":") + c.code_in_report), std::string::npos)
        << c.name << ": " << added;
    EXPECT_EQ(added.find("leak"), std::string::npos) << added;
  }
}

TEST_F(PublishAddressResolver2Test, RefusedConnectionGives1003) {
  // A port nothing listens on: the peer's own port after it is gone is not known to be free,
  // so the discard port of loopback stands in.
  ::setenv(kUploadAddressUrlVariable, "http://127.0.0.1:9/", 1);
  ResolveAndWait(1);
  EXPECT_EQ(listener_.events[0].code, kUploadStatusDispatchFailed);
}

// The answer says "Success" but has no Data member, which gives two failures in a fixed order:
// first the data text, then the text for the whole answer. In the reports the member name
// "UploadToken" must remain while its value is gone, which shows that the body was reported with
// the value blanked.
TEST_F(PublishAddressResolver2Test, UnreadableAnswersGive1004WithoutTheUploadToken) {
  ASSERT_TRUE(peer_->Queue(kUploadDispatchRoute,
                           Answer::Status(200, R"({"Code":"Success","UploadToken":"leak"})")));
  ResolveAndWait(2);
  ASSERT_EQ(listener_.events.size(), 2u);
  EXPECT_EQ(listener_.events[0].text, kDispatchDataParseFailedText);
  EXPECT_EQ(listener_.events[1].text, kDispatchParseFailedText);
  const std::string reports = reports_.Read();
  EXPECT_EQ(reports.find("leak"), std::string::npos) << reports;
  EXPECT_NE(reports.find("UploadToken"), std::string::npos) << reports;
}

TEST_F(PublishAddressResolver2Test, EventsAfterDetachAreDropped) {
  ASSERT_TRUE(peer_->Queue(kUploadDispatchRoute, Answer::Status(200, kGoodAnswer)));
  resolver_->Resolve(params_, false);
  // The loop has not run since Resolve, so no event can have been delivered before the detach.
  resolver_->DetachListener();
  // Waits until the peer has received the request; otherwise the empty event list could merely
  // mean that nothing was sent.
  ASSERT_TRUE(peer_->Requests(0, 1, 10000).has_value());
  // Whatever arrives now finds no listener.
  test::RunLoopUntil([] { return false; }, 300);
  EXPECT_TRUE(listener_.events.empty());
}

}  // namespace
}  // namespace media
