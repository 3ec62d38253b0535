// What DirectShow's system device enumerator tells of the cameras and microphones: the device
// lists the page chooses from, and the capture filter of the device the page chose. A device
// is named by "Description" or else "FriendlyName" and identified by its "DevicePath", or by
// its name when it has no path; names holding "(VFW)" (the old Video for Windows bridge) and
// devices whose names cannot be read are left out. Runs on a thread with COM initialised.
#ifndef SERVICE_MEDIA_CAPTURE_CAPTURE_DEVICE_ENUMERATION_H_
#define SERVICE_MEDIA_CAPTURE_CAPTURE_DEVICE_ENUMERATION_H_

#include <string>

#include "platform/dshow/dshow.h"
#include "service/media/capture/device_impl.h"

namespace media {

enum class CaptureDeviceKind { kVideo, kAudio };

// The category's moniker enumerator. Anything but exactly S_OK is logged ("Create
// ICreateDevEnum Failed! Error:", "Video CreateClassEnumerator Failed! Error:" or the audio
// text) and answered with no enumerator; an empty category answers S_FALSE.
HRESULT CreateCaptureDeviceEnumerator(CaptureDeviceKind kind, IEnumMoniker** monikers);

// Empties `list` and fills it from the enumerator, in enumeration order. A device whose
// property bag cannot be had is logged ("BindToStorage Failed! Error:") and skipped.
void FillCaptureDeviceList(IEnumMoniker* monikers, DeviceList* list);

// Enumerates the category again and binds the first device whose "DevicePath", else
// "Description", else "FriendlyName" equals `id` byte for byte. S_OK with the filter; a
// failing result is logged ("Get Video Filter Failed! Error:" or the audio text). No match
// leaves the filter null.
HRESULT GetCaptureFilter(CaptureDeviceKind kind, const std::string& id, IBaseFilter** filter);

}  // namespace media

#endif  // SERVICE_MEDIA_CAPTURE_CAPTURE_DEVICE_ENUMERATION_H_
