/*
 * A sample is one fixed, aligned buffer with attributes that are reset for each use. PrepareForUse
 * starts a use with one reference, and the last Release hands the sample back to its allocator
 * instead of deleting it, so the buffer lasts as long as the object.
 */
#include "platform/dshow/media_sample.h"

#include <cstdint>

#include "platform/dshow/dshow_errors.h"
#include "platform/dshow/memory_allocator.h"

namespace dshow {

MediaSample::MediaSample(MemAllocator* allocator, LONG size, LONG alignment)
    : allocator_(allocator), size_(size) {
  const size_t align = static_cast<size_t>(alignment);
  // The spare bytes leave room to move the start up to an aligned address. With alignment 16 and
  // address 1000 the remainder is 8, so data_ starts at 1008; the outer remainder makes the shift
  // 0, not 16, when the address is already aligned. The alignment must not be zero.
  storage_.reset(new BYTE[static_cast<size_t>(size) + align]);
  const auto address = reinterpret_cast<std::uintptr_t>(storage_.get());
  data_ = storage_.get() + (align - address % align) % align;
}

MediaSample::~MediaSample() = default;

HRESULT MediaSample::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IMediaSample) {
    *object = static_cast<IMediaSample*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG MediaSample::AddRef() { return references_.fetch_add(1) + 1; }

ULONG MediaSample::Release() {
  const ULONG left = references_.fetch_sub(1) - 1;
  // Once returned, the sample may be in use again, so only the local count is read afterwards.
  if (left == 0) allocator_->ReturnSample(this);
  return left;
}

void MediaSample::PrepareForUse() {
  // Sets the count rather than adding to it, so nobody may still hold a reference. The old times
  // and buffer bytes stay, but the cleared flag and zero length mark them as not valid.
  references_.store(1);
  actual_length_ = 0;
  time_valid_ = false;
  sync_point_ = false;
  discontinuity_ = false;
  pointerless_ = false;
}

HRESULT MediaSample::GetPointer(BYTE** buffer) {
  if (!buffer) return E_POINTER;
  if (pointerless_) {
    *buffer = nullptr;
    return E_FAIL;
  }
  *buffer = data_;
  return S_OK;
}

LONG MediaSample::GetSize() { return size_; }

HRESULT MediaSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) {
  if (!start || !end) return E_POINTER;
  if (!time_valid_) return VFW_E_SAMPLE_TIME_NOT_SET;
  *start = start_;
  *end = end_;
  return S_OK;
}

HRESULT MediaSample::SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) {
  // One null pointer is enough to drop both times; GetTime then reports that none is set.
  if (!start || !end) {
    time_valid_ = false;
    return S_OK;
  }
  start_ = *start;
  end_ = *end;
  time_valid_ = true;
  return S_OK;
}

HRESULT MediaSample::IsSyncPoint() { return sync_point_ ? S_OK : S_FALSE; }

HRESULT MediaSample::SetSyncPoint(BOOL sync_point) {
  sync_point_ = sync_point != FALSE;
  return S_OK;
}

LONG MediaSample::GetActualDataLength() { return actual_length_; }

HRESULT MediaSample::SetActualDataLength(LONG length) {
  // The full size is allowed: with 100 bytes, 100 passes while 101 and -1 are refused and leave
  // the earlier length.
  if (length < 0 || length > size_) return VFW_E_BUFFER_OVERFLOW;
  actual_length_ = length;
  return S_OK;
}

HRESULT MediaSample::IsDiscontinuity() { return discontinuity_ ? S_OK : S_FALSE; }

HRESULT MediaSample::SetDiscontinuity(BOOL discontinuity) {
  discontinuity_ = discontinuity != FALSE;
  return S_OK;
}

}  // namespace dshow
