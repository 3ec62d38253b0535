// One capture device or speaker as the service lists it: a unique id that survives restarts
// (the DirectShow device path, the audio endpoint id, or the friendly name of a device without
// a path), the friendly name shown to the user, and whether it counts as a non-USB device.
// Owned by the device accessor's lists; callers never delete it.
#ifndef SERVICE_MEDIA_CAPTURE_DEVICE_H_
#define SERVICE_MEDIA_CAPTURE_DEVICE_H_

#include <string>

namespace media {

class Device {
 public:
  virtual std::string GetId() const = 0;
  virtual std::string GetName() const = 0;
  // True when the device path does not contain "vid" (every device without a path).
  virtual bool IsNonUsbDevice() const = 0;

 protected:
  ~Device() = default;
};

}  // namespace media

#endif  // SERVICE_MEDIA_CAPTURE_DEVICE_H_
