/*
 * Fetches one URL per object and posts the status and body to the caller's loop. Start hops to the
 * IO thread, where the client is created and its request begun; the delegate calls then gather the
 * body until it ends or fails. OnResponseCompleted posts the result first and the cleanup second.
 * The client lives through self_, which Finish clears.
 */
#include "service/media/live/private_road/http_client.h"

#include "base/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/message_loop/message_loop.h"
#include "net/load_flags.h"
#include "service/content/broadcast/broadcast_thread.h"
#include "service/media/live/private_road/http_request_context.h"

namespace media {

HttpClient::Param::Param() = default;
HttpClient::Param::Param(const Param& other) = default;
HttpClient::Param::~Param() = default;

// The bound task holds its own copy of param, so the caller's may go away as soon as this returns.
bool HttpClient::Start(const Param& param) {
  DCHECK(param.listener_loop.get());
  return content::BroadcastThread::PostTask(
      content::BroadcastThread::IO, FROM_HERE_WITH_EXPLICIT_FUNCTION("media::HttpClient::Start"),
      base::Bind(&HttpClient::CreateOnIOThread, param));
}

void HttpClient::CreateOnIOThread(const Param& param) {
  scoped_refptr<HttpClient> client(new HttpClient(param));
  client->Begin();
}

HttpClient::HttpClient(const Param& param)
    : param_(param), read_buffer_(new net::IOBufferWithSize(kReadBufferSize)) {}

HttpClient::~HttpClient() = default;

void HttpClient::Begin() {
  // The reference in CreateOnIOThread ends with that function, so without this one the client
  // would be destroyed while its request still points to it as delegate.
  self_ = this;
  request_ = std::make_unique<net::URLRequest>(param_.url, this,
                                               HttpRequestContext::GetInstance());
  request_->set_method(param_.method);
  request_->set_load_flags(request_->load_flags() | net::LOAD_BYPASS_CACHE |
                           net::LOAD_DISABLE_CACHE | net::LOAD_DO_NOT_SAVE_COOKIES);
  request_->Start();
}

void HttpClient::OnResponseStarted(net::URLRequest* request) {
  DCHECK(!request->status().is_io_pending());
  if (!request->status().is_success()) {
    OnResponseCompleted();
    return;
  }
  response_.clear();
  if (ReadAvailable()) OnResponseCompleted();
}

void HttpClient::OnReadCompleted(net::URLRequest* request, int bytes_read) {
  if (!request->status().is_success()) {
    OnResponseCompleted();
    return;
  }
  // These bytes must be saved before ReadAvailable, which reads into the same buffer again.
  if (bytes_read > 0) response_.append(read_buffer_->data(), bytes_read);
  if (bytes_read <= 0 || ReadAvailable()) OnResponseCompleted();
}

bool HttpClient::ReadAvailable() {
  int bytes_read = 0;
  // A 10000-byte body that is ready at once could arrive as 4096, 4096 and 1808 bytes, then a read
  // of 0 that marks the end.
  while (request_->Read(read_buffer_.get(), kReadBufferSize, &bytes_read)) {
    if (bytes_read <= 0) return true;
    response_.append(read_buffer_->data(), bytes_read);
  }
  // A failed read ends the response; a pending one waits for OnReadCompleted.
  return !request_->is_pending();
}

void HttpClient::OnResponseCompleted() {
  // An HTTP error such as 404 is still a successful request and is reported with its own code.
  // When the request itself failed, the body posted beside kNoResponse may be a partial one.
  const int status_code =
      request_->status().status() == net::URLRequestStatus::SUCCESS ? request_->GetResponseCode()
                                                                    : kNoResponse;
  param_.listener_loop->PostTask(
      FROM_HERE_WITH_EXPLICIT_FUNCTION("media::HttpClient::OnResponseCompleted"),
      base::Bind(param_.callback, status_code, response_));
  // The request called us; it is destroyed only after that call returned.
  base::MessageLoop::current()->PostTask(FROM_HERE, base::Bind(&HttpClient::Finish, self_));
}

// The request goes first because it holds a plain pointer to this client. The posted task has its
// own reference, so clearing self_ does not destroy the object while this method runs.
void HttpClient::Finish() {
  request_.reset();
  self_ = nullptr;
}

}  // namespace media
