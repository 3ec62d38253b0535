#include "engine/transport/network/http_client.h"

#include <sys/stat.h>

#include <cstdio>

#include "engine/transport/log/log.h"
#include "engine/transport/log/log_internal.h"
#include "engine/transport/network/curl_setup.h"
#include "engine/transport/network/http_debug_trace.h"
#include "engine/transport/network/http_exceptions.h"
#include "engine/transport/util/time_utils.h"
#include "engine/transport/util/url_utils.h"

namespace ostrel {

namespace {

constexpr int kNoHandle = 2;
constexpr int kRetryPauseMicroseconds = 10000;

// The body of a Put, handed to libcurl front to back.
struct BodyReader {
  const std::string* body;
  size_t offset;
};

size_t ReadBody(char* buffer, size_t size, size_t count, void* user) {
  BodyReader* reader = static_cast<BodyReader*>(user);
  size_t left = reader->body->size() - reader->offset;
  size_t chunk = size * count < left ? size * count : left;
  reader->body->copy(buffer, chunk, reader->offset);
  reader->offset += chunk;
  return chunk;
}

size_t ReadFile(char* buffer, size_t size, size_t count, void* user) {
  return std::fread(buffer, size, count, static_cast<std::FILE*>(user));
}

// Where one request's answer goes: appended to what the caller's text held before the
// request, kept to kMaxAnswerBodyBytes.
struct ResponseSink {
  std::string* text;
  size_t start;  // the caller's bytes before the answer
  bool too_large = false;

  // Every attempt starts from what the caller held: a failed attempt's bytes are not part of
  // the answer.
  void Restart() {
    text->resize(start);
    too_large = false;
  }
};

size_t AppendResponse(char* data, size_t size, size_t count, void* user) {
  ResponseSink* sink = static_cast<ResponseSink*>(user);
  const size_t bytes = size * count;
  if (sink->text->size() - sink->start + bytes > kMaxAnswerBodyBytes) {
    // Anything but the count offered ends the transfer with CURLE_WRITE_ERROR.
    sink->too_large = true;
    return 0;
  }
  sink->text->append(data, bytes);
  return bytes;
}

// Everything after the last '/' or '\', or the whole path without either.
std::string FileNameOf(const std::string& path) {
  size_t separator = path.find_last_of("/\\");
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

bool IsSuccessStatus(long status) { return status >= 200 && status <= 204; }

void ApplyDebug(CURL* curl, bool debug) {
  if (!debug) return;
  curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, &HttpDebugTrace);
}

// Performs up to retry_count + 1 times, 10 ms apart; a negative count performs nothing. Each
// attempt starts with the caller's response text as it was before the request. When every
// attempt failed, the caller's status gets what libcurl read and the failure is thrown; an
// answer beyond kMaxAnswerBodyBytes is thrown at once (a retry would get the same).
// A body reader starts from its first byte on every attempt, so a retry sends the whole body.
void PerformWithRetries(CURL* curl, const std::string& url, int retry_count, int* http_status,
                        ResponseSink* response, BodyReader* body) {
  if (retry_count < 0) return;
  for (int failures = 0;;) {
    if (body != nullptr) body->offset = 0;
    response->Restart();
    CURLcode result = curl_easy_perform(curl);
    if (result == CURLE_OK) return;
    const bool too_large = response->too_large;
    if (too_large || ++failures > retry_count) {
      long status = 0;
      curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
      *http_status = static_cast<int>(status);
      response->Restart();
      if (too_large) {
        OSTREL_LOGE("http answer larger than %zu bytes refused, url %s", kMaxAnswerBodyBytes,
                    BlankTokensInUrl(url).c_str());
      }
      OSTREL_LOGE("http failed res %d http_code %d", static_cast<int>(result),
                  static_cast<int>(status));
      throw HTTPConnectionException(url, static_cast<int>(result));
    }
    SleepMicroseconds(kRetryPauseMicroseconds);
  }
}

int CheckStatus(CURL* curl, const std::string& url, int* http_status) {
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  *http_status = static_cast<int>(status);
  if (!IsSuccessStatus(status)) throw HTTPStatusException(url, static_cast<int>(status));
  return 0;
}

size_t DiscardResponse(char* /*data*/, size_t size, size_t count, void* /*user*/) {
  return size * count;
}

// Options that point into one request's own data (its header list, body or reader) are taken
// off the handle when the request ends, so a later request on this client never reads them.
class RequestScope {
 public:
  RequestScope(CURL* curl, curl_slist* headers) : curl_(curl), headers_(headers) {
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_);
  }
  ~RequestScope() {
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl_, CURLOPT_READDATA, nullptr);
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, nullptr);
    curl_slist_free_all(headers_);
  }
  RequestScope(const RequestScope&) = delete;
  RequestScope& operator=(const RequestScope&) = delete;

 private:
  CURL* curl_;
  curl_slist* headers_;
};

// What every request of a client sets: debug tracing, where the answer goes, no reuse of the
// connection (and, but for Put, a fresh one), no signals, the user agent.
void SetCommonOptions(CURL* curl, bool debug, ResponseSink* response, bool fresh_connect,
                      const std::string& user_agent) {
  ApplyDebug(curl, debug);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &AppendResponse);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, response);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  if (fresh_connect) curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, user_agent.c_str());
}

}  // namespace

CHttpClient::CHttpClient() : user_agent_(kDefaultUserAgent) {
  EnsureCurlGlobalInit();
  curl_ = curl_easy_init();
  ApplyEasyDefaults(curl_);
}

