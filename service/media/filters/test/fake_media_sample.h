// A media sample for the sink tests, as a hostile or careless upstream filter may hand one
// over: any data, any claimed length, with or without a buffer to point to, with or without
// times, marked as a discontinuity or not.
#ifndef SERVICE_MEDIA_FILTERS_TEST_FAKE_MEDIA_SAMPLE_H_
#define SERVICE_MEDIA_FILTERS_TEST_FAKE_MEDIA_SAMPLE_H_

#include <vector>

#include "platform/dshow/dshow.h"

namespace media {

class FakeMediaSample : public IMediaSample {
 public:
  explicit FakeMediaSample(std::vector<BYTE> data, bool has_pointer = true)
      : data_(std::move(data)),
        length_(static_cast<LONG>(data_.size())),
        has_pointer_(has_pointer) {}

  // A length other than the data's (a lie when larger than the buffer).
  void set_length(LONG length) { length_ = length; }
  void set_times(REFERENCE_TIME start, REFERENCE_TIME end) {
    start_ = start;
    end_ = end;
    timed_ = true;
  }
  void set_discontinuity(bool discontinuity) { discontinuity_ = discontinuity; }

  HRESULT QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override { return --references_; }
  HRESULT GetPointer(BYTE** buffer) override {
    *buffer = has_pointer_ ? data_.data() : nullptr;
    return has_pointer_ ? S_OK : E_POINTER;
  }
  LONG GetSize() override { return static_cast<LONG>(data_.size()); }
  HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override {
    if (!timed_) return VFW_E_SAMPLE_TIME_NOT_SET;
    *start = start_;
    *end = end_;
    return S_OK;
  }
  HRESULT SetTime(REFERENCE_TIME*, REFERENCE_TIME*) override { return E_NOTIMPL; }
  HRESULT IsSyncPoint() override { return S_OK; }
  HRESULT SetSyncPoint(BOOL) override { return S_OK; }
  LONG GetActualDataLength() override { return length_; }
  HRESULT SetActualDataLength(LONG length) override {
    length_ = length;
    return S_OK;
  }
  HRESULT IsDiscontinuity() override { return discontinuity_ ? S_OK : S_FALSE; }
  HRESULT SetDiscontinuity(BOOL) override { return S_OK; }

  // References the sink took and did not give back.
  ULONG references() const { return references_; }

 private:
  std::vector<BYTE> data_;
  LONG length_;
  bool has_pointer_;
  REFERENCE_TIME start_ = 0;
  REFERENCE_TIME end_ = 0;
  bool timed_ = false;
  bool discontinuity_ = false;
  ULONG references_ = 0;
};

}  // namespace media

#endif  // SERVICE_MEDIA_FILTERS_TEST_FAKE_MEDIA_SAMPLE_H_
