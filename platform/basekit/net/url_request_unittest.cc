/*
 * Runs URL requests against a scripted HTTP peer and checks what the delegate saw, what the
 * request's status says and what reached the peer. One peer serves the whole suite and is reset
 * before each test, while the message loop, context and delegate belong to a single test. A test
 * queues its answers first; Fetch then starts the request and runs the loop until
 * OnResponseStarted has read the body and quits it. The last test drives its request by hand,
 * because that request must end before any response.
 */
#include "net/url_request.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "base/message_loop/message_loop.h"
#include "base/run_loop.h"
#include "base/test/scoped_log_capture.h"
#include "gtest/gtest.h"
#include "net/load_flags.h"
#include "net/net_errors.h"
#include "net/url_request_context.h"
#include "testing/http_peer/http_peer_client.h"

namespace net {
namespace {

using sorvetil::http_peer::Answer;
using sorvetil::http_peer::HttpPeer;
using sorvetil::http_peer::Route;

// Reads the whole body the way the service's HTTP client does: 4096 bytes at a time.
class CollectingDelegate : public URLRequest::Delegate {
 public:
  // The run loop is borrowed: it must be alive whenever OnResponseStarted can still be called.
  explicit CollectingDelegate(base::RunLoop* run_loop) : run_loop_(run_loop) {}

  void OnReceivedRedirect(URLRequest*, const GURL& new_url, bool*) override {
    redirects.push_back(new_url.text());
  }
  void OnResponseStarted(URLRequest* request) override {
    ++responses;
    // A failed request is reported here too, and then the body stays empty. The read loop stops on
    // a read that returns false as well as on one of 0 bytes.
    if (request->status().is_success()) {
      scoped_refptr<IOBufferWithSize> buffer = new IOBufferWithSize(4096);
      int n = 0;
      while (request->Read(buffer.get(), buffer->size(), &n) && n > 0) body.append(buffer->data(), n);
    }
    // Quits after a failure as well; otherwise Fetch would go on running the loop.
    run_loop_->Quit();
  }
  // The loop above collects only what Read returns directly, so a read finished later would leave
  // the body short. Such a callback therefore fails the test.
  void OnReadCompleted(URLRequest*, int) override { ADD_FAILURE() << "reads answer at once"; }

  std::vector<std::string> redirects;
  std::string body;
  int responses = 0;

 private:
  base::RunLoop* run_loop_;
};

class URLRequestTest : public ::testing::Test {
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
  // A failed reset ends SetUp at once and keeps the test body from running against leftovers on
  // the shared peer.
  void SetUp() override {
    ASSERT_TRUE(peer_->Reset());
    // The redirect test expects these two lists back, unchanged, as the Accept-Language and
    // Accept-Charset headers.
    context_.set_http_user_agent_settings(
        std::make_unique<HttpUserAgentSettings>("en-us,fr", "iso-8859-1,*,utf-8", ""));
    context_.set_host_resolver(HostResolver::CreateSystemResolver(10, 3));
  }

  // Runs one request to its response; the request is returned for inspection.
  std::unique_ptr<URLRequest> Fetch(const std::string& url, CollectingDelegate** delegate_out,
                                    int silence_timeout_seconds = 0) {
    // Made before the delegate, which keeps a plain pointer to it.
    auto run_loop = std::make_unique<base::RunLoop>();
    delegate_ = std::make_unique<CollectingDelegate>(run_loop.get());
    auto request = std::make_unique<URLRequest>(GURL(url), delegate_.get(), &context_);
    request->set_load_flags(LOAD_BYPASS_CACHE | LOAD_DISABLE_CACHE | LOAD_DO_NOT_SAVE_COOKIES);
    if (silence_timeout_seconds > 0) request->set_silence_timeout_seconds(silence_timeout_seconds);
    request->Start();
    // This must hold even for a text that is no URL: such failures are also delivered from the
    // loop, so each outcome takes the same path through the delegate.
    EXPECT_TRUE(request->is_pending());
    EXPECT_EQ(delegate_->responses, 0) << "never from inside Start";
    run_loop->Run();
    *delegate_out = delegate_.get();
    return request;
  }

  static Answer Redirect(const std::string& location) {
    Answer answer = Answer::Status(302);
    answer.headers.push_back({"Location", location});
    return answer;
  }

