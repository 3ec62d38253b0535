// One buffer of a MemAllocator. When its last reference goes it returns to the allocator's
// free list instead of being deleted; while it is out it keeps the allocator alive.
#ifndef PLATFORM_DSHOW_MEDIA_SAMPLE_H_
#define PLATFORM_DSHOW_MEDIA_SAMPLE_H_

#include <atomic>
#include <cstddef>
#include <memory>

#include "platform/dshow/pin_interfaces.h"

namespace dshow {

class MemAllocator;

class MediaSample final : public IMediaSample {
 public:
  MediaSample(MemAllocator* allocator, LONG size, LONG alignment);
  ~MediaSample();
  MediaSample(const MediaSample&) = delete;
  MediaSample& operator=(const MediaSample&) = delete;

  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT GetPointer(BYTE** buffer) override;
  LONG GetSize() override;
  HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override;
  HRESULT SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override;
  HRESULT IsSyncPoint() override;
  HRESULT SetSyncPoint(BOOL sync_point) override;
  LONG GetActualDataLength() override;
  HRESULT SetActualDataLength(LONG length) override;
  HRESULT IsDiscontinuity() override;
  HRESULT SetDiscontinuity(BOOL discontinuity) override;

  // A sample whose buffer cannot be had: GetPointer fails (devices hand out such samples
  // now and then, and receivers must cope).
  void SetPointerless(bool pointerless) { pointerless_ = pointerless; }
  // The buffer, whatever GetPointer answers, for the producer.
  BYTE* data() { return data_; }

  // Called by the allocator when it hands the sample out: fresh properties, one reference.
  void PrepareForUse();

 private:
  MemAllocator* const allocator_;
  std::atomic<ULONG> references_{0};
  std::unique_ptr<BYTE[]> storage_;
  BYTE* data_ = nullptr;
  const LONG size_;
  // The rest is written by the sample's current user only.
  LONG actual_length_ = 0;
  REFERENCE_TIME start_ = 0;
  REFERENCE_TIME end_ = 0;
  bool time_valid_ = false;
  bool sync_point_ = false;
  bool discontinuity_ = false;
  bool pointerless_ = false;
};

}  // namespace dshow

#endif  // PLATFORM_DSHOW_MEDIA_SAMPLE_H_
