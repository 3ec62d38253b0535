/*
 * Records what reaches a test's input pin. The pin works directly on its sink's members: it logs
 * the subtypes it is asked about, offers the sink's proposals and copies received samples.
 * Streaming threads and the test share the samples and subtypes under lock_, while proposals and
 * the journal have no lock and belong in the setup before the graph uses the sink.
 */
#include "platform/dshow/test/recording_sink.h"

#include <chrono>

namespace dshow {

namespace {

// {2D7C3E7A-5B9F-4E1D-9C1A-7F0B6E2A9DF0}
constexpr CLSID CLSID_RecordingSink = {0x2D7C3E7A, 0x5B9F, 0x4E1D,
                                       {0x9C, 0x1A, 0x7F, 0x0B, 0x6E, 0x2A, 0x9D, 0xF0}};

}  // namespace

RecordingPin::RecordingPin(RecordingSink* sink) : InputPinCore(sink, u"In"), sink_(sink) {}

bool RecordingPin::AcceptsType(const AM_MEDIA_TYPE& type) {
  {
    std::lock_guard<std::mutex> hold(sink_->lock_);
    sink_->asked_.push_back(type.subtype);
  }
  // Called with lock_ released, so a test's predicate may itself call asked_subtypes() without a
  // deadlock.
  return sink_->accept_(type);
}

bool RecordingPin::ProposeType(int index, OwnedMediaType* type) {
  // An index past the last proposal answers false.
  if (index < 0 || static_cast<size_t>(index) >= sink_->proposals_.size()) return false;
  return SUCCEEDED(type->Set(sink_->proposals_[index]->get()));
}

HRESULT RecordingPin::OnReceive(IMediaSample* sample) {
  RecordedSample record;
  BYTE* data = nullptr;
  // A sample without a pointer is still recorded, with empty data, so it counts in WaitForSamples.
  record.had_pointer = SUCCEEDED(sample->GetPointer(&data)) && data;
  if (record.had_pointer)
    record.data.assign(data, data + sample->GetActualDataLength());
  REFERENCE_TIME end = 0;
  sample->GetTime(&record.start, &end);
  // Compared with S_OK because the answer for no discontinuity, S_FALSE, is a success code too.
  record.discontinuity = sample->IsDiscontinuity() == S_OK;
  record.thread = std::this_thread::get_id();
  {
    std::lock_guard<std::mutex> hold(sink_->lock_);
    sink_->samples_.push_back(std::move(record));
  }
  sink_->arrived_.notify_all();
  return S_OK;
}

RecordingSink::RecordingSink(Acceptor accept)
    : FilterCore(CLSID_RecordingSink),
      accept_(std::move(accept)),
      pin_(std::make_unique<RecordingPin>(this)) {}

RecordingSink::~RecordingSink() = default;

void* RecordingSink::CastTo(REFIID iid) {
  if (iid == IID_IBaseFilter) return nullptr;
  return FilterCore::CastTo(iid);
}

HRESULT RecordingSink::OnStateChange(FILTER_STATE /*from*/, FILTER_STATE to) {
  // The state is written as its number: tag "a" going to State_Running adds "a:2".
  if (journal_) journal_->push_back(tag_ + ":" + std::to_string(static_cast<int>(to)));
  return S_OK;
}

void RecordingSink::JournalStateChanges(std::vector<std::string>* journal, std::string tag) {
  journal_ = journal;
  tag_ = std::move(tag);
}

void RecordingSink::AddProposal(const AM_MEDIA_TYPE& type) {
  proposals_.push_back(std::make_unique<OwnedMediaType>());
  proposals_.back()->Set(type);
}

std::vector<GUID> RecordingSink::asked_subtypes() const {
  std::lock_guard<std::mutex> hold(lock_);
  return asked_;
}

// Returns a copy taken under the lock, so the caller can walk it while more samples arrive.
std::vector<RecordedSample> RecordingSink::samples() const {
  std::lock_guard<std::mutex> hold(lock_);
  return samples_;
}

// Answers false if fewer than `count` samples are there when the time is up.
bool RecordingSink::WaitForSamples(size_t count) const {
  std::unique_lock<std::mutex> hold(lock_);
  return arrived_.wait_for(hold, std::chrono::seconds(10),
                           [&] { return samples_.size() >= count; });
}

}  // namespace dshow
