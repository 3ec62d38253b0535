// A receiving filter for the DirectShow layer's tests: one input pin that proposes the types
// a test gives it, accepts what the test's predicate accepts, and keeps a copy of every
// sample it receives. Like the service's own sinks it refuses a query for IBaseFilter, so a
// graph that works with it never asked for one.
#ifndef PLATFORM_DSHOW_TEST_RECORDING_SINK_H_
#define PLATFORM_DSHOW_TEST_RECORDING_SINK_H_

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dshow/filter_core.h"
#include "platform/dshow/input_pin_core.h"

namespace dshow {

struct RecordedSample {
  std::vector<uint8_t> data;
  bool had_pointer = true;
  REFERENCE_TIME start = 0;
  bool discontinuity = false;
  std::thread::id thread;
};

class RecordingSink;

class RecordingPin : public InputPinCore {
 public:
  explicit RecordingPin(RecordingSink* sink);

  bool AcceptsType(const AM_MEDIA_TYPE& type) override;
  bool ProposeType(int index, OwnedMediaType* type) override;

 protected:
  HRESULT OnReceive(IMediaSample* sample) override;

 private:
  RecordingSink* const sink_;
};

class RecordingSink : public FilterCore {
 public:
  using Acceptor = std::function<bool(const AM_MEDIA_TYPE&)>;

  explicit RecordingSink(Acceptor accept = [](const AM_MEDIA_TYPE&) { return true; });

  int PinCount() const override { return 1; }
  PinCore* PinAt(int index) const override { return index == 0 ? pin_.get() : nullptr; }
  RecordingPin* pin() const { return pin_.get(); }

  // What the pin proposes, in order.
  void AddProposal(const AM_MEDIA_TYPE& type);
  // The types the pin was asked to accept, in order.
  std::vector<GUID> asked_subtypes() const;

  std::vector<RecordedSample> samples() const;
  // Waits (up to ten seconds) until `count` samples came.
  bool WaitForSamples(size_t count) const;
  // Every state change the graph made, as "<filter tag>:<state>" into a shared journal.
  void JournalStateChanges(std::vector<std::string>* journal, std::string tag);

 protected:
  void* CastTo(REFIID iid) override;
  HRESULT OnStateChange(FILTER_STATE from, FILTER_STATE to) override;

 private:
  friend class RecordingPin;
  ~RecordingSink() override;

  const Acceptor accept_;
  std::unique_ptr<RecordingPin> pin_;
  std::vector<std::unique_ptr<OwnedMediaType>> proposals_;
  std::vector<std::string>* journal_ = nullptr;
  std::string tag_;
  mutable std::mutex lock_;
  mutable std::condition_variable arrived_;
  std::vector<RecordedSample> samples_;  // guarded by lock_
  std::vector<GUID> asked_;              // guarded by lock_
};

}  // namespace dshow

#endif  // PLATFORM_DSHOW_TEST_RECORDING_SINK_H_
