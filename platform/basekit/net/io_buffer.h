// Reference-counted byte buffers for socket reads and writes: a pending operation holds a
// reference, so the bytes outlive a caller that goes away meanwhile.
//   IOBuffer            bytes of a size its user keeps
//   IOBufferWithSize    knows its size
//   StringIOBuffer      the bytes of a string
//   DrainableIOBuffer   a view of another buffer that is consumed from the front (writes)
//   GrowableIOBuffer    a buffer of changeable capacity with a fill offset (reads)
#ifndef NET_IO_BUFFER_H_
#define NET_IO_BUFFER_H_

#include <memory>
#include <string>

#include "base/memory/ref_counted.h"

namespace net {

class IOBuffer : public base::RefCountedThreadSafe<IOBuffer> {
 public:
  IOBuffer();
  explicit IOBuffer(int buffer_size);
  char* data() { return data_; }

 protected:
  friend class base::RefCountedThreadSafe<IOBuffer>;
  // For buffers that own their bytes elsewhere.
  explicit IOBuffer(char* data) : data_(data) {}
  virtual ~IOBuffer();

  char* data_ = nullptr;

 private:
  std::unique_ptr<char[]> owned_;
};

class IOBufferWithSize : public IOBuffer {
 public:
  explicit IOBufferWithSize(int size) : IOBuffer(size), size_(size < 0 ? 0 : size) {}
  int size() const { return size_; }

 private:
  ~IOBufferWithSize() override = default;
  int size_;
};

class StringIOBuffer : public IOBuffer {
 public:
  explicit StringIOBuffer(const std::string& s);
  int size() const { return static_cast<int>(string_data_.size()); }

 private:
  ~StringIOBuffer() override;
  std::string string_data_;
};

class DrainableIOBuffer : public IOBuffer {
 public:
  DrainableIOBuffer(IOBuffer* base, int size);

  void DidConsume(int bytes) { SetOffset(used_ + bytes); }
  int BytesRemaining() const { return size_ - used_; }
  int BytesConsumed() const { return used_; }
  // Clamped to 0..size.
  void SetOffset(int bytes);
  int size() const { return size_; }

 private:
  ~DrainableIOBuffer() override;
  scoped_refptr<IOBuffer> base_;
  int size_;
  int used_ = 0;
};

class GrowableIOBuffer : public IOBuffer {
 public:
  GrowableIOBuffer();

  // Keeps the bytes up to the new capacity; the offset is clamped to it.
  void SetCapacity(int capacity);
  int capacity() const { return capacity_; }
  // data() points at the offset, where the next read lands.
  void set_offset(int offset);
  int offset() const { return offset_; }
  int RemainingCapacity() const { return capacity_ - offset_; }
  char* StartOfBuffer() { return real_data_.get(); }

 private:
  ~GrowableIOBuffer() override;
  std::unique_ptr<char[]> real_data_;
  int capacity_ = 0;
  int offset_ = 0;
};

}  // namespace net

#endif  // NET_IO_BUFFER_H_
