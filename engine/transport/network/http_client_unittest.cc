#include "engine/transport/network/http_client.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/transport/log/test_log_capture.h"
#include "engine/transport/network/curl_setup.h"
#include "engine/transport/network/http_exceptions.h"
#include "engine/transport/network/http_test_support.h"
#include "gtest/gtest.h"

namespace ostrel {
namespace {

using http_testing::Answer;
using http_testing::HttpPeerTest;
using http_testing::RecordedRequest;
using http_testing::Route;

constexpr int kCallerRetryCount = 2;

std::string RandomBytes(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(byte(random));
  return bytes;
}

// One synchronous request of each kind, so that a table can run every kind.
struct Method {
  const char* name;  // as on the request line
  std::function<int(CHttpClient&, const std::string&, std::string*, int*, int)> call;
};

const Method kMethods[] = {
    {"GET",
     [](CHttpClient& c, const std::string& url, std::string* response, int* status, int retry) {
       return c.Get(url, response, status, retry);
     }},
    {"PUT",
     [](CHttpClient& c, const std::string& url, std::string* response, int* status, int retry) {
       return c.Put(url, "put-body", response, status, retry);
     }},
    {"POST",
     [](CHttpClient& c, const std::string& url, std::string* response, int* status, int retry) {
       return c.Post(url, "a=1&b=2", response, status, retry);
     }},
};

class HttpClientTest : public HttpPeerTest {};

// 200 to 204 succeed; any other final status is an HTTPStatusException that the caller's
// status also holds. The body is appended to what the response text held.
TEST_F(HttpClientTest, StatusDecidesBetweenSuccessAndStatusException) {
  const int kStatuses[] = {200, 201, 204, 205, 302, 404, 500};
  for (const Method& method : kMethods) {
    for (int status : kStatuses) {
      SCOPED_TRACE(std::string(method.name) + " " + std::to_string(status));
      ASSERT_TRUE(peer_->Queue(Route{method.name, "/status"},
                               Answer::Status(status, "body" + std::to_string(status))));
      CHttpClient client;
      std::string response = "kept:";
      int http_status = -1;
      bool success = status >= 200 && status <= 204;
      if (success) {
        EXPECT_EQ(method.call(client, peer_->Url("/status"), &response, &http_status,
                              kCallerRetryCount),
                  0);
        // A 204 carries no body.
        EXPECT_EQ(response, status == 204 ? "kept:" : "kept:body" + std::to_string(status));
      } else {
        try {
          method.call(client, peer_->Url("/status"), &response, &http_status,
                      kCallerRetryCount);
          ADD_FAILURE() << "no exception";
        } catch (const HTTPStatusException& e) {
          EXPECT_EQ(e.http_code(), status);
          EXPECT_EQ(e.url(), peer_->Url("/status"));
        }
      }
      EXPECT_EQ(http_status, status);
    }
  }
  EXPECT_EQ(Received().size(), std::size(kMethods) * std::size(kStatuses));
}

// libcurl takes every 1xx as an interim answer and waits for the final one, so a server that
// answers 199 and closes is a transport failure; the caller's status still shows the 199.
TEST_F(HttpClientTest, InterimStatusIsAConnectionFailureWithThatStatus) {
  ASSERT_TRUE(peer_->SetDefault(Route{"GET", "/interim"}, Answer::Status(199)));
  CHttpClient client;
  std::string response;
  int http_status = -1;
  try {
    client.Get(peer_->Url("/interim"), &response, &http_status, 0);
    ADD_FAILURE() << "no exception";
  } catch (const HTTPConnectionException& e) {
    EXPECT_EQ(e.error_code(), CURLE_GOT_NOTHING);
  }
  EXPECT_EQ(http_status, 199);
}

// A server that takes the request and closes without answering fails each attempt at transport
// level: the client tries retry count + 1 times, then throws libcurl's code. A negative count
// sends nothing and fails the status check with status 0.
TEST_F(HttpClientTest, RetriesEachTransportFailure) {
  const struct {
    int retry_count;
    size_t attempts;
  } kCases[] = {{-1, 0}, {0, 1}, {1, 2}, {2, 3}};
  for (const Method& method : kMethods) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::string(method.name) + " retry " + std::to_string(c.retry_count));
      ASSERT_TRUE(peer_->Reset());
      ASSERT_TRUE(peer_->SetDefault(Route{"*", "/drop"}, Answer::Close()));
      CHttpClient client;
      std::string response;
      int http_status = -1;
      try {
        method.call(client, peer_->Url("/drop"), &response, &http_status, c.retry_count);
        ADD_FAILURE() << "no exception";
      } catch (const HTTPConnectionException& e) {
        EXPECT_NE(c.retry_count, -1);
        EXPECT_EQ(e.error_code(), CURLE_GOT_NOTHING);
      } catch (const HTTPStatusException& e) {
        EXPECT_EQ(c.retry_count, -1);
        EXPECT_EQ(e.http_code(), 0);
      }
      EXPECT_EQ(http_status, 0);
      std::vector<RecordedRequest> requests = Received();
      EXPECT_EQ(requests.size(), c.attempts);
      for (const RecordedRequest& request : requests) EXPECT_EQ(request.method, method.name);
    }
  }
}

