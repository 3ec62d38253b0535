/*
 * Keeps data_, the pointer that data() returns, in step with whichever storage each buffer type
 * uses. The drainable and growable types move it as their offset changes, so a pointer taken
 * earlier does not follow.
 */
#include "net/io_buffer.h"

#include <algorithm>
#include <cstring>

namespace net {

IOBuffer::IOBuffer() = default;

IOBuffer::IOBuffer(int buffer_size)
    : owned_(new char[buffer_size > 0 ? static_cast<size_t>(buffer_size) : 1]) {
  data_ = owned_.get();
}

IOBuffer::~IOBuffer() { data_ = nullptr; }

StringIOBuffer::StringIOBuffer(const std::string& s) : IOBuffer(static_cast<char*>(nullptr)),
                                                       string_data_(s) {
  // Set in the body because the base class is constructed before string_data_ exists.
  data_ = string_data_.data();
}

StringIOBuffer::~StringIOBuffer() { data_ = nullptr; }

DrainableIOBuffer::DrainableIOBuffer(IOBuffer* base, int size)
    : IOBuffer(base->data()), base_(base), size_(size < 0 ? 0 : size) {}

DrainableIOBuffer::~DrainableIOBuffer() { data_ = nullptr; }

void DrainableIOBuffer::SetOffset(int bytes) {
  used_ = std::clamp(bytes, 0, size_);
  data_ = base_->data() + used_;
}

GrowableIOBuffer::GrowableIOBuffer() : IOBuffer(static_cast<char*>(nullptr)) {}

GrowableIOBuffer::~GrowableIOBuffer() { data_ = nullptr; }

void GrowableIOBuffer::SetCapacity(int capacity) {
  capacity = std::max(capacity, 0);
  std::unique_ptr<char[]> grown(new char[static_cast<size_t>(capacity) + 1]);
  // Uses the old capacity_, so it must run before the update below. Going from 100 to 50 with
  // offset 80 copies 50 bytes and leaves the offset at 50.
  if (real_data_) memcpy(grown.get(), real_data_.get(), static_cast<size_t>(std::min(capacity, capacity_)));
  real_data_ = std::move(grown);
  capacity_ = capacity;
  set_offset(std::min(offset_, capacity_));
}

void GrowableIOBuffer::set_offset(int offset) {
  offset_ = std::clamp(offset, 0, capacity_);
  data_ = real_data_ ? real_data_.get() + offset_ : nullptr;
}

}  // namespace net
