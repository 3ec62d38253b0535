#include "base/memory/ref_counted.h"

#include "base/logging.h"

namespace base::subtle {

// An object deleted by anything but its last release still has holders that will touch it.
RefCountedBase::~RefCountedBase() {
  DCHECK(ref_count_ == 0) << "RefCounted object deleted while referenced";
}

RefCountedThreadSafeBase::~RefCountedThreadSafeBase() {
  DCHECK(ref_count_.load() == 0) << "RefCountedThreadSafe object deleted while referenced";
}

}  // namespace base::subtle
