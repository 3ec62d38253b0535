/*
 * Wraps one libcurl easy handle that lives as long as the object. Time-outs and the proxy bypass
 * are stored on the handle and hold for later posts, while Post sets its request options anew,
 * blocks until the transfer ends and gathers the answer through the write callback. Without a
 * handle the setters do nothing.
 */
#include "service/content/http_post_client.h"

#include <curl/curl.h>

#include <algorithm>

namespace content {

HttpPostClient::HttpPostClient() : user_agent_(kUserAgent), curl_(curl_easy_init()) {
  SetTimeout(kDefaultTimeoutSeconds);
}

HttpPostClient::~HttpPostClient() {
  if (curl_) curl_easy_cleanup(curl_);
}

void HttpPostClient::SetTimeout(long seconds) {
  if (!curl_) return;
  curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT, seconds);
  curl_easy_setopt(curl_, CURLOPT_TIMEOUT, seconds);
}

void HttpPostClient::BypassProxies() {
  if (curl_) curl_easy_setopt(curl_, CURLOPT_NOPROXY, "*");
}

int HttpPostClient::Post(const std::string& url, const std::string& body, std::string* response,
                         long* response_code) {
  response->clear();
  *response_code = 0;
  if (!curl_) return CURLE_FAILED_INIT;
  curl_easy_setopt(curl_, CURLOPT_VERBOSE, verbose_ ? 1L : 0L);
  curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl_, CURLOPT_POST, 1L);
  curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  // libcurl keeps this pointer without copying the bytes, so the body must live until the perform
  // call returns. The explicit size above lets it contain NUL bytes.
  curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(curl_, CURLOPT_READFUNCTION, nullptr);
  curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &HttpPostClient::OnResponseData);
  curl_easy_setopt(curl_, CURLOPT_WRITEDATA, response);
  // The upload thread has no use for signals, and a time-out must not raise one.
  curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl_, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(curl_, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(curl_, CURLOPT_USERAGENT, user_agent_.c_str());
  const CURLcode result = curl_easy_perform(curl_);
  curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, response_code);
  return result;
}

size_t HttpPostClient::OnResponseData(char* data, size_t size, size_t count, void* response) {
  auto* text = static_cast<std::string*>(response);
  const size_t bytes = size * count;
  // Capping the held size first keeps the unsigned subtraction from wrapping. With 65000 bytes
  // held, room is 536, so a chunk of 1000 adds 536.
  const size_t room = kMaxResponseBytes - std::min(text->size(), kMaxResponseBytes);
  text->append(data, std::min(bytes, room));
  // Everything counts as taken, so the transfer goes on and ends as the server ends it.
  return bytes;
}

}  // namespace content
