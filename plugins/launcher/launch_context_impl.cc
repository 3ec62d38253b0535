/*
 * Turns the page's calls into IPC messages for the service, and the service's notifications into
 * calls on the delegate. Launch starts an IPC thread, whose OnInit makes the channel; a task sent
 * back to the UI loop then has the channel started. Once the service is connected, MSG_InitPlugin
 * goes out ahead of the commands kept until then. The last device lists, the live flag and the
 * stream are remembered here, to translate the page's device numbers and to decide which status
 * reports reach the page.
 */
#include "plugins/launcher/launch_context_impl.h"

#include <utility>

#include "base/bind.h"
#include "base/files/base_paths.h"
#include "base/files/file_util.h"
#include "base/files/path_service.h"
#include "base/location.h"
#include "base/strings/utf_string_conversions.h"
#include "base/threading/platform_thread.h"
#include "ipc_messages/broadcast_messages.h"
#include "platform/crash/exception_handler.h"
#include "plugins/launcher/launch_delegate.h"
#include "plugins/launcher/service_channel.h"
#include "plugins/launcher/service_controllor.h"
#include "plugins/launcher/system_info.h"
#include "plugins/launcher/ui_message_loop.h"
#include "plugins/launcher/window_handler_impl.h"
#include "service/base_additions/path_provider.h"
#include "service/base_additions/string_to_int_default.h"

