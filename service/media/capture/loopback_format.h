// The format the loopback capture asks an endpoint for: its mix format's rate and channels as
// 16-bit integer PCM, whatever the mix format's sample type or width, so that what arrives is
// the 16-bit audio the capture reports.
#ifndef SERVICE_MEDIA_CAPTURE_LOOPBACK_FORMAT_H_
#define SERVICE_MEDIA_CAPTURE_LOOPBACK_FORMAT_H_

#include <optional>

#include "platform/dshow/wave_format.h"

namespace media {

// A plain format becomes WAVE_FORMAT_PCM (its extra bytes, which only compressed formats
// have, are not kept); an extensible one keeps its channel mask with the PCM subformat and 16
// valid bits. Nothing for an extensible format whose extension is cut short (cbSize below
// 22): reading it would go past what the endpoint handed over.
std::optional<WAVEFORMATEXTENSIBLE> Pcm16LoopbackFormat(const WAVEFORMATEX& mix_format);

}  // namespace media

#endif  // SERVICE_MEDIA_CAPTURE_LOOPBACK_FORMAT_H_
