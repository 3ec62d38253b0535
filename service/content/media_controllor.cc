#include "service/content/media_controllor.h"

#include <sstream>
#include <string>
#include <tuple>
#include <type_traits>

#include "base/logging.h"
#include "ipc_messages/broadcast_messages.h"
#include "service/content/broadcast/broadcast_thread.h"
#include "service/content/broadcast_context.h"
#include "service/content/ipc/channel_context.h"

namespace content {

namespace {

// Field texts for the log. JSON texts (the commands in UTF-16, the launch command and encoder
// parameters in 8 bits) can carry tokens, so they show their length only; device ids and names
// are shown as they are.
void Describe(std::ostream& out, const std::u16string& text) {
  out << " [" << text.size() << " UTF-16 units]";
}
void Describe(std::ostream& out, const std::string& text) {
  if (!text.empty() && (text.front() == '{' || text.front() == '['))
    out << " [JSON of " << text.size() << " bytes]";
  else
    out << " \"" << text << "\"";
}
void Describe(std::ostream& out, bool value) { out << ' ' << (value ? "true" : "false"); }
template <class T>
  requires std::is_arithmetic_v<T>
void Describe(std::ostream& out, T value) {
  out << ' ' << value;
}
void Describe(std::ostream& out, const InitPluginParams& p) {
  Describe(out, p.user_id);
  Describe(out, p.room);
  Describe(out, p.command);
  Describe(out, p.width);
  Describe(out, p.height);
}
template <class... T>
void Describe(std::ostream& out, const std::tuple<T...>& fields) {
  std::apply([&out](const auto&... f) { (Describe(out, f), ...); }, fields);
}

// Reads message type M and logs it under the handler's name; an unreadable one is reported by
// the catalog and dropped.
template <class M>
void LogCommand(const char* handler, const IPC::Message& message) {
  std::ostringstream fields;
  if constexpr (requires { typename M::Param; }) {
    typename M::Param param;
    if (!ipc_messages::ReadMessage<M>(message, &param)) return;
    Describe(fields, param);
  }
  LOG(INFO) << handler << ":" << fields.str() << " (no media provider; not carried out)";
}

}  // namespace

MediaControllor::MediaControllor() = default;

MediaControllor::~MediaControllor() {
  BroadcastContext* context = GetBroadcastContext();
  if (registered_ && context && context->channel_context())
    context->channel_context()->RemoveObserver(this);
}

bool MediaControllor::Initialize() {
  BroadcastContext* context = GetBroadcastContext();
  if (context && context->channel_context()) {
    context->channel_context()->AddObserver(this);
    registered_ = true;
  }
  LOG(INFO) << "MediaProvider Initialize Failed!";
  return false;
}

void MediaControllor::Shutdown() { LOG(INFO) << "MediaControllor Shutdown"; }

void MediaControllor::OnChannelConnected() {
  DCHECK(BroadcastThread::CurrentlyOn(BroadcastThread::UI));
}

void MediaControllor::OnMessageReceived(const IPC::Message& message) {
  switch (message.type()) {
    case MSG_InitPlugin::ID:
      return LogCommand<MSG_InitPlugin>("OnMessageInitPlugin", message);
    case MSG_StartLive::ID:
      return LogCommand<MSG_StartLive>("OnMessageStartLive", message);
    case MSG_StartLiveByAlias::ID:
      return LogCommand<MSG_StartLiveByAlias>("OnMessageStartLiveByAlias", message);
    case MSG_PlayRtpByAlias::ID:
      return LogCommand<MSG_PlayRtpByAlias>("OnMessagePlayRtpByAlias", message);
    case MSG_StopPlayRtp::ID:
      return LogCommand<MSG_StopPlayRtp>("OnMessageStopPlayRtp", message);
    case MSG_StopLive::ID:
      return LogCommand<MSG_StopLive>("OnMessageStopLive", message);
    case MSG_Set_Device::ID:
      return LogCommand<MSG_Set_Device>("OnMessageSetDevice", message);
    case MSG_Set_DeviceV2::ID:
      return LogCommand<MSG_Set_DeviceV2>("OnMessageSetDeviceV2", message);
    case MSG_Capture::ID:
      return LogCommand<MSG_Capture>("OnMessagePreview", message);
    case MSG_Volume::ID:
      return LogCommand<MSG_Volume>("OnMessageSetVolume", message);
    case MSG_PlayVolume::ID:
      return LogCommand<MSG_PlayVolume>("OnMessageSetPlayVolume", message);
    case MSG_Gain::ID:
      return LogCommand<MSG_Gain>("OnMessageSetGain", message);
    case MSG_EqualizerMode::ID:
      return LogCommand<MSG_EqualizerMode>("OnMessageSetEqualizerMode", message);
    case MSG_IMMessage::ID:
      return LogCommand<MSG_IMMessage>("OnMessageSendIMMessage", message);
    case MSG_SetInfo::ID:
      return LogCommand<MSG_SetInfo>("OnMessageSetInfo", message);
    case MSG_Set_AudioCaptureDevice::ID:
      return LogCommand<MSG_Set_AudioCaptureDevice>("OnMessageSetAudioCaptureDevice", message);
    case MSG_Set_SpeakerDevice::ID:
      return LogCommand<MSG_Set_SpeakerDevice>("OnMessageSetSpeakerDevice", message);
    case MSG_Set_MixerOpen::ID:
      return LogCommand<MSG_Set_MixerOpen>("OnMessageMixerOpen", message);
    default:
      // Not a command of the service.
      return;
  }
}

}  // namespace content
