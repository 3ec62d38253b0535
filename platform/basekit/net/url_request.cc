/*
 * Runs one HTTP transfer per hop on a libcurl easy handle that the context's driver carries. Start
 * checks the request and StartTransfer sets up the handle; body bytes then gather in body_ until
 * the driver reports the end, which is handled in a later loop task. That task fails the request,
 * begins the next hop with a new handle, or tells the delegate that the response is there, after
 * which Read copies out of body_. status_ is the shared guard: steps that would end or continue
 * the request do nothing unless it is still pending. Tasks are bound to weak pointers, so they
 * lapse when the request is destroyed.
 */
#include "net/url_request.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/message_loop/message_loop.h"
#include "net/net_errors.h"
#include "net/url_request_context.h"

namespace net {

namespace {

// What a failed transfer means in the kit's numbers; a connect refused by the peer is told
// apart by the system error libcurl saw.
int ErrorForCurl(CURLcode code, long os_errno) {
  switch (code) {
    case CURLE_COULDNT_CONNECT:
      // The system error is the more exact answer: ECONNREFUSED becomes ERR_CONNECTION_REFUSED,
      // while 0 means libcurl recorded none and the general error is used.
      return os_errno ? static_cast<int>(MapSystemError(static_cast<int>(os_errno)))
                      : ERR_CONNECTION_FAILED;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return ERR_NAME_NOT_RESOLVED;
    case CURLE_OPERATION_TIMEDOUT: return ERR_TIMED_OUT;
    case CURLE_UNSUPPORTED_PROTOCOL: return ERR_DISALLOWED_URL_SCHEME;
    case CURLE_URL_MALFORMAT: return ERR_INVALID_URL;
    case CURLE_GOT_NOTHING: return ERR_EMPTY_RESPONSE;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR: return ERR_CONNECTION_RESET;
    // OnBodyBytes provokes a write error when the body outgrows the limit, hence the same result
    // as for a declared length that is too large.
    case CURLE_WRITE_ERROR:
    case CURLE_FILESIZE_EXCEEDED: return ERR_FILE_TOO_BIG;
    case CURLE_TOO_MANY_REDIRECTS: return ERR_TOO_MANY_REDIRECTS;
    case CURLE_OUT_OF_MEMORY: return ERR_OUT_OF_MEMORY;
    case CURLE_WEIRD_SERVER_REPLY: return ERR_INVALID_RESPONSE;
    default: return ERR_FAILED;
  }
}

}  // namespace

URLRequest::URLRequest(const GURL& url, Delegate* delegate, URLRequestContext* context)
    : original_url_(url), url_(url), delegate_(delegate), context_(context),
      weak_factory_(this) {}

URLRequest::~URLRequest() { ReleaseHandle(); }

// The order matters: libcurl wants an easy handle taken out of its multi handle before cleanup,
// and it does not copy the header list, which must therefore outlive the handle. Clearing both
// pointers makes repeated calls harmless.
void URLRequest::ReleaseHandle() {
  if (easy_) {
    context_->driver()->Remove(easy_);
    curl_easy_cleanup(easy_);
    easy_ = nullptr;
  }
  if (headers_) {
    curl_slist_free_all(headers_);
    headers_ = nullptr;
  }
}

void URLRequest::Start() {
  DCHECK(thread_checker_.CalledOnValidThread());
  // A finished request may be started again, and it goes back to original_url_ even if the last
  // run ended at a redirect target. A call while one is pending is ignored.
  if (is_pending()) return;
  status_ = URLRequestStatus(URLRequestStatus::IO_PENDING, 0);
  response_code_ = -1;
  redirect_count_ = 0;
  url_ = original_url_;
  int error = OK;
  if (!url_.is_valid()) error = ERR_INVALID_URL;
  else if (!url_.SchemeIsHTTPOrHTTPS()) error = ERR_DISALLOWED_URL_SCHEME;
  else if (method_ != "GET" && method_ != "HEAD") error = ERR_INVALID_ARGUMENT;
  if (error != OK) {
    // The delegate hears of it from the loop, as of any other end.
    MessageLoop::current()->PostTask(
        FROM_HERE_WITH_EXPLICIT_FUNCTION("net::URLRequest::Start"),
        base::Bind(&URLRequest::Fail, weak_factory_.GetWeakPtr(), error));
    return;
  }
  StartTransfer();
}

void URLRequest::StartTransfer() {
  // Also run for each redirect, so the previous hop's handle, headers and body are dropped before
  // the new ones are set up.
  ReleaseHandle();
  body_.clear();
  body_too_big_ = false;
  read_offset_ = 0;
  easy_ = curl_easy_init();
  if (!easy_) {
    MessageLoop::current()->PostTask(
        FROM_HERE_WITH_EXPLICIT_FUNCTION("net::URLRequest::StartTransfer"),
        base::Bind(&URLRequest::Fail, weak_factory_.GetWeakPtr(), int{ERR_OUT_OF_MEMORY}));
    return;
  }
  // libcurl copies string options, so temporary strings may be passed here and below; the header
  // list is the exception.
  curl_easy_setopt(easy_, CURLOPT_URL, url_.text().c_str());
  // URLs may come from servers: nothing but http and https is ever fetched, and redirects are
  // followed here, one checked hop at a time.
  curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
  // Loopback never goes through a proxy.
  curl_easy_setopt(easy_, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
  // Keeps libcurl from using signals, which affect the whole process, for its time-outs.
  curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT, 30L);
  // A server that accepts and then stays silent ends the transfer instead of holding it open.
  curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // Together with the limit of 1 above, the transfer ends once it stays below one byte per second
  // for this long, 30 seconds by default.
  curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_TIME, static_cast<long>(silence_timeout_seconds_));
  // Refused on its declared length before any of it is read.
  curl_easy_setopt(easy_, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxBodySize));
  if (method_ == "HEAD") curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &URLRequest::OnBodyBytes);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
  // The settings may be null, and an empty value adds no header.
  if (const HttpUserAgentSettings* settings = context_->http_user_agent_settings()) {
    if (!settings->GetAcceptLanguage().empty())
      headers_ = curl_slist_append(headers_,
                                   ("Accept-Language: " + settings->GetAcceptLanguage()).c_str());
    if (!settings->GetAcceptCharset().empty())
      headers_ = curl_slist_append(headers_,
                                   ("Accept-Charset: " + settings->GetAcceptCharset()).c_str());
    if (!settings->GetUserAgent().empty())
      curl_easy_setopt(easy_, CURLOPT_USERAGENT, settings->GetUserAgent().c_str());
  }
  if (headers_) curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
  // If the driver does not take the handle, no end of transfer will be reported, so the failure is
  // posted here; otherwise the request would stay pending.
  if (!context_->driver()->Add(easy_, this)) {
    MessageLoop::current()->PostTask(
        FROM_HERE_WITH_EXPLICIT_FUNCTION("net::URLRequest::StartTransfer"),
        base::Bind(&URLRequest::Fail, weak_factory_.GetWeakPtr(), int{ERR_FAILED}));
  }
}

