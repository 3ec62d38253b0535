#ifndef PLATFORM_WINSTUB_HANDLE_TABLE_H_
#define PLATFORM_WINSTUB_HANDLE_TABLE_H_

#include <map>
#include <memory>
#include <mutex>

#include "platform/winstub/kernel_object.h"

namespace winstub {

// The HANDLEs of this process. A handle value is never reused, so a closed one stays invalid
// instead of naming some later object.
class HandleTable {
 public:
  static HandleTable& Get();

  HANDLE Add(std::shared_ptr<KernelObject> object);
  std::shared_ptr<KernelObject> Find(HANDLE handle) const;
  // False when the handle is not open.
  bool Close(HANDLE handle);

 private:
  HandleTable() = default;

  mutable std::mutex lock_;
  ULONG_PTR next_ = 0x104;                                      // guarded by lock_
  std::map<ULONG_PTR, std::shared_ptr<KernelObject>> objects_;  // guarded by lock_
};

}  // namespace winstub

#endif  // PLATFORM_WINSTUB_HANDLE_TABLE_H_
