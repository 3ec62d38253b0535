/*
 * Keeps a pin's peer and connection type under one lock and answers the IPin queries about them.
 * Only SetConnection and ClearConnection change the pair, each within a single hold of the lock.
 * The pin points to its filter without a counted reference and forwards its own reference counting
 * there.
 */
#include "platform/dshow/pin_core.h"

#include <algorithm>
#include <cstring>

#include "platform/com/task_memory.h"
#include "platform/dshow/filter_core.h"
#include "platform/dshow/media_type_enumerator.h"

namespace dshow {

PinCore::PinCore(FilterCore* filter, std::u16string name, PIN_DIRECTION direction)
    : filter_(filter), name_(std::move(name)), direction_(direction) {}

PinCore::~PinCore() = default;

bool PinCore::IsConnected() const {
  std::lock_guard<std::mutex> hold(lock_);
  return static_cast<bool>(peer_);
}

bool PinCore::CopyConnectionType(OwnedMediaType* type) const {
  std::lock_guard<std::mutex> hold(lock_);
  if (!peer_) return false;
  return SUCCEEDED(type->Set(type_.get()));
}

void* PinCore::CastTo(REFIID iid) {
  // COM identity needs one pointer for IUnknown however it is asked for, so it is the IPin base
  // here, even in classes with several interface bases.
  return iid == IID_IUnknown || iid == IID_IPin ? static_cast<IPin*>(this) : nullptr;
}

ULONG PinCore::FilterAddRef() { return filter_->AddRef(); }

ULONG PinCore::FilterRelease() { return filter_->Release(); }

bool PinCore::FilterStopped() const { return filter_->state() == State_Stopped; }

HRESULT PinCore::SetConnection(IPin* peer, const AM_MEDIA_TYPE& type) {
  std::lock_guard<std::mutex> hold(lock_);
  // The type goes first because copying it can fail; the peer is then untouched, and an
  // unconnected pin still counts as unconnected.
  const HRESULT hr = type_.Set(type);
  if (FAILED(hr)) return hr;
  peer_.Reset(peer);
  return S_OK;
}

void PinCore::ClearConnection() {
  com::ScopedComPtr<IPin> old_peer;
  {
    std::lock_guard<std::mutex> hold(lock_);
    old_peer = std::move(peer_);
    type_.Clear();
  }
  // The peer is released outside the lock: it may be the last reference of its filter.
}

HRESULT PinCore::Disconnect() {
  // Checked before the filter's state, so an unconnected pin answers S_FALSE even while the filter
  // runs.
  if (!IsConnected()) return S_FALSE;
  if (!FilterStopped()) return VFW_E_NOT_STOPPED;
  // Runs without `lock_` held, since the mutex is not recursive and an override may call
  // IsConnected or CopyConnectionType, which take it.
  OnDisconnect();
  ClearConnection();
  return S_OK;
}

HRESULT PinCore::ConnectedTo(IPin** pin) {
  if (!pin) return E_POINTER;
  // Held until the reference is taken, so that ClearConnection on another thread cannot release
  // the peer in between.
  std::lock_guard<std::mutex> hold(lock_);
  *pin = peer_.get();
  if (!*pin) return VFW_E_NOT_CONNECTED;
  (*pin)->AddRef();
  return S_OK;
}

HRESULT PinCore::ConnectionMediaType(AM_MEDIA_TYPE* media_type) {
  if (!media_type) return E_POINTER;
  std::lock_guard<std::mutex> hold(lock_);
  if (!peer_) {
    // Leaves a null format pointer, so a caller that frees the type regardless of the result frees
    // nothing.
    std::memset(media_type, 0, sizeof(*media_type));
    return VFW_E_NOT_CONNECTED;
  }
  return CopyMediaType(media_type, type_.get());
}

HRESULT PinCore::QueryPinInfo(PIN_INFO* info) {
  if (!info) return E_POINTER;
  info->pFilter = filter_;
  filter_->AddRef();
  info->dir = direction_;
  // Leaves room for the terminator: a name longer than 127 units is cut to 127.
  const size_t length = std::min<size_t>(name_.size(), MAX_PIN_NAME - 1);
  std::copy_n(name_.begin(), length, info->achName);
  info->achName[length] = 0;
  return S_OK;
}

HRESULT PinCore::QueryDirection(PIN_DIRECTION* direction) {
  if (!direction) return E_POINTER;
  *direction = direction_;
  return S_OK;
}

HRESULT PinCore::QueryId(LPWSTR* id) {
  if (!id) return E_POINTER;
  // Counts the terminator, which c_str() supplies to the copy below. The caller frees the string
  // with CoTaskMemFree.
  const size_t bytes = (name_.size() + 1) * sizeof(WCHAR);
  *id = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (!*id) return E_OUTOFMEMORY;
  std::memcpy(*id, name_.c_str(), bytes);
  return S_OK;
}

HRESULT PinCore::QueryAccept(const AM_MEDIA_TYPE* media_type) {
  if (!media_type) return E_POINTER;
  // The refusal S_FALSE is a success code, so callers must compare with S_OK and not use
  // SUCCEEDED.
  return AcceptsType(*media_type) ? S_OK : S_FALSE;
}

HRESULT PinCore::EnumMediaTypes(IEnumMediaTypes** enumerator) {
  if (!enumerator) return E_POINTER;
  *enumerator = new MediaTypeEnumerator(this, 0);
  (*enumerator)->AddRef();
  return S_OK;
}

HRESULT PinCore::QueryInternalConnections(IPin** /*pins*/, ULONG* /*count*/) { return E_NOTIMPL; }

HRESULT PinCore::EndOfStream() { return S_OK; }

HRESULT PinCore::BeginFlush() { return S_OK; }

HRESULT PinCore::EndFlush() { return S_OK; }

HRESULT PinCore::NewSegment(REFERENCE_TIME /*start*/, REFERENCE_TIME /*stop*/, double /*rate*/) {
  return S_OK;
}

}  // namespace dshow
