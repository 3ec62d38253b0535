/*
 * Walks the types a pin proposes by asking ProposeType for one index after another. There is no
 * count to consult: the first refusal ends the walk. Next hands out copies made by
 * CreateMediaType, which the caller frees with DeleteMediaType. index_ is the only state that
 * changes, and no lock guards it here.
 */
#include "platform/dshow/media_type_enumerator.h"

#include "platform/dshow/pin_core.h"

namespace dshow {

MediaTypeEnumerator::MediaTypeEnumerator(PinCore* pin, int index)
    : pin_(pin), pin_reference_(pin), index_(index) {}

HRESULT MediaTypeEnumerator::Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) {
  // A null fetched is fine for a count of one, where S_OK or S_FALSE already tells whether a type
  // came.
  if (!types || (count > 1 && !fetched)) return E_POINTER;
  ULONG given = 0;
  const int start = index_;
  while (given < count) {
    OwnedMediaType proposal;
    if (!pin_->ProposeType(index_, &proposal)) break;
    AM_MEDIA_TYPE* copy = CreateMediaType(proposal.get());
    if (!copy) {
      for (ULONG i = 0; i < given; ++i) {
        DeleteMediaType(types[i]);
        types[i] = nullptr;
      }
      // Nothing was handed out, so the next call starts where this one did.
      index_ = start;
      if (fetched) *fetched = 0;
      return E_OUTOFMEMORY;
    }
    ++index_;
    types[given++] = copy;
  }
  if (fetched) *fetched = given;
  // Asked for 3 with 2 left, this gives both, sets fetched to 2 and answers S_FALSE.
  return given == count ? S_OK : S_FALSE;
}

HRESULT MediaTypeEnumerator::Skip(ULONG count) {
  OwnedMediaType probe;
  for (ULONG i = 0; i < count; ++i) {
    // Running out leaves index_ at the end, not back where the skip began.
    if (!pin_->ProposeType(index_, &probe)) return S_FALSE;
    ++index_;
  }
  return S_OK;
}

HRESULT MediaTypeEnumerator::Reset() {
  index_ = 0;
  return S_OK;
}

// The clone starts at the current position and then moves independently; AddRef gives the caller
// its reference.
HRESULT MediaTypeEnumerator::Clone(IEnumMediaTypes** enumerator) {
  if (!enumerator) return E_POINTER;
  *enumerator = new MediaTypeEnumerator(pin_, index_);
  (*enumerator)->AddRef();
  return S_OK;
}

void* MediaTypeEnumerator::CastTo(REFIID iid) {
  return iid == IID_IEnumMediaTypes ? static_cast<IEnumMediaTypes*>(this) : nullptr;
}

}  // namespace dshow
