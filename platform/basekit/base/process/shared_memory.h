// Shared-memory sections. An anonymous section is a sealed memfd: its size cannot change
// after creation, so a process that maps it (after the IPC layer passed the descriptor with
// SCM_RIGHTS) never finds pages cut from under its view. A named section is a POSIX shared
// memory object whose name carries the user id, so users of one machine never meet.
// Sections are made in whole units of kSectionGranularity bytes, and no view may reach past
// the section.
#ifndef BASE_PROCESS_SHARED_MEMORY_H_
#define BASE_PROCESS_SHARED_MEMORY_H_

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "base/strings/string_piece.h"

namespace base {

// A file descriptor; kInvalidSharedMemoryHandle when there is none.
using SharedMemoryHandle = int;
constexpr SharedMemoryHandle kInvalidSharedMemoryHandle = -1;

class SharedMemory {
 public:
  static constexpr size_t kSectionGranularity = 65536;

  SharedMemory();
  // Takes ownership of `handle` (as received from another process).
  SharedMemory(SharedMemoryHandle handle, bool read_only);
  ~SharedMemory();
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  // A new anonymous read-write section of at least `size` bytes (size > 0).
  bool CreateAnonymous(size_t size);
  bool CreateAndMapAnonymous(size_t size);
  // A named section of at least `size` bytes; an existing one of that name is used instead
  // when `open_existing` is set, otherwise its existence fails the call.
  bool CreateNamed(StringPiece name, bool open_existing, size_t size);
  bool Open(StringPiece name, bool read_only);
  // Removes the name; sections already open stay usable.
  static bool DeleteNamed(StringPiece name);

  // Maps `bytes` from the start of the section; fails for 0 bytes, for more bytes than the
  // section holds, or when a view exists already.
  bool Map(size_t bytes);
  bool Unmap();
  // Closes the handle; a view stays valid until Unmap.
  void Close();

  void* memory() const { return memory_; }
  size_t mapped_size() const { return mapped_size_; }
  size_t requested_size() const { return requested_size_; }
  SharedMemoryHandle handle() const { return handle_; }
  bool read_only() const { return read_only_; }

  // A new descriptor for the same section (close-on-exec), for handing to another process;
  // the caller owns it. kInvalidSharedMemoryHandle on failure.
  SharedMemoryHandle DuplicateHandle() const;
  // Gives up the handle without closing it.
  SharedMemoryHandle TakeHandle();

  // Size in bytes of the section behind `handle`, or -1.
  static off_t GetSectionSize(SharedMemoryHandle handle);
  static void CloseHandle(SharedMemoryHandle handle);
  static bool IsHandleValid(SharedMemoryHandle handle) { return handle >= 0; }
  // The system name behind a section name: only [A-Za-z0-9._-] pass, other characters
  // become '_', so a name can never reach another folder.
  static std::string SystemName(StringPiece name);

 private:
  SharedMemoryHandle handle_ = kInvalidSharedMemoryHandle;
  bool read_only_ = false;
  void* memory_ = nullptr;
  size_t mapped_size_ = 0;
  size_t requested_size_ = 0;
};

}  // namespace base

#endif  // BASE_PROCESS_SHARED_MEMORY_H_
