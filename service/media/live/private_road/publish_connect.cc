/*
 * Drives a publish as a chain of tasks between the creating thread and "SendThread". Connect
 * starts the thread, whose OnInit makes the resolver and the transport, and posts Resolve;
 * OnPublishAddress posts the socket connect, OnConnected sends the state request, and OnPacket
 * sets connected_ on acceptance, which opens SendBuffer. After a connection error the chain
 * resumes at the socket connect with the address in publish_params_, not at the resolver.
 * StopSendThread can end it at any stage, so callbacks that post to the thread first check that it
 * still exists.
 */
#include "service/media/live/private_road/publish_connect.h"

#include "base/bind.h"
#include "base/logging.h"
#include "base/message_loop/message_loop.h"
#include "service/media/live/private_road/private_protocol.h"
#include "service/media/live/private_road/private_road_report.h"

namespace media {

namespace {

std::string FirstAddress(const PublishParams& params) {
  return params.addresses.empty() ? std::string() : params.addresses.front().ToString();
}

}  // namespace

PublishConnect::PublishConnect(EventHandler* event_handler, DelaySource* delay_source)
    : event_handler_(event_handler),
      delay_source_(delay_source),
      creator_loop_(base::MessageLoopProxy::current()) {
  // Results from "SendThread" come back as tasks on the creating thread, so that thread must
  // already have a message loop.
  CHECK(creator_loop_.get());
}

PublishConnect::~PublishConnect() {
  DCHECK(thread_checker_.CalledOnValidThread());
  StopSendThread();
}

bool PublishConnect::Connect(const LiveParams& params, bool use_resolved_stream) {
  DCHECK(thread_checker_.CalledOnValidThread());
  live_params_ = params;
  use_resolved_stream_ = use_resolved_stream;
  StopSendThread();
  send_thread_ = std::make_unique<base::ThreadEx>("SendThread", this);
  if (!send_thread_->StartWithOptions(base::Thread::Options(base::MessageLoop::TYPE_IO, 0))) {
    LOG(ERROR) << "Create Send Thread Failed!";
    send_thread_.reset();
    return false;
  }
  // OnInit has made resolver_ by the time the start returns, so it can be bound here.
  send_thread_->PostTask(FROM_HERE_WITH_EXPLICIT_FUNCTION("media::PublishConnect::Connect"),
                         base::Bind(&PublishAddressResolver2::Resolve, resolver_, live_params_,
                                    use_resolved_stream));
  return true;
}

void PublishConnect::Disconnect() {
  DCHECK(thread_checker_.CalledOnValidThread());
  StopSendThread();
}

// Does nothing without a thread, so Connect, Disconnect and the destructor may call it in any
// state. The detaching must come before the reset: the thread's clean-up sets transport_ and
// resolver_ to null, and afterwards there would be nothing left to detach through.
void PublishConnect::StopSendThread() {
  if (!send_thread_) return;
  // Results already on their way from the old thread's objects must not reach a later
  // connection.
  if (transport_) transport_->DetachListener();
  if (resolver_) resolver_->DetachListener();
  send_thread_.reset();  // stops it; its clean-up drops the transport, which closes the socket
  connected_ = false;
}

void PublishConnect::SendBuffer(scoped_refptr<Buffer> packet) {
  DCHECK(thread_checker_.CalledOnValidThread());
  if (!connected_ || !send_thread_) return;
  send_thread_->PostTask(FROM_HERE_WITH_EXPLICIT_FUNCTION("media::PublishConnect::SendBuffer"),
                         base::Bind(&ProtoStreamTransport::Send, transport_, packet));
}

void PublishConnect::SetPacketWaiting(bool waiting) {
  DCHECK(thread_checker_.CalledOnValidThread());
  if (transport_) transport_->SetSendCompletionAwaited(waiting);
}

// Only stores the sizes. OnInit hands them to the transport, so a change takes effect with the
// next Connect, not on a running connection.
void PublishConnect::SetSocketBuffers(uint32_t send_kib, uint32_t receive_kib) {
  DCHECK(thread_checker_.CalledOnValidThread());
  send_buffer_kib_ = send_kib;
  receive_buffer_kib_ = receive_kib;
}

bool PublishConnect::IsConnected() const {
  DCHECK(thread_checker_.CalledOnValidThread());
  return connected_;
}

LiveParams PublishConnect::GetLiveParams() const {
  DCHECK(thread_checker_.CalledOnValidThread());
  return live_params_;
}

// Runs before the start in Connect returns, so the creating thread neither changes the buffer
// sizes nor reads the two pointers meanwhile.
void PublishConnect::OnInit(base::ThreadEx* thread) {
  DCHECK(thread->message_loop() == base::MessageLoop::current());
  resolver_ = new PublishAddressResolver2(this, creator_loop_);
  transport_ = new ProtoStreamTransport(this, creator_loop_);
  transport_->SetBufferSizes(send_buffer_kib_, receive_buffer_kib_);
}

void PublishConnect::OnCleanUp(base::ThreadEx* thread) {
  DCHECK(thread->message_loop() == base::MessageLoop::current());
  // Tasks elsewhere may still hold references to the transport, so dropping the pointer need not
  // destroy it; the explicit Close ends the socket here, on its own loop.
  if (transport_) transport_->Close();
  transport_ = nullptr;
  resolver_ = nullptr;
}

void PublishConnect::OnPublishAddress(const PublishParams& params) {
  DCHECK(thread_checker_.CalledOnValidThread());
  LOG(INFO) << "Resolve publish server success! Address:" << FirstAddress(params);
  if (!send_thread_) return;
  // Kept for the whole connection: reconnects reuse the addresses, and each state request the
  // upload token.
  publish_params_ = params;
  send_thread_->PostTask(
      FROM_HERE_WITH_EXPLICIT_FUNCTION("media::PublishConnect::OnPublishAddress"),
      base::Bind(&ProtoStreamTransport::Connect, transport_, publish_params_.addresses));
}

// A failed lookup is passed on and not repeated; the thread stays until Disconnect or the next
// Connect.
void PublishConnect::OnResolveError(uint16_t code, const std::string& text) {
  DCHECK(thread_checker_.CalledOnValidThread());
  event_handler_->OnUploadStatus(code, text);
}

void PublishConnect::OnConnected() {
  DCHECK(thread_checker_.CalledOnValidThread());
  if (!send_thread_) return;
  LOG(INFO) << "Connect publish server success! Address:" << FirstAddress(publish_params_);
  // The attempt count restarts with the TCP connect, before the server has accepted the stream. A
  // server that takes connections and hangs up is therefore retried without end.
  reconnect_.OnConnected();
  RequestStreamState();
}

// With use_resolved_stream_ the resolver's copy, which holds the stream id of the answer, replaces
// the caller's parameters, so the id sent and the id compared in OnPacket are the same.
void PublishConnect::TakeResolvedStream() {
  if (use_resolved_stream_ && resolver_) live_params_ = resolver_->GetLiveParams();
}

void PublishConnect::RequestStreamState() {
  TakeResolvedStream();
  // Goes to the transport directly, since SendBuffer drops packets until the stream is accepted.
  // Its completion still reaches the handler: after 50 media packets the handler has counted 51
  // sends.
  send_thread_->PostTask(
      FROM_HERE_WITH_EXPLICIT_FUNCTION("media::PublishConnect::RequestStreamState"),
      base::Bind(&ProtoStreamTransport::Send, transport_,
                 BuildStateRequest(live_params_.stream_id, live_params_.publish_mode,
                                   publish_params_.upload_token)));
  LOG(INFO) << "request stream state! stream id:" << live_params_.numeric_stream_id;
}

void PublishConnect::OnConnectError(int net_error) {
  DCHECK(thread_checker_.CalledOnValidThread());
  if (!send_thread_) return;
  connected_ = false;
  // The policy gives up after too many failed attempts, and also at the first error after OnPacket
  // has forbidden reconnecting.
  if (reconnect_.OnConnectionError() == ReconnectPolicy::Decision::kGiveUp) {
    event_handler_->OnPublishFailed(net_error, std::string());
    event_handler_->OnUploadStatus(kUploadStatusPublishFailed, std::string());
    return;
  }
  event_handler_->OnDisconnected(net_error, std::string());
  const tracked_objects::Location from_here =
      FROM_HERE_WITH_EXPLICIT_FUNCTION("media::PublishConnect::OnConnectError");
  const base::Closure reconnect =
      base::Bind(&ProtoStreamTransport::Connect, transport_, publish_params_.addresses);
  if (delay_source_) {
    delay_source_->PostDelayedTask(send_thread_.get(), from_here, reconnect,
                                   ReconnectPolicy::Delay());
  } else {
    send_thread_->PostDelayedTask(from_here, reconnect, ReconnectPolicy::Delay());
  }
  LOG(WARNING) << "Failed to connect publish server! error:" << net_error
               << " attemp to connect:" << reconnect_.attempts() << " times"
               << " addresses:" << FirstAddress(publish_params_);
}

void PublishConnect::OnSendCompleted(bool ok) {
  DCHECK(thread_checker_.CalledOnValidThread());
  event_handler_->OnSendCompleted(ok);
}

void PublishConnect::OnPacket(scoped_refptr<Buffer> packet) {
  DCHECK(thread_checker_.CalledOnValidThread());
  TakeResolvedStream();
  // The transport hands over only trustworthy framing; anything but a 355 is not for us.
  const std::optional<StateAnswer> answer = ReadStateAnswer(*packet);
  if (!answer) return;
  const bool same_id = answer->stream_id == live_params_.stream_id;
  const bool accepted = same_id && answer->state == kStreamStateAccepted;
  if (accepted) {
    // The stream is accepted once per connection: a server that repeats its acceptance
    // would otherwise start the live anew (a header block in mid-stream, a success event
    // for the page) with every answer.
    if (connected_) return;
    // Set before the handler is called, since SendBuffer would drop any packet the handler sends
    // from inside these calls.
    connected_ = true;
    event_handler_->OnStreamState(true, kAcceptedText);
    event_handler_->OnUploadStatus(kUploadStatusAccepted, kAcceptedText);
    return;
  }
  // Any other answer refuses the stream: no media goes out and no reconnect follows.
  connected_ = false;
  // The socket stays open here. When the server later hangs up, OnConnectError gives up at once
  // and reports 1007.
  reconnect_.Forbid();
  // This text remains for an unknown state such as 7, which gives only the OnStreamState call
  // below, without an upload status or a report.
  std::string reason = kInvalidStreamStateText;
  // A foreign id is refused whatever its state, so state 0 with another stream's id also ends
  // here.
  if (!same_id || answer->state == kStreamStateInvalidStreamId) {
    LOG(WARNING) << kInvalidStreamIdText;
    reason = kInvalidStreamIdText;
    event_handler_->OnUploadStatus(kUploadStatusInvalidStreamId, reason);
    const std::string received = StreamIdReportText(answer->stream_id);
    const std::string local = StreamIdReportText(live_params_.stream_id);
    ReportStreamRefused(kReportEventInvalidStreamId, answer->state, &received, &local);
  } else if (answer->state == kStreamStateInvalidToken) {
    LOG(WARNING) << kInvalidUploadTokenText;
    reason = kInvalidUploadTokenText;
    event_handler_->OnUploadStatus(kUploadStatusInvalidUploadToken, reason);
    ReportStreamRefused(kReportEventInvalidUploadToken, 1, nullptr, nullptr);
  } else {
    LOG(WARNING) << "stream refused with state " << answer->state;
  }
  event_handler_->OnStreamState(false, reason);
}

}  // namespace media
