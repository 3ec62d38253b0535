/*
 * Hands SDP uploads to a request object under one mutex, which also guards the settings and report
 * figures because completions read them on the request's thread. Put and Stop move the old request
 * out under the lock and destroy it after unlocking. Put uses the URL and user agent as they
 * stand, so both are set first.
 */
#include "engine/sessions/upload/sdp_upload.h"

#include <curl/curl.h>

#include "engine/transport/avformat/sdp.h"

namespace ostrel {

SDPUpload::SDPUpload() = default;

// Joins the request's thread while the mutex and the figures its completion reads still exist.
SDPUpload::~SDPUpload() { Stop(); }

int SDPUpload::Put(const std::string& sdp_text, AsyncHttpRequest::Callback done) {
  std::unique_ptr<AsyncHttpRequest> previous;
  int result = -1;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_) return -1;
    previous = std::move(request_);
    request_ = std::make_unique<AsyncHttpRequest>();
    if (request_->handle() != nullptr)
      curl_easy_setopt(request_->handle(), CURLOPT_USERAGENT, user_agent_.c_str());
    // Starts before the previous request is joined, so that one's completion may still be running.
    result = request_->Upload(url_, sdp_text.data(), static_cast<int>(sdp_text.size()),
                              std::move(done));
  }
  // The previous request's completion reads this object's figures (under mutex_), so its
  // thread is waited for only after the mutex is released.
  previous.reset();
  return result;
}

void SDPUpload::Stop() {
  std::unique_ptr<AsyncHttpRequest> running;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Nothing clears this flag, so every later Put returns -1.
    stopped_ = true;
    running = std::move(request_);
  }
  // Joined outside the mutex for the same reason as in Put.
  running.reset();
}

void SDPUpload::set_url(const std::string& url) {
  std::lock_guard<std::mutex> lock(mutex_);
  url_ = url;
}

std::string SDPUpload::url() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return url_;
}

void SDPUpload::set_user_agent(const std::string& user_agent) {
  std::lock_guard<std::mutex> lock(mutex_);
  user_agent_ = user_agent;
}

void SDPUpload::set_sdp_info(std::shared_ptr<avformat::SdpInfo> sdp) {
  std::lock_guard<std::mutex> lock(mutex_);
  sdp_ = std::move(sdp);
}

// The lock covers the pointer, not the SdpInfo it shares with the caller.
std::shared_ptr<avformat::SdpInfo> SDPUpload::sdp_info() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sdp_;
}

int SDPUpload::result() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return result_;
}

// Put leaves the result alone: it stays -1, or the last value set, until this call.
void SDPUpload::set_result(int result) {
  std::lock_guard<std::mutex> lock(mutex_);
  result_ = result;
}

std::string SDPUpload::http_response() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return http_response_;
}

}  // namespace ostrel
