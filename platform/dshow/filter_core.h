// The common part of the platform's own filters (devices, decoder, effect filter): state,
// the graph it joined, its pins and their enumeration. A filter's pins live as long as the
// filter and count their references on it.
#ifndef PLATFORM_DSHOW_FILTER_CORE_H_
#define PLATFORM_DSHOW_FILTER_CORE_H_

#include <mutex>
#include <string>

#include "platform/com/com_object.h"
#include "platform/dshow/filter_interfaces.h"

namespace dshow {

class PinCore;

class FilterCore : public com::ComObject<IBaseFilter> {
 public:
  virtual int PinCount() const = 0;
  // Not referenced; null past the last pin.
  virtual PinCore* PinAt(int index) const = 0;

  FILTER_STATE state() const;
  // The graph the filter joined (not referenced), or null.
  IFilterGraph* graph() const;

  // IPersist / IMediaFilter / IBaseFilter.
  HRESULT GetClassID(CLSID* clsid) override;
  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME start) override;
  HRESULT GetState(DWORD timeout_ms, FILTER_STATE* state) override;
  HRESULT SetSyncSource(IReferenceClock* clock) override;
  HRESULT GetSyncSource(IReferenceClock** clock) override;
  HRESULT EnumPins(IEnumPins** enumerator) override;
  HRESULT FindPin(LPCWSTR id, IPin** pin) override;
  HRESULT QueryFilterInfo(FILTER_INFO* info) override;
  HRESULT JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
  HRESULT QueryVendorInfo(LPWSTR* vendor_info) override;

 protected:
  explicit FilterCore(const CLSID& clsid);
  ~FilterCore() override;

  void* CastTo(REFIID iid) override;
  // Runs before the state changes, on the thread that changes it and without the filter's
  // lock; a failure keeps the old state.
  virtual HRESULT OnStateChange(FILTER_STATE from, FILTER_STATE to);

 private:
  HRESULT ChangeState(FILTER_STATE to);

  const CLSID clsid_;
  // Serialises state changes, so OnStateChange sees them one at a time.
  std::mutex change_lock_;
  mutable std::mutex lock_;
  FILTER_STATE state_ = State_Stopped;  // guarded by lock_
  // The graph holds the filter; the filter does not hold the graph.
  IFilterGraph* graph_ = nullptr;  // guarded by lock_
  std::u16string name_;            // guarded by lock_
};

// A filter class that also answers `Interfaces`, with one reference count for all of them.
template <class... Interfaces>
class FilterWith : public FilterCore, public Interfaces... {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    return FilterCore::QueryInterface(iid, object);
  }
  ULONG AddRef() override { return FilterCore::AddRef(); }
  ULONG Release() override { return FilterCore::Release(); }

 protected:
  using FilterCore::FilterCore;

  void* CastTo(REFIID iid) override {
    void* found = nullptr;
    static_cast<void>(
        ((iid == com::IidOf<Interfaces>() && (found = static_cast<Interfaces*>(this)) != nullptr) ||
         ...));
    return found ? found : FilterCore::CastTo(iid);
  }
};

}  // namespace dshow

#endif  // PLATFORM_DSHOW_FILTER_CORE_H_
