// The platform's memory allocator: a fixed set of samples in ordinary memory. GetBuffer waits
// for a free sample while the allocator is committed; Decommit wakes every waiter.
#ifndef PLATFORM_DSHOW_MEMORY_ALLOCATOR_H_
#define PLATFORM_DSHOW_MEMORY_ALLOCATOR_H_

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/com/com_object.h"
#include "platform/dshow/pin_interfaces.h"

namespace dshow {

class MediaSample;

class MemAllocator : public com::ComObject<IMemAllocator> {
 public:
  // The largest buffer and the most buffers a request may ask for.
  static constexpr LONG kMaxBufferBytes = 64 << 20;
  static constexpr LONG kMaxBuffers = 64;

  MemAllocator();

  HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;
  HRESULT GetProperties(ALLOCATOR_PROPERTIES* properties) override;
  HRESULT Commit() override;
  HRESULT Decommit() override;
  HRESULT GetBuffer(IMediaSample** sample,
                    REFERENCE_TIME* start,
                    REFERENCE_TIME* end,
                    DWORD flags) override;
  HRESULT ReleaseBuffer(IMediaSample* sample) override;

  // The same as GetBuffer, with the concrete sample for the producer of the data.
  HRESULT GetSample(MediaSample** sample);

 private:
  friend class MediaSample;
  ~MemAllocator() override;
  void* CastTo(REFIID iid) override;
  // A sample whose last reference went.
  void ReturnSample(MediaSample* sample);

  std::mutex lock_;
  std::condition_variable sample_free_;
  ALLOCATOR_PROPERTIES properties_{};                 // guarded by lock_
  bool properties_set_ = false;                       // guarded by lock_
  bool committed_ = false;                            // guarded by lock_
  std::vector<std::unique_ptr<MediaSample>> samples_; // guarded by lock_
  std::vector<MediaSample*> free_;                    // guarded by lock_
};

}  // namespace dshow

#endif  // PLATFORM_DSHOW_MEMORY_ALLOCATOR_H_