TEST_F(HttpClientTest, UnreachablePortThrowsLibcurlsCode) {
  int port = http_testing::ClosedLoopbackPort();
  ASSERT_GT(port, 0);
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/x";
  CHttpClient client;
  std::string response;
  int http_status = -1;
  try {
    client.Get(url, &response, &http_status, kCallerRetryCount);
    ADD_FAILURE() << "no exception";
  } catch (const HTTPConnectionException& e) {
    EXPECT_EQ(e.error_code(), CURLE_COULDNT_CONNECT);
    EXPECT_EQ(e.GetMessage(), "request url failed, error_code: 7, url: " + url);
  }
  EXPECT_EQ(http_status, 0);
  EXPECT_TRUE(response.empty());
}

// An answer cut short fails its attempt; the retry's answer is the whole result, without the
// bytes of the failed one, after what the caller's text held.
TEST_F(HttpClientTest, RetryStartsFromAnEmptyAnswer) {
  for (const Method& method : kMethods) {
    SCOPED_TRACE(method.name);
    ASSERT_TRUE(peer_->Reset());
    ASSERT_TRUE(peer_->Queue(Route{method.name, "/cut"},
                             {Answer::Cut(200, "PARTIAL-0123456789", 10),
                              Answer::Status(200, "whole answer")}));
    CHttpClient client;
    std::string response = "kept:";
    int http_status = -1;
    EXPECT_EQ(method.call(client, peer_->Url("/cut"), &response, &http_status,
                          kCallerRetryCount),
              0);
    EXPECT_EQ(response, "kept:whole answer");
    EXPECT_EQ(http_status, 200);
    EXPECT_EQ(Received().size(), 2u);
  }
}

// What the engine reads over HTTP is small: an answer body beyond the cap (here a chunked one
// that never ends in time) is refused at once, without retries and without holding it; one of
// exactly the cap is read whole.
TEST_F(HttpClientTest, AnswerBeyondTheCapIsRefusedWithBoundedMemory) {
  TestLogCapture log(kLogErr);
  for (const Method& method : kMethods) {
    SCOPED_TRACE(method.name);
    ASSERT_TRUE(peer_->Reset());
    ASSERT_TRUE(peer_->SetDefault(Route{method.name, "/huge"},
                                  Answer::Stream(200, int64_t{256} << 20)));
    CHttpClient client;
    std::string response = "kept:";
    int http_status = -1;
    ASSERT_TRUE(http_testing::ResetPeakResident());
    const long peak_before = http_testing::PeakResidentKilobytes();
    try {
      method.call(client, peer_->Url("/huge"), &response, &http_status, kCallerRetryCount);
      ADD_FAILURE() << "no exception";
    } catch (const HTTPConnectionException& e) {
      EXPECT_EQ(e.error_code(), CURLE_WRITE_ERROR);
    }
    const long peak_after = http_testing::PeakResidentKilobytes();
    ASSERT_GT(peak_before, 0);
    EXPECT_LT(peak_after - peak_before, 32 * 1024) << "KiB held for the answer";
    // Compared without printing: a failure would hold the whole stream.
    EXPECT_TRUE(response == "kept:") << response.size() << " bytes kept";
    EXPECT_LE(response.capacity(), 2 * kMaxAnswerBodyBytes);
    EXPECT_EQ(http_status, 200);
    EXPECT_EQ(Received().size(), 1u) << "a refused answer is not asked for again";
    EXPECT_TRUE(log.Has(kLogErr, "http_client.cc", "http answer larger than 1048576 bytes"));

    const std::string largest = RandomBytes(kMaxAnswerBodyBytes, 3);
    ASSERT_TRUE(peer_->Queue(Route{method.name, "/largest"}, Answer::Status(200, largest)));
    response.clear();
    EXPECT_EQ(method.call(client, peer_->Url("/largest"), &response, &http_status, 0), 0);
    EXPECT_TRUE(response == largest) << response.size() << " bytes";
  }
}

