/*
 * Keeps one process-wide table, under a mutex, from a filter's address and a target state to the
 * result to report. Lookups leave entries in place, so a fault repeats until Clear.
 */
#include "platform/dshow/filter_state_faults.h"

namespace dshow {

FilterStateFaults& FilterStateFaults::Get() {
  // Never deleted, so it stays usable while other static objects are destroyed.
  static FilterStateFaults* faults = new FilterStateFaults;
  return *faults;
}

void FilterStateFaults::Inject(IBaseFilter* filter, FILTER_STATE state, HRESULT result) {
  std::lock_guard<std::mutex> hold(lock_);
  // A second fault for the same pair replaces the first.
  faults_[{filter, state}] = result;
}

void FilterStateFaults::Clear() {
  std::lock_guard<std::mutex> hold(lock_);
  faults_.clear();
}

HRESULT FilterStateFaults::FaultFor(IBaseFilter* filter, FILTER_STATE state) const {
  std::lock_guard<std::mutex> hold(lock_);
  auto found = faults_.find({filter, state});
  return found == faults_.end() ? S_OK : found->second;
}

}  // namespace dshow
