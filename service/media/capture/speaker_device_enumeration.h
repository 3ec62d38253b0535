// The active render endpoints of Core Audio as speaker devices: the endpoint id as the id,
// the friendly name as the name (empty when the endpoint gives none as a text), no path.
#ifndef SERVICE_MEDIA_CAPTURE_SPEAKER_DEVICE_ENUMERATION_H_
#define SERVICE_MEDIA_CAPTURE_SPEAKER_DEVICE_ENUMERATION_H_

#include "service/media/capture/device_impl.h"

namespace media {

// Appends the endpoints in collection order (the list is not emptied first). The calling
// thread has COM initialised; an enumerator that cannot be made is logged as a warning
// ("Failed to create IMMDeviceEnumerator: ") and adds nothing.
void AppendSpeakerDevices(DeviceList* list);

}  // namespace media

#endif  // SERVICE_MEDIA_CAPTURE_SPEAKER_DEVICE_ENUMERATION_H_
