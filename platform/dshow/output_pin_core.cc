/*
 * Makes connections from the output side and then hands samples to the connected input. Connect
 * picks candidate types, and AttemptConnection negotiates one of them with the peer, undoing its
 * steps on failure. CompleteConnection obtains the peer's IMemInputPin and agrees on an allocator;
 * from then on GetDeliveryBuffer and Deliver work through these two. The allocator must be
 * committed before streaming and is decommitted on stop or disconnect.
 */
#include "platform/dshow/output_pin_core.h"

#include "platform/dshow/media_sample.h"

namespace dshow {

namespace {

// Whether `type` fits what a caller prescribed in part (a null GUID leaves that field open).
bool MatchesPartialType(const AM_MEDIA_TYPE& type, const AM_MEDIA_TYPE* partial) {
  if (!partial) return true;
  if (partial->majortype != GUID_NULL && partial->majortype != type.majortype) return false;
  if (partial->subtype != GUID_NULL && partial->subtype != type.subtype) return false;
  if (partial->formattype != GUID_NULL && partial->formattype != type.formattype) return false;
  return true;
}

bool IsFullySpecified(const AM_MEDIA_TYPE& type) {
  return type.majortype != GUID_NULL && type.subtype != GUID_NULL &&
         type.formattype != GUID_NULL;
}

}  // namespace

OutputPinCore::OutputPinCore(FilterCore* filter, std::u16string name)
    : PinCore(filter, std::move(name), PINDIR_OUTPUT) {}

OutputPinCore::~OutputPinCore() = default;

HRESULT OutputPinCore::Connect(IPin* receive_pin, const AM_MEDIA_TYPE* media_type) {
  if (!receive_pin) return E_POINTER;
  if (IsConnected()) return VFW_E_ALREADY_CONNECTED;
  if (!FilterStopped()) return VFW_E_NOT_STOPPED;
  PIN_DIRECTION direction;
  if (FAILED(receive_pin->QueryDirection(&direction)) || direction != PINDIR_INPUT)
    return VFW_E_INVALID_DIRECTION;
  // A complete type is the only one tried, and its specific error reaches the caller. Partial or
  // absent types go through both pins' lists, the receiver's first.
  if (media_type && IsFullySpecified(*media_type))
    return AttemptConnection(receive_pin, *media_type);

  com::ScopedComPtr<IEnumMediaTypes> theirs;
  if (SUCCEEDED(receive_pin->EnumMediaTypes(theirs.Receive())) && theirs &&
      TryTypes(receive_pin, theirs.get(), media_type) == S_OK)
    return S_OK;
  com::ScopedComPtr<IEnumMediaTypes> ours;
  if (SUCCEEDED(EnumMediaTypes(ours.Receive())) &&
      TryTypes(receive_pin, ours.get(), media_type) == S_OK)
    return S_OK;
  return VFW_E_NO_ACCEPTABLE_TYPES;
}

HRESULT OutputPinCore::TryTypes(IPin* receive_pin,
                                IEnumMediaTypes* types,
                                const AM_MEDIA_TYPE* partial) {
  // The limit ends the search even if a peer's enumerator never runs out.
  for (int read = 0; read < kMaxPeerProposals; ++read) {
    AM_MEDIA_TYPE* type = nullptr;
    ULONG fetched = 0;
    if (types->Next(1, &type, &fetched) != S_OK || fetched != 1 || !type) {
      DeleteMediaType(type);
      return S_FALSE;
    }
    const HRESULT hr =
        MatchesPartialType(*type, partial) ? AttemptConnection(receive_pin, *type) : S_FALSE;
    DeleteMediaType(type);
    // A refusal of any kind just moves on to the next type.
    if (hr == S_OK) return S_OK;
  }
  return S_FALSE;
}

HRESULT OutputPinCore::AttemptConnection(IPin* receive_pin, const AM_MEDIA_TYPE& type) {
  if (!AcceptsType(type)) return VFW_E_TYPE_NOT_ACCEPTED;
  HRESULT hr = SetConnection(receive_pin, type);
  if (FAILED(hr)) return hr;
  OwnedMediaType connection;
  CopyConnectionType(&connection);
  // The peer gets the type as stored in the connection, not the caller's argument.
  hr = receive_pin->ReceiveConnection(this, &connection.get());
  if (FAILED(hr)) {
    ClearConnection();
    return hr;
  }
  hr = CompleteConnection(receive_pin, connection.get());
  if (FAILED(hr)) {
    // The peer has already accepted, so it must be disconnected too, or it would stay connected to
    // a pin that has given up.
    receive_pin->Disconnect();
    OnDisconnect();
    ClearConnection();
    return hr;
  }
  OnConnected(connection.get());
  return S_OK;
}

HRESULT OutputPinCore::CompleteConnection(IPin* receive_pin, const AM_MEDIA_TYPE& type) {
  com::ScopedComPtr<IMemInputPin> input;
  HRESULT hr = input.QueryFrom(receive_pin);
  if (FAILED(hr)) return hr;
  ALLOCATOR_PROPERTIES properties{};
  // A peer without requirements starts from zeros, discarding anything a failed call wrote;
  // DecideBufferSize then raises the values.
  if (FAILED(input->GetAllocatorRequirements(&properties))) properties = ALLOCATOR_PROPERTIES{};
  DecideBufferSize(type, &properties);
  com::ScopedComPtr<MemAllocator> allocator(new MemAllocator);
  ALLOCATOR_PROPERTIES actual{};
  hr = allocator->SetProperties(&properties, &actual);
  if (FAILED(hr)) return hr;
  // FALSE means the buffers are not read-only, so the receiver may modify them.
  hr = input->NotifyAllocator(allocator.get(), FALSE);
  if (FAILED(hr)) return hr;
  // Stored only after every step has succeeded, so a failure above leaves neither member changed.
  input_ = std::move(input);
  allocator_ = std::move(allocator);
  return S_OK;
}

HRESULT OutputPinCore::ReceiveConnection(IPin* /*connector*/, const AM_MEDIA_TYPE* /*type*/) {
  // Connections are made from the output side.
  return E_UNEXPECTED;
}

void OutputPinCore::OnDisconnect() {
  // Decommits while the pointer is still held, since releasing it drops this pin's access to the
  // allocator.
  if (allocator_) allocator_->Decommit();
  allocator_.Release();
  input_.Release();
}

HRESULT OutputPinCore::CommitAllocator() {
  return allocator_ ? allocator_->Commit() : VFW_E_NOT_CONNECTED;
}

void OutputPinCore::DecommitAllocator() {
  if (allocator_) allocator_->Decommit();
}

HRESULT OutputPinCore::GetDeliveryBuffer(MediaSample** sample) {
  if (!allocator_) return VFW_E_NOT_CONNECTED;
  return allocator_->GetSample(sample);
}

HRESULT OutputPinCore::Deliver(IMediaSample* sample) {
  if (!input_) return VFW_E_NOT_CONNECTED;
  return input_->Receive(sample);
}

LONG OutputPinCore::BufferCount() const {
  ALLOCATOR_PROPERTIES properties{};
  // Reports 0 when there is no allocator or it cannot be queried, so callers need no separate
  // connection check.
  if (!allocator_ || FAILED(allocator_->GetProperties(&properties))) return 0;
  return properties.cBuffers;
}

}  // namespace dshow
