/*
 * Translates between the bus's stream format and the Windows wave format structures, in both
 * directions. Going out, a format is built on the stack and copied into task memory that the
 * caller must free with CoTaskMemFree. Coming in, an extensible format is first reduced to its
 * plain tag, so that one set of checks covers both layouts. Anything the bus cannot handle yields
 * an empty optional.
 */
#include "platform/wasapi/wave_format_conversion.h"

#include <cstring>

#include "platform/com/task_memory.h"

namespace wasapi {

namespace {

DWORD ChannelMask(int channels) {
  switch (channels) {
    case 1:
      return SPEAKER_FRONT_CENTER;
    case 2:
      return SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
    case 6:
      return SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT | SPEAKER_FRONT_CENTER |
             SPEAKER_LOW_FREQUENCY | SPEAKER_BACK_LEFT | SPEAKER_BACK_RIGHT;
    default:
      // Sets the lowest bits, one for each channel: 8 channels give 0xFF.
      return (1u << channels) - 1;
  }
}

}  // namespace

WAVEFORMATEX* CreateMixFormat(const audio_bus::StreamFormat& format, bool extensible) {
  const bool floats = format.type == audio_bus::SampleType::kFloat32;
  WAVEFORMATEXTENSIBLE mix{};
  mix.Format.nChannels = static_cast<WORD>(format.channels);
  mix.Format.nSamplesPerSec = static_cast<DWORD>(format.sample_rate);
  mix.Format.wBitsPerSample = static_cast<WORD>(format.bytes_per_sample() * 8);
  mix.Format.nBlockAlign = static_cast<WORD>(format.bytes_per_frame());
  // For six float channels at 48 kHz this is 24 * 48000 = 1,152,000 bytes per second.
  mix.Format.nAvgBytesPerSec = mix.Format.nBlockAlign * mix.Format.nSamplesPerSec;
  size_t size = sizeof(WAVEFORMATEX);
  if (extensible) {
    mix.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    mix.Format.cbSize = kWaveFormatExtensibleExtraSize;
    mix.Samples.wValidBitsPerSample = mix.Format.wBitsPerSample;
    mix.dwChannelMask = ChannelMask(format.channels);
    mix.SubFormat = floats ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM;
    size = sizeof(WAVEFORMATEXTENSIBLE);
  } else {
    mix.Format.wFormatTag = floats ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM;
  }
  // Only the part that belongs to the chosen layout is allocated and copied: 40 bytes for an
  // extensible format, 18 for a plain one.
  auto* result = static_cast<WAVEFORMATEX*>(CoTaskMemAlloc(size));
  if (result) std::memcpy(result, &mix, size);
  return result;
}

std::optional<audio_bus::StreamFormat> ReadStreamFormat(const WAVEFORMATEX* format) {
  if (!format) return std::nullopt;
  WORD tag = format->wFormatTag;
  if (tag == WAVE_FORMAT_EXTENSIBLE) {
    // The extension is read only when the format says it is all there.
    if (format->cbSize < kWaveFormatExtensibleExtraSize) return std::nullopt;
    const auto* extensible = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(format);
    // Padded samples, such as 24 valid bits in a 32-bit container, are refused.
    if (extensible->Samples.wValidBitsPerSample != format->wBitsPerSample) return std::nullopt;
    if (extensible->SubFormat == KSDATAFORMAT_SUBTYPE_PCM)
      tag = WAVE_FORMAT_PCM;
    else if (extensible->SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT)
      tag = WAVE_FORMAT_IEEE_FLOAT;
    else
      return std::nullopt;
  }
  audio_bus::StreamFormat stream;
  if (tag == WAVE_FORMAT_PCM && format->wBitsPerSample == 16)
    stream.type = audio_bus::SampleType::kInt16;
  else if (tag == WAVE_FORMAT_IEEE_FLOAT && format->wBitsPerSample == 32)
    stream.type = audio_bus::SampleType::kFloat32;
  else
    return std::nullopt;
  stream.channels = format->nChannels;
  stream.sample_rate = static_cast<int>(format->nSamplesPerSec);
  // The rate is checked in its unsigned form, so a huge value cannot slip through as a negative
  // int. With these limits the byte rate is at most 32 * 192000 = 6,144,000, which fits a DWORD.
  if (stream.channels < 1 || stream.channels > 8 || format->nSamplesPerSec < 8000 ||
      format->nSamplesPerSec > 192000 || format->nBlockAlign != stream.bytes_per_frame() ||
      format->nAvgBytesPerSec != format->nBlockAlign * format->nSamplesPerSec)
    return std::nullopt;
  return stream;
}

}  // namespace wasapi