// A retry after an attempt that had already sent the body sends the whole body again.
TEST_F(HttpClientTest, PutRetrySendsTheWholeBodyAgain) {
  std::string body = RandomBytes(100000, 7);
  ASSERT_TRUE(peer_->Queue(Route{"PUT", "/again"}, {Answer::Close(), Answer::Status(200)}));
  CHttpClient client;
  std::string response;
  int http_status = 0;
  EXPECT_EQ(client.Put(peer_->Url("/again"), body, &response, &http_status, 1), 0);
  std::vector<RecordedRequest> requests = Received();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].body, body);
  EXPECT_EQ(requests[1].body, body);
}

// Put sends the body byte for byte, without waiting for a 100-continue (libcurl asks for one
// on every body above 1 KiB unless told not to).
TEST_F(HttpClientTest, PutSendsTheBodyWithoutExpectContinue) {
  std::string body = RandomBytes(300000, 11);
  ASSERT_TRUE(peer_->Queue(Route{"PUT", "/sdp/"}, Answer::Status(200, "stored")));
  CHttpClient client;
  std::string response;
  int http_status = 0;
  EXPECT_EQ(client.Put(peer_->Url("/sdp/stream"), body, &response, &http_status, 2), 0);
  EXPECT_EQ(response, "stored");
  std::vector<RecordedRequest> requests = Received();
  ASSERT_EQ(requests.size(), 1u);
  const RecordedRequest& put = requests[0];
  EXPECT_EQ(put.method, "PUT");
  EXPECT_EQ(put.target, "/sdp/stream");
  EXPECT_EQ(put.body, body);
  EXPECT_EQ(put.Header("Content-Length"), std::to_string(body.size()));
  EXPECT_FALSE(put.Header("Expect").has_value());
  EXPECT_EQ(put.Header("User-Agent"), "CURL HTTP Client 1.0");
}

// A form POST declares its type; its body is the text up to the first zero byte.
TEST_F(HttpClientTest, PostSendsAFormBody) {
  const struct {
    std::string body;
    const char* sent;
  } kCases[] = {
      {"event=8&direction=error", "event=8&direction=error"},
      {std::string("a=1\0b=2", 7), "a=1"},
      {"", ""},
  };
  for (const auto& c : kCases) {
    ASSERT_TRUE(peer_->Reset());
    ASSERT_TRUE(peer_->Queue(Route{"POST", "/v1/log/sdk/"}, Answer::Status(200)));
    CHttpClient client;
    std::string response;
    int http_status = 0;
    EXPECT_EQ(client.Post(peer_->Url("/v1/log/sdk/upload/rtp/event"), c.body, &response,
                          &http_status, 2),
              0);
    std::vector<RecordedRequest> requests = Received();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, c.sent);
    EXPECT_EQ(requests[0].Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(requests[0].Header("User-Agent"), "CURL HTTP Client 1.0");
  }
}

