// The connection point of one event interface of an object: sinks connect (Advise) and
// disconnect (Unadvise) by cookie, and the object fires events to every sink in connection
// order. It is part of its object: references to it are references to the object.
//
// Firing walks a copy of the connections and holds the object meanwhile, so a sink that
// disconnects itself or another sink, or releases the object, in its handler ends nothing that
// is still in use; the sinks after it still get the event.
#ifndef PLATFORM_COM_CONTROL_CONNECTION_POINT_H_
#define PLATFORM_COM_CONTROL_CONNECTION_POINT_H_

#include <utility>
#include <vector>

#include "platform/com/dispatch.h"
#include "platform/com/ole_control.h"
#include "platform/com/scoped_com_ptr.h"

namespace com {

class ConnectionPoint : public IConnectionPoint {
 public:
  // `owner` is the object (its IUnknown and its container); both outlive this part of it.
  ConnectionPoint(IUnknown* owner, IConnectionPointContainer* container, REFIID events);
  ~ConnectionPoint();
  ConnectionPoint(const ConnectionPoint&) = delete;
  ConnectionPoint& operator=(const ConnectionPoint&) = delete;

  // IUnknown: answers IUnknown and IConnectionPoint with itself; counts are the owner's.
  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  // IConnectionPoint: a sink must answer the event interface (or IDispatch);
  // EnumConnections is not offered.
  HRESULT GetConnectionInterface(IID* iid) override;
  HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) override;
  HRESULT Advise(IUnknown* sink, DWORD* cookie) override;
  HRESULT Unadvise(DWORD cookie) override;
  HRESULT EnumConnections(IEnumConnections** connections) override;

  // Calls IDispatch::Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD) on every sink
  // with `arguments` (already in automation's reverse order); their results are cleared and
  // not used.
  void Fire(DISPID id, VARIANT* arguments, UINT count);

  std::size_t connection_count() const { return connections_.size(); }

 private:
  IUnknown* const owner_;
  IConnectionPointContainer* const container_;
  const IID events_;
  DWORD next_cookie_ = 1;
  std::vector<std::pair<DWORD, ScopedComPtr<IDispatch>>> connections_;
};

}  // namespace com

#endif  // PLATFORM_COM_CONTROL_CONNECTION_POINT_H_
