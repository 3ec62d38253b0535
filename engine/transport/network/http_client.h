// Synchronous HTTP over libcurl, on the caller's thread. Failures are exceptions: a transport
// failure after every retry is HTTPConnectionException, a status outside 200..204 is
// HTTPStatusException.
#ifndef ENGINE_TRANSPORT_NETWORK_HTTP_CLIENT_H_
#define ENGINE_TRANSPORT_NETWORK_HTTP_CLIENT_H_

#include <curl/curl.h>

#include <string>

namespace ostrel {

class IHttpClient {
 public:
  virtual ~IHttpClient() = default;
  // Each returns 0 after a status of 200 to 204, 2 when the client has no easy handle (nothing
  // is sent), and throws otherwise. The body is appended to `response` (what a failed attempt
  // had received is taken off again before a retry); `http_status` receives the status either
  // way. An answer body beyond kMaxAnswerBodyBytes ends the request at once with
  // HTTPConnectionException (CURLE_WRITE_ERROR). The callers pass a retry count of 2.
  virtual int Put(const std::string& url, const std::string& body, std::string* response,
                  int* http_status, int retry_count) = 0;
  virtual int Post(const std::string& url, const std::string& form_body, std::string* response,
                   int* http_status, int retry_count) = 0;
  virtual int Get(const std::string& url, std::string* response, int* http_status,
                  int retry_count) = 0;
  virtual void SetDebug(bool on) = 0;
  virtual void SetUserAgent(const std::string& user_agent) = 0;
  virtual void SetTimeout(int seconds) = 0;
};

class CHttpClient : public IHttpClient {
 public:
  CHttpClient();
  ~CHttpClient() override;
  CHttpClient(const CHttpClient&) = delete;
  CHttpClient& operator=(const CHttpClient&) = delete;

  int Put(const std::string& url, const std::string& body, std::string* response,
          int* http_status, int retry_count) override;
  int Post(const std::string& url, const std::string& form_body, std::string* response,
           int* http_status, int retry_count) override;
  int Get(const std::string& url, std::string* response, int* http_status,
          int retry_count) override;
  void SetDebug(bool on) override;
  void SetUserAgent(const std::string& user_agent) override;
  void SetTimeout(int seconds) override;

  // PUTs a local file to base_url + path + "/v" + engine version + "_" + device id + "_" +
  // file name. 0 on success, -1 when the file cannot be opened; throws on an HTTP failure.
  int UploadFile(const std::string& base_url, const std::string& path,
                 const std::string& local_file_path, const std::string& device_id);

 private:
  bool debug_ = false;
  std::string user_agent_;
  CURL* curl_ = nullptr;
};

}  // namespace ostrel

#endif  // ENGINE_TRANSPORT_NETWORK_HTTP_CLIENT_H_