TEST_F(HttpClientTest, UserAgentOfLaterRequests) {
  ASSERT_TRUE(peer_->SetDefault(Route{"*", "/ua"}, Answer::Status(200)));
  for (const Method& method : kMethods) {
    CHttpClient client;
    client.SetUserAgent("ostrel-reporter/3");
    std::string response;
    int http_status = 0;
    EXPECT_EQ(method.call(client, peer_->Url("/ua"), &response, &http_status, 2), 0);
  }
  std::vector<RecordedRequest> requests = Received();
  ASSERT_EQ(requests.size(), std::size(kMethods));
  for (const RecordedRequest& request : requests) {
    EXPECT_EQ(request.Header("User-Agent"), "ostrel-reporter/3") << request.method;
  }
}

// Options stay on the handle between requests; a GET after a PUT on the same client is still
// a GET without a body.
TEST_F(HttpClientTest, GetAfterPutOnOneClientIsAGet) {
  ASSERT_TRUE(peer_->SetDefault(Route{"*", "/reuse"}, Answer::Status(200, "ok")));
  CHttpClient client;
  std::string response;
  int http_status = 0;
  EXPECT_EQ(client.Put(peer_->Url("/reuse"), "first", &response, &http_status, 0), 0);
  EXPECT_EQ(client.Post(peer_->Url("/reuse"), "second", &response, &http_status, 0), 0);
  EXPECT_EQ(client.Get(peer_->Url("/reuse"), &response, &http_status, 0), 0);
  std::vector<RecordedRequest> requests = Received();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].method, "PUT");
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(requests[2].method, "GET");
  EXPECT_EQ(requests[2].body, "");
  EXPECT_FALSE(requests[2].Header("Content-Type").has_value());
}

TEST_F(HttpClientTest, SetTimeoutBoundsARequest) {
  ASSERT_TRUE(peer_->SetDefault(Route{"GET", "/slow"}, Answer::Hold(20000)));
  CHttpClient client;
  client.SetTimeout(1);
  std::string response;
  int http_status = -1;
  try {
    client.Get(peer_->Url("/slow"), &response, &http_status, 0);
    ADD_FAILURE() << "no exception";
  } catch (const HTTPConnectionException& e) {
    EXPECT_EQ(e.error_code(), CURLE_OPERATION_TIMEDOUT);
  }
}

// Only http and https are spoken: a URL of another scheme is refused before anything is read
// or sent.
TEST_F(HttpClientTest, OtherSchemesAreRefused) {
  const std::string kUrls[] = {
      "file:///etc/passwd",
      "ftp://127.0.0.1:" + std::to_string(peer_->port()) + "/",
      "gopher://127.0.0.1:" + std::to_string(peer_->port()) + "/",
  };
  for (const std::string& url : kUrls) {
    CHttpClient client;
    std::string response;
    int http_status = -1;
    try {
      client.Get(url, &response, &http_status, 0);
      ADD_FAILURE() << "no exception for " << url;
    } catch (const HTTPConnectionException& e) {
      EXPECT_EQ(e.error_code(), CURLE_UNSUPPORTED_PROTOCOL) << url;
    }
    EXPECT_TRUE(response.empty()) << url;
  }
  EXPECT_TRUE(Received().empty());
}

// Redirects are not followed: the redirect itself is the answer, whatever scheme it names.
TEST_F(HttpClientTest, RedirectsAreNotFollowed) {
  const std::string kLocations[] = {
      "file:///etc/passwd",
      "ftp://127.0.0.1/",
      peer_->Url("/target"),
  };
  for (const std::string& location : kLocations) {
    ASSERT_TRUE(peer_->Reset());
    ASSERT_TRUE(peer_->SetDefault(Route{"GET", "/target"}, Answer::Status(200, "followed")));
    Answer redirect = Answer::Status(302, "moved");
    redirect.headers.emplace_back("Location", location);
    ASSERT_TRUE(peer_->Queue(Route{"GET", "/moved"}, redirect));
    CHttpClient client;
    std::string response;
    int http_status = 0;
    try {
      client.Get(peer_->Url("/moved"), &response, &http_status, 2);
      ADD_FAILURE() << "no exception for " << location;
    } catch (const HTTPStatusException& e) {
      EXPECT_EQ(e.http_code(), 302);
    }
    EXPECT_EQ(response, "moved");
    EXPECT_EQ(Received().size(), 1u) << location;
  }
}

