// The media type and the stream capability record a camera announces for one of its scripted
// capabilities, with the layout of the subtype (video_layout.h) and the fastest frame rate.
#ifndef PLATFORM_DSHOW_VIDEO_CAPABILITY_TYPE_H_
#define PLATFORM_DSHOW_VIDEO_CAPABILITY_TYPE_H_

#include "platform/dshow/capture_interfaces.h"
#include "platform/dshow/device_script/device_script.h"
#include "platform/dshow/media_type_util.h"

namespace dshow {

inline constexpr REFERENCE_TIME kUnitsPerSecond = 10000000;

HRESULT BuildVideoCapabilityType(const VideoCapabilityScript& capability, OwnedMediaType* type);
VIDEO_STREAM_CONFIG_CAPS BuildVideoStreamCaps(const VideoCapabilityScript& capability);

// Whether a type asks for this capability: same subtype, format type, compression and size
// (either row order) and a frame interval of 0 or within the capability's range.
bool TypeMatchesVideoCapability(const AM_MEDIA_TYPE& type,
                                const VideoCapabilityScript& capability);

}  // namespace dshow

#endif  // PLATFORM_DSHOW_VIDEO_CAPABILITY_TYPE_H_
