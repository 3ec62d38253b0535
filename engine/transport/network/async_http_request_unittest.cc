#include "engine/transport/network/async_http_request.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/transport/log/test_log_capture.h"
#include "engine/transport/network/curl_setup.h"
#include "engine/transport/network/http_test_support.h"
#include "gtest/gtest.h"

namespace ostrel {
namespace {

using http_testing::Answer;
using http_testing::HttpPeerTest;
using http_testing::RecordedRequest;
using http_testing::Route;

// Every wait for a callback gives up after this long; none comes near it.
constexpr auto kCallbackWait = std::chrono::seconds(15);

// What the callbacks of one request reported, and on which thread.
class CallbackRecord {
 public:
  AsyncHttpRequest::Callback Make() {
    return [this](int status, const char* body, int length) {
      std::lock_guard<std::mutex> lock(mutex_);
      ++calls_;
      status_ = status;
      length_ = length;
      body_.assign(body, static_cast<size_t>(length));
      terminated_ = body[length] == '\0';
      thread_ = std::this_thread::get_id();
      changed_.notify_all();
    };
  }
  // True when a call came within the bound.
  bool Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kCallbackWait, [this] { return calls_ > 0; });
  }
  int calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

  // Read after Wait() returned true.
  int status_ = -1;
  int length_ = -1;
  std::string body_;
  bool terminated_ = false;
  std::thread::id thread_;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int calls_ = 0;  // guarded by mutex_
};

// A request that the machine's proxy variables cannot reroute.
std::unique_ptr<AsyncHttpRequest> DirectRequest() {
  auto request = std::make_unique<AsyncHttpRequest>();
  curl_easy_setopt(request->handle(), CURLOPT_NOPROXY, "*");
  return request;
}

class AsyncHttpRequestTest : public HttpPeerTest {};

// The callback runs once, on the request's own thread, with the status and the body followed by
// a zero byte.
TEST_F(AsyncHttpRequestTest, GetReportsStatusAndBodyOnItsOwnThread) {
  const struct {
    int status;
    const char* body;
  } kCases[] = {{200, "{\"Code\":\"Success\"}"}, {204, ""}, {404, "no"}, {500, "broken"}};
  for (const auto& c : kCases) {
    ASSERT_TRUE(peer_->Queue(Route{"GET", "/Play?Action=Schedule"},
                             Answer::Status(c.status, c.body)));
    CallbackRecord record;
    auto request = DirectRequest();
    ASSERT_EQ(request->Get(peer_->Url("/Play?Action=Schedule&AppId=a"), record.Make()), 0);
    ASSERT_TRUE(record.Wait()) << c.status;
    request.reset();
    EXPECT_EQ(record.calls(), 1);
    EXPECT_EQ(record.status_, c.status);
    EXPECT_EQ(record.body_, c.body);
    EXPECT_EQ(record.length_, static_cast<int>(std::string(c.body).size()));
    EXPECT_TRUE(record.terminated_);
    EXPECT_NE(record.thread_, std::this_thread::get_id());
  }
  std::vector<RecordedRequest> requests = Received();
  ASSERT_EQ(requests.size(), std::size(kCases));
  EXPECT_EQ(requests[0].Header("User-Agent"), "CURL HTTP Client 1.0");
}

// A failed transfer reaches the callback as status 0 with an empty body.
TEST_F(AsyncHttpRequestTest, TransportFailureGivesStatusZero) {
  ASSERT_TRUE(peer_->SetDefault(Route{"GET", "/drop"}, Answer::Close()));
  int closed_port = http_testing::ClosedLoopbackPort();
  ASSERT_GT(closed_port, 0);
  const std::string kUrls[] = {
      peer_->Url("/drop"),
      "http://127.0.0.1:" + std::to_string(closed_port) + "/",
      // Only http and https are spoken: nothing of the file is read.
      "file:///etc/passwd",
  };
  for (const std::string& url : kUrls) {
    CallbackRecord record;
    auto request = DirectRequest();
    ASSERT_EQ(request->Get(url, record.Make()), 0);
    ASSERT_TRUE(record.Wait()) << url;
    EXPECT_EQ(record.status_, 0) << url;
    EXPECT_EQ(record.length_, 0) << url;
    EXPECT_TRUE(record.terminated_);
  }
}