// Called by libcurl for each piece of the body. The check comes before the append, so body_ never
// exceeds kMaxBodySize: with 1,048,000 bytes held, a piece of 576 just fits and one of 577 ends
// the transfer. This also covers answers that declare no length.
size_t URLRequest::OnBodyBytes(char* data, size_t size, size_t count, void* request) {
  auto* self = static_cast<URLRequest*>(request);
  size_t bytes = size * count;
  if (self->body_.size() + bytes > kMaxBodySize) {
    self->body_too_big_ = true;
    return 0;  // Ends the transfer with a write error.
  }
  self->body_.append(data, bytes);
  return bytes;
}

void URLRequest::OnTransferDone(CURLcode result) {
  // The driver is in the middle of its own bookkeeping: the rest runs from the loop.
  MessageLoop::current()->PostTask(
      FROM_HERE_WITH_EXPLICIT_FUNCTION("net::URLRequest::OnTransferDone"),
      base::Bind(&URLRequest::HandleTransferDone, weak_factory_.GetWeakPtr(), result));
}

void URLRequest::HandleTransferDone(CURLcode result) {
  // The request may have been cancelled between the driver's report and this task.
  if (!is_pending() || !easy_) return;
  long code = 0;
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
  // The code is 0 when no response arrived, and the earlier value is then kept: a 302 followed by
  // a refused connect still reads 302.
  if (code > 0) response_code_ = static_cast<int>(code);
  if (result != CURLE_OK) {
    long os_errno = 0;
    curl_easy_getinfo(easy_, CURLINFO_OS_ERRNO, &os_errno);
    // body_too_big_ is looked at first because libcurl only knows that the write callback refused
    // the data.
    const int error = body_too_big_ ? ERR_FILE_TOO_BIG : ErrorForCurl(result, os_errno);
    // The host only: a query may carry a token.
    if (error == ERR_FILE_TOO_BIG) {
      LOG(ERROR) << "HTTP answer from " << url_.host() << " is larger than " << kMaxBodySize
                 << " bytes: the request fails";
    } else if (error == ERR_TIMED_OUT) {
      LOG(ERROR) << "HTTP server " << url_.host() << " sent nothing for "
                 << silence_timeout_seconds_ << " s: the request fails";
    }
    Fail(error);
    return;
  }
  // With FOLLOWLOCATION off, libcurl gives the target it would have gone to, already made
  // absolute. The string belongs to the handle, so it is copied into a GURL before the handle can
  // be released.
  char* location = nullptr;
  curl_easy_getinfo(easy_, CURLINFO_REDIRECT_URL, &location);
  if (code >= 300 && code < 400 && location) {
    HandleRedirect(GURL(location));
    return;
  }
  // Success means that an answer arrived, whatever its code: a 404, or a 3xx without a Location,
  // ends here as well.
  status_ = URLRequestStatus(URLRequestStatus::SUCCESS, 0);
  NotifyResponseStarted();
}

