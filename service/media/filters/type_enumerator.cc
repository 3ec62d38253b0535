/*
 * Hands out a pin's proposed media types by number, asking ProposeMediaType for index_ and moving
 * on until the pin has no more. Each type is a task-memory record with its own format block, and
 * both pass to the caller. Clone copies the position and shares the pin.
 */
#include "service/media/filters/type_enumerator.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/com/task_memory.h"
#include "service/media/base/dshow_media_type.h"
#include "service/media/filters/pin_base.h"

namespace media {

TypeEnumerator::TypeEnumerator(PinBase* pin) : pin_(pin) {}

TypeEnumerator::~TypeEnumerator() = default;

HRESULT TypeEnumerator::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IEnumMediaTypes) {
    *object = static_cast<IEnumMediaTypes*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG TypeEnumerator::AddRef() {
  base::RefCounted<TypeEnumerator>::AddRef();
  return 1;
}

ULONG TypeEnumerator::Release() {
  base::RefCounted<TypeEnumerator>::Release();
  return 1;
}

HRESULT TypeEnumerator::Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) {
  if (!types) return E_POINTER;
  ULONG given = 0;
  while (given < count) {
    auto* type = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (!type) {
      // Whatever this call gave is taken back: the caller gets nothing.
      for (ULONG i = 0; i < given; ++i) {
        ReleaseMediaTypeContents(types[i]);
        CoTaskMemFree(types[i]);
        types[i] = nullptr;
      }
      if (fetched) *fetched = 0;
      return E_OUTOFMEMORY;
    }
    std::memset(type, 0, sizeof(*type));
    // A false answer ends the batch, whether the list is over or the pin could not allocate the
    // format block; the types already given stay with the caller and the result is S_FALSE.
    const bool proposed = pin_->ProposeMediaType(index_++, type);
    if (!proposed) {
      CoTaskMemFree(type);
      break;
    }
    types[given++] = type;
  }
  if (fetched) *fetched = given;
  return given == count ? S_OK : S_FALSE;
}

HRESULT TypeEnumerator::Skip(ULONG count) {
  // The sum is made in 64 bits and capped, so a huge count cannot wrap round to an earlier or
  // negative position.
  index_ = static_cast<int>(std::min<long long>(static_cast<long long>(index_) + count, INT_MAX));
  return S_OK;
}

HRESULT TypeEnumerator::Reset() {
  index_ = 0;
  return S_OK;
}

HRESULT TypeEnumerator::Clone(IEnumMediaTypes** enumerator) {
  if (!enumerator) return E_POINTER;
  TypeEnumerator* clone = new TypeEnumerator(pin_.get());
  clone->index_ = index_;
  clone->AddRef();
  *enumerator = clone;
  return S_OK;
}

}  // namespace media
