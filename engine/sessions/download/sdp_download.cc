/*
 * Runs one HTTP GET at a time and turns its answer into a filtered SDP model, handing results
 * between threads through atomics and two mutexes. Fetch copies its inputs, starts the request and
 * polls done_, while OnResponse filters the body through ReadPlayedSdp, publishes the results and
 * raises done_ last. Lock order is request_mutex_ before result_mutex_; OnResponse takes only the
 * latter, so a thread holding the former can join it.
 */
#include "engine/sessions/download/sdp_download.h"

#include <curl/curl.h>

#include "engine/sessions/common/http_answer.h"
#include "engine/transport/avformat/sdp.h"
#include "engine/transport/avformat/sdp_media.h"
#include "engine/transport/log/log.h"
#include "engine/transport/network/async_http_request.h"
#include "engine/transport/network/curl_setup.h"
#include "engine/transport/util/time_utils.h"

namespace ostrel {
namespace {

constexpr uint16_t kAudioPayloadTypeWithFrameSize = 97;

}  // namespace

std::shared_ptr<avformat::SdpInfo> ReadPlayedSdp(const char* body, int length) {
  auto sdp = std::make_shared<avformat::SdpInfo>();
  // Empty input yields an empty model, not null, so callers can read media() without a check.
  if (body == nullptr || length < 1) return sdp;
  bool video_kept = false;
  bool audio_kept = false;
  sdp->Parse(body, static_cast<size_t>(length),
             [&video_kept, &audio_kept](const avformat::SdpMedia& media) {
               // The callback's return value decides whether a description stays. The assignment
               // both sets the flag and returns true, so a second H.264 description falls through
               // and is dropped.
               if (!video_kept && avformat::IsH264Media(media)) return video_kept = true;
               if (!audio_kept && avformat::IsAacMedia(media)) return audio_kept = true;
               return false;
             });
  return sdp;
}

SDPDownload::SDPDownload() : sdp_(std::make_shared<avformat::SdpInfo>()) {}

SDPDownload::~SDPDownload() {
  std::lock_guard<std::mutex> lock(request_mutex_);
  if (request_) request_->Stop();
  request_.reset();
}

int SDPDownload::Fetch(int timeout_ms, const std::function<bool()>& out_of_time) {
  std::string url;
  std::string user_agent;
  {
    std::lock_guard<std::mutex> result_lock(result_mutex_);
    url = url_;
    user_agent = user_agent_;
  }
  {
    std::lock_guard<std::mutex> lock(request_mutex_);
    // Checked under the mutex Stop takes: Stop either set the flag already or waits and then finds
    // the new request to end.
    if (stopped_.load()) return kFetchStopped;
    if (request_) request_->Stop();
    request_ = std::make_unique<AsyncHttpRequest>();
    // curl keeps its own copy of the text.
    curl_easy_setopt(request_->handle(), CURLOPT_USERAGENT, user_agent.c_str());
    if (timeout_ms > 0 && timeout_ms < kDefaultTimeoutSeconds * 1000) {
      // curl_easy_setopt is variadic and reads a long for these options, so an int must be
      // converted first.
      const long bound_ms = timeout_ms;
      curl_easy_setopt(request_->handle(), CURLOPT_CONNECTTIMEOUT_MS, bound_ms);
      curl_easy_setopt(request_->handle(), CURLOPT_TIMEOUT_MS, bound_ms);
    }
    OSTREL_LOGI("get sdp, url: %s", url.c_str());
    // Reset before Get, since the answer may arrive before Get returns; clearing done_ afterwards
    // could lose it and leave the loop waiting.
    done_.store(false);
    taken_.store(false);
    {
      std::lock_guard<std::mutex> result_lock(result_mutex_);
      // Only the text is emptied for a new fetch; sdp_ and the audio frame size keep their values
      // until a playable answer replaces them.
      sdp_text_.clear();
    }
    last_status_.store(0);
    if (request_->Get(url, [this](int status, const char* body, int length) {
          OnResponse(status, body, length);
        }) != 0) {
      return kFetchFailed;
    }
  }
  while (!done_.load() && !stopped_.load()) {
    if (out_of_time && out_of_time()) {
      std::lock_guard<std::mutex> lock(request_mutex_);
      // Ending the request joins its thread: an answer that came in meanwhile is complete.
      if (request_) request_->Stop();
      if (!done_.load()) {
        last_status_.store(0);
        return kFetchFailed;
      }
      break;
    }
    SleepMicroseconds(kWaitStepMs * 1000);
  }
  // An answer completed before the stop was noticed is still judged on its merits.
  if (stopped_.load() && !done_.load()) return kFetchStopped;
  return IsHttpSuccess(last_status_.load()) && taken_.load() ? kFetchOk : kFetchFailed;
}

void SDPDownload::OnResponse(int http_status, const char* body, int length) {
  last_status_.store(http_status);
  if (IsHttpSuccess(http_status)) {
    std::shared_ptr<avformat::SdpInfo> sdp = ReadPlayedSdp(body, length);
    if (sdp->media().empty()) {
      // A server that answers 200 with something else (an error page, nothing, other codecs)
      // has no SDP for this stream: the session retries as it does for any SDP it cannot have,
      // and plays nothing from it.
      OSTREL_LOGE("sdp answer of %d bytes holds no h264 or aac media description, url: %s",
                  body != nullptr ? length : 0, url().c_str());
      done_.store(true);
      return;
    }
    // Only payload type 97 updates the size: an SDP whose sole audio is type 116 leaves the
    // earlier value standing.
    for (const auto& media : sdp->media()) {
      if (media->payload_type == kAudioPayloadTypeWithFrameSize) {
        audio_frame_size_.store(media->constant_duration);
        break;
      }
    }
    // Taken this late because url() above locks the same non-recursive mutex.
    std::lock_guard<std::mutex> lock(result_mutex_);
    sdp_ = sdp;
    sdp_text_.assign(body, static_cast<size_t>(length));
    taken_.store(true);
  }
  done_.store(true);
}

void SDPDownload::Stop() {
  std::lock_guard<std::mutex> lock(request_mutex_);
  // Nothing clears this flag, so every later Fetch returns kFetchStopped.
  stopped_.store(true);
  if (request_) request_->Stop();
}

void SDPDownload::set_url(const std::string& url) {
  std::lock_guard<std::mutex> lock(result_mutex_);
  url_ = url;
}

std::string SDPDownload::url() const {
  std::lock_guard<std::mutex> lock(result_mutex_);
  return url_;
}

void SDPDownload::set_user_agent(const std::string& user_agent) {
  std::lock_guard<std::mutex> lock(result_mutex_);
  user_agent_ = user_agent;
}

std::string SDPDownload::sdp_text() const {
  std::lock_guard<std::mutex> lock(result_mutex_);
  return sdp_text_;
}

std::shared_ptr<avformat::SdpInfo> SDPDownload::sdp_info() const {
  std::lock_guard<std::mutex> lock(result_mutex_);
  // A later answer swaps the pointer instead of changing the model, so a caller's copy stays
  // valid.
  return sdp_;
}

}  // namespace ostrel
