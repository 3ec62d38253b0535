/*
 * Creates, opens, maps and releases shared-memory sections, each object holding at most one
 * descriptor and one view. CreateAnonymous, CreateNamed and Open refuse to run while a handle is
 * held, and Map needs a handle and no view. Both creating calls store the descriptor only after
 * the section has its rounded length, so a failed one leaves the object unchanged. The view and
 * the descriptor are released separately, so either can outlive the other.
 */
#include "base/process/shared_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "base/strings/string_number_conversions.h"

namespace base {

namespace {

bool RoundUpToSection(size_t size, size_t* rounded) {
  const size_t unit = SharedMemory::kSectionGranularity;
  // The upper bound keeps size + unit - 1 from wrapping round. With a unit of 65536, 1 becomes
  // 65536, 65536 stays as it is and 65537 becomes 131072.
  if (size == 0 || size > std::numeric_limits<size_t>::max() - (unit - 1)) return false;
  *rounded = (size + unit - 1) / unit * unit;
  // ftruncate takes a signed off_t, so a size that would turn negative in the cast is refused
  // here.
  return *rounded <= static_cast<size_t>(std::numeric_limits<off_t>::max());
}

}  // namespace

SharedMemory::SharedMemory() = default;

SharedMemory::SharedMemory(SharedMemoryHandle handle, bool read_only)
    : handle_(handle), read_only_(read_only) {}

SharedMemory::~SharedMemory() {
  Unmap();
  Close();
}

std::string SharedMemory::SystemName(StringPiece name) {
  std::string out = "/sorvetil-" + UintToString(static_cast<unsigned>(::getuid())) + "-";
  for (char c : name) {
    bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '.' || c == '_' || c == '-';
    out.push_back(safe ? c : '_');
  }
  // The kernel takes at most NAME_MAX characters after the slash.
  if (out.size() > 255) out.resize(255);
  return out;
}

bool SharedMemory::CreateAnonymous(size_t size) {
  size_t section;
  if (handle_ >= 0 || !RoundUpToSection(size, &section)) return false;
  int fd = ::memfd_create("sorvetil_section", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return false;
  // The length must be set before the seals, since F_SEAL_GROW would make ftruncate fail.
  // F_SEAL_SEAL then keeps the set of seals as it is.
  if (::ftruncate(fd, static_cast<off_t>(section)) != 0 ||
      ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
    ::close(fd);
    return false;
  }
  handle_ = fd;
  read_only_ = false;
  requested_size_ = size;
  return true;
}

bool SharedMemory::CreateAndMapAnonymous(size_t size) {
  return CreateAnonymous(size) && Map(size);
}

bool SharedMemory::CreateNamed(StringPiece name, bool open_existing, size_t size) {
  size_t section;
  if (handle_ >= 0 || name.empty() || !RoundUpToSection(size, &section)) return false;
  std::string system_name = SystemName(name);
  // O_EXCL tells a new section from an existing one in a single step, so only the call that made
  // the section sets its length.
  int fd = ::shm_open(system_name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  if (fd >= 0) {
    if (::ftruncate(fd, static_cast<off_t>(section)) != 0) {
      ::close(fd);
      ::shm_unlink(system_name.c_str());
      return false;
    }
  } else {
    if (errno != EEXIST || !open_existing) return false;
    // The section that exists keeps its size, as whoever made it chose; Map checks it.
    fd = ::shm_open(system_name.c_str(), O_RDWR, 0600);
    if (fd < 0) return false;
  }
  handle_ = fd;
  read_only_ = false;
  requested_size_ = size;
  return true;
}

bool SharedMemory::Open(StringPiece name, bool read_only) {
  if (handle_ >= 0 || name.empty()) return false;
  int fd = ::shm_open(SystemName(name).c_str(), read_only ? O_RDONLY : O_RDWR, 0600);
  if (fd < 0) return false;
  handle_ = fd;
  read_only_ = read_only;
  return true;
}

bool SharedMemory::DeleteNamed(StringPiece name) {
  // A name that is already gone counts as deleted, so cleanup can be repeated.
  return ::shm_unlink(SystemName(name).c_str()) == 0 || errno == ENOENT;
}

off_t SharedMemory::GetSectionSize(SharedMemoryHandle handle) {
  struct stat info;
  if (handle < 0 || ::fstat(handle, &info) != 0) return -1;
  return info.st_size;
}

bool SharedMemory::Map(size_t bytes) {
  if (handle_ < 0 || memory_ != nullptr || bytes == 0) return false;
  // The size comes from the section itself, never from the sender's word, so a view can
  // never extend past the pages that exist.
  off_t section = GetSectionSize(handle_);
  // The sign is checked first: -1 cast to size_t would be the largest value and let any length
  // through.
  if (section < 0 || bytes > static_cast<size_t>(section)) return false;
  // mmap refuses a shared writable view of a descriptor opened read-only, so the protection
  // follows read_only_.
  int protection = read_only_ ? PROT_READ : PROT_READ | PROT_WRITE;
  void* memory = ::mmap(nullptr, bytes, protection, MAP_SHARED, handle_, 0);
  if (memory == MAP_FAILED) return false;
  memory_ = memory;
  mapped_size_ = bytes;
  return true;
}

bool SharedMemory::Unmap() {
  if (memory_ == nullptr) return false;
  ::munmap(memory_, mapped_size_);
  memory_ = nullptr;
  mapped_size_ = 0;
  return true;
}

void SharedMemory::Close() {
  CloseHandle(handle_);
  // Forgetting the number prevents a second close, which could hit an unrelated file that was
  // given the same descriptor.
  handle_ = kInvalidSharedMemoryHandle;
}

SharedMemoryHandle SharedMemory::DuplicateHandle() const {
  if (handle_ < 0) return kInvalidSharedMemoryHandle;
  // fcntl answers -1 on failure, which is kInvalidSharedMemoryHandle.
  return ::fcntl(handle_, F_DUPFD_CLOEXEC, 0);
}

SharedMemoryHandle SharedMemory::TakeHandle() {
  SharedMemoryHandle handle = handle_;
  handle_ = kInvalidSharedMemoryHandle;
  return handle;
}

void SharedMemory::CloseHandle(SharedMemoryHandle handle) {
  if (handle >= 0) ::close(handle);
}

}  // namespace base
