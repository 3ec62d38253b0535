/*
 * Lends out a fixed set of samples and takes them back. SetProperties fixes the sizes, Commit
 * builds the samples, GetSample takes one from free_, and ReturnSample puts it back and wakes a
 * waiter. samples_ owns every sample, whether lent or not, while free_ only points at the idle
 * ones. Each sample lent out also holds a reference to the allocator, taken in GetSample and
 * dropped in ReturnSample.
 */
#include "platform/dshow/memory_allocator.h"

#include "platform/dshow/dshow_errors.h"
#include "platform/dshow/media_sample.h"

namespace dshow {

// Defined here with the destructor because the header only declares MediaSample, and destroying
// samples_ needs the complete type.
MemAllocator::MemAllocator() = default;

MemAllocator::~MemAllocator() = default;

void* MemAllocator::CastTo(REFIID iid) {
  return iid == IID_IMemAllocator ? static_cast<IMemAllocator*>(this) : nullptr;
}

HRESULT MemAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
  if (!request || !actual) return E_POINTER;
  const LONG align = request->cbAlign <= 0 ? 1 : request->cbAlign;
  // A power of two shares no bit with the number below it: 16 & 15 is 0, but 3 & 2 is 2.
  if ((align & (align - 1)) != 0) return VFW_E_BADALIGN;
  if (request->cBuffers < 1 || request->cBuffers > kMaxBuffers || request->cbBuffer < 0 ||
      request->cbBuffer > kMaxBufferBytes || request->cbPrefix < 0 ||
      request->cbPrefix > kMaxBufferBytes)
    return E_INVALIDARG;
  std::lock_guard<std::mutex> hold(lock_);
  if (committed_) return VFW_E_ALREADY_COMMITTED;
  // The counts differ while a sample is out; clearing samples_ then would delete a buffer still in
  // use.
  if (free_.size() != samples_.size()) return VFW_E_BUFFERS_OUTSTANDING;
  properties_.cBuffers = request->cBuffers;
  // Rounds up to a multiple of the alignment: 100 bytes at 16 become 115 / 16 * 16 = 112.
  properties_.cbBuffer = (request->cbBuffer + align - 1) / align * align;
  properties_.cbAlign = align;
  properties_.cbPrefix = 0;
  properties_set_ = true;
  samples_.clear();
  free_.clear();
  *actual = properties_;
  return S_OK;
}

HRESULT MemAllocator::GetProperties(ALLOCATOR_PROPERTIES* properties) {
  if (!properties) return E_POINTER;
  std::lock_guard<std::mutex> hold(lock_);
  *properties = properties_;
  return S_OK;
}

HRESULT MemAllocator::Commit() {
  std::lock_guard<std::mutex> hold(lock_);
  if (!properties_set_) return VFW_E_SIZENOTSET;
  if (committed_) return S_OK;
  // Samples survive a Decommit, so they are built only on the first Commit or after SetProperties
  // has dropped the old set.
  if (samples_.empty()) {
    for (LONG i = 0; i < properties_.cBuffers; ++i) {
      samples_.push_back(
          std::make_unique<MediaSample>(this, properties_.cbBuffer, properties_.cbAlign));
      free_.push_back(samples_.back().get());
    }
  }
  committed_ = true;
  return S_OK;
}

HRESULT MemAllocator::Decommit() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    committed_ = false;
  }
  // Every waiter has to wake here, since each of them must now fail.
  sample_free_.notify_all();
  return S_OK;
}

HRESULT MemAllocator::GetSample(MediaSample** sample) {
  if (!sample) return E_POINTER;
  *sample = nullptr;
  std::unique_lock<std::mutex> hold(lock_);
  // Either event ends the wait. committed_ is looked at again afterwards, so a free sample is not
  // handed out once the allocator is decommitted.
  sample_free_.wait(hold, [this] { return !committed_ || !free_.empty(); });
  if (!committed_) return VFW_E_NOT_COMMITTED;
  MediaSample* taken = free_.back();
  free_.pop_back();
  taken->PrepareForUse();
  hold.unlock();
  // An outstanding sample keeps its allocator.
  AddRef();
  *sample = taken;
  return S_OK;
}

HRESULT MemAllocator::GetBuffer(IMediaSample** sample,
                                REFERENCE_TIME* /*start*/,
                                REFERENCE_TIME* /*end*/,
                                DWORD /*flags*/) {
  if (!sample) return E_POINTER;
  MediaSample* taken = nullptr;
  // taken stays null on failure, so the caller's pointer is null whenever no sample came.
  const HRESULT hr = GetSample(&taken);
  *sample = taken;
  return hr;
}

HRESULT MemAllocator::ReleaseBuffer(IMediaSample* sample) {
  // Samples come back by themselves when their last reference goes; a direct call is only
  // taken for an outstanding sample of this allocator.
  if (!sample) return E_POINTER;
  MediaSample* ours = nullptr;
  {
    std::lock_guard<std::mutex> hold(lock_);
    for (const auto& owned : samples_)
      if (static_cast<IMediaSample*>(owned.get()) == sample) ours = owned.get();
    // A sample found in the free list turns the match back into null, so an idle sample is refused
    // just like a foreign one.
    for (MediaSample* free_sample : free_)
      if (free_sample == ours) ours = nullptr;
  }
  if (!ours) return E_INVALIDARG;
  ReturnSample(ours);
  return S_OK;
}

void MemAllocator::ReturnSample(MediaSample* sample) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    free_.push_back(sample);
  }
  sample_free_.notify_one();
  // Comes last because this may be the final reference, and then the mutex, the condition and the
  // sample itself go with the allocator.
  Release();
}

}  // namespace dshow