namespace launcher {

namespace {

constexpr base::TimeDelta kStopLiveWait = base::TimeDelta::FromMilliseconds(1000);
// Upload failures reach NotifyError with codes above 1000, so the page can tell this code apart
// from them.
constexpr int kLiveFailedCode = 1;
constexpr char16_t kLiveFailedText[] = u"网络错误导致直播中断,请重试";
// Upload codes up to this one are progress; above it the upload failed.
constexpr int32_t kLastUploadSuccessCode = 1000;

// The unique id of the first device whose page number is `id`; empty when there is none.
std::string UniqueIdOf(const DeviceList& devices, int id) {
  for (const DeviceEntry& device : devices) {
    // The page hands back the signed form of the hash, and the cast undoes that: -1 matches the id
    // 0xFFFFFFFF. Should two devices share a number, the first in the list wins.
    if (device.id == static_cast<uint32_t>(id)) return device.unique_id;
  }
  return std::string();
}

// "Dravu/Sorvetil/plugin_dump" under the roaming application data, made with its missing
// parents; empty when it cannot be made.
base::FilePath GetPluginDumpDir() {
  base::RegisterPathProvider();
  base::FilePath folder;
  if (!base::PathService::Get(base::DIR_ROAMING_APP_DATA, &folder)) return base::FilePath();
  folder = folder.Append("Dravu").Append("Sorvetil").Append("plugin_dump");
  return base::CreateDirectory(folder) ? folder : base::FilePath();
}

bool AlwaysDump(void* /*context*/) { return true; }

// After its dump the fault goes on to the handlers the browser had, so the browser's own
// handling decides what follows, as if the plug-in had not been there.
bool HandOnToTheBrowser(const char* /*dump_folder*/, const char* /*dump_id*/, void* /*context*/,
                        const crash::ExceptionInformation* /*exception*/, bool /*succeeded*/) {
  return false;
}

// One handler per module, installed by the first Launch and kept by later ones. The static
// object goes when the module is unloaded, and with it the handler, so no signal action
// points into unloaded code.
void InstallPluginCrashHandler() {
  static std::unique_ptr<crash::ExceptionHandler> handler;
  if (handler) return;
  const base::FilePath folder = GetPluginDumpDir();
  // Without a folder nothing is installed and Launch goes on. The handler stays null, so the next
  // Launch tries again.
  if (folder.empty()) return;
  handler = crash::ExceptionHandler::Install(folder.value(), &AlwaysDump, &HandOnToTheBrowser,
                                             nullptr);
}

}  // namespace

std::unique_ptr<LaunchContext> CreateLaunchContext(LaunchDelegate* delegate) {
  return std::make_unique<LaunchContextImpl>(delegate);
}

// ui_proxy_ is taken from ui_loop_, so ui_loop_ must stay declared before it in the class. No
// thread or channel exists until Launch.
LaunchContextImpl::LaunchContextImpl(LaunchDelegate* delegate)
    : delegate_(delegate),
      ui_loop_(EnsureUIMessageLoop()),
      ui_proxy_(ui_loop_->message_loop_proxy()),
      controller_(new ServiceControllor),
      window_handler_(new WindowHandlerImpl),
      sleeper_(&base::PlatformThread::Sleep) {}

// Observers go first, so no notification arrives at a half-ended object. The thread must end in
// this body, while the members are still whole, because its clean-up calls back into OnCleanUp.
LaunchContextImpl::~LaunchContextImpl() {
  Detach();
  window_handler_ = nullptr;
  controller_ = nullptr;
  // Its clean-up on the IPC thread deletes the channel.
  ipc_thread_.reset();
}

scoped_refptr<base::MessageLoopProxy> LaunchContextImpl::ipc_loop() const {
  return ipc_thread_ ? ipc_thread_->message_loop_proxy() : nullptr;
}

void LaunchContextImpl::SetSleeperForTesting(Sleeper sleeper) { sleeper_ = std::move(sleeper); }

WindowHandler* LaunchContextImpl::GetWindowHandler() { return window_handler_.get(); }

// Also serves as a restart: the thread and channel are replaced, while the device lists, the live
// flag and the last stream are kept, so the page's device numbers still resolve before the service
// sends new lists.
bool LaunchContextImpl::Launch(const LaunchParams& params) {
  InstallPluginCrashHandler();
  window_handler_->Attach(AsWeakPtr(), ui_proxy_);
  // Only kept here; OnServiceConnected sends them once there is a service to receive them.
  uid_ = params.uid;
  room_ = params.room;
  command_ = params.command;
  // This context first, so it has seen a notification before the window handler acts on it.
  if (!controller_->HasObserver(this)) controller_->AddObserver(this);
  // The checks keep a second Launch from adding an observer twice, and let a Launch after Detach
  // add both again.
  if (!controller_->HasObserver(window_handler_.get()))
    controller_->AddObserver(window_handler_.get());
  // The old thread's clean-up deletes the old channel and with it the old pipe.
  ipc_thread_.reset();
  // Must be set before the thread starts, since OnInit posts it. The weak pointer turns the task
  // into nothing should the context be gone by the time it runs.
  thread_created_ = base::Bind(&LaunchContextImpl::OnThreadCreated, AsWeakPtr());
  ipc_thread_ = std::make_unique<base::ThreadEx>("IPCThread", this);
  return ipc_thread_->StartWithOptions(base::Thread::Options(MessageLoop::TYPE_IO, 0));
}

// Also runs from the destructor, so it may find the observers already removed or, without a
// Launch, never added. The thread and channel stay up: commands sent after it still go out.
void LaunchContextImpl::Detach() {
  controller_->RemoveObserver(this);
  controller_->RemoveObserver(window_handler_.get());
}

void LaunchContextImpl::OnInit(base::ThreadEx* /*thread*/) {
  channel_ = std::make_unique<ServiceChannel>(controller_, ui_proxy_);
  // The channel is only made here. Starting it takes a trip through the UI loop and back, by way
  // of OnThreadCreated.
  ui_proxy_->PostTask(FROM_HERE_WITH_EXPLICIT_FUNCTION("LaunchContextImpl::OnInit"),
                      thread_created_);
}

void LaunchContextImpl::OnCleanUp(base::ThreadEx* /*thread*/) { channel_.reset(); }

void LaunchContextImpl::OnThreadCreated() {
  PostToChannel(FROM_HERE_WITH_EXPLICIT_FUNCTION("LaunchContextImpl::OnThreadCreated"),
                base::Bind(&ServiceChannel::Start, base::Unretained(channel_.get())));
}

// Tasks hold the channel unretained. They run on the loop of the thread whose clean-up deletes it,
// so a task runs before the deletion or not at all.
bool LaunchContextImpl::PostToChannel(const tracked_objects::Location& from_here,
                                      const base::Closure& task) {
  // No thread before the first Launch, no channel when the thread could not start.
  if (!ipc_thread_ || !channel_) return false;
  return ipc_thread_->message_loop_proxy()->PostTask(from_here, task);
}

void LaunchContextImpl::SendMessage(IPC::Message* message) {
  // Takes ownership at once, so a message dropped for want of a channel is deleted here. The
  // caller is not told of the drop.
  std::unique_ptr<IPC::Message> owned(message);
  if (!channel_) return;
  PostToChannel(FROM_HERE_WITH_EXPLICIT_FUNCTION("LaunchContextImpl::SendMessage"),
                base::Bind(&ServiceChannel::Send, base::Unretained(channel_.get()),
                           base::Passed(std::move(owned))));
}

// A number that is in no list is sent as an empty unique id, not refused.
void LaunchContextImpl::SetDevice(int video_id, int audio_id, std::string encoder_params) {
  SendMessage(new MSG_Set_Device(IPC::MSG_ROUTING_NONE, UniqueIdOf(video_devices_, video_id),
                                 UniqueIdOf(audio_devices_, audio_id), encoder_params));
  window_handler_->EnablePicture();
}

void LaunchContextImpl::SetDeviceV2(int video_id, int audio_id, int speaker_id,
                                    std::string encoder_params) {
  SendMessage(new MSG_Set_DeviceV2(IPC::MSG_ROUTING_NONE, UniqueIdOf(video_devices_, video_id),
                                   UniqueIdOf(audio_devices_, audio_id),
                                   UniqueIdOf(speaker_devices_, speaker_id), encoder_params));
  window_handler_->EnablePicture();
}

// Unlike SetDevice this leaves the picture alone, since only the sound source changes.
void LaunchContextImpl::SetAudioCaptureDevice(int audio_id) {
  SendMessage(new MSG_Set_AudioCaptureDevice(IPC::MSG_ROUTING_NONE,
                                             UniqueIdOf(audio_devices_, audio_id)));
}

// Speaker numbers resolve only after OnReceivedDevicesV2, which alone fills the speaker list;
// before that an empty id is sent.
void LaunchContextImpl::SetSpeakerDevice(int speaker_id) {
  SendMessage(new MSG_Set_SpeakerDevice(IPC::MSG_ROUTING_NONE,
                                        UniqueIdOf(speaker_devices_, speaker_id)));
}

void LaunchContextImpl::StartPreview(bool start) {
  // The preview runs whenever devices are set; only switching it off is a command.
  if (start) return;
  SendMessage(new MSG_Capture(IPC::MSG_ROUTING_NONE, false));
  window_handler_->DropPicture();
}

void LaunchContextImpl::SetMixerOpen(bool open) {
  SendMessage(new MSG_Set_MixerOpen(IPC::MSG_ROUTING_NONE, open));
}

void LaunchContextImpl::StartLive(std::string json) {
  // From here on OnLiveStatus and OnUploadStatus act on what they receive; while the flag is false
  // they ignore it. It is set without waiting for the service's answer.
  live_ = true;
  SendMessage(new MSG_StartLive(IPC::MSG_ROUTING_NONE, base::UTF8ToUTF16(json)));
}

void LaunchContextImpl::StartLiveByAlias(std::string json) {
  live_ = true;
  SendMessage(new MSG_StartLiveByAlias(IPC::MSG_ROUTING_NONE, base::UTF8ToUTF16(json)));
}

void LaunchContextImpl::StopLive() {
  // Cleared first, so failures reported as a result of the stop find no live and do not reach the
  // page as errors.
  live_ = false;
  // The calling thread waits the whole second before the stop is sent. This also holds for the
  // failure paths below, where NotifyError follows only after the wait.
  sleeper_(kStopLiveWait);
  SendMessage(new MSG_StopLive(IPC::MSG_ROUTING_NONE));
  window_handler_->DropPicture();
}

void LaunchContextImpl::PlayRtpByAlias(std::string json, std::string params) {
  // Playing counts as live too, so a failure in OnLiveStatus during it ends in StopLive and
  // NotifyError.
  live_ = true;
  SendMessage(new MSG_PlayRtpByAlias(IPC::MSG_ROUTING_NONE, base::UTF8ToUTF16(json),
                                     base::UTF8ToUTF16(params)));
}

void LaunchContextImpl::StopPlayRtp() {
  SendMessage(new MSG_StopPlayRtp(IPC::MSG_ROUTING_NONE));
}

std::string LaunchContextImpl::GetLiveStream() { return live_stream_; }

std::string LaunchContextImpl::GetSystemInfo() { return SystemInfoJson(CurrentSystemFacts()); }

void LaunchContextImpl::SetVolume(double volume) {
  SendMessage(new MSG_Volume(IPC::MSG_ROUTING_NONE, volume));
}

void LaunchContextImpl::SetPlayVolume(double volume) {
  SendMessage(new MSG_PlayVolume(IPC::MSG_ROUTING_NONE, volume));
}

void LaunchContextImpl::SetGain(double gain) {
  SendMessage(new MSG_Gain(IPC::MSG_ROUTING_NONE, gain));
}

void LaunchContextImpl::SetEqualizerMode(int mode) {
  SendMessage(new MSG_EqualizerMode(IPC::MSG_ROUTING_NONE, mode));
}

void LaunchContextImpl::SendIMMessage(std::string json) {
  SendMessage(new MSG_IMMessage(IPC::MSG_ROUTING_NONE, base::UTF8ToUTF16(json)));
}

void LaunchContextImpl::SetInfo(std::string json) {
  // Status reports count from here even when no start command came before.
  live_ = true;
  SendMessage(new MSG_SetInfo(IPC::MSG_ROUTING_NONE, base::UTF8ToUTF16(json)));
}

void LaunchContextImpl::OnServiceConnected() {
  // The service gets the size of the view, not its place: a rectangle from (10, 20) to (330, 260)
  // is sent as 320 by 240. A uid or room that is no number is sent as 0.
  const RECT& view = window_handler_->view_rect();
  SendMessage(new MSG_InitPlugin(IPC::MSG_ROUTING_NONE, base::StringToInt64Default(uid_, 0),
                                 base::StringToIntDefault(room_, 0), command_,
                                 view.right - view.left, view.bottom - view.top));
  // The same loop as the message: MSG_InitPlugin goes out before the kept commands.
  PostToChannel(FROM_HERE_WITH_EXPLICIT_FUNCTION("LaunchContextImpl::OnServiceConnected"),
                base::Bind(&ServiceChannel::FlushPending, base::Unretained(channel_.get())));
}

void LaunchContextImpl::OnReceivedDevices(DeviceList video, DeviceList audio) {
  // The lists are stored before the delegate is called, so a page that answers the event with
  // SetDevice at once has its numbers looked up in the new lists. The speaker list is left as it
  // was.
  video_devices_ = std::move(video);
  audio_devices_ = std::move(audio);
  delegate_->ReceiveDevices(video_devices_, audio_devices_);
}

void LaunchContextImpl::OnReceivedDevicesV2(DeviceList video, DeviceList audio,
                                            DeviceList speakers) {
  video_devices_ = std::move(video);
  audio_devices_ = std::move(audio);
  speaker_devices_ = std::move(speakers);
  delegate_->ReceiveDevicesV2(video_devices_, audio_devices_, speaker_devices_);
}

void LaunchContextImpl::OnSetDeviceResult(bool success, std::u16string description,
                                          std::u16string info) {
  delegate_->OnSetDeviceResult(success, description, info);
}

// The page gets no event for this; it has to ask through GetLiveStream. StopLive does not clear
// the value.
void LaunchContextImpl::OnGetStream(std::string stream) { live_stream_ = std::move(stream); }

void LaunchContextImpl::OnGetVolume(double level) { delegate_->ReceiveVolume(level); }

void LaunchContextImpl::OnLiveStatus(bool ok, std::u16string /*text*/) {
  // StopLive clears the flag, so of two failure reports in a row only the first reaches the page.
  if (ok || !live_) return;
  // Stops before telling the page: were the order reversed, a live that the page starts anew from
  // its error handler would be stopped right away.
  StopLive();
  delegate_->NotifyError(kLiveFailedCode, kLiveFailedText);
}

void LaunchContextImpl::OnUploadStatus(int32_t code, std::u16string text) {
  if (!live_) return;
  // Code 1000 is still passed on as progress and the live goes on; 1001 stops it and reaches the
  // page as an error with the service's own text.
  if (code <= kLastUploadSuccessCode) {
    delegate_->UploadSuccessDone(code, text);
    return;
  }
  StopLive();
  delegate_->NotifyError(code, text);
}

void LaunchContextImpl::OnStatusReport(std::string header, std::string report) {
  delegate_->ReportStatus(header, report);
}

// Not held back by the live flag, which StopLive has already cleared by the time the service can
// answer the stop.
void LaunchContextImpl::OnStopDone() { delegate_->StopDone(); }

void LaunchContextImpl::OnPlayStatus(int32_t code, std::u16string text) {
  delegate_->PlayStatus(code, text);
}

}  // namespace launcher
