/*
 * Copies and frees media types and reads the format headers inside them. Two kinds of ownership
 * meet here: the plain functions take blocks from CoTaskMemAlloc, while OwnedMediaType keeps its
 * block in a vector that type_.pbFormat merely points into. A record from OwnedMediaType::get must
 * therefore not go to FreeMediaType. The header readers return pointers into the type's own block,
 * which last no longer than that block.
 */
#include "platform/dshow/media_type_util.h"

#include <cstring>

#include "platform/com/task_memory.h"
#include "platform/dshow/dshow_guids.h"

namespace dshow {

HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE& source) {
  *target = source;
  // The struct copy brought over the source's pointer. Clearing it first means no path leaves two
  // records owning one block.
  target->cbFormat = 0;
  target->pbFormat = nullptr;
  if (source.cbFormat != 0 && source.pbFormat) {
    target->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(source.cbFormat));
    if (!target->pbFormat) {
      // No reference has been taken yet, so the copied pointer must go, or freeing the target
      // would release the source's reference.
      target->pUnk = nullptr;
      return E_OUTOFMEMORY;
    }
    std::memcpy(target->pbFormat, source.pbFormat, source.cbFormat);
    target->cbFormat = source.cbFormat;
  }
  if (target->pUnk) target->pUnk->AddRef();
  return S_OK;
}

void FreeMediaType(AM_MEDIA_TYPE& media_type) {
  if (media_type.cbFormat != 0) {
    CoTaskMemFree(media_type.pbFormat);
    media_type.cbFormat = 0;
    media_type.pbFormat = nullptr;
  }
  if (media_type.pUnk) {
    media_type.pUnk->Release();
    media_type.pUnk = nullptr;
  }
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE& source) {
  auto* copy = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (!copy) return nullptr;
  // A failed copy holds neither block nor reference, so only the record itself needs freeing.
  if (FAILED(CopyMediaType(copy, source))) {
    CoTaskMemFree(copy);
    return nullptr;
  }
  return copy;
}

void DeleteMediaType(AM_MEDIA_TYPE* media_type) {
  if (!media_type) return;
  FreeMediaType(*media_type);
  CoTaskMemFree(media_type);
}

const VIDEOINFOHEADER* VideoInfoOf(const AM_MEDIA_TYPE& media_type) {
  if (media_type.formattype != FORMAT_VideoInfo || !media_type.pbFormat ||
      media_type.cbFormat < sizeof(VIDEOINFOHEADER))
    return nullptr;
  return reinterpret_cast<const VIDEOINFOHEADER*>(media_type.pbFormat);
}

const BITMAPINFOHEADER* BitmapHeaderOf(const AM_MEDIA_TYPE& media_type) {
  if (const VIDEOINFOHEADER* info = VideoInfoOf(media_type)) return &info->bmiHeader;
  if (media_type.formattype == FORMAT_VideoInfo2 && media_type.pbFormat &&
      media_type.cbFormat >= sizeof(VIDEOINFOHEADER2))
    return &reinterpret_cast<const VIDEOINFOHEADER2*>(media_type.pbFormat)->bmiHeader;
  return nullptr;
}

REFERENCE_TIME AverageTimePerFrameOf(const AM_MEDIA_TYPE& media_type) {
  if (const VIDEOINFOHEADER* info = VideoInfoOf(media_type)) return info->AvgTimePerFrame;
  // VideoInfoOf has already said no, so a bitmap header here can only come from a
  // FORMAT_VideoInfo2 block, and the cast holds.
  if (BitmapHeaderOf(media_type))
    return reinterpret_cast<const VIDEOINFOHEADER2*>(media_type.pbFormat)->AvgTimePerFrame;
  return 0;
}

const WAVEFORMATEX* WaveFormatOf(const AM_MEDIA_TYPE& media_type) {
  if (media_type.formattype != FORMAT_WaveFormatEx || !media_type.pbFormat ||
      media_type.cbFormat < sizeof(WAVEFORMATEX))
    return nullptr;
  const auto* format = reinterpret_cast<const WAVEFORMATEX*>(media_type.pbFormat);
  // The tag promises fields beyond WAVEFORMATEX, so callers may cast on the strength of it; a
  // block too short for them is refused.
  if (format->wFormatTag == WAVE_FORMAT_EXTENSIBLE &&
      media_type.cbFormat < sizeof(WAVEFORMATEXTENSIBLE))
    return nullptr;
  return format;
}

bool IsPcmWaveFormat(const WAVEFORMATEX* format, size_t size) {
  if (!format || size < sizeof(WAVEFORMATEX)) return false;
  if (format->wFormatTag == WAVE_FORMAT_PCM) return true;
  // Both the real size and the format's own cbSize must cover the extension before SubFormat is
  // read.
  if (format->wFormatTag != WAVE_FORMAT_EXTENSIBLE || size < sizeof(WAVEFORMATEXTENSIBLE) ||
      format->cbSize < kWaveFormatExtensibleExtraSize)
    return false;
  return reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(format)->SubFormat ==
         KSDATAFORMAT_SUBTYPE_PCM;
}

OwnedMediaType::OwnedMediaType() { std::memset(&type_, 0, sizeof(type_)); }

OwnedMediaType::~OwnedMediaType() { Clear(); }

OwnedMediaType::OwnedMediaType(OwnedMediaType&& other) noexcept
    : type_(other.type_), format_(std::move(other.format_)) {
  // The source must forget pUnk, or its destructor would release the reference that has just moved
  // here.
  std::memset(&other.type_, 0, sizeof(other.type_));
}

OwnedMediaType& OwnedMediaType::operator=(OwnedMediaType&& other) noexcept {
  if (this != &other) {
    Clear();
    type_ = other.type_;
    format_ = std::move(other.format_);
    std::memset(&other.type_, 0, sizeof(other.type_));
  }
  return *this;
}

HRESULT OwnedMediaType::Set(const AM_MEDIA_TYPE& source) {
  // Setting a type to itself would otherwise be undone by the Clear below.
  if (&source == &type_) return S_OK;
  // The block is copied and the object referenced before Clear, because the source may share this
  // type's block or hold the same object.
  std::vector<BYTE> format;
  if (source.cbFormat != 0 && source.pbFormat)
    format.assign(source.pbFormat, source.pbFormat + source.cbFormat);
  if (source.pUnk) source.pUnk->AddRef();
  Clear();
  format_ = std::move(format);
  type_ = source;
  type_.cbFormat = static_cast<ULONG>(format_.size());
  // The pointer is taken only after the vector has moved into place. A source with a size but no
  // block ends up with size 0 and null.
  type_.pbFormat = format_.empty() ? nullptr : format_.data();
  return S_OK;
}

void OwnedMediaType::Clear() {
  // Only the reference is released by hand; the block belongs to format_, not to the task
  // allocator.
  if (type_.pUnk) type_.pUnk->Release();
  std::memset(&type_, 0, sizeof(type_));
  format_.clear();
}

}  // namespace dshow
