#include "net/url_request_context.h"

#include <curl/curl.h>

#include <mutex>

#include "base/logging.h"
#include "net/curl_multi_driver.h"

namespace net {

URLRequestContext::URLRequestContext() {
  // libcurl's global set-up is not thread-safe; it runs once per process, and stays.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

URLRequestContext::~URLRequestContext() = default;

CurlMultiDriver* URLRequestContext::driver() {
  DCHECK(thread_checker_.CalledOnValidThread());
  if (!driver_) driver_ = std::make_unique<CurlMultiDriver>();
  return driver_.get();
}

}  // namespace net
