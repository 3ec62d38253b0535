/*
 * Copies a mix format, relabels it as 16-bit PCM and recomputes the sizes that depend on the
 * sample width.
 */
#include "service/media/capture/loopback_format.h"

#include <cstring>

namespace media {

std::optional<WAVEFORMATEXTENSIBLE> Pcm16LoopbackFormat(const WAVEFORMATEX& mix_format) {
  WAVEFORMATEXTENSIBLE format{};
  if (mix_format.wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
    if (mix_format.cbSize < kWaveFormatExtensibleExtraSize) return std::nullopt;
    // Reads past the WAVEFORMATEX that the reference names; the cbSize check has established that
    // the extension follows it.
    std::memcpy(&format, &mix_format, sizeof(format));
    format.Format.cbSize = kWaveFormatExtensibleExtraSize;
    format.Samples.wValidBitsPerSample = 16;
    format.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  } else {
    format.Format = mix_format;
    format.Format.wFormatTag = WAVE_FORMAT_PCM;
    format.Format.cbSize = 0;
  }
  format.Format.wBitsPerSample = 16;
  // Two channels at 48000 Hz give 4 bytes a frame and 192000 bytes a second.
  format.Format.nBlockAlign = static_cast<WORD>(format.Format.nChannels * 2);
  format.Format.nAvgBytesPerSec = format.Format.nBlockAlign * format.Format.nSamplesPerSec;
  return format;
}

}  // namespace media