  static HttpPeer* peer_;
  // Declared before the context, so it is destroyed after it and still exists while the context is
  // torn down.
  base::MessageLoopForIO loop_;
  URLRequestContext context_;
  // Held by the fixture so that the pointer Fetch hands out stays valid until the next Fetch
  // replaces it. A request from an earlier Fetch must be gone by then, since it was given the same
  // pointer.
  std::unique_ptr<CollectingDelegate> delegate_;
};

HttpPeer* URLRequestTest::peer_ = nullptr;

TEST_F(URLRequestTest, FollowsARedirectAndReadsTheBody) {
  ASSERT_TRUE(peer_->Queue(Route{"GET", "/Upload"}, Redirect("/moved?x=1")));
  // The route names the path alone; the request that arrives carries the query as well, as the
  // target checked below shows.
  ASSERT_TRUE(peer_->Queue(Route{"GET", "/moved"}, Answer::Status(200, "{\"Code\":\"Success\"}")));
  CollectingDelegate* d;
  auto request = Fetch(peer_->Url("/Upload?Version=2.0"), &d);
  EXPECT_EQ(request->status().status(), URLRequestStatus::SUCCESS);
  EXPECT_EQ(request->GetResponseCode(), 200);
  EXPECT_EQ(d->body, "{\"Code\":\"Success\"}");
  // The Location header held only a path and query, so the delegate must be given the full URL,
  // resolved against the first one. The request's own url() moves on to it too.
  EXPECT_EQ(d->redirects, std::vector<std::string>{peer_->Url("/moved?x=1")});
  EXPECT_EQ(request->url().text(), peer_->Url("/moved?x=1"));

  auto seen = peer_->Requests(0, 2, 5000);
  // The size is checked with a fatal assertion because the lines below index both entries.
  ASSERT_TRUE(seen && seen->size() == 2);
  EXPECT_EQ((*seen)[0].target, "/Upload?Version=2.0");
  EXPECT_EQ((*seen)[1].target, "/moved?x=1");
  EXPECT_EQ((*seen)[0].Header("Accept-Language"), "en-us,fr");
  EXPECT_EQ((*seen)[0].Header("Accept-Charset"), "iso-8859-1,*,utf-8");
  EXPECT_FALSE((*seen)[0].Header("User-Agent").has_value());
}

TEST_F(URLRequestTest, RedirectsOnlyToHttpOrHttps) {
  const char* targets[] = {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1/"};
  for (const char* target : targets) {
    // Each target starts from a reset peer, so the count of requests below concerns this pass
    // only.
    ASSERT_TRUE(peer_->Reset());
    ASSERT_TRUE(peer_->Queue(Route{"GET", "/r"}, Redirect(target)));
    CollectingDelegate* d;
    auto request = Fetch(peer_->Url("/r"), &d);
    EXPECT_EQ(request->status().status(), URLRequestStatus::FAILED) << target;
    EXPECT_EQ(request->status().error(), ERR_UNSAFE_REDIRECT) << target;
    // The target is refused before the delegate is told of it, so no redirect is recorded.
    EXPECT_TRUE(d->redirects.empty()) << target;
    auto seen = peer_->Requests(0, 1, 5000);
    EXPECT_EQ(seen->size(), 1u) << "nothing else was fetched";
  }
}

TEST_F(URLRequestTest, EndlessRedirectsStop) {
  // The answer points back at its own route, so a default is set instead of queueing one answer
  // per hop.
  ASSERT_TRUE(peer_->SetDefault(Route{"GET", "/loop"}, Redirect("/loop")));
  CollectingDelegate* d;
  auto request = Fetch(peer_->Url("/loop"), &d);
  EXPECT_EQ(request->status().error(), ERR_TOO_MANY_REDIRECTS);
  // kMaxRedirects hops are reported to the delegate; the next one ends the request without another
  // OnReceivedRedirect.
  EXPECT_EQ(d->redirects.size(), static_cast<size_t>(URLRequest::kMaxRedirects));
}

TEST_F(URLRequestTest, AnAnswerLargerThanTheCapFailsClearly) {
  // The largest body still accepted: 1048576 bytes, which the delegate collects in at least 256
  // reads of 4096.
  const std::string whole(URLRequest::kMaxBodySize, 'b');
  struct Case {
    const char* name;
    Answer answer;
    int error;  // OK: the whole body arrives
  } cases[] = {
      {"exactly the cap", Answer::Status(200, whole), OK},
      {"one byte more, by its length", Answer::Status(200, whole + "b"), ERR_FILE_TOO_BIG},
      // A gibibyte, chunked, made as it is sent: the request ends after the first mebibyte.
      {"a chunked gibibyte", Answer::Stream(200, int64_t{1} << 30), ERR_FILE_TOO_BIG},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(peer_->Queue(Route{"GET", "/big"}, c.answer));
    base::ScopedLogCapture log;
    CollectingDelegate* delegate = nullptr;
    // The token in the query is there to show that the log line names the host but leaves out the
    // URL's query.
    auto request = Fetch(peer_->Url("/big?Token=secret"), &delegate);
    EXPECT_EQ(request->status().error(), c.error);
    if (c.error == OK) {
      EXPECT_EQ(delegate->body.size(), whole.size());
      EXPECT_EQ(log.Count("larger than"), 0u);
    } else {
      // An answer over the cap is not delivered in part: the delegate gets the error and no bytes,
      // even when the excess shows only while the chunks arrive.
      EXPECT_TRUE(delegate->body.empty());
      EXPECT_EQ(log.Count("HTTP answer from 127.0.0.1 is larger than 1048576 bytes"), 1u);
      EXPECT_EQ(log.Count("secret"), 0u);
    }
  }
}

TEST_F(URLRequestTest, AServerThatAcceptsAndStaysSilentTimesOut) {
  // Pins the default, which the test does not wait for: the request below sets its own limit of 1
  // second.
  EXPECT_EQ(URLRequest::kDefaultSilenceTimeoutSeconds, 30);
  ASSERT_TRUE(peer_->Queue(Route{"GET", "/silent"}, Answer::Hold(20000)));
  base::ScopedLogCapture log;
  CollectingDelegate* delegate = nullptr;
  auto request = Fetch(peer_->Url("/silent"), &delegate, 1);
  EXPECT_EQ(request->status().status(), URLRequestStatus::FAILED);
  EXPECT_EQ(request->status().error(), ERR_TIMED_OUT);
  EXPECT_EQ(log.Count("HTTP server 127.0.0.1 sent nothing for 1 s"), 1u);
}

// The request's status tells only whether the exchange worked. The HTTP code is read separately,
// and an error page's body is delivered like any other.
TEST_F(URLRequestTest, StatusOtherThan200IsASuccessfulRequest) {
  ASSERT_TRUE(peer_->Queue(Route{"GET", "/missing"}, Answer::Status(404, "no")));
  CollectingDelegate* d;
  auto request = Fetch(peer_->Url("/missing"), &d);
  EXPECT_TRUE(request->status().is_success());
  EXPECT_EQ(request->GetResponseCode(), 404);
  EXPECT_EQ(d->body, "no");
}

TEST_F(URLRequestTest, FailuresBeforeAnyResponse) {
  // A port nobody listens on: one the kernel handed out, closed again.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in the address is 0, so the kernel picks a free one and getsockname reads it back.
  // The socket never listens, and a connection to the port is refused.
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  socklen_t length = sizeof(address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  const std::string closed = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";

  // The first case fails while connecting; the other two are turned down for the URL itself, one
  // for its form and one for its scheme.
  struct Case {
    std::string url;
    int error;
  } cases[] = {{closed, ERR_CONNECTION_REFUSED},
               {"not a url", ERR_INVALID_URL},
               {"file:///etc/passwd", ERR_DISALLOWED_URL_SCHEME}};
  for (const Case& c : cases) {
    CollectingDelegate* d;
    auto request = Fetch(c.url, &d);
    EXPECT_EQ(request->status().status(), URLRequestStatus::FAILED) << c.url;
    EXPECT_EQ(request->status().error(), c.error) << c.url;
    EXPECT_EQ(request->GetResponseCode(), -1) << "no response, no status: " << c.url;
    // A failure also calls OnResponseStarted, and exactly once.
    EXPECT_EQ(d->responses, 1);
  }
}

TEST_F(URLRequestTest, DestroyingAPendingRequestEndsItQuietly) {
  ASSERT_TRUE(peer_->Queue(Route{"GET", "/slow"}, Answer::Hold(5000)));
  base::RunLoop unused;
  // Declared before the request, so it outlives it. Its run loop is never run; it only satisfies
  // the constructor.
  CollectingDelegate delegate(&unused);
  auto request = std::make_unique<URLRequest>(GURL(peer_->Url("/slow")), &delegate, &context_);
  request->Start();
  ASSERT_TRUE(peer_->Requests(0, 1, 5000).has_value());
  // Let the request reach the peer, then drop it.
  for (int i = 0; i < 20; ++i) loop_.RunUntilIdle();
  request.reset();
  // Gives tasks already posted a chance to run, so that a callback arriving after the destruction
  // would be counted.
  loop_.RunUntilIdle();
  EXPECT_EQ(delegate.responses, 0);
}

}  // namespace
}  // namespace net
