// The service's three device lists, cameras, microphones and speakers, as the frame reads them
// to send the lists to the page and to put the devices chosen last time first. Filled once,
// when the media provider is initialised; devices plugged in later appear after a restart.
// Main thread only.
#ifndef SERVICE_MEDIA_DEVICE_ACCESSOR_H_
#define SERVICE_MEDIA_DEVICE_ACCESSOR_H_

#include <cstdint>
#include <string>

#include "service/media/capture/device.h"

namespace media {

class DeviceAccessor {
 public:
  // Moves to the front of their lists, each when found: the camera named like the
  // deployment's virtual camera (`video` is not used), the microphone named `audio` and the
  // speaker whose id is `speaker`.
  virtual void SetPreferredDevices(std::string video, std::string audio, std::string speaker) = 0;
  // Moves the camera named like the deployment's virtual camera to the front.
  virtual void PreferVirtualCamera() = 0;

  // Each get answers null for an index outside 0 to count - 1.
  virtual int32_t GetVideoDeviceCount() const = 0;
  virtual Device* GetVideoDevice(int32_t index) const = 0;
  virtual int32_t GetAudioDeviceCount() const = 0;
  virtual Device* GetAudioDevice(int32_t index) const = 0;
  virtual int32_t GetSpeakerDeviceCount() const = 0;
  virtual Device* GetSpeakerDevice(int32_t index) const = 0;
  // The first speaker; null when there is none.
  virtual Device* GetDefaultSpeakerDevice() const = 0;

 protected:
  ~DeviceAccessor() = default;
};

}  // namespace media

#endif  // SERVICE_MEDIA_DEVICE_ACCESSOR_H_
