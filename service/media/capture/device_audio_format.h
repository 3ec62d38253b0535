// The audio format a capture reports for what its device delivers.
#ifndef SERVICE_MEDIA_CAPTURE_DEVICE_AUDIO_FORMAT_H_
#define SERVICE_MEDIA_CAPTURE_DEVICE_AUDIO_FORMAT_H_

#include "service/media/base/audio_parameters.h"

namespace media {

// Resets the format to the device's channels (with the arrangement they most likely have),
// rate, bits and buffer length. A count no arrangement names (more than eight channels) is
// reported as discrete channels: a device may have them, and the count must not fail the
// format's check.
void ResetToDeviceFormat(AudioParameters* format, int channels, int sample_rate,
                         int bits_per_sample, int frames_per_buffer);

}  // namespace media

#endif  // SERVICE_MEDIA_CAPTURE_DEVICE_AUDIO_FORMAT_H_
