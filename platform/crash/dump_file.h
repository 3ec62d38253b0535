// A minidump file being written: records go to the end of the file (8-byte aligned) or into
// space reserved earlier, by offset, with plain writes and no buffering in memory. The first
// failed write is remembered and every later call does nothing.
#ifndef PLATFORM_CRASH_DUMP_FILE_H_
#define PLATFORM_CRASH_DUMP_FILE_H_

#include <cstddef>
#include <cstdint>

#include "platform/crash/minidump_format.h"

namespace crash {

class DumpFile {
 public:
  explicit DumpFile(int fd) : fd_(fd) {}
  DumpFile(const DumpFile&) = delete;
  DumpFile& operator=(const DumpFile&) = delete;

  // Room for `size` bytes at the end, filled later by WriteAt; returns its RVA.
  std::uint32_t Reserve(std::size_t size);
  void WriteAt(std::uint32_t rva, const void* data, std::size_t size);
  minidump::LocationDescriptor Append(const void* data, std::size_t size);
  // A length-prefixed, NUL-terminated UTF-16 string made from UTF-8 bytes (ill-formed ones
  // become U+FFFD, so any file name can be written); returns its RVA.
  std::uint32_t AppendString(const char* utf8, std::size_t length);

  bool ok() const { return ok_; }

 private:
  // Writes the UTF-16 form of `utf8` at `rva` when `out` is set; returns its size in bytes.
  std::size_t EncodeUtf16(const char* utf8, std::size_t length, std::uint32_t rva, bool out);

  int fd_;
  std::uint64_t size_ = 0;
  bool ok_ = true;
};

}  // namespace crash

#endif  // PLATFORM_CRASH_DUMP_FILE_H_
