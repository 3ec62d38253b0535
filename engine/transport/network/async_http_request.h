// One HTTP GET or upload on a thread of its own; the result reaches a callback on that thread.
// An object runs at most one request in its life; Stop (and the destructor) joins the thread,
// and a stopped request calls no callback.
#ifndef ENGINE_TRANSPORT_NETWORK_ASYNC_HTTP_REQUEST_H_
#define ENGINE_TRANSPORT_NETWORK_ASYNC_HTTP_REQUEST_H_

#include <curl/curl.h>

#include <functional>
#include <memory>
#include <string>

namespace ostrel {

class AsyncHttpRequest {
 public:
  // (HTTP status, response bytes followed by one zero byte, length without the zero byte).
  // A failed transfer gives status 0 and an empty body; so does an answer body beyond
  // kMaxAnswerBodyBytes, which is logged and not read further.
  using Callback = std::function<void(int http_status, const char* body, int length)>;

  AsyncHttpRequest();
  ~AsyncHttpRequest();
  AsyncHttpRequest(const AsyncHttpRequest&) = delete;
  AsyncHttpRequest& operator=(const AsyncHttpRequest&) = delete;

  // The easy handle, for options of the caller's own (user agent, millisecond time-outs) set
  // before the request starts.
  CURL* handle() const;

  // 0 when the request thread was started, -1 when this object already ran a request (or, for
  // Upload, the data is null or the length negative).
  int Get(const std::string& url, Callback callback);
  int Upload(const std::string& url, const void* data, int length, Callback callback);
  void Stop();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace ostrel

#endif  // ENGINE_TRANSPORT_NETWORK_ASYNC_HTTP_REQUEST_H_
