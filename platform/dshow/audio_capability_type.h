// The media type and capability record a microphone announces for a scripted PCM format.
#ifndef PLATFORM_DSHOW_AUDIO_CAPABILITY_TYPE_H_
#define PLATFORM_DSHOW_AUDIO_CAPABILITY_TYPE_H_

#include "platform/dshow/capture_interfaces.h"
#include "platform/dshow/device_script/device_script.h"
#include "platform/dshow/media_type_util.h"

namespace dshow {

HRESULT BuildAudioCapabilityType(const AudioCapabilityScript& capability, OwnedMediaType* type);
AUDIO_STREAM_CONFIG_CAPS BuildAudioStreamCaps(const AudioCapabilityScript& capability);
// A whole, consistent PCM format of that capability (block alignment and byte rate as the
// channels, bits and rate make them).
bool TypeMatchesAudioCapability(const AM_MEDIA_TYPE& type,
                                const AudioCapabilityScript& capability);

}  // namespace dshow

#endif  // PLATFORM_DSHOW_AUDIO_CAPABILITY_TYPE_H_
