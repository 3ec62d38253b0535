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
  if (media_type_->cbFormat != 0 || media_type_->pbFormat != nullptr) {
    CoTaskMemFree(media_type_->pbFormat);
    media_type_->cbFormat = 0;
    media_type_->pbFormat = nullptr;
  }
  if (media_type_->pUnk) {
    media_type_->pUnk->Release();
    media_type_->pUnk = nullptr;
  }
  CoTaskMemFree(media_type_);
  media_type_ = nullptr;
}

}  // namespace media
