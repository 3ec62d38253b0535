#include "testing/peer_process/control_exchange.h"

#include <curl/curl.h>

#include <mutex>

namespace sorvetil::peer_process {

namespace {

size_t AppendToString(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  // libcurl aborts the transfer if the count returned differs from what it handed over.
  return size * count;
}

}  // namespace

void InitCurlOnce() {
  // Threads that arrive during the first call wait until the global setup is done.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

int ControlExchange(uint16_t port, const std::string& method, const std::string& path,
                    const std::string& body, std::string* response, long timeout_ms,
                    long connect_timeout_ms) {
  InitCurlOnce();
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return -1;
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/__peer/" + path;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Proxy variables of the machine must not take the test's own requests elsewhere.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout_ms);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, connect_timeout_ms);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &AppendToString);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, response);
  curl_slist* headers = nullptr;
  if (method == "POST") {
    headers = curl_slist_append(headers, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // The size must be set before the copy: libcurl then copies that many bytes instead of
    // stopping at a zero byte.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, body.c_str());
  }
  CURLcode result = curl_easy_perform(curl);
  long status = -1;
  // A reply such as 404 is still CURLE_OK and comes back as its status.
  if (result == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  // Freed after the handle that uses the list; for other methods than POST it is null, which
  // libcurl accepts.
  curl_slist_free_all(headers);
  return static_cast<int>(status);
}

}  // namespace sorvetil::peer_process
