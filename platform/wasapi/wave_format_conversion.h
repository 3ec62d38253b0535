// Wave formats of the audio clients: the mix format an endpoint announces, and a client's
// format read safely (an extensible format counts only with its whole extension) into the
// bus's stream format.
#ifndef PLATFORM_WASAPI_WAVE_FORMAT_CONVERSION_H_
#define PLATFORM_WASAPI_WAVE_FORMAT_CONVERSION_H_

#include <optional>

#include "platform/dshow/wave_format.h"
#include "platform/wasapi/audio_bus/stream_format.h"

namespace wasapi {

// A WAVEFORMATEXTENSIBLE (or a plain WAVEFORMATEX) from CoTaskMemAlloc; null when memory runs
// out.
WAVEFORMATEX* CreateMixFormat(const audio_bus::StreamFormat& format, bool extensible);
// 16-bit integer or 32-bit float PCM, 1..8 channels, 8000..192000 Hz, with block alignment
// and byte rate as the rest makes them; nothing otherwise.
std::optional<audio_bus::StreamFormat> ReadStreamFormat(const WAVEFORMATEX* format);

}  // namespace wasapi

#endif  // PLATFORM_WASAPI_WAVE_FORMAT_CONVERSION_H_
