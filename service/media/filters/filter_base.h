// The common part of the service's sink filters: a filter without a clock or allocator of its
// own, whose state follows the graph's calls without telling its pins. It answers IUnknown,
// IPersist and IMediaFilter, but not IBaseFilter itself, as the system's sink filters of this
// kind do; graphs reach it through the IBaseFilter pointer they were given.
//
// References: the base kit's non-thread-safe count (filters are made, connected and released
// on the main thread while the graph is stopped); AddRef and Release answer 1.
#ifndef SERVICE_MEDIA_FILTERS_FILTER_BASE_H_
#define SERVICE_MEDIA_FILTERS_FILTER_BASE_H_

#include "base/memory/ref_counted.h"
#include "platform/com/scoped_com_ptr.h"
#include "platform/dshow/dshow.h"

namespace media {

class FilterBase : public IBaseFilter, public base::RefCounted<FilterBase> {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT GetClassID(CLSID* clsid) override = 0;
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

  virtual ~FilterBase();
  virtual int PinCount() = 0;
  // Not referenced; null past the last pin.
  virtual IPin* PinAt(int index) = 0;

 protected:
  FilterBase();

 private:
  FILTER_STATE state_ = State_Stopped;
  com::ScopedComPtr<IFilterGraph> owning_graph_;
};

}  // namespace media

#endif  // SERVICE_MEDIA_FILTERS_FILTER_BASE_H_
