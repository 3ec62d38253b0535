// What the URL requests of one IO thread share: the host resolver, the request headers, and
// the driver of their transfers. Made, used and destroyed on that thread; it must outlive its
// requests. Each part is set once and owned by the context.
#ifndef NET_URL_REQUEST_CONTEXT_H_
#define NET_URL_REQUEST_CONTEXT_H_

#include <memory>

#include "base/threading/thread_checker.h"
#include "net/host_resolver.h"
#include "net/http_user_agent_settings.h"

namespace net {

class CurlMultiDriver;

class URLRequestContext {
 public:
  URLRequestContext();
  ~URLRequestContext();
  URLRequestContext(const URLRequestContext&) = delete;
  URLRequestContext& operator=(const URLRequestContext&) = delete;

  HostResolver* host_resolver() const { return host_resolver_.get(); }
  void set_host_resolver(std::unique_ptr<HostResolver> resolver) {
    host_resolver_ = std::move(resolver);
  }
  const HttpUserAgentSettings* http_user_agent_settings() const {
    return user_agent_settings_.get();
  }
  void set_http_user_agent_settings(std::unique_ptr<HttpUserAgentSettings> settings) {
    user_agent_settings_ = std::move(settings);
  }

  // Made on first use.
  CurlMultiDriver* driver();

 private:
  std::unique_ptr<HostResolver> host_resolver_;
  std::unique_ptr<HttpUserAgentSettings> user_agent_settings_;
  std::unique_ptr<CurlMultiDriver> driver_;
  base::ThreadChecker thread_checker_;
};

}  // namespace net

#endif  // NET_URL_REQUEST_CONTEXT_H_