// An answer body beyond the cap ends the transfer: the callback gets status 0 and no body,
// and the request never held the answer. One of exactly the cap arrives whole.
TEST_F(AsyncHttpRequestTest, AnswerBeyondTheCapIsRefusedWithBoundedMemory) {
  TestLogCapture log(kLogErr);
  ASSERT_TRUE(peer_->SetDefault(Route{"GET", "/huge"}, Answer::Stream(200, int64_t{256} << 20)));
  CallbackRecord record;
  auto request = DirectRequest();
  ASSERT_TRUE(http_testing::ResetPeakResident());
  const long peak_before = http_testing::PeakResidentKilobytes();
  ASSERT_EQ(request->Get(peer_->Url("/huge"), record.Make()), 0);
  ASSERT_TRUE(record.Wait());
  const long peak_after = http_testing::PeakResidentKilobytes();
  ASSERT_GT(peak_before, 0);
  EXPECT_LT(peak_after - peak_before, 32 * 1024) << "KiB held for the answer";
  EXPECT_EQ(record.status_, 0);
  EXPECT_EQ(record.length_, 0);
  EXPECT_TRUE(log.Has(kLogErr, "async_http_request.cc", "http answer larger than 1048576"));

  const std::string largest(kMaxAnswerBodyBytes, 'v');
  ASSERT_TRUE(peer_->Queue(Route{"GET", "/largest"}, Answer::Status(200, largest)));
  CallbackRecord whole;
  auto second = DirectRequest();
  ASSERT_EQ(second->Get(peer_->Url("/largest"), whole.Make()), 0);
  ASSERT_TRUE(whole.Wait());
  EXPECT_EQ(whole.status_, 200);
  EXPECT_TRUE(whole.body_ == largest) << whole.length_ << " bytes";
}

// A redirect is the answer; it is not followed to the scheme it names.
TEST_F(AsyncHttpRequestTest, RedirectIsNotFollowed) {
  Answer redirect = Answer::Status(302, "moved");
  redirect.headers.emplace_back("Location", "file:///etc/passwd");
  ASSERT_TRUE(peer_->Queue(Route{"GET", "/sdp/"}, redirect));
  CallbackRecord record;
  auto request = DirectRequest();
  ASSERT_EQ(request->Get(peer_->Url("/sdp/s1"), record.Make()), 0);
  ASSERT_TRUE(record.Wait());
  EXPECT_EQ(record.status_, 302);
  EXPECT_EQ(record.body_, "moved");
  EXPECT_EQ(Received().size(), 1u);
}

TEST_F(AsyncHttpRequestTest, SecondRequestOnOneObjectIsRefused) {
  ASSERT_TRUE(peer_->SetDefault(Route{"*", "/once"}, Answer::Status(200, "ok")));
  CallbackRecord first;
  CallbackRecord second;
  auto request = DirectRequest();
  ASSERT_EQ(request->Get(peer_->Url("/once"), first.Make()), 0);
  EXPECT_EQ(request->Get(peer_->Url("/once"), second.Make()), -1);
  EXPECT_EQ(request->Upload(peer_->Url("/once"), "x", 1, second.Make()), -1);
  ASSERT_TRUE(first.Wait());
  request.reset();  // joins the thread: nothing more can come
  EXPECT_EQ(first.calls(), 1);
  EXPECT_EQ(second.calls(), 0);
  EXPECT_EQ(Received().size(), 1u);
}

// Upload refuses a null pointer and a negative length; it sends a copy of the bytes (the
// caller may reuse its buffer at once), without waiting for a 100-continue, and a length of 0
// sends an empty body.
TEST_F(AsyncHttpRequestTest, UploadSendsACopyOfTheBytes) {
  {
    auto request = DirectRequest();
    EXPECT_EQ(request->Upload(peer_->Url("/sdp/x"), nullptr, 10, nullptr), -1);
    EXPECT_EQ(request->Upload(peer_->Url("/sdp/x"), "abc", -1, nullptr), -1);
  }
  std::mt19937 random(5);
  std::string sdp(200000, '\0');
  for (char& c : sdp) c = static_cast<char>('a' + random() % 26);
  const std::string kEmpty;
  const std::string* kBodies[] = {&sdp, &kEmpty};
  for (const std::string* body : kBodies) {
    ASSERT_TRUE(peer_->Queue(Route{"PUT", "/sdp/"}, Answer::Status(200, "stored")));
    std::vector<char> buffer(body->begin(), body->end());
    buffer.push_back('\0');
    CallbackRecord record;
    auto request = DirectRequest();
    ASSERT_EQ(request->Upload(peer_->Url("/sdp/stream1"), buffer.data(),
                              static_cast<int>(body->size()), record.Make()),
              0);
    std::fill(buffer.begin(), buffer.end(), 'Z');
    ASSERT_TRUE(record.Wait());
    EXPECT_EQ(record.status_, 200);
    EXPECT_EQ(record.body_, "stored");
  }
  std::vector<RecordedRequest> requests = Received();
  ASSERT_EQ(requests.size(), 2u);
  for (size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].method, "PUT");
    EXPECT_EQ(requests[i].target, "/sdp/stream1");
    EXPECT_EQ(requests[i].body, *kBodies[i]);
    EXPECT_EQ(requests[i].Header("Content-Length"), std::to_string(kBodies[i]->size()));
    EXPECT_FALSE(requests[i].Header("Expect").has_value());
  }
}

