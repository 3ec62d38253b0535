// Test hooks of the filter graph: a filter can be made to refuse one state change, so that
// tests see how a graph and its callers handle a filter that will not run, pause or stop.
// The graph consults the hooks before it asks the filter itself.
#ifndef PLATFORM_DSHOW_FILTER_STATE_FAULTS_H_
#define PLATFORM_DSHOW_FILTER_STATE_FAULTS_H_

#include <map>
#include <mutex>
#include <utility>

#include "platform/dshow/filter_interfaces.h"

namespace dshow {

class FilterStateFaults {
 public:
  static FilterStateFaults& Get();

  // The graph answers `result` for `filter` going to `state` instead of asking it.
  void Inject(IBaseFilter* filter, FILTER_STATE state, HRESULT result);
  void Clear();
  // S_OK when no fault is armed.
  HRESULT FaultFor(IBaseFilter* filter, FILTER_STATE state) const;

 private:
  FilterStateFaults() = default;

  mutable std::mutex lock_;
  std::map<std::pair<IBaseFilter*, FILTER_STATE>, HRESULT> faults_;  // guarded by lock_
};

}  // namespace dshow

#endif  // PLATFORM_DSHOW_FILTER_STATE_FAULTS_H_
