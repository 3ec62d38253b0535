/*
 * Translates a scripted capability into the structures DirectShow exchanges, and checks a
 * requested type against the same capability. Building and matching share IntervalOf and
 * DescribeVideoSubtype, so a type built here carries the interval and compression that the match
 * expects. BitmapHeaderFor supplies the picture size from which both the media type and the
 * capability record derive their bit rates.
 */
#include "platform/dshow/video_capability_type.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/dshow/dshow_guids.h"
#include "platform/dshow/video_layout.h"

namespace dshow {

namespace {

// Counts in units of 100 ns and drops the fraction: 30 fps gives 333333. The rate must not be 0.
REFERENCE_TIME IntervalOf(int fps) { return kUnitsPerSecond / fps; }

// The height is stored positive, which for RGB bitmaps means the bottom row comes first.
BITMAPINFOHEADER BitmapHeaderFor(const VideoCapabilityScript& capability) {
  const VideoSubtypeInfo info = DescribeVideoSubtype(capability.subtype);
  BITMAPINFOHEADER header{};
  header.biSize = sizeof(BITMAPINFOHEADER);
  header.biWidth = capability.width;
  header.biHeight = capability.height;
  header.biPlanes = 1;
  header.biBitCount = info.bit_count;
  header.biCompression = info.compression;
  header.biSizeImage =
      static_cast<DWORD>(ImageBytes(info.layout, capability.width, capability.height));
  return header;
}

}  // namespace

HRESULT BuildVideoCapabilityType(const VideoCapabilityScript& capability, OwnedMediaType* type) {
  const BITMAPINFOHEADER header = BitmapHeaderFor(capability);
  const RECT picture = {0, 0, capability.width, capability.height};
  const REFERENCE_TIME interval = IntervalOf(capability.max_fps);
  // The 8ULL makes the product 64 bits wide, so a large rate is capped instead of wrapping.
  // 1280x720 in I420 at 30 fps gives 1382400 * 8 * 30 = 331776000.
  const DWORD bit_rate = static_cast<DWORD>(
      std::min(header.biSizeImage * 8ULL * capability.max_fps, 0xFFFFFFFFULL));
  // Both blocks are declared outside the branches because pbFormat points into one of them, which
  // must still exist when Set is called.
  VIDEOINFOHEADER info{};
  VIDEOINFOHEADER2 info2{};
  AM_MEDIA_TYPE media_type{};
  media_type.majortype = MEDIATYPE_Video;
  media_type.subtype = capability.subtype;
  // JPEG pictures vary in size, so for them lSampleSize is no fixed length.
  media_type.bFixedSizeSamples = capability.subtype == MEDIASUBTYPE_MJPG ? FALSE : TRUE;
  media_type.lSampleSize = header.biSizeImage;
  if (capability.video_info2) {
    info2.rcSource = info2.rcTarget = picture;
    info2.dwBitRate = bit_rate;
    info2.AvgTimePerFrame = interval;
    // The unreduced size serves as the ratio, such as 640:480, which amounts to square pixels.
    info2.dwPictAspectRatioX = static_cast<DWORD>(capability.width);
    info2.dwPictAspectRatioY = static_cast<DWORD>(capability.height);
    info2.bmiHeader = header;
    media_type.formattype = FORMAT_VideoInfo2;
    media_type.cbFormat = sizeof(info2);
    media_type.pbFormat = reinterpret_cast<BYTE*>(&info2);
  } else {
    info.rcSource = info.rcTarget = picture;
    info.dwBitRate = bit_rate;
    info.AvgTimePerFrame = interval;
    info.bmiHeader = header;
    media_type.formattype = FORMAT_VideoInfo;
    media_type.cbFormat = sizeof(info);
    media_type.pbFormat = reinterpret_cast<BYTE*>(&info);
  }
  return type->Set(media_type);
}

// Every size is the capability's own, which leaves no room for cropping or scaling.
VIDEO_STREAM_CONFIG_CAPS BuildVideoStreamCaps(const VideoCapabilityScript& capability) {
  VIDEO_STREAM_CONFIG_CAPS caps{};
  caps.guid = capability.video_info2 ? FORMAT_VideoInfo2 : FORMAT_VideoInfo;
  caps.InputSize = caps.MinCroppingSize = caps.MaxCroppingSize = caps.MinOutputSize =
      caps.MaxOutputSize = {capability.width, capability.height};
  caps.CropGranularityX = caps.CropGranularityY = caps.OutputGranularityX =
      caps.OutputGranularityY = 1;
  caps.CropAlignX = caps.CropAlignY = 1;
  // Rate and interval run opposite ways: 15 to 30 fps becomes 333333 to 666666.
  caps.MinFrameInterval = IntervalOf(capability.max_fps);
  caps.MaxFrameInterval = IntervalOf(capability.min_fps);
  const long long frame_bits = BitmapHeaderFor(capability).biSizeImage * 8LL;
  // These fields are signed, so the cap is lower than the one for dwBitRate.
  caps.MinBitsPerSecond = static_cast<LONG>(std::min(frame_bits * capability.min_fps, 0x7FFFFFFFLL));
  caps.MaxBitsPerSecond = static_cast<LONG>(std::min(frame_bits * capability.max_fps, 0x7FFFFFFFLL));
  return caps;
}

bool TypeMatchesVideoCapability(const AM_MEDIA_TYPE& type,
                                const VideoCapabilityScript& capability) {
  const BITMAPINFOHEADER* header = BitmapHeaderOf(type);
  // The null test has to come first, as the later checks read through the header.
  if (!header || type.majortype != MEDIATYPE_Video || type.subtype != capability.subtype ||
      type.formattype != (capability.video_info2 ? FORMAT_VideoInfo2 : FORMAT_VideoInfo))
    return false;
  if (header->biCompression != DescribeVideoSubtype(capability.subtype).compression ||
      header->biWidth != capability.width || std::labs(header->biHeight) != capability.height)
    return false;
  // For 15 to 30 fps the accepted span is 333332 to 666667, which admits a fifteenth of a second
  // rounded up.
  const REFERENCE_TIME interval = AverageTimePerFrameOf(type);
  // The intervals of whole rates, as callers compute them, are within a unit of the range.
  return interval == 0 || (interval >= IntervalOf(capability.max_fps) - 1 &&
                           interval <= IntervalOf(capability.min_fps) + 1);
}

}  // namespace dshow
