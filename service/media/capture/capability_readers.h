// What one stream capability entry of a device says, read without trusting it: a format block
// shorter than its header is not read, sizes below zero count as zero, and an entry the
// service cannot use gives nothing.
#ifndef SERVICE_MEDIA_CAPTURE_CAPABILITY_READERS_H_
#define SERVICE_MEDIA_CAPTURE_CAPABILITY_READERS_H_

#include <cstddef>
#include <optional>

#include "platform/dshow/dshow.h"
#include "service/media/capture/audio_capability_list.h"
#include "service/media/capture/video_capability_list.h"

namespace media {

// The camera capability of a FORMAT_VideoInfo entry in a pixel format the service converts;
// `caps` holds the entry's VIDEO_STREAM_CONFIG_CAPS (`caps_size` bytes of it). VideoInfo2 and
// H264 entries give nothing silently; another subtype is logged ("Device supports (also) an
// unknown media type " and the GUID). An entry 0 pixels wide or high gives nothing: it has no
// aspect ratio to compare.
std::optional<VideoCapability> ReadVideoCapability(int index, const AM_MEDIA_TYPE& type,
                                                   const BYTE* caps, size_t caps_size);

// The microphone capability of a FORMAT_WaveFormatEx audio entry.
std::optional<AudioCapability> ReadAudioCapability(int index, const AM_MEDIA_TYPE& type);

}  // namespace media

#endif  // SERVICE_MEDIA_CAPTURE_CAPABILITY_READERS_H_
