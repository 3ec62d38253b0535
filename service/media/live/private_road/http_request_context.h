// The one URL request context of the service's HTTP requests: made on the IO thread on first
// use and kept until the process ends.
#ifndef SERVICE_MEDIA_LIVE_PRIVATE_ROAD_HTTP_REQUEST_CONTEXT_H_
#define SERVICE_MEDIA_LIVE_PRIVATE_ROAD_HTTP_REQUEST_CONTEXT_H_

#include "net/url_request_context.h"

namespace media {

class HttpRequestContext : public net::URLRequestContext {
 public:
  // On the IO thread only.
  static HttpRequestContext* GetInstance();

  HttpRequestContext(const HttpRequestContext&) = delete;
  HttpRequestContext& operator=(const HttpRequestContext&) = delete;

 private:
  HttpRequestContext();
  ~HttpRequestContext() = default;
};

}  // namespace media

#endif  // SERVICE_MEDIA_LIVE_PRIVATE_ROAD_HTTP_REQUEST_CONTEXT_H_
