/*
 * Joins an MJPG input pin and an I420 output pin through a filter that both point back to.
 * Connecting the input fixes the picture size and builds a decoder for it; the output derives its
 * types from that size, so it accepts nothing before then. While running, a sample received on the
 * input goes to DecodeAndDeliver, which fills a buffer from the output's allocator and delivers it
 * within the same call. Leaving the stopped state commits that allocator, and returning to it
 * decommits.
 */
#include "platform/dshow/mjpeg_decoder_filter.h"

#include <cstdlib>

#include "platform/dshow/dshow_guids.h"
#include "platform/dshow/media_sample.h"
#include "platform/dshow/video_layout.h"

namespace dshow {

namespace {

constexpr int kOutputBuffers = 3;
// At this limit an I420 picture takes 16384 × 16384 × 3 / 2 = 402653184 bytes, which still fits
// the LONG sizes of samples and allocators.
constexpr int kMaxPictureSide = 16384;

}  // namespace

MjpegInputPin::MjpegInputPin(MjpegDecoderFilter* filter)
    : InputPinCore(filter, u"XForm In"), decoder_(filter) {}

// A negative height, the mark of a top-down bitmap, is accepted too; only its magnitude is
// limited.
bool MjpegInputPin::AcceptsType(const AM_MEDIA_TYPE& type) {
  const BITMAPINFOHEADER* header = BitmapHeaderOf(type);
  return header && type.majortype == MEDIATYPE_Video && type.subtype == MEDIASUBTYPE_MJPG &&
         header->biWidth > 0 && header->biWidth <= kMaxPictureSide && header->biHeight != 0 &&
         std::labs(header->biHeight) <= kMaxPictureSide;
}

// The picture size is known only upstream, so this pin has no type of its own to offer.
bool MjpegInputPin::ProposeType(int /*index*/, OwnedMediaType* /*type*/) { return false; }

HRESULT MjpegInputPin::OnConnected(const AM_MEDIA_TYPE& type) {
  const BITMAPINFOHEADER* header = BitmapHeaderOf(type);
  // The header is used without a null check because AcceptsType requires one. A type of 640 × -480
  // gives a picture size of 640 × 480.
  decoder_->SetPictureSize(header->biWidth, std::labs(header->biHeight));
  return S_OK;
}

HRESULT MjpegInputPin::OnReceive(IMediaSample* sample) { return decoder_->DecodeAndDeliver(sample); }

I420OutputPin::I420OutputPin(MjpegDecoderFilter* filter)
    : PinWith(filter, u"XForm Out"), decoder_(filter) {}

bool I420OutputPin::AcceptsType(const AM_MEDIA_TYPE& type) {
  const VIDEOINFOHEADER* info = VideoInfoOf(type);
  if (!info || type.majortype != MEDIATYPE_Video || decoder_->width() == 0) return false;
  const VideoSubtypeInfo subtype = DescribeVideoSubtype(type.subtype);
  // Nothing here scales, so the size must equal the input's; the sign of the height is ignored.
  return subtype.layout == PictureLayout::kI420 &&
         info->bmiHeader.biCompression == subtype.compression &&
         info->bmiHeader.biWidth == decoder_->width() &&
         std::labs(info->bmiHeader.biHeight) == decoder_->height();
}

bool I420OutputPin::ProposeType(int index, OwnedMediaType* type) {
  if (index != 0 || decoder_->width() == 0) return false;
  VIDEOINFOHEADER info{};
  info.rcSource = info.rcTarget = {0, 0, decoder_->width(), decoder_->height()};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = decoder_->width();
  info.bmiHeader.biHeight = decoder_->height();
  info.bmiHeader.biPlanes = 1;
  // Eight luma bits per pixel, plus two chroma planes at a quarter of the resolution: 8 + 2 + 2.
  info.bmiHeader.biBitCount = 12;
  info.bmiHeader.biCompression = MAKEFOURCC('I', '4', '2', '0');
  info.bmiHeader.biSizeImage =
      static_cast<DWORD>(ImageBytes(PictureLayout::kI420, decoder_->width(), decoder_->height()));
  AM_MEDIA_TYPE media_type{};
  media_type.majortype = MEDIATYPE_Video;
  media_type.subtype = MEDIASUBTYPE_I420;
  media_type.bFixedSizeSamples = TRUE;
  media_type.lSampleSize = info.bmiHeader.biSizeImage;
  media_type.formattype = FORMAT_VideoInfo;
  media_type.cbFormat = sizeof(info);
  media_type.pbFormat = reinterpret_cast<BYTE*>(&info);
  return SUCCEEDED(type->Set(media_type));
}

void I420OutputPin::DecideBufferSize(const AM_MEDIA_TYPE& /*type*/,
                                     ALLOCATOR_PROPERTIES* properties) {
  // Each property is only ever raised, so larger values already requested stay in force.
  properties->cBuffers = std::max<LONG>(properties->cBuffers, kOutputBuffers);
  properties->cbBuffer = std::max<LONG>(
      properties->cbBuffer,
      static_cast<LONG>(ImageBytes(PictureLayout::kI420, decoder_->width(), decoder_->height())));
  properties->cbAlign = std::max<LONG>(properties->cbAlign, 16);
}

HRESULT MjpegDecoderFilter::CreateInstance(REFIID iid, void** object) {
  // Holds the filter during the query, so an unsupported interface destroys it on return, while
  // success leaves the caller with its own reference.
  com::ScopedComPtr<IBaseFilter> filter(new MjpegDecoderFilter);
  return filter->QueryInterface(iid, object);
}

MjpegDecoderFilter::MjpegDecoderFilter()
    : FilterWith(CLSID_MjpegDec),
      input_(std::make_unique<MjpegInputPin>(this)),
      output_(std::make_unique<I420OutputPin>(this)) {}

MjpegDecoderFilter::~MjpegDecoderFilter() = default;

int MjpegDecoderFilter::PinCount() const { return 2; }

PinCore* MjpegDecoderFilter::PinAt(int index) const {
  if (index == 0) return input_.get();
  if (index == 1) return output_.get();
  return nullptr;
}

int64_t MjpegDecoderFilter::PicturesDecoded() { return decoded_.load(); }

int64_t MjpegDecoderFilter::PicturesDropped() { return dropped_.load(); }

void MjpegDecoderFilter::SetPictureSize(int width, int height) {
  width_ = width;
  height_ = height;
  // A decoder is bound to one size, so a new size needs a new one. This destroys the previous
  // decoder and must not overlap DecodeAndDeliver.
  decoder_ = std::make_unique<MjpegDecoder>(width, height);
}

HRESULT MjpegDecoderFilter::OnStateChange(FILTER_STATE from, FILTER_STATE to) {
  // An unconnected output is passed over, because CommitAllocator would report VFW_E_NOT_CONNECTED
  // and fail the state change.
  if (from == State_Stopped && output_->IsConnected()) {
    const HRESULT hr = output_->CommitAllocator();
    if (FAILED(hr)) return hr;
  }
  if (to == State_Stopped) output_->DecommitAllocator();
  return S_OK;
}

HRESULT MjpegDecoderFilter::DecodeAndDeliver(IMediaSample* sample) {
  BYTE* jpeg = nullptr;
  const LONG length = sample->GetActualDataLength();
  // Nothing to show: an empty or pointerless sample passes no picture on.
  if (FAILED(sample->GetPointer(&jpeg)) || !jpeg || length <= 0) return S_OK;
  if (!decoder_ || !output_->IsConnected()) return VFW_E_NOT_CONNECTED;
  MediaSample* picture = nullptr;
  // The buffer comes with a reference that every path below has to release, or the allocator runs
  // out of buffers.
  HRESULT hr = output_->GetDeliveryBuffer(&picture);
  if (FAILED(hr)) return hr;
  if (!decoder_->Decode(jpeg, static_cast<size_t>(length), picture->data(),
                        static_cast<size_t>(picture->GetSize()))) {
    dropped_.fetch_add(1);
    picture->Release();
    // A broken picture is not the stream's end: upstream goes on with the next one.
    return S_OK;
  }
  decoded_.fetch_add(1);
  picture->SetActualDataLength(static_cast<LONG>(decoder_->OutputBytes()));
  REFERENCE_TIME start = 0, end = 0;
  if (SUCCEEDED(sample->GetTime(&start, &end))) picture->SetTime(&start, &end);
  // A JPEG depends on no earlier picture, so each one is a valid starting point.
  picture->SetSyncPoint(TRUE);
  // Compared with S_OK because the answer "no" is S_FALSE, which is a success code as well.
  picture->SetDiscontinuity(sample->IsDiscontinuity() == S_OK);
  hr = output_->Deliver(picture);
  picture->Release();
  return hr;
}

}  // namespace dshow