void URLRequest::HandleRedirect(const GURL& target) {
  // The count rises before the test, so the 20th redirect is followed and the 21st fails.
  if (++redirect_count_ > kMaxRedirects) {
    Fail(ERR_TOO_MANY_REDIRECTS);
    return;
  }
  if (!target.is_valid()) {
    Fail(ERR_INVALID_URL);
    return;
  }
  if (!target.SchemeIsHTTPOrHTTPS()) {
    Fail(ERR_UNSAFE_REDIRECT);
    return;
  }
  bool defer = false;
  // The delegate may destroy or cancel the request inside the call. The weak pointer is taken
  // beforehand and tested first, so no member of a destroyed request is read.
  base::WeakPtr<URLRequest> alive = weak_factory_.GetWeakPtr();
  delegate_->OnReceivedRedirect(this, target, &defer);
  if (!alive || !is_pending()) return;
  if (defer) {
    deferred_redirect_ = target;
    // The request stays pending with no transfer running until FollowDeferredRedirect or Cancel is
    // called.
    return;
  }
  url_ = target;
  StartTransfer();
}

void URLRequest::FollowDeferredRedirect() {
  if (!is_pending() || !deferred_redirect_.is_valid()) return;
  url_ = deferred_redirect_;
  // Cleared so that a second call does not restart the same hop.
  deferred_redirect_ = GURL();
  StartTransfer();
}

// The delegate is told from inside this call, not from the loop, and sees a CANCELED status with
// ERR_ABORTED.
void URLRequest::Cancel() {
  DCHECK(thread_checker_.CalledOnValidThread());
  if (!is_pending()) return;
  ReleaseHandle();
  status_ = URLRequestStatus(URLRequestStatus::CANCELED, ERR_ABORTED);
  NotifyResponseStarted();
}

void URLRequest::Fail(int error) {
  if (!is_pending()) return;
  ReleaseHandle();
  // Set before the delegate is told, so that it reads the final status and is_pending() is already
  // false.
  status_ = URLRequestStatus(URLRequestStatus::FAILED, error);
  NotifyResponseStarted();
}

void URLRequest::NotifyResponseStarted() {
  // The transfer is over either way; its handle is not needed for reading the body.
  ReleaseHandle();
  // Kept as the last step, with no member used afterwards, because the delegate may destroy the
  // request here.
  delegate_->OnResponseStarted(this);
}

bool URLRequest::Read(IOBuffer* buf, int max_bytes, int* bytes_read) {
  DCHECK(thread_checker_.CalledOnValidThread());
  *bytes_read = 0;
  if (status_.status() != URLRequestStatus::SUCCESS || max_bytes < 0) return false;
  // read_offset_ never passes the body's size, so the subtraction cannot wrap. A 10-byte body read
  // 4 at a time gives 4, 4, 2 and then 0.
  size_t n = std::min(static_cast<size_t>(max_bytes), body_.size() - read_offset_);
  if (n > 0) memcpy(buf->data(), body_.data() + read_offset_, n);
  read_offset_ += n;
  *bytes_read = static_cast<int>(n);
  return true;
}

}  // namespace net
