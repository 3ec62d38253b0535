/*
 * Supplies the behaviour shared by filters: state changes, graph membership, and finding or
 * listing pins. Stop, Pause and Run all lead to one change routine, which asks the derived class
 * through OnStateChange and stores the new state only when that succeeds. Pins come from the
 * derived class through PinCount and PinAt. Two locks are used: one spans a whole state change,
 * the other briefly guards the stored values.
 */
#include "platform/dshow/filter_core.h"

#include <algorithm>

#include "platform/com/task_memory.h"
#include "platform/dshow/dshow_errors.h"
#include "platform/dshow/pin_core.h"
#include "platform/dshow/pin_list_enumerator.h"

namespace dshow {

FilterCore::FilterCore(const CLSID& clsid) : clsid_(clsid) {}

FilterCore::~FilterCore() = default;

FILTER_STATE FilterCore::state() const {
  std::lock_guard<std::mutex> hold(lock_);
  return state_;
}

IFilterGraph* FilterCore::graph() const {
  std::lock_guard<std::mutex> hold(lock_);
  return graph_;
}

void* FilterCore::CastTo(REFIID iid) {
  // The three interfaces form one inheritance chain, so a single pointer serves them all.
  if (iid == IID_IBaseFilter || iid == IID_IMediaFilter || iid == IID_IPersist)
    return static_cast<IBaseFilter*>(this);
  return nullptr;
}

HRESULT FilterCore::OnStateChange(FILTER_STATE /*from*/, FILTER_STATE /*to*/) { return S_OK; }

HRESULT FilterCore::ChangeState(FILTER_STATE to) {
  // Held across the hook, so a hook must not call Stop, Pause or Run on its own filter: that would
  // wait for this lock forever. Reading state() there is fine, since lock_ is free.
  std::lock_guard<std::mutex> serial(change_lock_);
  const FILTER_STATE from = state();
  if (from == to) return S_OK;
  const HRESULT hr = OnStateChange(from, to);
  if (FAILED(hr)) return hr;
  std::lock_guard<std::mutex> hold(lock_);
  state_ = to;
  return S_OK;
}

HRESULT FilterCore::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = clsid_;
  return S_OK;
}

HRESULT FilterCore::Stop() { return ChangeState(State_Stopped); }

HRESULT FilterCore::Pause() { return ChangeState(State_Paused); }

HRESULT FilterCore::Run(REFERENCE_TIME /*start*/) {
  // A filter runs only from pause, as the platform's filters do.
  if (state() == State_Stopped) {
    // Two separate changes: when the second fails, the filter remains paused.
    const HRESULT hr = ChangeState(State_Paused);
    if (FAILED(hr)) return hr;
  }
  return ChangeState(State_Running);
}

HRESULT FilterCore::GetState(DWORD /*timeout_ms*/, FILTER_STATE* state) {
  if (!state) return E_POINTER;
  *state = this->state();
  return S_OK;
}

HRESULT FilterCore::SetSyncSource(IReferenceClock* /*clock*/) { return S_OK; }

HRESULT FilterCore::GetSyncSource(IReferenceClock** clock) {
  if (!clock) return E_POINTER;
  *clock = nullptr;
  return S_OK;
}

HRESULT FilterCore::EnumPins(IEnumPins** enumerator) {
  if (!enumerator) return E_POINTER;
  *enumerator = new PinListEnumerator(this, 0);
  (*enumerator)->AddRef();
  return S_OK;
}

HRESULT FilterCore::FindPin(LPCWSTR id, IPin** pin) {
  if (!id || !pin) return E_POINTER;
  *pin = nullptr;
  for (int i = 0; i < PinCount(); ++i) {
    if (PinAt(i)->name() == id) {
      *pin = PinAt(i);
      (*pin)->AddRef();
      return S_OK;
    }
  }
  return VFW_E_NOT_FOUND;
}

HRESULT FilterCore::QueryFilterInfo(FILTER_INFO* info) {
  if (!info) return E_POINTER;
  std::lock_guard<std::mutex> hold(lock_);
  // One place is kept for the terminating zero; a longer name is cut.
  const size_t length = std::min<size_t>(name_.size(), MAX_FILTER_NAME - 1);
  std::copy_n(name_.begin(), length, info->achName);
  info->achName[length] = 0;
  info->pGraph = graph_;
  // The caller receives a reference and must release it.
  if (graph_) graph_->AddRef();
  return S_OK;
}

HRESULT FilterCore::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
  std::lock_guard<std::mutex> hold(lock_);
  // No reference is taken, so a graph must call this with null before it goes away, as FilterGraph
  // does.
  graph_ = graph;
  name_ = graph && name ? std::u16string(name) : std::u16string();
  return S_OK;
}

HRESULT FilterCore::QueryVendorInfo(LPWSTR* vendor_info) {
  if (!vendor_info) return E_POINTER;
  *vendor_info = nullptr;
  return E_NOTIMPL;
}

}  // namespace dshow
