/*
 * Keeps the sinks connected to one event interface and sends them the object's events. Advise
 * stores a sink's IDispatch under a new cookie, Unadvise finds it by that cookie, and Fire invokes
 * the sinks held at the moment it starts. The list has no lock, so these calls belong on one
 * thread at a time.
 */
#include "platform/com/control/connection_point.h"

namespace com {

ConnectionPoint::ConnectionPoint(IUnknown* owner, IConnectionPointContainer* container,
                                 REFIID events)
    : owner_(owner), container_(container), events_(events) {}

ConnectionPoint::~ConnectionPoint() = default;

HRESULT ConnectionPoint::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IConnectionPoint) {
    *object = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

// With the owner's count, a client that holds only the connection point still keeps the whole
// object alive.
ULONG ConnectionPoint::AddRef() { return owner_->AddRef(); }
ULONG ConnectionPoint::Release() { return owner_->Release(); }

HRESULT ConnectionPoint::GetConnectionInterface(IID* iid) {
  if (!iid) return E_POINTER;
  *iid = events_;
  return S_OK;
}

HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** container) {
  if (!container) return E_POINTER;
  container_->AddRef();
  *container = container_;
  return S_OK;
}

HRESULT ConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
  if (!cookie) return E_POINTER;
  *cookie = 0;
  if (!sink) return E_POINTER;
  ScopedComPtr<IDispatch> dispatch;
  // Event sinks answer the event interface with their IDispatch; some only answer IDispatch.
  if (FAILED(sink->QueryInterface(events_, dispatch.ReceiveVoid())) &&
      FAILED(dispatch.QueryFrom(sink)))
    return CONNECT_E_CANNOTCONNECT;
  // Cookies start at 1 and the unsigned counter wraps to 0 after 4294967295, so 0 is never given
  // out and marks the end.
  if (next_cookie_ == 0) return CONNECT_E_ADVISELIMIT;  // every cookie used once
  *cookie = next_cookie_++;
  connections_.emplace_back(*cookie, std::move(dispatch));
  return S_OK;
}

HRESULT ConnectionPoint::Unadvise(DWORD cookie) {
  for (auto it = connections_.begin(); it != connections_.end(); ++it) {
    if (it->first == cookie) {
      // The sink is released after it has left the list, so its release cannot see itself.
      ScopedComPtr<IDispatch> leaving = std::move(it->second);
      connections_.erase(it);
      return S_OK;
    }
  }
  return CONNECT_E_NOCONNECTION;
}

HRESULT ConnectionPoint::EnumConnections(IEnumConnections** connections) {
  if (connections) *connections = nullptr;
  return E_NOTIMPL;
}

void ConnectionPoint::Fire(DISPID id, VARIANT* arguments, UINT count) {
  if (connections_.empty()) return;
  // The object and every sink of the copy stay alive until the walk is over.
  ScopedComPtr<IUnknown> hold(owner_);
  // A sink connected by a handler is not in this copy, so it first gets the next event.
  std::vector<ScopedComPtr<IDispatch>> sinks;
  sinks.reserve(connections_.size());
  for (const auto& connection : connections_) sinks.push_back(connection.second);
  for (const ScopedComPtr<IDispatch>& sink : sinks) {
    DISPPARAMS params = {arguments, nullptr, count, 0};
    VARIANT result;
    // Makes the VariantClear below valid even when the sink writes no result.
    VariantInit(&result);
    sink->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr,
                 nullptr);
    VariantClear(&result);
  }
}

}  // namespace com
