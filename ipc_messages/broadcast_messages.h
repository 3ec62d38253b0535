// The catalog of messages between a plug-in and the service. Every message has routing id -2
// (IPC::MSG_ROUTING_NONE), normal priority and its fields in the order given here; the type
// ids are fixed, both ends and both plug-ins rely on them.
//
//   Send(new MSG_UploadStatus(IPC::MSG_ROUTING_NONE, 1000, u"..."));
//   MSG_UploadStatus::Param p;  // std::tuple<int32_t, std::u16string>
//   if (ipc_messages::ReadMessage<MSG_UploadStatus>(message, &p)) ...
//
// JSON commands travel as UTF-16 text; device ids, names, encoder parameters and report texts
// as 8-bit text.
#ifndef IPC_MESSAGES_BROADCAST_MESSAGES_H_
#define IPC_MESSAGES_BROADCAST_MESSAGES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "ipc/ipc_message.h"
#include "ipc/ipc_message_template.h"
#include "ipc/ipc_message_utils.h"
#include "ipc_messages/device_info.h"
#include "ipc_messages/init_plugin_params.h"
#include "ipc_messages/render_param.h"

#define IPC_CATALOG_MESSAGE(name, id, ...)                        \
  class name : public IPC::MessageWithParams<id, ##__VA_ARGS__> { \
   public:                                                        \
    using MessageWithParams::MessageWithParams;                   \
  }

// From the plug-in to the service.

// The first message after the channel connected. Its read fills an InitPluginParams record.
class MSG_InitPlugin : public IPC::Message {
 public:
  static constexpr uint32_t ID = 0x10023;
  using Param = InitPluginParams;

  MSG_InitPlugin(int32_t routing_id, int64_t user_id, int32_t room, const std::string& command,
                 int32_t width, int32_t height);
  ~MSG_InitPlugin() override;

  static bool Read(const IPC::Message* m, Param* p);
};

// Video device id, audio device id, encoder parameters (JSON).
IPC_CATALOG_MESSAGE(MSG_Set_Device, 0x10037, std::string, std::string, std::string);
// Video device id, audio device id, speaker device id, encoder parameters (JSON).
IPC_CATALOG_MESSAGE(MSG_Set_DeviceV2, 0x1003F, std::string, std::string, std::string,
                    std::string);
IPC_CATALOG_MESSAGE(MSG_Set_AudioCaptureDevice, 0x10044, std::string);
IPC_CATALOG_MESSAGE(MSG_Set_SpeakerDevice, 0x10049, std::string);
// JSON with "stream_id", "up_token", "app_id".
IPC_CATALOG_MESSAGE(MSG_StartLive, 0x10055, std::u16string);
IPC_CATALOG_MESSAGE(MSG_StopLive, 0x10058);
// The preview switch; the plug-ins send false.
IPC_CATALOG_MESSAGE(MSG_Capture, 0x1005D, bool);
IPC_CATALOG_MESSAGE(MSG_Set_MixerOpen, 0x10062, bool);
// The capture volume (0 to 1); from the service, the level for the page's meter.
IPC_CATALOG_MESSAGE(MSG_Volume, 0x10067, double);
IPC_CATALOG_MESSAGE(MSG_PlayVolume, 0x1006C, double);
// 0 to 3.
IPC_CATALOG_MESSAGE(MSG_Gain, 0x10070, double);
// 1 to 3.
IPC_CATALOG_MESSAGE(MSG_EqualizerMode, 0x10074, int32_t);
IPC_CATALOG_MESSAGE(MSG_IMMessage, 0x10091, std::u16string);
// JSON with "alias", "up_token", "app_id".
IPC_CATALOG_MESSAGE(MSG_StartLiveByAlias, 0x100A6, std::u16string);
// JSON with "cs_id".
IPC_CATALOG_MESSAGE(MSG_SetInfo, 0x100AB, std::u16string);
// JSON with "alias", "token", "app_id"; the play parameters (JSON).
IPC_CATALOG_MESSAGE(MSG_PlayRtpByAlias, 0x100B1, std::u16string, std::u16string);
IPC_CATALOG_MESSAGE(MSG_StopPlayRtp, 0x100B4);

// From the service to the plug-in.

// On the old channel when another channel takes the service over.
IPC_CATALOG_MESSAGE(MSG_Connect_Conflict, 0x1001E);
// Video devices, audio devices. The service never sends it; the plug-ins still read it.
IPC_CATALOG_MESSAGE(MSG_Devices, 0x10029, std::vector<DeviceInfo>, std::vector<DeviceInfo>);
// Video devices, audio capture devices, speakers.
IPC_CATALOG_MESSAGE(MSG_DevicesV2, 0x10030, std::vector<DeviceInfo>, std::vector<DeviceInfo>,
                    std::vector<DeviceInfo>);
// Success, error text, information (query text).
IPC_CATALOG_MESSAGE(MSG_Set_Device_Result, 0x10050, bool, std::u16string, std::u16string);
// The shared section (the descriptor rides beside the bytes; the field holds its attachment
// index, a 32-bit value), its size in bytes, the picture's size.
IPC_CATALOG_MESSAGE(MSG_Render, 0x1007B, IPC::FileDescriptorForTransit, uint32_t, RenderParam);
// The stream id or alias of an accepted start of publishing.
IPC_CATALOG_MESSAGE(MSG_GetStream, 0x10080, std::string);
// Ok, text.
IPC_CATALOG_MESSAGE(MSG_LiveStatus, 0x10086, bool, std::u16string);
// Header, report.
IPC_CATALOG_MESSAGE(MSG_StatusReport, 0x1008C, std::string, std::string);
// Code, text.
IPC_CATALOG_MESSAGE(MSG_UploadStatus, 0x10097, int32_t, std::u16string);
IPC_CATALOG_MESSAGE(MSG_StopDone, 0x1009A);
// Code, text.
IPC_CATALOG_MESSAGE(MSG_PlayStatus, 0x100A0, int32_t, std::u16string);

#undef IPC_CATALOG_MESSAGE

namespace ipc_messages {

// "MSG_StartLive" for a type id of the catalog, null for any other.
const char* MessageName(uint32_t type);

// Every type id of the catalog, in increasing order (29 of them).
const std::vector<uint32_t>& AllMessageTypes();

// How a receiver reports a message whose fields cannot be read before dropping it: a failed
// debug check and "Error deserializing message " with the decimal type id.
void LogDeserializationError(const IPC::Message& message);

// Reads the fields of `message` as message type M; logs and answers false when they cannot be
// read (the caller drops the message).
template <class M>
bool ReadMessage(const IPC::Message& message, typename M::Param* param) {
  if (M::Read(&message, param)) return true;
  LogDeserializationError(message);
  return false;
}

}  // namespace ipc_messages

#endif  // IPC_MESSAGES_BROADCAST_MESSAGES_H_
