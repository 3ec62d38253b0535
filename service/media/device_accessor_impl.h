// The device lists from DirectShow (cameras, microphones) and Core Audio (speakers). The media
// provider makes one, fills it at its initialisation and keeps it as long as itself; camera
// and microphone capture find their capture filter by the id the page sent back, enumerating
// the category again, so a device plugged in after the lists were made is still found.
//
// Every camera list is reported to the report library with the name, the Base64 of the id and
// the non-USB flag of each camera. Bound to the creating thread (COM initialised); no lock.
#ifndef SERVICE_MEDIA_DEVICE_ACCESSOR_IMPL_H_
#define SERVICE_MEDIA_DEVICE_ACCESSOR_IMPL_H_

#include <string>

#include "base/threading/thread_checker.h"
#include "platform/dshow/dshow.h"
#include "service/media/capture/device_impl.h"
#include "service/media/device_accessor.h"

namespace media {

class DeviceAccessorImpl final : public DeviceAccessor {
 public:
  // The deployment's virtual camera name (SORVETIL_VIRTUAL_CAMERA_NAME).
  DeviceAccessorImpl();
  explicit DeviceAccessorImpl(std::string virtual_camera_name);
  ~DeviceAccessorImpl();
  DeviceAccessorImpl(const DeviceAccessorImpl&) = delete;
  DeviceAccessorImpl& operator=(const DeviceAccessorImpl&) = delete;

  // Fills the camera list (and reports it), then the microphone list. False, with the reason
  // logged, when the enumerator or a category's enumerator cannot be had: with no camera at
  // all the microphone list stays empty; a failing microphone category keeps the cameras.
  bool Enumerate();
  // Appends the active render endpoints to the speaker list.
  void EnumerateSpeakers();
  // Puts the USB cameras (whose path holds "vid") before the others, each group keeping its
  // order.
  void SortVideoDevicesUsbFirst();
  // The report of the camera list; nothing for an empty list.
  void ReportVideoDevices() const;

  static HRESULT GetVideoCaptureFilter(const std::string& id, IBaseFilter** filter);
  static HRESULT GetAudioCaptureFilter(const std::string& id, IBaseFilter** filter);

  // DeviceAccessor:
  void SetPreferredDevices(std::string video, std::string audio, std::string speaker) override;
  void PreferVirtualCamera() override;
  int32_t GetVideoDeviceCount() const override;
  Device* GetVideoDevice(int32_t index) const override;
  int32_t GetAudioDeviceCount() const override;
  Device* GetAudioDevice(int32_t index) const override;
  int32_t GetSpeakerDeviceCount() const override;
  Device* GetSpeakerDevice(int32_t index) const override;
  Device* GetDefaultSpeakerDevice() const override;

 private:
  const std::string virtual_camera_name_;
  DeviceList video_devices_;
  DeviceList audio_devices_;
  DeviceList speaker_devices_;
  base::ThreadChecker thread_checker_;
};

}  // namespace media

#endif  // SERVICE_MEDIA_DEVICE_ACCESSOR_IMPL_H_