CHttpClient::~CHttpClient() {
  if (curl_ != nullptr) curl_easy_cleanup(curl_);
}

void CHttpClient::SetDebug(bool on) { debug_ = on; }

void CHttpClient::SetUserAgent(const std::string& user_agent) { user_agent_ = user_agent; }

void CHttpClient::SetTimeout(int seconds) {
  if (curl_ == nullptr) return;
  curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT, static_cast<long>(seconds));
  curl_easy_setopt(curl_, CURLOPT_TIMEOUT, static_cast<long>(seconds));
}

int CHttpClient::Put(const std::string& url, const std::string& body, std::string* response,
                     int* http_status, int retry_count) {
  if (curl_ == nullptr) return kNoHandle;
  int ignored_status = 0;
  if (http_status == nullptr) http_status = &ignored_status;
  std::string ignored_response;
  if (response == nullptr) response = &ignored_response;
  ResponseSink sink{response, response->size()};
  SetCommonOptions(curl_, debug_, &sink, /*fresh_connect=*/false, user_agent_);
  // An empty "Expect:" keeps libcurl from waiting for a 100-continue before the body.
  RequestScope scope(curl_, curl_slist_append(nullptr, "Expect:"));
  BodyReader reader{&body, 0};
  curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl_, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl_, CURLOPT_READFUNCTION, &ReadBody);
  curl_easy_setopt(curl_, CURLOPT_READDATA, &reader);
  curl_easy_setopt(curl_, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(body.size()));
  PerformWithRetries(curl_, url, retry_count, http_status, &sink, &reader);
  return CheckStatus(curl_, url, http_status);
}

int CHttpClient::Post(const std::string& url, const std::string& form_body,
                      std::string* response, int* http_status, int retry_count) {
  if (curl_ == nullptr) return kNoHandle;
  int ignored_status = 0;
  if (http_status == nullptr) http_status = &ignored_status;
  std::string ignored_response;
  if (response == nullptr) response = &ignored_response;
  ResponseSink sink{response, response->size()};
  SetCommonOptions(curl_, debug_, &sink, /*fresh_connect=*/true, user_agent_);
  RequestScope scope(curl_,
                     curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded"));
  curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl_, CURLOPT_POST, 1L);
  // Without a size libcurl sends the text up to its first zero byte.
  curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE, -1L);
  curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, form_body.c_str());
  curl_easy_setopt(curl_, CURLOPT_READFUNCTION, nullptr);
  PerformWithRetries(curl_, url, retry_count, http_status, &sink, nullptr);
  long status = 0;
  curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
  if (!IsSuccessStatus(status)) {
    OSTREL_LOGE("http failed res %d http_code %d", 0, static_cast<int>(status));
  }
  return CheckStatus(curl_, url, http_status);
}

int CHttpClient::Get(const std::string& url, std::string* response, int* http_status,
                     int retry_count) {
  if (curl_ == nullptr) return kNoHandle;
  int ignored_status = 0;
  if (http_status == nullptr) http_status = &ignored_status;
  std::string ignored_response;
  if (response == nullptr) response = &ignored_response;
  ResponseSink sink{response, response->size()};
  SetCommonOptions(curl_, debug_, &sink, /*fresh_connect=*/true, user_agent_);
  curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
  // A GET even when this client sent a body before.
  curl_easy_setopt(curl_, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl_, CURLOPT_READFUNCTION, nullptr);
  PerformWithRetries(curl_, url, retry_count, http_status, &sink, nullptr);
  return CheckStatus(curl_, url, http_status);
}

int CHttpClient::UploadFile(const std::string& base_url, const std::string& path,
                            const std::string& local_file_path, const std::string& device_id) {
  if (curl_ == nullptr) return kNoHandle;
  std::string url = base_url + path + "/v" + CopySdkVersion() + "_" + device_id + "_" +
                    FileNameOf(local_file_path);
  struct stat file_status;
  std::FILE* file = nullptr;
  if (stat(local_file_path.c_str(), &file_status) == 0 && S_ISREG(file_status.st_mode)) {
    file = std::fopen(local_file_path.c_str(), "rb");
  }
  if (file == nullptr) {
    OSTREL_LOGE("open file %s error", local_file_path.c_str());
    return -1;
  }
  // libcurl's global state stays as it is: releasing it here would pull it from under the
  // transfers of other threads.
  curl_easy_setopt(curl_, CURLOPT_READFUNCTION, &ReadFile);
  curl_easy_setopt(curl_, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl_, CURLOPT_READDATA, file);
  curl_easy_setopt(curl_, CURLOPT_INFILESIZE_LARGE,
                   static_cast<curl_off_t>(file_status.st_size));
  // The answer is not used; without a write function libcurl would print it on stdout.
  curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &DiscardResponse);
  CURLcode result = curl_easy_perform(curl_);
  curl_easy_setopt(curl_, CURLOPT_READDATA, nullptr);
  std::fclose(file);
  long status = 0;
  curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
  if (result != CURLE_OK) {
    OSTREL_LOGE("http failed res %d http_code %d", static_cast<int>(result),
                static_cast<int>(status));
    OSTREL_LOGE("curl_easy_perform() failed: %s  url %s\n", curl_easy_strerror(result),
                BlankTokensInUrl(url).c_str());
  }
  if (!IsSuccessStatus(status)) {
    OSTREL_LOGE("http failed res %d http_code %d", static_cast<int>(result),
                static_cast<int>(status));
    throw HTTPStatusException(base_url, static_cast<int>(status));
  }
  return static_cast<int>(result);
}

}  // namespace ostrel
