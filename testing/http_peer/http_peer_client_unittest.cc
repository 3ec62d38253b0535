/*
 * Runs the client against a real child peer: tests script answers, send requests through libcurl
 * and compare what came back with what the peer recorded. The fixture's tests share one peer, and
 * SetUp resets it so that each begins without scripts or requests. The lifetime test starts its
 * own peer because it stops it. Send bypasses proxies, so the proxy test sets up its own transfer.
 */
#include "testing/http_peer/http_peer_client.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>

#include "gtest/gtest.h"

namespace sorvetil::http_peer {
namespace {

// libcurl may deliver a body in several pieces, so each is appended. The return value must equal
// the bytes offered, or libcurl aborts the transfer with a write error.
size_t Append(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// When no response arrives, status stays 0 and result holds the reason, so tests of broken
// connections check result.
struct Exchange {
  CURLcode result = CURLE_OK;
  long status = 0;
  std::string body;
  std::string content_type;
};

Exchange Send(const std::string& url, const char* method, const std::string& body) {
  Exchange exchange;
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // The wildcard overrides any proxy set in the environment, which could otherwise take the
  // loopback requests away from the peer's direct port.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
  // This replaces just the method word of the request; it is POSTFIELDS below that attaches a
  // body. With an empty body no POST option is set, so the request goes out without one.
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method);
  if (!body.empty()) {
    // The explicit size is needed for bodies with zero bytes, which libcurl would otherwise
    // measure with strlen. POSTFIELDS keeps the pointer without copying, so body must live until
    // the transfer ends.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  }
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Append);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &exchange.body);
  exchange.result = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &exchange.status);
  char* type = nullptr;
  curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
  // The string belongs to the curl handle and must be copied before the cleanup. It is null when
  // the response had no Content-Type.
  if (type != nullptr) exchange.content_type = type;
  curl_easy_cleanup(curl);
  return exchange;
}

// The peer is static because gtest builds a new fixture object for each test, while the child
// process should be started only once.
class HttpPeerClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    peer_ = new HttpPeer;
    std::string error;
    ASSERT_TRUE(peer_->Start(&error)) << error;
  }
  static void TearDownTestSuite() {
    // The destructor stops the child process.
    delete peer_;
    peer_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(peer_->Reset()); }

  static HttpPeer* peer_;
};

HttpPeer* HttpPeerClientTest::peer_ = nullptr;

// Every byte value goes through the script and the record unchanged, both ways.
TEST_F(HttpPeerClientTest, BinaryBodiesRoundTrip) {
  std::string every_byte;
  for (int i = 0; i < 256; ++i) every_byte.push_back(static_cast<char>(i));
  // Lengths 0 to 3 go through each case of base64 padding, and 256 covers every byte value. The
  // bytes are taken from the end: length 3 gives 0xFD 0xFE 0xFF, length 256 the whole string. The
  // added "!" makes the answer one byte longer than the request, so an echo of the request would
  // not pass.
  for (size_t length : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{256}}) {
    // Clears the previous length's request, as exactly one is expected below.
    ASSERT_TRUE(peer_->Reset());
    std::string bytes = every_byte.substr(256 - length);
    ASSERT_TRUE(peer_->Queue(Route{"POST", "/bin"},
                             Answer::Status(201, bytes + "!")));
    Exchange exchange = Send(peer_->Url("/bin?x=%20"), "POST", bytes);
    ASSERT_EQ(exchange.result, CURLE_OK);
    EXPECT_EQ(exchange.status, 201);
    EXPECT_EQ(exchange.body, bytes + "!");
    auto requests = peer_->Requests();
    ASSERT_TRUE(requests.has_value());
    ASSERT_EQ(requests->size(), 1u);
    EXPECT_EQ((*requests)[0].body, bytes) << "length " << length;
    EXPECT_EQ((*requests)[0].path, "/bin");
    EXPECT_EQ((*requests)[0].query, "x=%20");
  }
}

