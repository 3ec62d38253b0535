#include "engine/transport/network/async_http_request.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/transport/log/log.h"
#include "engine/transport/network/curl_setup.h"
#include "engine/transport/util/url_utils.h"

namespace ostrel {

namespace {

enum RequestKind {
  kNotStarted = 0,
  kGetRequest = 1,
  kUploadRequest = 2,
};

// How long the request thread waits for socket activity before it looks at the stop flag.
constexpr int kWaitMilliseconds = 10;

// Everything one request keeps; its thread gets a pointer to it.
struct RequestState {
  // Written before the thread starts, then read by it only.
  std::string url;
  AsyncHttpRequest::Callback callback;
  int kind = kNotStarted;  // guarded by mutex
  CURL* curl = nullptr;
  curl_slist* headers = nullptr;
  // Touched by the request thread only while it runs.
  std::vector<char> response;
  bool response_too_large = false;
  std::vector<char> upload;
  size_t upload_offset = 0;

  std::mutex mutex;
  std::thread thread;  // guarded by mutex: started and taken away under it
  std::atomic<bool> stop{false};  // set under mutex, read by the request thread
};

size_t KeepResponse(char* data, size_t size, size_t count, void* user) {
  auto* state = static_cast<RequestState*>(user);
  const size_t bytes = size * count;
  if (!state->callback) return bytes;
  if (state->response.size() + bytes > kMaxAnswerBodyBytes) {
    // Anything but the count offered ends the transfer with CURLE_WRITE_ERROR.
    state->response_too_large = true;
    return 0;
  }
  state->response.insert(state->response.end(), data, data + bytes);
  return bytes;
}

size_t HandOutUpload(char* buffer, size_t size, size_t count, void* user) {
  auto* state = static_cast<RequestState*>(user);
  size_t left = state->upload.size() - state->upload_offset;
  size_t chunk = size * count < left ? size * count : left;
  std::copy_n(state->upload.data() + state->upload_offset, chunk, buffer);
  state->upload_offset += chunk;
  return chunk;
}

// The request thread: drives the transfer in short waits so that a stop is seen within one
// wait, then reports the result unless the request was stopped. Nothing of the state is
// touched after the callback returns, so the callback may delete the request.
void RunRequest(RequestState* state) {
  CURLM* multi = curl_multi_init();
  bool added = multi != nullptr && state->curl != nullptr &&
               curl_multi_add_handle(multi, state->curl) == CURLM_OK;
  bool finished = !added;
  CURLcode result = added ? CURLE_OK : CURLE_FAILED_INIT;
  while (!finished && !state->stop.load()) {
    int ready = 0;
    curl_multi_wait(multi, nullptr, 0, kWaitMilliseconds, &ready);
    int running = 0;
    CURLMcode code;
    do {
      code = curl_multi_perform(multi, &running);
    } while (code == CURLM_CALL_MULTI_PERFORM);
    if (code != CURLM_OK) {
      finished = true;
      result = CURLE_FAILED_INIT;
    } else if (running == 0) {
      finished = true;
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg == CURLMSG_DONE) result = message->data.result;
      }
    }
  }
  long status = 0;
  if (added) {
    if (finished && result == CURLE_OK) {
      curl_easy_getinfo(state->curl, CURLINFO_RESPONSE_CODE, &status);
    }
    curl_multi_remove_handle(multi, state->curl);
  }
  if (multi != nullptr) curl_multi_cleanup(multi);
  if (!finished || state->stop.load() || !state->callback) return;
  if (result != CURLE_OK) {
    if (state->response_too_large) {
      OSTREL_LOGE("http answer larger than %zu bytes refused, url %s", kMaxAnswerBodyBytes,
                  BlankTokensInUrl(state->url).c_str());
    }
    status = 0;
    state->response.clear();
    state->response.shrink_to_fit();
  }
  // One zero byte after the body lets the callback read it as text.
  state->response.push_back('\0');
  // Moved out so that the callback may destroy the request (and the state) while it runs.
  AsyncHttpRequest::Callback callback = std::move(state->callback);
  callback(static_cast<int>(status), state->response.data(),
           static_cast<int>(state->response.size() - 1));
}

}  // namespace

