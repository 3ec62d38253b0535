#include "service/media/live/private_road/http_request_context.h"

#include <memory>

#include "net/host_resolver.h"
#include "net/http_user_agent_settings.h"

namespace media {

namespace {

constexpr size_t kMaxConcurrentResolves = 10;
constexpr size_t kMaxResolveRetries = 3;

}  // namespace

HttpRequestContext* HttpRequestContext::GetInstance() {
  // Never destroyed: requests may still be finishing while the process ends. This kit keeps no
  // cache, so the no-cache transaction layer has nothing to set up.
  static HttpRequestContext* const instance = new HttpRequestContext();
  return instance;
}

HttpRequestContext::HttpRequestContext() {
  if (!host_resolver()) {
    set_host_resolver(
        net::HostResolver::CreateSystemResolver(kMaxConcurrentResolves, kMaxResolveRetries));
  }
  if (!http_user_agent_settings()) {
    set_http_user_agent_settings(std::make_unique<net::HttpUserAgentSettings>(
        "en-us,fr", "iso-8859-1,*,utf-8", std::string()));
  }
}

}  // namespace media
