#include "service/content/broadcast.h"

#include "base/bind.h"
#include "base/bind_helpers.h"
#include "base/logging.h"
#include "base/message_loop/message_loop.h"
#include "platform/report/report_api.h"
#include "service/content/broadcast/process_singleton.h"
#include "service/content/broadcast/terminate_process_thread.h"
#include "service/content/ipc/channel_context.h"
#include "service/content/media_controllor.h"
#include "service/content/status_report.h"

namespace content {

namespace {

// Teardown after the channel failed may take this long before the watchdog ends the process.
constexpr int64_t kExitWatchdogDelayMicroseconds = 3 * 1000 * 1000;

}  // namespace

Broadcast::Broadcast() = default;

Broadcast::~Broadcast() {
  terminate_process_thread_.reset();
  LOG(INFO) << "Teardown: exit watchdog deleted";
  // Each pointer leaves the context with its object, so nobody finds a deleted component.
  context_.set_status_report(nullptr);
  status_report_.reset();
  LOG(INFO) << "Teardown: status reporter deleted";
  context_.set_channel_context(nullptr);
  channel_context_.reset();
  LOG(INFO) << "Teardown: channel context deleted";
  context_.set_media_controllor(nullptr);
  media_controllor_.reset();
  LOG(INFO) << "Teardown: media controller deleted";
  if (GetBroadcastContext() == &context_) SetBroadcastContext(nullptr);
}

void Broadcast::Init(ProcessSingleton* process_singleton) {
  context_.set_process_singleton(process_singleton);
  SetBroadcastContext(&context_);

  media_controllor_ = std::make_unique<MediaControllor>();
  channel_context_ = std::make_unique<ChannelContext>();
  status_report_ = std::make_unique<StatusReport>();
  context_.set_media_controllor(media_controllor_.get());
  context_.set_channel_context(channel_context_.get());
  context_.set_status_report(status_report_.get());

  channel_context_->AddObserver(this);
  terminate_process_thread_ = std::make_unique<TerminateProcessThreadHolder>();

  status_report_->Initialize();
  // The result is only logged: the channel is connected either way, so the page still hears
  // from the service.
  media_controllor_->Initialize();

  channel_context_->ConnectFromCommandLine();
  if (process_singleton) {
    process_singleton->SetCallback(
        base::Bind(&ChannelContext::Connect, base::Unretained(channel_context_.get())));
  }
}

void Broadcast::Shutdown() {
  if (media_controllor_) media_controllor_->Shutdown();
}

void Broadcast::OnChannelError() {
  LOG(INFO) << "Plug-in channel gone: the service ends";
  DURavozu::StopReport();
  if (context_.process_singleton()) context_.process_singleton()->Cleanup();
  QuitBroadcast(terminate_process_thread_.get());
}

void QuitBroadcast(TerminateProcessThreadHolder* holder) {
  if (holder) holder->reset(new TerminateProcessThread(kExitWatchdogDelayMicroseconds));
  base::MessageLoop::current()->QuitNow();
}

}  // namespace content
