/*
 * Turns one Resolve call into an HTTP GET and the answer into listener events. Resolve stores the
 * live parameters, builds the URL and starts the request; the answer enters
 * OnHandleGetUploadDispatch, which completes the stored parameters and posts first the failures
 * and then the address, if there is one. The Deliver methods run as tasks of their own and load
 * the listener pointer at that moment, so a detach also silences posted events. Each bound
 * callback holds a reference, which keeps the resolver alive until it has run.
 */
#include "service/media/live/private_road/publish_address_resolver2.h"

#include <ctime>

#include "base/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "service/media/live/private_road/http_client.h"
#include "service/media/live/private_road/private_road_report.h"
#include "service/media/live/private_road/upload_dispatch_answer.h"
#include "service/media/live/private_road/upload_dispatch_url.h"

namespace media {

namespace {

constexpr char kEventLocation[] = "media::PublishAddressResolver2::OnHandleGetUploadDispatch";

std::tm LocalTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

}  // namespace

PublishAddressResolver2::PublishAddressResolver2(
    Listener* listener, scoped_refptr<base::MessageLoopProxy> listener_loop)
    : listener_(listener), listener_loop_(std::move(listener_loop)) {
  CHECK(listener_loop_.get());
}

PublishAddressResolver2::~PublishAddressResolver2() = default;

void PublishAddressResolver2::Resolve(const LiveParams& params, bool use_resolved_stream) {
  {
    base::AutoLock lock(params_lock_);
    live_params_ = params;
    use_resolved_stream_ = use_resolved_stream;
  }
  const std::string url = BuildUploadDispatchUrl(UploadDispatchEndpoint(), params, LocalTimeNow());
  LOG(INFO) << "ParseTheUpUrl:" << BlankQueryValue(url, "Token");
  HttpClient::Param request;
  request.url = GURL(url);
  request.method = "GET";
  request.listener_loop = listener_loop_;
  request.callback = base::Bind(&PublishAddressResolver2::OnHandleGetUploadDispatch,
                                scoped_refptr<PublishAddressResolver2>(this));
  // Posted rather than called, because this runs on "SendThread" while the answer is to be handled
  // on the listener's loop.
  if (!HttpClient::Start(request)) {
    // No IO thread: the same as a request that got no answer.
    listener_loop_->PostTask(
        FROM_HERE_WITH_EXPLICIT_FUNCTION(kEventLocation),
        base::Bind(&PublishAddressResolver2::OnHandleGetUploadDispatch,
                   scoped_refptr<PublishAddressResolver2>(this), HttpClient::kNoResponse,
                   std::string()));
  }
}

void PublishAddressResolver2::OnHandleGetUploadDispatch(int status_code, std::string body) {
  // Log and reports get this blanked copy; the parser below needs the body with the real token.
  const std::string blanked = BlankJsonStringMember(body, "UploadToken");
  LOG(INFO) << "Get From Vuridiro:" << status_code << "   response:" << blanked;
  DispatchAnswer answer;
  {
    // The parser writes the stream identity into live_params_ through the pointer, so the lock
    // spans the whole parse and GetLiveParams cannot copy a half-written identity.
    base::AutoLock lock(params_lock_);
    answer = ReadUploadDispatchAnswer(status_code, body, &live_params_);
  }
  // One answer can carry several failures; each is reported and then posted, so the listener hears
  // them in list order.
  for (const DispatchFailure& failure : answer.failures) {
    ReportDispatchFailure(failure.report_event, status_code, blanked);
    listener_loop_->PostTask(FROM_HERE_WITH_EXPLICIT_FUNCTION(kEventLocation),
                             base::Bind(&PublishAddressResolver2::DeliverError,
                                        scoped_refptr<PublishAddressResolver2>(this),
                                        failure.code, failure.text));
  }
  if (answer.params) {
    listener_loop_->PostTask(FROM_HERE_WITH_EXPLICIT_FUNCTION(kEventLocation),
                             base::Bind(&PublishAddressResolver2::DeliverAddress,
                                        scoped_refptr<PublishAddressResolver2>(this),
                                        *answer.params));
  }
}

LiveParams PublishAddressResolver2::GetLiveParams() const {
  base::AutoLock lock(params_lock_);
  return live_params_;
}

// The Deliver tasks run on this same loop, so none can be between its load and its listener call
// while null is stored.
void PublishAddressResolver2::DetachListener() { listener_.store(nullptr); }

void PublishAddressResolver2::OnInit(base::ThreadEx* /*thread*/) {}
void PublishAddressResolver2::OnCleanUp(base::ThreadEx* /*thread*/) {}

void PublishAddressResolver2::DeliverAddress(const PublishParams& params) {
  if (Listener* listener = listener_.load()) listener->OnPublishAddress(params);
}

void PublishAddressResolver2::DeliverError(uint16_t code, const std::string& text) {
  if (Listener* listener = listener_.load()) listener->OnResolveError(code, text);
}

}  // namespace media