// Stop returns once the request's thread has ended, while the server still holds the request,
// and no callback comes; the destructor does the same for a request never stopped.
TEST_F(AsyncHttpRequestTest, StopEndsAHeldRequestWithoutCallback) {
  ASSERT_TRUE(peer_->SetDefault(Route{"*", "/held"}, Answer::Hold(60000)));
  for (bool by_destructor : {false, true}) {
    SCOPED_TRACE(by_destructor ? "destructor" : "Stop");
    ASSERT_TRUE(peer_->Reset());
    ASSERT_TRUE(peer_->SetDefault(Route{"*", "/held"}, Answer::Hold(60000)));
    int threads_before = http_testing::CountThreads();
    CallbackRecord record;
    auto request = DirectRequest();
    ASSERT_EQ(request->Upload(peer_->Url("/held"), "sdp", 3, record.Make()), 0);
    ASSERT_EQ(Received(1).size(), 1u);
    EXPECT_EQ(http_testing::CountThreads(), threads_before + 1);
    auto started = std::chrono::steady_clock::now();
    if (by_destructor) {
      request.reset();
    } else {
      request->Stop();
    }
    auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(http_testing::CountThreads(), threads_before);
    // Far below the 6-second transfer limit and the peer's hold.
    EXPECT_LT(waited, std::chrono::seconds(3));
    request.reset();
    EXPECT_EQ(record.calls(), 0);
  }
}

// Stop before the request starts: nothing is sent and nothing is called back.
TEST_F(AsyncHttpRequestTest, UploadAfterStopStartsNothing) {
  CallbackRecord record;
  auto request = DirectRequest();
  request->Stop();
  EXPECT_EQ(request->Upload(peer_->Url("/sdp/x"), "abc", 3, record.Make()), 0);
  request.reset();
  EXPECT_EQ(record.calls(), 0);
  EXPECT_TRUE(Received().empty());
}

// The owner may set its own options on the handle before the request starts.
TEST_F(AsyncHttpRequestTest, CallerSetUserAgent) {
  ASSERT_TRUE(peer_->SetDefault(Route{"*", "/ua"}, Answer::Status(200)));
  CallbackRecord record;
  auto request = DirectRequest();
  curl_easy_setopt(request->handle(), CURLOPT_USERAGENT, "ostrel-player/1.10.10");
  ASSERT_EQ(request->Get(peer_->Url("/ua"), record.Make()), 0);
  ASSERT_TRUE(record.Wait());
  std::vector<RecordedRequest> requests = Received();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Header("User-Agent"), "ostrel-player/1.10.10");
}

// No CURLOPT_NOPROXY here: the proxy setting itself is under test.
TEST_F(AsyncHttpRequestTest, ProxySettingReachesRequestsMadeAfterIt) {
  ASSERT_TRUE(peer_->SetDefault(Route{"GET", "/sdp/"}, Answer::Status(200, "v=0")));
  SetHttpProxy("127.0.0.1", peer_->proxy_port());
  CallbackRecord record;
  auto request = std::make_unique<AsyncHttpRequest>();
  ASSERT_EQ(request->Get("http://media.invalid:8000/sdp/s?x=1", record.Make()), 0);
  ASSERT_TRUE(record.Wait());
  EXPECT_EQ(record.status_, 200);
  EXPECT_EQ(record.body_, "v=0");
  std::vector<RecordedRequest> requests = Received();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].via_proxy);
  EXPECT_EQ(requests[0].target, "http://media.invalid:8000/sdp/s?x=1");
}

// A callback may stop or delete its own request (an owner that replaces its request from the
// completion); neither waits for the thread the callback runs on.
TEST_F(AsyncHttpRequestTest, CallbackMayStopOrDeleteItsOwnRequest) {
  ASSERT_TRUE(peer_->SetDefault(Route{"GET", "/self"}, Answer::Status(200, "done")));
  for (bool delete_it : {false, true}) {
    std::mutex mutex;
    std::condition_variable changed;
    bool called = false;  // guarded by mutex
    AsyncHttpRequest* request = new AsyncHttpRequest;
    curl_easy_setopt(request->handle(), CURLOPT_NOPROXY, "*");
    ASSERT_EQ(request->Get(peer_->Url("/self"),
                           [&, request, delete_it](int status, const char*, int) {
                             EXPECT_EQ(status, 200);
                             if (delete_it) {
                               delete request;
                             } else {
                               request->Stop();
                             }
                             std::lock_guard<std::mutex> lock(mutex);
                             called = true;
                             changed.notify_all();
                           }),
              0);
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, kCallbackWait, [&] { return called; }));
    lock.unlock();
    if (!delete_it) delete request;
  }
}

}  // namespace
}  // namespace ostrel
