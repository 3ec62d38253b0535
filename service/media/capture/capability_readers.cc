/*
 * Turns a DirectShow media type into the capability record that the selection lists take, or into
 * nullopt when the entry is of no use. Both readers test the major type first, then fetch the
 * format block through a helper that gives null when the block cannot be read, and only then touch
 * its fields. The caller's index is copied through, so a chosen capability still points to its
 * device entry. Nothing is kept between calls.
 */
#include "service/media/capture/capability_readers.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "base/logging.h"
#include "platform/com/guid.h"
#include "platform/dshow/media_type_util.h"

namespace media {

namespace {

// The service's number for a camera subtype; PIXEL_FORMAT_UNKNOWN for one it does not take.
int PixelFormatOf(const GUID& subtype) {
  struct Mapping {
    const GUID& subtype;
    int pixel_format;
  };
  static const Mapping kMappings[] = {
      {MEDIASUBTYPE_I420, PIXEL_FORMAT_I420},  {MEDIASUBTYPE_IYUV, PIXEL_FORMAT_I420},
      {MEDIASUBTYPE_RGB24, PIXEL_FORMAT_RGB24}, {MEDIASUBTYPE_YUY2, PIXEL_FORMAT_YUY2},
      {MEDIASUBTYPE_MJPG, PIXEL_FORMAT_MJPEG}, {MEDIASUBTYPE_UYVY, PIXEL_FORMAT_UYVY},
      {MEDIASUBTYPE_HDYC, PIXEL_FORMAT_UYVY},  {MEDIASUBTYPE_ARGB32, PIXEL_FORMAT_ARGB},
  };
  for (const Mapping& mapping : kMappings)
    if (mapping.subtype == subtype) return mapping.pixel_format;
  return PIXEL_FORMAT_UNKNOWN;
}

// Limits before the cast: 0xFFFFFFFF becomes 2147483647 rather than -1.
int ClampToInt(DWORD value) {
  return static_cast<int>(std::min<DWORD>(value, std::numeric_limits<int>::max()));
}

}  // namespace

std::optional<VideoCapability> ReadVideoCapability(int index, const AM_MEDIA_TYPE& type,
                                                   const BYTE* caps, size_t caps_size) {
  if (type.majortype != MEDIATYPE_Video || type.formattype != FORMAT_VideoInfo)
    return std::nullopt;
  // The subtype is judged before the block is opened, so an unknown one is logged even when its
  // block is too short.
  const int pixel_format = PixelFormatOf(type.subtype);
  if (pixel_format == PIXEL_FORMAT_UNKNOWN) {
    if (type.subtype != MEDIASUBTYPE_H264)
      LOG(INFO) << "Device supports (also) an unknown media type " << com::GuidToString(type.subtype);
    return std::nullopt;
  }
  const VIDEOINFOHEADER* header = dshow::VideoInfoOf(type);
  if (!header) return std::nullopt;
  VideoCapability capability;
  capability.stream_index = index;
  capability.width = std::max<LONG>(header->bmiHeader.biWidth, 0);
  capability.height = std::max<LONG>(header->bmiHeader.biHeight, 0);
  capability.pixel_format = pixel_format;
  if (capability.width == 0 || capability.height == 0) return std::nullopt;
  VIDEO_STREAM_CONFIG_CAPS record{};
  // Copies the shorter of the two sizes. Since the record starts zeroed, intervals the device's
  // bytes do not reach stay 0.
  std::memcpy(&record, caps, std::min(caps_size, sizeof(record)));
  capability.min_frame_interval = record.MinFrameInterval;
  capability.max_frame_interval = record.MaxFrameInterval;
  return capability;
}

std::optional<AudioCapability> ReadAudioCapability(int index, const AM_MEDIA_TYPE& type) {
  if (type.majortype != MEDIATYPE_Audio) return std::nullopt;
  // The format type is left to this helper, which gives null for a wrong one as for a short block.
  const WAVEFORMATEX* format = dshow::WaveFormatOf(type);
  if (!format) return std::nullopt;
  AudioCapability capability;
  capability.stream_index = index;
  capability.channels = format->nChannels;
  capability.sample_rate = ClampToInt(format->nSamplesPerSec);
  capability.bits_per_sample = format->wBitsPerSample;
  return capability;
}

}  // namespace media
