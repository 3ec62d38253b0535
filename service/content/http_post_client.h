// One HTTP POST of a form body through libcurl's easy interface, on a fresh connection that is
// closed afterwards. The status reporter makes one client per upload on its own thread.
//
//   content::HttpPostClient client;
//   client.SetTimeout(1);
//   std::string response;
//   long status = 0;
//   int result = client.Post("http://127.0.0.1:8902/v1/log/app/upload/rtp/start", body,
//                            &response, &status);
//
// The answer is kept only up to kMaxResponseBytes; the rest is read and dropped, so a server
// cannot make the service grow by answering without end.
#ifndef SERVICE_CONTENT_HTTP_POST_CLIENT_H_
#define SERVICE_CONTENT_HTTP_POST_CLIENT_H_

#include <cstddef>
#include <string>

typedef void CURL;

namespace content {

class HttpPostClient {
 public:
  static constexpr char kUserAgent[] = "CURL HTTP Client 1.0";
  static constexpr long kDefaultTimeoutSeconds = 6;
  static constexpr size_t kMaxResponseBytes = 64 * 1024;

  // Both time-outs are kDefaultTimeoutSeconds.
  HttpPostClient();
  ~HttpPostClient();
  HttpPostClient(const HttpPostClient&) = delete;
  HttpPostClient& operator=(const HttpPostClient&) = delete;

  // The connect time-out and the time-out of the whole transfer.
  void SetTimeout(long seconds);
  // Proxies named by the environment are not used for any host (for tests on loopback).
  void BypassProxies();
  // Traces the transfer to standard error.
  void set_verbose(bool verbose) { verbose_ = verbose; }

  // Posts `body` as the form body (the library's default form content type) and returns
  // libcurl's result code, CURLE_FAILED_INIT (2) when there is no handle. `response` gets the
  // answer's first bytes and `response_code` its status, 0 when none came.
  int Post(const std::string& url, const std::string& body, std::string* response,
           long* response_code);

 private:
  static size_t OnResponseData(char* data, size_t size, size_t count, void* response);

  bool verbose_ = false;
  const std::string user_agent_;
  CURL* curl_;
};

}  // namespace content

#endif  // SERVICE_CONTENT_HTTP_POST_CLIENT_H_
