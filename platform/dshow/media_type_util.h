// Copying, freeing and safely reading media types. The readers answer null for a format block
// that is shorter than the header it claims, so no caller reads past what a peer handed over.
#ifndef PLATFORM_DSHOW_MEDIA_TYPE_UTIL_H_
#define PLATFORM_DSHOW_MEDIA_TYPE_UTIL_H_

#include <vector>

#include "platform/dshow/media_type.h"
#include "platform/dshow/video_format.h"
#include "platform/dshow/wave_format.h"

namespace dshow {

// Deep copy; the format block comes from CoTaskMemAlloc. E_OUTOFMEMORY leaves `*target`
// without a block.
HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE& source);
// Frees the format block (when its size is not zero) and the object reference; the record
// itself stays.
void FreeMediaType(AM_MEDIA_TYPE& media_type);
// A copy in a record from CoTaskMemAlloc; null when memory runs out.
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE& source);
// Frees what CreateMediaType made (or a type a pin handed out).
void DeleteMediaType(AM_MEDIA_TYPE* media_type);

// The header of a FORMAT_VideoInfo type, or null.
const VIDEOINFOHEADER* VideoInfoOf(const AM_MEDIA_TYPE& media_type);
// The bitmap header of a FORMAT_VideoInfo or FORMAT_VideoInfo2 type, or null.
const BITMAPINFOHEADER* BitmapHeaderOf(const AM_MEDIA_TYPE& media_type);
// The frame interval of either video header, or 0.
REFERENCE_TIME AverageTimePerFrameOf(const AM_MEDIA_TYPE& media_type);
// The wave format of a FORMAT_WaveFormatEx type, or null. An extensible format counts only
// when its block holds the whole extension.
const WAVEFORMATEX* WaveFormatOf(const AM_MEDIA_TYPE& media_type);
// Whether a wave format holds integer PCM (plain or extensible with the PCM subformat);
// `size` is the bytes available at `format`.
bool IsPcmWaveFormat(const WAVEFORMATEX* format, size_t size);

// A media type that owns its format block, for pins that keep their connection type. Its
// block is ordinary memory of its own: only types handed to a caller come from the task
// allocator.
class OwnedMediaType {
 public:
  OwnedMediaType();
  ~OwnedMediaType();
  OwnedMediaType(const OwnedMediaType&) = delete;
  OwnedMediaType& operator=(const OwnedMediaType&) = delete;
  // The block moves with its storage, so the type's pointer stays right.
  OwnedMediaType(OwnedMediaType&& other) noexcept;
  OwnedMediaType& operator=(OwnedMediaType&& other) noexcept;

  HRESULT Set(const AM_MEDIA_TYPE& source);
  void Clear();
  const AM_MEDIA_TYPE& get() const { return type_; }
  bool empty() const { return type_.majortype == GUID_NULL; }

 private:
  AM_MEDIA_TYPE type_;
  std::vector<BYTE> format_;
};

}  // namespace dshow

#endif  // PLATFORM_DSHOW_MEDIA_TYPE_UTIL_H_