TEST_F(HttpPeerClientTest, QueueThenDefaultThenUnscripted) {
  Answer with_header = Answer::Status(202, "d");
  with_header.headers.emplace_back("Content-Type", "text/x-peer");
  // "/q" is a prefix, so it also matches the requests for "/q/x" below. The two queued answers are
  // used up first, then the default repeats: 200, 203, 202, 202.
  ASSERT_TRUE(peer_->Queue(Route{"GET", "/q"}, {Answer::Status(200, "1"),
                                                Answer::Status(203, "2")}));
  ASSERT_TRUE(peer_->SetDefault(Route{"GET", "/q"}, with_header));
  const struct {
    long status;
    const char* body;
  } kExpected[] = {{200, "1"}, {203, "2"}, {202, "d"}, {202, "d"}};
  for (const auto& expected : kExpected) {
    Exchange exchange = Send(peer_->Url("/q/x"), "GET", "");
    EXPECT_EQ(exchange.status, expected.status);
    EXPECT_EQ(exchange.body, expected.body);
  }
  EXPECT_EQ(Send(peer_->Url("/q/x"), "GET", "").content_type, "text/x-peer");
  EXPECT_EQ(Send(peer_->Url("/other"), "GET", "").status, 404);
  // The method is part of the route, so a PUT to the same path finds neither queue nor default.
  EXPECT_EQ(Send(peer_->Url("/q/x"), "PUT", "").status, 404);
}

TEST_F(HttpPeerClientTest, CloseAndHoldGiveNoAnswer) {
  ASSERT_TRUE(peer_->SetDefault(Route{"GET", "/close"}, Answer::Close()));
  // The hold must end well before Send's 10 second timeout, or curl would report a timeout rather
  // than an empty reply. Answer's default hold_ms of 10000 would be too close.
  ASSERT_TRUE(peer_->SetDefault(Route{"GET", "/hold"}, Answer::Hold(100)));
  EXPECT_EQ(Send(peer_->Url("/close"), "GET", "").result, CURLE_GOT_NOTHING);
  EXPECT_EQ(Send(peer_->Url("/hold"), "GET", "").result, CURLE_GOT_NOTHING);
  auto requests = peer_->Requests();
  ASSERT_TRUE(requests.has_value());
  // Requests are recorded even when the peer gives no answer to them.
  ASSERT_EQ(requests->size(), 2u);
  EXPECT_EQ((*requests)[0].path, "/close");
  EXPECT_EQ((*requests)[1].path, "/hold");
  EXPECT_LT((*requests)[0].seq, (*requests)[1].seq);
}

TEST_F(HttpPeerClientTest, RecordsHeadersAndFiltersBySequence) {
  // Reads steady_clock as seconds in a double, the unit of arrival_monotonic. Readings taken
  // around the requests bracket each arrival, so no fixed tolerance is needed.
  const auto seconds = [] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  const double before = seconds();
  Send(peer_->Url("/a"), "GET", "");
  const double between = seconds();
  Send(peer_->Url("/b"), "DELETE", "");
  const double after = seconds();
  auto all = peer_->Requests();
  ASSERT_TRUE(all.has_value());
  ASSERT_EQ(all->size(), 2u);
  const RecordedRequest& first = (*all)[0];
  EXPECT_EQ(first.method, "GET");
  EXPECT_EQ(first.http_version, "HTTP/1.1");
  // curl sends the header as "Host"; asking for "HOST" checks that the lookup ignores case.
  EXPECT_EQ(first.Header("HOST"), "127.0.0.1:" + std::to_string(peer_->port()));
  EXPECT_FALSE(first.Header("X-Missing").has_value());
  EXPECT_FALSE(first.via_proxy);
  EXPECT_GT(first.client_port, 0);
  // The arrivals on the monotonic clock this process reads too.
  EXPECT_GE(first.arrival_monotonic, before);
  EXPECT_LE(first.arrival_monotonic, between);
  EXPECT_GE((*all)[1].arrival_monotonic, between);
  EXPECT_LE((*all)[1].arrival_monotonic, after);
  // The bound is exclusive: passing the first request's own number leaves only the DELETE.
  auto later = peer_->Requests(first.seq);
  ASSERT_TRUE(later.has_value());
  ASSERT_EQ(later->size(), 1u);
  EXPECT_EQ((*later)[0].method, "DELETE");
  // Waiting for more than will come ends at the bound with what is there.
  auto waited = peer_->Requests(0, 3, 100);
  ASSERT_TRUE(waited.has_value());
  EXPECT_EQ(waited->size(), 2u);
}

