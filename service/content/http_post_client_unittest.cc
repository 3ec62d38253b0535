/*
 * Runs the client against a local HTTP peer that plays back prepared answers and records the
 * requests it gets. A test first queues or sets the answers for a route, then posts through the
 * fixture, and finally compares the result code, the status, the kept text and the recorded
 * requests. The peer is shared by the whole suite and reset before each test, whereas the client
 * is new for each test, so a changed time-out does not carry over.
 */
#include "service/content/http_post_client.h"

#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <string>

#include "gtest/gtest.h"
#include "testing/http_peer/http_peer_client.h"

namespace content {
namespace {

using sorvetil::http_peer::Answer;
using sorvetil::http_peer::HttpPeer;
using sorvetil::http_peer::kStatsRtpReportRoute;
using sorvetil::http_peer::kStatsRtpStartRoute;
using sorvetil::http_peer::RecordedRequest;

// A loopback port that nothing listens on: bound, never listened on, then closed.
uint16_t RefusingPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays zero, which lets the kernel choose a free one at the bind; getsockname then
  // reads back which one it was.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

class HttpPostClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Started once for the suite; the pointer is static because the set-up of a suite has no
    // fixture object.
    peer_ = new HttpPeer;
    std::string error;
    ASSERT_TRUE(peer_->Start(&error)) << error;
  }
  static void TearDownTestSuite() {
    delete peer_;
    peer_ = nullptr;
  }
  void SetUp() override {
    // Answers and records left by an earlier test would otherwise leak into this one through the
    // shared peer.
    ASSERT_TRUE(peer_->Reset());
    client_.BypassProxies();
  }

  int Post(const std::string& target, const std::string& body) {
    return client_.Post(peer_->Url(target), body, &response_, &status_);
  }
  // Asks the peer for its records from the first on, with a bounded wait for `at_least` of them. A
  // failed query fails the test and yields an empty list, so callers can go on to check the size.
  std::vector<RecordedRequest> Recorded(int at_least) {
    auto requests = peer_->Requests(0, at_least, HttpPeer::kControlTimeoutMs);
    EXPECT_TRUE(requests.has_value());
    return requests.value_or(std::vector<RecordedRequest>());
  }

  static HttpPeer* peer_;
  HttpPostClient client_;
  std::string response_;
  // Starts at a value that is no status, so a 0 seen after a post was written by Post.
  long status_ = -1;
};

HttpPeer* HttpPostClientTest::peer_ = nullptr;

TEST_F(HttpPostClientTest, PostsTheFormBodyAndReadsTheAnswer) {
  ASSERT_TRUE(peer_->Queue(kStatsRtpStartRoute, Answer::Status(201, "{\"ok\":1}")));
  // The body is already percent-encoded and the client sends it unchanged, so the expected
  // Content-Length is its own 24 bytes.
  const std::string body = "params=%7B%22a%22%3A1%7D";
  EXPECT_EQ(Post(kStatsRtpStartRoute.prefix, body), CURLE_OK);
  EXPECT_EQ(status_, 201);
  EXPECT_EQ(response_, "{\"ok\":1}");

  const auto requests = Recorded(1);
  ASSERT_EQ(requests.size(), 1u);
  const RecordedRequest& seen = requests[0];
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.target, "/v1/log/app/upload/rtp/start");
  EXPECT_EQ(seen.body, body);
  EXPECT_EQ(seen.Header("User-Agent"), "CURL HTTP Client 1.0");
  EXPECT_EQ(seen.Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(seen.Header("Content-Length"), std::to_string(body.size()));
  EXPECT_FALSE(seen.via_proxy);
}

// Every post opens its own connection and does not keep it.
TEST_F(HttpPostClientTest, EveryPostHasAConnectionOfItsOwn) {
  ASSERT_TRUE(peer_->SetDefault(kStatsRtpReportRoute, Answer::Status(200)));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Post(kStatsRtpReportRoute.prefix, "params=x"), CURLE_OK);
  // A second client adds a fourth connection to the three of the loop; a reused one would make the
  // set smaller than 4.
  HttpPostClient other;
  other.BypassProxies();
  EXPECT_EQ(other.Post(peer_->Url(kStatsRtpReportRoute.prefix), "params=y", &response_, &status_),
            CURLE_OK);
  std::set<int> connections;
  for (const RecordedRequest& seen : Recorded(4)) connections.insert(seen.connection);
  EXPECT_EQ(connections.size(), 4u);
}

