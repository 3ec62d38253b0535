#include "service/media/base/scoped_media_type.h"

#include "base/logging.h"

namespace media {

ScopedMediaType::~ScopedMediaType() { Free(); }

AM_MEDIA_TYPE** ScopedMediaType::Receive() {
  DCHECK(!media_type_) << "Object leak. Pointer must be NULL";
  return &media_type_;
}

void ScopedMediaType::Free() {
  if (!media_type_) return;
  // The holder owns the whole type: a block handed out with a zero size goes as well.
  if (media_type_->cbFormat == 0) {
    CoTaskMemFree(media_type_->pbFormat);
    media_type_->pbFormat = nullptr;
  }
  if (media_type_->pUnk) {
    media_type_->pUnk->Release();
    media_type_->pUnk = nullptr;
  }
  ReleaseMediaTypeContents(media_type_);
  CoTaskMemFree(media_type_);
  media_type_ = nullptr;
}

}  // namespace media
