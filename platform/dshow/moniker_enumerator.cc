/*
 * Walks a fixed list of monikers with an index that never passes its end; a clone starts at the
 * current position and then moves independently.
 */
#include "platform/dshow/moniker_enumerator.h"

namespace dshow {

MonikerEnumerator::MonikerEnumerator(std::vector<com::ScopedComPtr<IMoniker>> monikers,
                                     size_t index)
    : monikers_(std::move(monikers)), index_(index) {}

void* MonikerEnumerator::CastTo(REFIID iid) {
  return iid == IID_IEnumMoniker ? static_cast<IEnumMoniker*>(this) : nullptr;
}

HRESULT MonikerEnumerator::Next(ULONG count, IMoniker** monikers, ULONG* fetched) {
  if (!monikers || (count > 1 && !fetched)) return E_POINTER;
  ULONG given = 0;
  while (given < count && index_ < monikers_.size()) {
    IMoniker* moniker = monikers_[index_++].get();
    // The caller receives its own reference and has to release it.
    moniker->AddRef();
    monikers[given++] = moniker;
  }
  if (fetched) *fetched = given;
  return given == count ? S_OK : S_FALSE;
}

HRESULT MonikerEnumerator::Skip(ULONG count) {
  // Comparing with what remains avoids overflow in index_ + count. With 2 left, Skip(3) moves to
  // the end and returns S_FALSE.
  if (monikers_.size() - index_ < count) {
    index_ = monikers_.size();
    return S_FALSE;
  }
  index_ += count;
  return S_OK;
}

HRESULT MonikerEnumerator::Reset() {
  index_ = 0;
  return S_OK;
}

HRESULT MonikerEnumerator::Clone(IEnumMoniker** enumerator) {
  if (!enumerator) return E_POINTER;
  *enumerator = new MonikerEnumerator(monikers_, index_);
  (*enumerator)->AddRef();
  return S_OK;
}

}  // namespace dshow