// Answers that never end, or end early, are the server's affair: the client keeps 64 KiB at
// most and carries on.
TEST_F(HttpPostClientTest, AnswersOfAnySizeAndShape) {
  // The peer streams 16 MiB, 256 times the limit. The post still ends with CURLE_OK because the
  // callback reports the dropped bytes as taken; a smaller count would make libcurl abort with a
  // write error.
  ASSERT_TRUE(peer_->Queue(kStatsRtpReportRoute, Answer::Stream(200, 16 << 20)));
  EXPECT_EQ(Post(kStatsRtpReportRoute.prefix, "params=x"), CURLE_OK);
  EXPECT_EQ(status_, 200);
  EXPECT_EQ(response_, std::string(HttpPostClient::kMaxResponseBytes, 'S'));

  // The answer announces 1000 bytes but stops after 10. Those 10 are kept, and nothing of the
  // previous 64 KiB is left, since Post clears the response first.
  ASSERT_TRUE(peer_->Queue(kStatsRtpReportRoute, Answer::Cut(200, std::string(1000, 'c'), 10)));
  EXPECT_EQ(Post(kStatsRtpReportRoute.prefix, "params=x"), CURLE_PARTIAL_FILE);
  EXPECT_EQ(response_, std::string(10, 'c'));

  ASSERT_TRUE(peer_->Queue(kStatsRtpReportRoute, Answer::Close()));
  EXPECT_EQ(Post(kStatsRtpReportRoute.prefix, "params=x"), CURLE_GOT_NOTHING);
  EXPECT_EQ(status_, 0);

  // An HTTP error status is not a transfer error: the result stays CURLE_OK and callers have to
  // look at the status.
  ASSERT_TRUE(peer_->Queue(kStatsRtpReportRoute, Answer::Status(503, "busy")));
  EXPECT_EQ(Post(kStatsRtpReportRoute.prefix, "params=x"), CURLE_OK);
  EXPECT_EQ(status_, 503);
}

// The time-out covers the whole exchange: an answer held back for 3 s ends the post after
// about 1 s, and the next post goes out as usual.
TEST_F(HttpPostClientTest, ASlowServerCostsTheTimeOutOnly) {
  Answer slow = Answer::Status(200, "late");
  slow.delay_ms = 3000;
  ASSERT_TRUE(peer_->Queue(kStatsRtpStartRoute, slow));
  // Answers are used in the order queued: the first post takes the slow one, even though it times
  // out, and the second gets this one.
  ASSERT_TRUE(peer_->Queue(kStatsRtpStartRoute, Answer::Status(200, "on time")));
  client_.SetTimeout(1);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(Post(kStatsRtpStartRoute.prefix, "params=1"), CURLE_OPERATION_TIMEDOUT);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_GE(seconds, 0.9);
  // Below the 3 s delay, so passing shows that the client gave up instead of waiting for the
  // answer.
  EXPECT_LT(seconds, 2.5);
  EXPECT_EQ(Post(kStatsRtpStartRoute.prefix, "params=2"), CURLE_OK);
  EXPECT_EQ(response_, "on time");
  EXPECT_EQ(Recorded(2).size(), 2u);
}

TEST_F(HttpPostClientTest, ARefusedConnectIsAResultCode) {
  client_.SetTimeout(1);
  const std::string url = "http://127.0.0.1:" + std::to_string(RefusingPort()) + "/v1/x";
  // A refusal has its own code, which tells it apart from a connect that ran into the 1 s
  // time-out.
  EXPECT_EQ(client_.Post(url, "params=x", &response_, &status_), CURLE_COULDNT_CONNECT);
  EXPECT_EQ(status_, 0);
  EXPECT_TRUE(response_.empty());
}

}  // namespace
}  // namespace content
