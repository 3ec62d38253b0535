#include "engine/transport/network/curl_setup.h"

#include <cstdlib>
#include <mutex>

#include "engine/transport/util/process_settings.h"

namespace ostrel {

namespace {

constexpr char kAllowedProtocols[] = "http,https";

void ReleaseCurlGlobalState() { curl_global_cleanup(); }

}  // namespace

void EnsureCurlGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    curl_global_init(CURL_GLOBAL_ALL);
    // Registered after the init, so it runs after the destructors of every static object that
    // was complete before this first call (a library's atexit runs when it unloads).
    std::atexit(&ReleaseCurlGlobalState);
  });
}

void ApplyEasyDefaults(CURL* curl) {
  if (curl == nullptr) return;
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kDefaultTimeoutSeconds);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, kDefaultTimeoutSeconds);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols);
  HttpProxySetting proxy = GetHttpProxy();
  if (!proxy.host.empty()) {
    curl_easy_setopt(curl, CURLOPT_PROXYPORT, static_cast<long>(proxy.port));
    // libcurl copies the text.
    curl_easy_setopt(curl, CURLOPT_PROXY, proxy.host.c_str());
  }
}

}  // namespace ostrel
