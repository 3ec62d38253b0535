/*
 * Builds a table of message objects with fixed contents, each paired with its type's name and its
 * sending side, so that a caller can loop over the message types. A local helper takes each new
 * message and appends one row, and the returned vector passes ownership of all the messages to the
 * caller. The name and the class are written separately in each row, so the two must be changed
 * together. Callers get the rows in the order of the calls below, so a new type has to be inserted
 * at its id's place.
 */
#include "testing/service_harness/catalog_samples.h"

#include <string>

#include "ipc_messages/broadcast_messages.h"

namespace service_harness {

std::vector<CatalogSample> MakeCatalogSamples(int section_fd) {
  constexpr int32_t kRouting = IPC::MSG_ROUTING_NONE;
  const std::vector<DeviceInfo> none;
  std::vector<CatalogSample> samples;
  // Rows are appended one at a time because a `CatalogSample` holds a `unique_ptr` and can only be
  // moved; a braced list for the whole vector would need copies. `name` is kept as a bare pointer,
  // so pass string literals, which outlive the vector.
  auto add = [&samples](const char* name, bool from_plugin, IPC::Message* message) {
    samples.push_back({name, from_plugin, std::unique_ptr<IPC::Message>(message)});
  };
  add("MSG_Connect_Conflict", false, new MSG_Connect_Conflict(kRouting));
  // The shifted value is 1099511627776; cut to 32 bits it would read back as 0, so a narrowed
  // field shows at once.
  add("MSG_InitPlugin", true,
      new MSG_InitPlugin(kRouting, int64_t{1} << 40, 7, "{\"cmd\":1}", 640, 480));
  add("MSG_Devices", false,
      new MSG_Devices(kRouting, {{"\\\\?\\usb#vid_046d", "HD Cam", false}}, none));
  // Lists of one, zero and two entries in a row: a reader that mishandles the empty middle list
  // also misplaces the entries after it.
  add("MSG_DevicesV2", false,
      new MSG_DevicesV2(kRouting, {{"dev", "摄像头", true}}, none,
                        {{"sp", "Speakers", false}, {"sp2", "S", true}}));
  add("MSG_Set_Device", true, new MSG_Set_Device(kRouting, "cam", "mic01", "{\"w\":1}"));
  add("MSG_Set_DeviceV2", true, new MSG_Set_DeviceV2(kRouting, "v", "a", "spk", "{}"));
  add("MSG_Set_AudioCaptureDevice", true, new MSG_Set_AudioCaptureDevice(kRouting, "mic"));
  add("MSG_Set_SpeakerDevice", true, new MSG_Set_SpeakerDevice(kRouting, "speaker"));
  add("MSG_Set_Device_Result", false,
      new MSG_Set_Device_Result(kRouting, true, u"", u"640x480"));
  add("MSG_StartLive", true,
      new MSG_StartLive(kRouting, u"{\"stream_id\":\"s1\",\"up_token\":\"t\",\"app_id\":\"a\"}"));
  add("MSG_StopLive", true, new MSG_StopLive(kRouting));
  add("MSG_Capture", true, new MSG_Capture(kRouting, false));
  add("MSG_Set_MixerOpen", true, new MSG_Set_MixerOpen(kRouting, true));
  // 0.5 here, and 0.25 and 3.0 below, are exact in binary floating point, so a decoded value can
  // be compared with `==`.
  add("MSG_Volume", true, new MSG_Volume(kRouting, 0.5));
  add("MSG_PlayVolume", true, new MSG_PlayVolume(kRouting, 0.25));
  add("MSG_Gain", true, new MSG_Gain(kRouting, 3.0));
  add("MSG_EqualizerMode", true, new MSG_EqualizerMode(kRouting, 2));
  add("MSG_Render", false,
      new MSG_Render(kRouting, IPC::FileDescriptorForTransit{section_fd}, 1843200,
                     RenderParam{640, 480}));
  add("MSG_GetStream", false, new MSG_GetStream(kRouting, "stream1"));
  add("MSG_LiveStatus", false, new MSG_LiveStatus(kRouting, false, u"网络错误"));
  add("MSG_StatusReport", false, new MSG_StatusReport(kRouting, "h", "report"));
  add("MSG_IMMessage", true, new MSG_IMMessage(kRouting, u"{\"text\":\"你好\"}"));
  add("MSG_UploadStatus", false, new MSG_UploadStatus(kRouting, 1000, u"ok"));
  add("MSG_StopDone", false, new MSG_StopDone(kRouting));
  add("MSG_PlayStatus", false, new MSG_PlayStatus(kRouting, -1, u"x"));
  add("MSG_StartLiveByAlias", true, new MSG_StartLiveByAlias(kRouting, u"{\"alias\":\"x\"}"));
  add("MSG_SetInfo", true, new MSG_SetInfo(kRouting, u"{\"cs_id\":5}"));
  add("MSG_PlayRtpByAlias", true,
      new MSG_PlayRtpByAlias(kRouting, u"{\"alias\":\"a\"}", u"{\"volume\":1}"));
  add("MSG_StopPlayRtp", true, new MSG_StopPlayRtp(kRouting));
  return samples;
}

}  // namespace service_harness
