// Owns one DirectShow media type that a DirectShow call allocated (the structure and its
// format block from the COM task allocator) and frees both when it goes.
//
//   media::ScopedMediaType media_type;
//   if (SUCCEEDED(stream_config->GetFormat(media_type.Receive()))) ...
#ifndef SERVICE_MEDIA_BASE_SCOPED_MEDIA_TYPE_H_
#define SERVICE_MEDIA_BASE_SCOPED_MEDIA_TYPE_H_

#include "service/media/base/dshow_media_type.h"

namespace media {

class ScopedMediaType {
 public:
  ScopedMediaType() = default;
  virtual ~ScopedMediaType();
  ScopedMediaType(const ScopedMediaType&) = delete;
  ScopedMediaType& operator=(const ScopedMediaType&) = delete;

  // The address of the owned pointer, for a call that stores a newly allocated type there.
  // The holder must be empty: a type it holds would be lost (a check).
  AM_MEDIA_TYPE** Receive();

  AM_MEDIA_TYPE* get() const { return media_type_; }
  AM_MEDIA_TYPE* operator->() const { return media_type_; }

 private:
  // Frees the format block, the object reference and the structure; empty afterwards.
  void Free();

  AM_MEDIA_TYPE* media_type_ = nullptr;
};

}  // namespace media

#endif  // SERVICE_MEDIA_BASE_SCOPED_MEDIA_TYPE_H_
