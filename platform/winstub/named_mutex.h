#ifndef PLATFORM_WINSTUB_NAMED_MUTEX_H_
#define PLATFORM_WINSTUB_NAMED_MUTEX_H_

#include <sys/types.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "platform/winstub/kernel_object.h"
#include "platform/winstub/scoped_fd.h"

namespace winstub {

// One mutex object of this process; every handle to the same name shares it.
class NamedMutex : public KernelObject {
 public:
  // `name_utf8` empty: a mutex of this process only. Sets `*existed` when the name was already
  // open here or in another process. Null with the last error set on failure.
  static std::shared_ptr<NamedMutex> Open(const std::string& name_utf8, bool* existed);

  explicit NamedMutex(ScopedFd lock_file);
  ~NamedMutex() override;

  DWORD Wait(DWORD timeout_ms) override;
  // False (ERROR_NOT_OWNER) when the calling thread does not own it.
  bool Release();

  // The lock file's name for a mutex name.
  static std::string LockFileName(const std::string& name_utf8);

 private:
  bool LockFile(DWORD timeout_ms);

  std::mutex lock_;
  std::condition_variable released_;
  pid_t owner_ = 0;  // guarded by lock_; the owning thread, 0 when free
  int count_ = 0;    // guarded by lock_; recursion depth of the owner
  // The lock file; only the owner flocks it, every opener holds an open-file read lock on its
  // first byte, which is how later openers see that the mutex exists.
  ScopedFd lock_file_;
};

}  // namespace winstub

#endif  // PLATFORM_WINSTUB_NAMED_MUTEX_H_
