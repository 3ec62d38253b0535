/*
 * Allocates the storage of buffers and hands it to a SimpleBuffer. The factories all end in Adopt,
 * and a null pointer arriving there, from an empty request or a failed allocation, becomes an
 * empty buffer, so callers get an object in either case.
 */
#include "service/media/base/buffer.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "base/logging.h"
#include "service/base_additions/aligned_memory.h"
#include "service/media/base/simple_buffer.h"
#include "service/media/base/video_frame.h"

namespace media {

namespace {

constexpr size_t kBufferAlignment = 16;

// The flag must tell which allocator the storage came from: false for malloc, true for
// base::AlignedAlloc.
scoped_refptr<Buffer> Adopt(uint8_t* data, uint32_t size, bool aligned) {
  return make_scoped_refptr<Buffer>(new SimpleBuffer(data, size, aligned));
}

}  // namespace

// Dropping the size with a null pointer keeps a failed allocation from claiming bytes it does not
// have.
Buffer::Buffer(uint8_t* data, uint32_t size) : data_(data), size_(data ? size : 0) {}

Buffer::~Buffer() = default;

// static
scoped_refptr<Buffer> Buffer::CreateEmpty() { return Adopt(nullptr, 0, false); }

// static
scoped_refptr<Buffer> Buffer::Create(uint32_t size) {
  DCHECK(size > 0);
  if (size == 0) return CreateEmpty();
  return Adopt(static_cast<uint8_t*>(std::malloc(size)), size, false);
}

// static
scoped_refptr<Buffer> Buffer::CopyFrom(const uint8_t* data, uint32_t size) {
  // The size is tested before the pointer, so a null pointer with size 0 is a valid empty copy and
  // fails no check.
  if (size == 0) return CreateEmpty();
  DCHECK(data != nullptr);
  if (!data) return CreateEmpty();
  uint8_t* copy = static_cast<uint8_t*>(std::malloc(size));
  if (copy) std::memcpy(copy, data, size);
  return Adopt(copy, size, false);
}

// static
scoped_refptr<Buffer> Buffer::CopyFromAligned(const uint8_t* data, uint32_t size) {
  if (size == 0) return CreateEmpty();
  DCHECK(data != nullptr);
  if (!data) return CreateEmpty();
  uint8_t* copy = static_cast<uint8_t*>(base::AlignedAlloc(size, kBufferAlignment));
  if (copy) std::memcpy(copy, data, size);
  return Adopt(copy, size, true);
}

// static
scoped_refptr<Buffer> Buffer::CreateForVideoFrame(const gfx::Size& coded_size) {
  const size_t size = VideoFrame::AllocationSize(VideoFrame::I420, coded_size);
  // A size cut to 32 bits would make a buffer shorter than the picture written into it.
  if (size == 0 || size > std::numeric_limits<uint32_t>::max()) return CreateEmpty();
  // The size is neither 0 nor above 32 bits here, so Create's check holds and the cast loses
  // nothing.
  return Create(static_cast<uint32_t>(size));
}

}  // namespace media
