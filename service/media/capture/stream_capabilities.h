// Reading the formats a capture pin offers through IAMStreamConfig, the same way for cameras
// and microphones: every index is asked in turn, and any answer but S_OK fails the whole
// reading (a device that cannot list its formats is not used).
#ifndef SERVICE_MEDIA_CAPTURE_STREAM_CAPABILITIES_H_
#define SERVICE_MEDIA_CAPTURE_STREAM_CAPABILITIES_H_

#include <cstddef>
#include <functional>

#include "platform/dshow/dshow.h"
#include "service/media/base/scoped_media_type.h"

namespace media {

// `caps` holds `caps_size` bytes: what the device wrote of its capability record, zero beyond
// it. Both are valid only during the call.
using StreamCapabilityVisitor =
    std::function<void(int index, const AM_MEDIA_TYPE& type, const BYTE* caps, size_t caps_size)>;

// Hands every format of the pin to `visit`, in the device's order. False, with the reason
// logged ("Failed to get IAMStreamConfig interface from capture device", "Failed to
// GetNumberOfCapabilities", "Failed to GetStreamCaps"), when the pin cannot list them all;
// the formats visited before the failure stay visited. A count or record size beyond any
// device's (4096) counts as a failed GetNumberOfCapabilities.
bool ForEachStreamCapability(IPin* pin, const StreamCapabilityVisitor& visit);

// The media type of capability `index` again, into `type` (which must be empty); anything but
// S_OK with a type is answered as a failure.
HRESULT GetStreamCapsType(IAMStreamConfig* config, int index, ScopedMediaType* type);

}  // namespace media

#endif  // SERVICE_MEDIA_CAPTURE_STREAM_CAPABILITIES_H_
