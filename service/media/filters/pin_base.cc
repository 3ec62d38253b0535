/*
 * Implements the COM plumbing of an input pin and leaves the choice of types and the handling of a
 * sample to the derived class. ReceiveConnection asks AcceptsMediaType and then keeps the type and
 * the peer. From then until Disconnect, ConnectedTo and ConnectionMediaType answer from those two
 * fields, with connected_pin_ alone deciding whether the pin counts as connected. End-of-stream
 * and flush notices succeed without touching any state. ReceiveMultiple feeds its samples one by
 * one to the derived Receive.
 */
#include "service/media/filters/pin_base.h"

#include "base/logging.h"
#include "service/media/filters/type_enumerator.h"

namespace media {

PinBase::PinBase(IBaseFilter* owner) : owner_(owner) {}

PinBase::~PinBase() = default;

HRESULT PinBase::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  // IUnknown is reachable through both interface bases, so it is answered through IPin every time:
  // COM compares IUnknown pointers to tell objects apart.
  if (iid == IID_IUnknown || iid == IID_IPin) {
    *object = static_cast<IPin*>(this);
  } else if (iid == IID_IMemInputPin) {
    *object = static_cast<IMemInputPin*>(this);
  } else {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG PinBase::AddRef() {
  // The qualified name is needed, as a plain AddRef() would call this override again. The returned
  // 1 is a constant, not the count.
  base::RefCounted<PinBase>::AddRef();
  return 1;
}

ULONG PinBase::Release() {
  base::RefCounted<PinBase>::Release();
  return 1;
}

HRESULT PinBase::Connect(IPin* receive_pin, const AM_MEDIA_TYPE* media_type) {
  if (!receive_pin || !media_type) return E_POINTER;
  if (FAILED(current_media_type_.Set(*media_type))) return E_OUTOFMEMORY;
  connected_pin_.Reset(receive_pin);
  return receive_pin->ReceiveConnection(this, media_type);
}

HRESULT PinBase::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* media_type) {
  if (!connector || !media_type) return E_POINTER;
  // The type is checked and stored before the peer is taken, so a refused type or a failed copy
  // leaves connected_pin_ as it was.
  if (!AcceptsMediaType(media_type)) return VFW_E_TYPE_NOT_ACCEPTED;
  if (FAILED(current_media_type_.Set(*media_type))) return E_OUTOFMEMORY;
  connected_pin_.Reset(connector);
  return S_OK;
}

HRESULT PinBase::Disconnect() {
  if (!connected_pin_) return S_FALSE;
  connected_pin_.Release();
  return S_OK;
}

HRESULT PinBase::ConnectedTo(IPin** pin) {
  if (!pin) return E_POINTER;
  *pin = connected_pin_.get();
  if (!*pin) return VFW_E_NOT_CONNECTED;
  (*pin)->AddRef();
  return S_OK;
}

HRESULT PinBase::ConnectionMediaType(AM_MEDIA_TYPE* media_type) {
  if (!media_type) return E_POINTER;
  if (!connected_pin_) return VFW_E_NOT_CONNECTED;
  return dshow::CopyMediaType(media_type, current_media_type_.get());
}

HRESULT PinBase::QueryPinInfo(PIN_INFO* info) {
  if (!info) return E_POINTER;
  info->dir = PINDIR_INPUT;
  info->pFilter = owner_;
  // The caller gets its own reference to the filter and must release it. The owner is null once
  // the filter has gone.
  if (owner_) owner_->AddRef();
  info->achName[0] = 0;
  return S_OK;
}

HRESULT PinBase::QueryDirection(PIN_DIRECTION* direction) {
  if (!direction) return E_POINTER;
  *direction = PINDIR_INPUT;
  return S_OK;
}

HRESULT PinBase::QueryId(LPWSTR* /*id*/) {
  DCHECK(false);
  return E_OUTOFMEMORY;
}

HRESULT PinBase::QueryAccept(const AM_MEDIA_TYPE* /*media_type*/) { return S_FALSE; }

HRESULT PinBase::EnumMediaTypes(IEnumMediaTypes** enumerator) {
  if (!enumerator) return E_POINTER;
  *enumerator = new TypeEnumerator(this);
  (*enumerator)->AddRef();
  return S_OK;
}

HRESULT PinBase::QueryInternalConnections(IPin** /*pins*/, ULONG* /*count*/) {
  return E_NOTIMPL;
}

HRESULT PinBase::EndOfStream() { return S_OK; }

HRESULT PinBase::BeginFlush() { return S_OK; }

HRESULT PinBase::EndFlush() { return S_OK; }

HRESULT PinBase::NewSegment(REFERENCE_TIME /*start*/, REFERENCE_TIME /*stop*/, double /*rate*/) {
  return E_NOTIMPL;
}

HRESULT PinBase::GetAllocator(IMemAllocator** /*allocator*/) { return VFW_E_NO_ALLOCATOR; }

HRESULT PinBase::NotifyAllocator(IMemAllocator* /*allocator*/, BOOL /*read_only*/) {
  return S_OK;
}

HRESULT PinBase::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* /*properties*/) {
  return E_NOTIMPL;
}

HRESULT PinBase::ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) {
  DCHECK(samples);
  if (!samples) return E_POINTER;
  LONG done = 0;
  HRESULT hr = S_OK;
  for (LONG i = 0; i < count; ++i) {
    hr = Receive(samples[i]);
    // Anything but S_OK ends the batch, S_FALSE included, and the refused sample is not counted:
    // if the second of three is refused, processed is 1. A count of 0 gives S_OK and 0.
    if (hr != S_OK) break;
    ++done;
  }
  if (processed) *processed = done;
  return hr;
}

HRESULT PinBase::ReceiveCanBlock() { return S_FALSE; }

}  // namespace media
