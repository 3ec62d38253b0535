// One HTTP GET (or HEAD) of an http or https URL, run on the IO loop of the thread that makes
// it, through its context's transfer driver.
//
// Start() begins; the delegate is then told, on this thread and never from inside Start():
//   OnReceivedRedirect  for each redirect (3xx with a Location); the request follows it unless
//                       the delegate defers it (then FollowDeferredRedirect or Cancel). Only
//                       http and https targets are followed, at most 20 in a row.
//   OnResponseStarted   once the response is there, or the request failed (see status()).
// Read() then hands out the body; the whole body is held by the time the response starts, so
// every read answers at once (true with 0 bytes at the end) and OnReadCompleted is never
// needed, though a delegate must have it. What the system fetches (upload addresses, small
// JSON answers) is a few kilobytes: a body larger than kMaxBodySize fails the request with
// ERR_FILE_TOO_BIG (at once when its declared length says so), and a server that sends nothing
// for the silence time-out fails it with ERR_TIMED_OUT; both are logged with the host.
// Destroying the request cancels it; no delegate call follows.
#ifndef NET_URL_REQUEST_H_
#define NET_URL_REQUEST_H_

#include <curl/curl.h>

#include <string>

#include "base/memory/weak_ptr.h"
#include "base/threading/thread_checker.h"
#include "net/curl_multi_driver.h"
#include "net/io_buffer.h"
#include "net/url_request_status.h"
#include "url/gurl.h"

namespace net {

class URLRequestContext;

class URLRequest : public CurlMultiDriver::Transfer {
 public:
  class Delegate {
   public:
    virtual void OnReceivedRedirect(URLRequest* /*request*/, const GURL& /*new_url*/,
                                    bool* /*defer_redirect*/) {}
    virtual void OnResponseStarted(URLRequest* request) = 0;
    virtual void OnReadCompleted(URLRequest* request, int bytes_read) = 0;

   protected:
    virtual ~Delegate() = default;
  };

  static constexpr int kMaxRedirects = 20;
  static constexpr size_t kMaxBodySize = 1024 * 1024;
  static constexpr int kDefaultSilenceTimeoutSeconds = 30;

  URLRequest(const GURL& url, Delegate* delegate, URLRequestContext* context);
  ~URLRequest() override;
  URLRequest(const URLRequest&) = delete;
  URLRequest& operator=(const URLRequest&) = delete;

  // "GET" (the default) or "HEAD"; any other method fails at start.
  void set_method(const std::string& method) { method_ = method; }
  const std::string& method() const { return method_; }
  void set_load_flags(int flags) { load_flags_ = flags; }
  int load_flags() const { return load_flags_; }
  // How long the server may send nothing (before and within its answer); whole seconds, at
  // least one. Takes effect at the next Start.
  void set_silence_timeout_seconds(int seconds) {
    silence_timeout_seconds_ = seconds < 1 ? 1 : seconds;
  }

  void Start();
  void Cancel();
  void FollowDeferredRedirect();

  // Copies up to `max_bytes` of the body: true with the count (0 at the end) when the request
  // succeeded, false otherwise.
  bool Read(IOBuffer* buf, int max_bytes, int* bytes_read);

  const URLRequestStatus& status() const { return status_; }
  bool is_pending() const { return status_.is_io_pending(); }
  // The HTTP status of the last response; -1 when none arrived.
  int GetResponseCode() const { return response_code_; }
  // The URL now being fetched (after redirects) and the one first asked for.
  const GURL& url() const { return url_; }
  const GURL& original_url() const { return original_url_; }
  int redirect_count() const { return redirect_count_; }

 private:
  static size_t OnBodyBytes(char* data, size_t size, size_t count, void* request);

  void StartTransfer();
  void OnTransferDone(CURLcode result) override;
  void HandleTransferDone(CURLcode result);
  void HandleRedirect(const GURL& target);
  // Ends the request with a failure and tells the delegate.
  void Fail(int error);
  void NotifyResponseStarted();
  void ReleaseHandle();

  GURL original_url_;
  GURL url_;
  Delegate* delegate_;
  URLRequestContext* context_;
  std::string method_ = "GET";
  int load_flags_ = 0;
  int silence_timeout_seconds_ = kDefaultSilenceTimeoutSeconds;
  URLRequestStatus status_;
  int response_code_ = -1;
  int redirect_count_ = 0;
  GURL deferred_redirect_;

  CURL* easy_ = nullptr;
  struct curl_slist* headers_ = nullptr;
  std::string body_;
  bool body_too_big_ = false;
  size_t read_offset_ = 0;

  base::ThreadChecker thread_checker_;
  base::WeakPtrFactory<URLRequest> weak_factory_;
};

}  // namespace net

#endif  // NET_URL_REQUEST_H_