TEST_F(HttpPeerClientTest, ProxyPortSeesTheAbsoluteForm) {
  ASSERT_GT(peer_->proxy_port(), 0);
  ASSERT_TRUE(peer_->Queue(Route{"GET", "/p"}, Answer::Status(200, "via proxy")));
  CURL* curl = curl_easy_init();
  std::string body;
  std::string proxy = "http://127.0.0.1:" + std::to_string(peer_->proxy_port());
  // Names under .invalid never resolve, so the request can succeed only if curl hands the whole
  // URL to the proxy.
  curl_easy_setopt(curl, CURLOPT_URL, "http://service.invalid/p?k=v");
  curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Append);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  EXPECT_EQ(curl_easy_perform(curl), CURLE_OK);
  curl_easy_cleanup(curl);
  EXPECT_EQ(body, "via proxy");
  auto requests = peer_->Requests();
  ASSERT_TRUE(requests.has_value());
  ASSERT_EQ(requests->size(), 1u);
  EXPECT_TRUE((*requests)[0].via_proxy);
  // The target keeps the absolute form, while path is reduced to "/p", which is also what the
  // scripted route matched.
  EXPECT_EQ((*requests)[0].target, "http://service.invalid/p?k=v");
  EXPECT_EQ((*requests)[0].path, "/p");
}

// The routes named here are the ones the peer knows, so a test scripting kPlayScheduleRoute
// scripts what the peer calls play_schedule.
TEST_F(HttpPeerClientTest, RouteConstantsMatchThePeer) {
  const std::map<std::string, Route> kOurs = {
      {"play_schedule", kPlayScheduleRoute},   {"upload_schedule", kUploadScheduleRoute},
      {"get_upload_url", kGetUploadUrlRoute},  {"upload_address", kUploadAddressRoute},
      {"sdp_upload", kSdpUploadRoute},         {"sdp_fetch", kSdpFetchRoute},
      {"log_control", kLogControlRoute},       {"report", kReportRoute},
      {"log_upload", kLogUploadRoute},
      {"stats_flv_start", kStatsFlvStartRoute}, {"stats_flv_report", kStatsFlvReportRoute},
      {"stats_rtp_start", kStatsRtpStartRoute}, {"stats_rtp_report", kStatsRtpReportRoute},
      {"encoder_report", kEncoderReportRoute}, {"upload_dispatch", kUploadDispatchRoute},
  };
  auto theirs = peer_->ServiceRoutes();
  ASSERT_TRUE(theirs.has_value());
  // Equal sizes plus a lookup of each of the peer's names make the check work both ways: a route
  // known to only one side fails the test.
  ASSERT_EQ(theirs->size(), kOurs.size());
  for (const auto& [name, text] : *theirs) {
    auto ours = kOurs.find(name);
    ASSERT_NE(ours, kOurs.end()) << name;
    EXPECT_EQ(text, std::string(ours->second.method) + " " + ours->second.prefix) << name;
  }
}

// A peer of its own, so that stopping it leaves the suite's peer alone.
TEST(HttpPeerLifetimeTest, StopEndsThePeerAndFreesItsPort) {
  HttpPeer peer;
  std::string error;
  ASSERT_TRUE(peer.Start(&error)) << error;
  ASSERT_TRUE(peer.running());
  // Built while the peer runs, since Stop sets the port to 0 and the check after it needs the old
  // port.
  std::string url = peer.Url("/__peer/routes");
  EXPECT_EQ(Send(url, "GET", "").status, 200);
  peer.Stop();
  EXPECT_FALSE(peer.running());
  EXPECT_EQ(Send(url, "GET", "").result, CURLE_COULDNT_CONNECT);
  // These fail on the cleared pid, without trying to connect.
  EXPECT_FALSE(peer.Reset());
  EXPECT_FALSE(peer.Requests().has_value());
  peer.Stop();  // a second stop does nothing
}

}  // namespace
}  // namespace sorvetil::http_peer
