// A media buffer whose last byte sits right before a page that cannot be read, so a reader
// that runs past the end (our code or a library that is not instrumented) stops at once.
#ifndef SERVICE_MEDIA_VIDEO_TEST_GUARDED_BUFFER_H_
#define SERVICE_MEDIA_VIDEO_TEST_GUARDED_BUFFER_H_

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "service/media/base/buffer.h"

namespace media::test {

class GuardedBuffer final : public Buffer {
 public:
  static scoped_refptr<Buffer> CopyOf(const uint8_t* data, size_t size) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t pages = (size + page - 1) / page + 1;
    void* mapping = mmap(nullptr, pages * page, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) return Buffer::CreateEmpty();
    auto* base = static_cast<uint8_t*>(mapping);
    mprotect(base + (pages - 1) * page, page, PROT_NONE);
    uint8_t* start = base + (pages - 1) * page - size;
    if (size) std::memcpy(start, data, size);
    return make_scoped_refptr<Buffer>(
        new GuardedBuffer(start, static_cast<uint32_t>(size), base, pages * page));
  }
  static scoped_refptr<Buffer> CopyOf(const std::vector<uint8_t>& bytes) {
    return CopyOf(bytes.data(), bytes.size());
  }

 private:
  GuardedBuffer(uint8_t* data, uint32_t size, void* mapping, size_t length)
      : Buffer(size ? data : nullptr, size), mapping_(mapping), length_(length) {}
  ~GuardedBuffer() override { munmap(mapping_, length_); }

  void* const mapping_;
  const size_t length_;
};

}  // namespace media::test

#endif  // SERVICE_MEDIA_VIDEO_TEST_GUARDED_BUFFER_H_