// Clients made after the proxy is set go through it at its port; a client made before keeps
// going direct.
TEST_F(HttpClientTest, ProxySettingReachesClientsMadeAfterIt) {
  ASSERT_TRUE(peer_->SetDefault(Route{"GET", "/Play"}, Answer::Status(200, "{}")));
  CHttpClient made_before;
  SetHttpProxy("127.0.0.1", peer_->proxy_port());
  CHttpClient made_after;
  std::string response;
  int http_status = 0;
  const std::string kFarUrl = "http://live-api.invalid/Play?Action=Schedule&AppId=a";
  EXPECT_EQ(made_after.Get(kFarUrl, &response, &http_status, 0), 0);
  EXPECT_EQ(made_before.Get(peer_->Url("/Play?Action=Schedule"), &response, &http_status, 0),
            0);
  std::vector<RecordedRequest> requests = Received();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[0].via_proxy);
  EXPECT_EQ(requests[0].target, kFarUrl);
  EXPECT_FALSE(requests[1].via_proxy);
  EXPECT_EQ(requests[1].target, "/Play?Action=Schedule");
}

// The request carries the token; the exception text and every log line show it empty, also
// the request line that debug mode logs.
TEST_F(HttpClientTest, TokensStayOutOfExceptionsAndLogLines) {
  TestLogCapture log(kLogDbg);
  ASSERT_TRUE(peer_->Queue(Route{"GET", "/Play"}, Answer::Status(403, "denied")));
  const std::string kTarget = "/Play?Action=Schedule&AppId=a&Token=s3cret&Format=Rtp";
  CHttpClient client;
  client.SetDebug(true);
  std::string response;
  int http_status = 0;
  std::string text;
  try {
    client.Get(peer_->Url(kTarget), &response, &http_status, 2);
  } catch (const BaseException& e) {
    text = e.ToString();
  }
  EXPECT_EQ(text, "HTTPStatusException: request url failed, _http_code: 403, url: " +
                      peer_->Url("/Play?Action=Schedule&AppId=a&Token=&Format=Rtp"));
  std::vector<RecordedRequest> requests = Received();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, kTarget);

  bool saw_request_line = false;
  for (const TestLogCapture::Line& line : log.Take()) {
    EXPECT_EQ(line.text.find("s3cret"), std::string::npos) << line.text;
    if (line.text.find(
            "[HEADER_OUT]GET /Play?Action=Schedule&AppId=a&Token=&Format=Rtp HTTP/1.1") !=
        std::string::npos) {
      saw_request_line = true;
      EXPECT_EQ(line.file, "http_client.cc");
    }
  }
  EXPECT_TRUE(saw_request_line);
}

class UploadFileTest : public HttpPeerTest {
 protected:
  void SetUp() override {
    HttpPeerTest::SetUp();
    char pattern[] = "/tmp/ostrel_upload_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    HttpPeerTest::TearDown();
  }
  std::string WriteFile(const std::string& name, const std::string& contents) {
    std::string path = folder_ + "/" + name;
    std::ofstream(path, std::ios::binary) << contents;
    return path;
  }

  std::string folder_;
};

