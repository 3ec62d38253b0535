/*
 * Turns a scripted microphone format into the DirectShow structures that announce it, and checks a
 * type offered back against the same script. Builder and check derive block alignment and byte
 * rate by the same arithmetic, so a change to one must be made in the other.
 */
#include "platform/dshow/audio_capability_type.h"

#include "platform/dshow/dshow_guids.h"

namespace dshow {

HRESULT BuildAudioCapabilityType(const AudioCapabilityScript& capability, OwnedMediaType* type) {
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = static_cast<WORD>(capability.channels);
  format.nSamplesPerSec = static_cast<DWORD>(capability.sample_rate);
  format.wBitsPerSample = static_cast<WORD>(capability.bits);
  // Bytes for one sample across the channels: 2 channels of 16 bits give 2 * 16 / 8 = 4, and at
  // 44100 Hz the next line makes 176400 bytes a second.
  format.nBlockAlign = static_cast<WORD>(capability.channels * capability.bits / 8);
  format.nAvgBytesPerSec = format.nBlockAlign * format.nSamplesPerSec;
  AM_MEDIA_TYPE media_type{};
  media_type.majortype = MEDIATYPE_Audio;
  media_type.subtype = MEDIASUBTYPE_PCM;
  media_type.bFixedSizeSamples = TRUE;
  media_type.lSampleSize = format.nBlockAlign;
  media_type.formattype = FORMAT_WaveFormatEx;
  media_type.cbFormat = sizeof(format);
  media_type.pbFormat = reinterpret_cast<BYTE*>(&format);
  return type->Set(media_type);
}

AUDIO_STREAM_CONFIG_CAPS BuildAudioStreamCaps(const AudioCapabilityScript& capability) {
  AUDIO_STREAM_CONFIG_CAPS caps{};
  caps.guid = MEDIATYPE_Audio;
  // Minimum and maximum are equal because a capability names a single format, not a range.
  caps.MinimumChannels = caps.MaximumChannels = static_cast<ULONG>(capability.channels);
  caps.MinimumBitsPerSample = caps.MaximumBitsPerSample = static_cast<ULONG>(capability.bits);
  caps.MinimumSampleFrequency = caps.MaximumSampleFrequency =
      static_cast<ULONG>(capability.sample_rate);
  caps.ChannelsGranularity = caps.BitsPerSampleGranularity = caps.SampleFrequencyGranularity = 1;
  return caps;
}

bool TypeMatchesAudioCapability(const AM_MEDIA_TYPE& type,
                                const AudioCapabilityScript& capability) {
  const WAVEFORMATEX* format = WaveFormatOf(type);
  // The format block is checked against cbFormat before its fields are read below.
  if (type.majortype != MEDIATYPE_Audio || type.subtype != MEDIASUBTYPE_PCM ||
      !IsPcmWaveFormat(format, type.cbFormat))
    return false;
  const int block_align = capability.channels * capability.bits / 8;
  return format->nChannels == capability.channels &&
         format->nSamplesPerSec == static_cast<DWORD>(capability.sample_rate) &&
         format->wBitsPerSample == capability.bits && format->nBlockAlign == block_align &&
         format->nAvgBytesPerSec == static_cast<DWORD>(block_align) * format->nSamplesPerSec;
}

}  // namespace dshow