struct AsyncHttpRequest::State : RequestState {};

AsyncHttpRequest::AsyncHttpRequest() : state_(std::make_unique<State>()) {
  EnsureCurlGlobalInit();
  state_->curl = curl_easy_init();
  ApplyEasyDefaults(state_->curl);
  if (state_->curl != nullptr) {
    curl_easy_setopt(state_->curl, CURLOPT_USERAGENT, kDefaultUserAgent);
  }
}

AsyncHttpRequest::~AsyncHttpRequest() {
  Stop();
  if (state_->curl != nullptr) curl_easy_cleanup(state_->curl);
  curl_slist_free_all(state_->headers);
}

CURL* AsyncHttpRequest::handle() const { return state_->curl; }

int AsyncHttpRequest::Get(const std::string& url, Callback callback) {
  RequestState& state = *state_;
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.kind != kNotStarted) return -1;
  state.kind = kGetRequest;
  state.url = url;
  state.callback = std::move(callback);
  state.response.clear();
  if (state.curl != nullptr) {
    curl_easy_setopt(state.curl, CURLOPT_URL, state.url.c_str());
    curl_easy_setopt(state.curl, CURLOPT_WRITEFUNCTION, &KeepResponse);
    curl_easy_setopt(state.curl, CURLOPT_WRITEDATA, &state);
    curl_easy_setopt(state.curl, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(state.curl, CURLOPT_FORBID_REUSE, 1L);
  }
  if (state.stop.load()) return 0;
  try {
    state.thread = std::thread(&RunRequest, &state);
  } catch (const std::system_error&) {
    return -1;
  }
  return 0;
}

int AsyncHttpRequest::Upload(const std::string& url, const void* data, int length,
                             Callback callback) {
  RequestState& state = *state_;
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.kind != kNotStarted || data == nullptr || length < 0) return -1;
  state.kind = kUploadRequest;
  state.url = url;
  state.callback = std::move(callback);
  state.response.clear();
  const char* bytes = static_cast<const char*>(data);
  state.upload.assign(bytes, bytes + length);
  state.upload_offset = 0;
  // An empty "Expect:" keeps libcurl from waiting for a 100-continue before the body.
  state.headers = curl_slist_append(nullptr, "Expect:");
  if (state.curl != nullptr) {
    curl_easy_setopt(state.curl, CURLOPT_URL, state.url.c_str());
    curl_easy_setopt(state.curl, CURLOPT_HTTPHEADER, state.headers);
    curl_easy_setopt(state.curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(state.curl, CURLOPT_READFUNCTION, &HandOutUpload);
    curl_easy_setopt(state.curl, CURLOPT_READDATA, &state);
    curl_easy_setopt(state.curl, CURLOPT_WRITEFUNCTION, &KeepResponse);
    curl_easy_setopt(state.curl, CURLOPT_WRITEDATA, &state);
    curl_easy_setopt(state.curl, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(state.curl, CURLOPT_INFILESIZE, static_cast<long>(length));
  }
  if (state.stop.load()) return 0;
  try {
    state.thread = std::thread(&RunRequest, &state);
  } catch (const std::system_error&) {
    return -1;
  }
  return 0;
}

void AsyncHttpRequest::Stop() {
  std::thread thread;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stop.store(true);
    thread = std::move(state_->thread);
  }
  if (!thread.joinable()) return;
  // A callback that stops (or deletes) its own request cannot wait for its own thread; that
  // thread touches nothing of the request once the callback returns.
  if (thread.get_id() == std::this_thread::get_id()) {
    thread.detach();
  } else {
    thread.join();
  }
}

}  // namespace ostrel
