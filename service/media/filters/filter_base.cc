/*
 * Supplies the filter calls that need no knowledge of a particular sink. Stop, Pause and Run only
 * record a state that GetState reads back, and JoinFilterGraph keeps the graph that
 * QueryFilterInfo reports. Derived classes add the class identifier and the pins, through PinCount
 * and PinAt.
 */
#include "service/media/filters/filter_base.h"

#include "service/media/filters/pin_enumerator.h"

namespace media {

FilterBase::FilterBase() = default;

FilterBase::~FilterBase() = default;

HRESULT FilterBase::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IPersist || iid == IID_IMediaFilter) {
    *object = static_cast<IBaseFilter*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG FilterBase::AddRef() {
  base::RefCounted<FilterBase>::AddRef();
  return 1;
}

ULONG FilterBase::Release() {
  // This call may destroy the filter, so no member can be read after it.
  base::RefCounted<FilterBase>::Release();
  return 1;
}

HRESULT FilterBase::Stop() {
  state_ = State_Stopped;
  return S_OK;
}

HRESULT FilterBase::Pause() {
  state_ = State_Paused;
  return S_OK;
}

HRESULT FilterBase::Run(REFERENCE_TIME /*start*/) {
  state_ = State_Running;
  return S_OK;
}

// State changes complete within the call that makes them, so there is nothing to wait for and the
// timeout is ignored.
HRESULT FilterBase::GetState(DWORD /*timeout_ms*/, FILTER_STATE* state) {
  if (!state) return E_POINTER;
  *state = state_;
  return S_OK;
}

HRESULT FilterBase::SetSyncSource(IReferenceClock* /*clock*/) { return S_OK; }

HRESULT FilterBase::GetSyncSource(IReferenceClock** /*clock*/) { return E_NOTIMPL; }

HRESULT FilterBase::EnumPins(IEnumPins** enumerator) {
  if (!enumerator) return E_POINTER;
  *enumerator = new PinEnumerator(this);
  (*enumerator)->AddRef();
  return S_OK;
}

HRESULT FilterBase::FindPin(LPCWSTR /*id*/, IPin** /*pin*/) { return E_NOTIMPL; }

HRESULT FilterBase::QueryFilterInfo(FILTER_INFO* info) {
  if (!info) return E_POINTER;
  info->achName[0] = 0;
  info->pGraph = owning_graph_.get();
  // The caller receives a reference of its own and must release it; outside a graph the pointer is
  // null.
  if (info->pGraph) info->pGraph->AddRef();
  return S_OK;
}

HRESULT FilterBase::JoinFilterGraph(IFilterGraph* graph, LPCWSTR /*name*/) {
  owning_graph_.Reset(graph);
  return S_OK;
}

HRESULT FilterBase::QueryVendorInfo(LPWSTR* /*vendor_info*/) { return S_OK; }

}  // namespace media
