/*
 * Negotiates the video format of a connection and passes samples to the observer. ProposeMediaType
 * builds a type from one row of kProposals and the requested format. AcceptsMediaType checks a
 * type from the peer and records its size, rate and pixel format in resulting_format_, which the
 * first Receive reports before any picture. SetRequestedFormat therefore belongs before the
 * connection, as it clears what was recorded and supplies the fallback frame rate.
 */
#include "service/media/filters/video_sink_input_pin.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <cstring>

#include "platform/com/task_memory.h"

namespace media {

namespace {

// Reference times count units of 100 ns, so this is one second.
constexpr REFERENCE_TIME kUnitsPerSecond = 10000000;

struct Proposal {
  const GUID* subtype;
  DWORD compression;
  WORD bit_count;
  // Image bytes as numerator / denominator of width × height.
  int numerator;
  int denominator;
};

// The row number is the proposal index, so the order here is the order in which types are offered.
const Proposal kProposals[] = {
    {&MEDIASUBTYPE_I420, MAKEFOURCC('I', '4', '2', '0'), 12, 3, 2},
    {&MEDIASUBTYPE_YUY2, MAKEFOURCC('Y', 'U', 'Y', '2'), 16, 2, 1},
    {&MEDIASUBTYPE_RGB24, BI_RGB, 24, 3, 1},
    {&MEDIASUBTYPE_UYVY, MAKEFOURCC('U', 'Y', 'V', 'Y'), 16, 2, 1},
    {&MEDIASUBTYPE_MJPG, MAKEFOURCC('M', 'J', 'P', 'G'), 12, 3, 2},
};

}  // namespace

VideoSinkInputPin::VideoSinkInputPin(IBaseFilter* filter, VideoSinkObserver* observer)
    : PinBase(filter), observer_(observer) {}

VideoSinkInputPin::~VideoSinkInputPin() = default;

void VideoSinkInputPin::SetRequestedFormat(const VideoCaptureParams& format) {
  requested_format_ = format;
  resulting_format_ = VideoCaptureParams();
  resulting_format_.limit_width = format.limit_width;
}

bool VideoSinkInputPin::ProposeMediaType(int index, AM_MEDIA_TYPE* media_type) {
  if (index < 0 || index >= static_cast<int>(std::size(kProposals))) return false;
  const Proposal& proposal = kProposals[index];
  // The block is allocated before media_type is touched, so a failure returns false with nothing
  // to free. On success it passes to the caller through pbFormat.
  auto* info = static_cast<VIDEOINFOHEADER*>(CoTaskMemAlloc(sizeof(VIDEOINFOHEADER)));
  if (!info) return false;
  std::memset(info, 0, sizeof(*info));
  const int width = requested_format_.width, height = requested_format_.height;
  info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info->bmiHeader.biPlanes = 1;
  info->bmiHeader.biClrImportant = 0;
  info->bmiHeader.biClrUsed = 0;
  info->bmiHeader.biWidth = width;
  info->bmiHeader.biHeight = height;
  info->bmiHeader.biBitCount = proposal.bit_count;
  info->bmiHeader.biCompression = proposal.compression;
  // Multiplied in 64 bits and divided last: 640 × 480 × 3 / 2 gives 460800 bytes for I420.
  info->bmiHeader.biSizeImage = static_cast<DWORD>(
      static_cast<long long>(width) * height * proposal.numerator / proposal.denominator);
  // At 25 frames per second the interval is 400000. A rate of 0 leaves the zero from the memset
  // and avoids dividing by it.
  if (requested_format_.frame_rate > 0)
    info->AvgTimePerFrame = kUnitsPerSecond / requested_format_.frame_rate;
  media_type->majortype = MEDIATYPE_Video;
  media_type->subtype = *proposal.subtype;
  media_type->formattype = FORMAT_VideoInfo;
  media_type->bTemporalCompression = FALSE;
  media_type->bFixedSizeSamples = TRUE;
  media_type->lSampleSize = info->bmiHeader.biSizeImage;
  media_type->cbFormat = sizeof(VIDEOINFOHEADER);
  media_type->pbFormat = reinterpret_cast<BYTE*>(info);
  return true;
}

bool VideoSinkInputPin::AcceptsMediaType(const AM_MEDIA_TYPE* media_type) {
  if (!media_type || media_type->majortype != MEDIATYPE_Video ||
      media_type->formattype != FORMAT_VideoInfo || !media_type->pbFormat)
    return false;
  // A block shorter than the header it claims is not read.
  if (media_type->cbFormat < sizeof(VIDEOINFOHEADER)) return false;
  const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(media_type->pbFormat);
  const BITMAPINFOHEADER& header = info->bmiHeader;
  // Size and rate are recorded before the subtype is judged, so a type refused further down still
  // changes them, but not pixel_format.
  resulting_format_.width = header.biWidth < 0 ? 0 : header.biWidth;
  // Bottom-up and top-down pictures alike; the one height without a positive twin is capped.
  const long long height = std::llabs(static_cast<long long>(header.biHeight));
  resulting_format_.height = static_cast<int32_t>(std::min<long long>(height, INT32_MAX));
  // The division drops the fraction: 333333 gives 30, but 333334 gives 29. A missing interval
  // falls back on the requested rate.
  resulting_format_.frame_rate =
      info->AvgTimePerFrame > 0 ? static_cast<int32_t>(kUnitsPerSecond / info->AvgTimePerFrame)
                                : requested_format_.frame_rate;

  const GUID& subtype = media_type->subtype;
  const DWORD compression = header.biCompression;
  int32_t pixel_format = PIXEL_FORMAT_UNKNOWN;
  if (subtype == MEDIASUBTYPE_I420 && compression == MAKEFOURCC('I', '4', '2', '0'))
    pixel_format = PIXEL_FORMAT_I420;
  else if (subtype == MEDIASUBTYPE_YUY2 && compression == MAKEFOURCC('Y', 'U', 'Y', '2'))
    pixel_format = PIXEL_FORMAT_YUY2;
  else if (subtype == MEDIASUBTYPE_RGB24 && compression == BI_RGB)
    pixel_format = PIXEL_FORMAT_RGB24;
  else if (subtype == MEDIASUBTYPE_UYVY && compression == MAKEFOURCC('U', 'Y', 'V', 'Y'))
    pixel_format = PIXEL_FORMAT_UYVY;
  else if (subtype == MEDIASUBTYPE_HDYC)
    pixel_format = PIXEL_FORMAT_UYVY;
  else if (subtype == MEDIASUBTYPE_MJPG && compression == MAKEFOURCC('M', 'J', 'P', 'G'))
    pixel_format = PIXEL_FORMAT_MJPEG;
  if (pixel_format == PIXEL_FORMAT_UNKNOWN) return false;
  resulting_format_.pixel_format = pixel_format;
  return true;
}

HRESULT VideoSinkInputPin::Receive(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  // Runs before the sample is looked at, so even an empty or refused first sample triggers the
  // report. The flag is never cleared, so the report comes once per pin.
  if (!initialized_) {
    initialized_ = true;
    observer_->OnVideoInitialized(resulting_format_);
  }
  const LONG length = sample->GetActualDataLength();
  BYTE* buffer = nullptr;
  if (FAILED(sample->GetPointer(&buffer)) || !buffer) return S_FALSE;
  // A sample that claims more data than its buffer holds is not read past its end.
  if (length > sample->GetSize()) return S_FALSE;
  // A sample without data is accepted but yields no picture, so the observer can count on at least
  // one byte.
  if (length > 0) observer_->OnVideoReceived(buffer, length, base::TimeTicks::Now());
  return S_OK;
}

}  // namespace media