// The file name after the last separator of either kind names the upload, behind the base,
// the path, the engine version and the device id. A fresh client sends no User-Agent.
TEST_F(UploadFileTest, PutsTheFileToTheComposedUrl) {
  const std::string contents = RandomBytes(5000, 3) + "\r\nend of log\r\n";
  // A '\' inside a Linux file name stands for the separator of a Windows path.
  const struct {
    const char* name;  // created inside the test folder
    const char* uploaded_as;
  } kCases[] = {
      {"ostrtp_2016_03_02_14_03_21_0.log.gz", "ostrtp_2016_03_02_14_03_21_0.log.gz"},
      {"logs\\a.log", "a.log"},
      {"C:\\Users\\x\\AppData\\b.log", "b.log"},
  };
  for (const auto& c : kCases) {
    ASSERT_TRUE(peer_->Reset());
    ASSERT_TRUE(peer_->Queue(Route{"PUT", "/v1/upload_file"}, Answer::Status(200, "ok")));
    std::string path = WriteFile(c.name, contents);
    CHttpClient client;
    EXPECT_EQ(client.UploadFile(peer_->Url(), "/v1/upload_file", path, "dev42"), 0);
    std::vector<RecordedRequest> requests = Received();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "PUT");
    EXPECT_EQ(requests[0].target,
              std::string("/v1/upload_file/v1.10.10_dev42_") + c.uploaded_as);
    EXPECT_EQ(requests[0].body, contents);
    EXPECT_FALSE(requests[0].Header("User-Agent").has_value());
  }
}

TEST_F(UploadFileTest, NameWithoutSeparatorAndOtherEngineVersion) {
  ASSERT_TRUE(peer_->Queue(Route{"PUT", "/up"}, Answer::Status(204)));
  WriteFile("plain.log", "x");
  std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(folder_);
  LogSetSdkVersion("2.0.1");
  CHttpClient client;
  int result = client.UploadFile(peer_->Url(), "/up", "plain.log", "D");
  LogSetSdkVersion("1.10.10");
  std::filesystem::current_path(previous);
  EXPECT_EQ(result, 0);
  std::vector<RecordedRequest> requests = Received();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/up/v2.0.1_D_plain.log");
}

TEST_F(UploadFileTest, MissingFileSendsNothing) {
  CHttpClient client;
  EXPECT_EQ(client.UploadFile(peer_->Url(), "/v1/upload_file", folder_ + "/absent.log", "D"),
            -1);
  EXPECT_EQ(client.UploadFile(peer_->Url(), "/v1/upload_file", folder_, "D"), -1);
  EXPECT_TRUE(Received().empty());
}

// A refused upload or one that got no answer throws a status exception naming the base URL;
// the server's answer never reaches the process's standard output.
TEST_F(UploadFileTest, FailureThrowsWithTheBaseUrlAndNothingIsPrinted) {
  std::string path = WriteFile("c.log", "log text");
  ASSERT_TRUE(peer_->Queue(Route{"PUT", "/v1/upload_file"},
                           {Answer::Status(500, "ANSWER-ON-STDOUT"),
                            Answer::Status(200, "ANSWER-ON-STDOUT")}));
  int closed_port = http_testing::ClosedLoopbackPort();
  ASSERT_GT(closed_port, 0);
  const std::string kUnreachable = "http://127.0.0.1:" + std::to_string(closed_port);
  const struct {
    std::string base;
    int thrown_status;  // -1: returns 0
  } kCases[] = {
      {peer_->Url(), 500},
      {kUnreachable, 0},
      {peer_->Url(), -1},
  };

  std::string captured_path = folder_ + "/stdout.txt";
  std::fflush(stdout);
  int saved_stdout = dup(STDOUT_FILENO);
  int capture = open(captured_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(capture, 0);
  dup2(capture, STDOUT_FILENO);
  close(capture);
  for (const auto& c : kCases) {
    CHttpClient client;
    try {
      EXPECT_EQ(client.UploadFile(c.base, "/v1/upload_file", path, "D"), 0);
      EXPECT_EQ(c.thrown_status, -1) << c.base;
    } catch (const HTTPStatusException& e) {
      EXPECT_EQ(e.http_code(), c.thrown_status);
      EXPECT_EQ(e.url(), c.base);
    }
  }
  std::fflush(stdout);
  dup2(saved_stdout, STDOUT_FILENO);
  close(saved_stdout);
  std::ifstream captured(captured_path, std::ios::binary);
  std::string printed((std::istreambuf_iterator<char>(captured)),
                      std::istreambuf_iterator<char>());
  EXPECT_EQ(printed.find("ANSWER-ON-STDOUT"), std::string::npos) << printed;
  EXPECT_EQ(Received().size(), 2u);
}

}  // namespace
}  // namespace ostrel
