/*
 * Forwards the thread's Init and CleanUp hooks to an optional delegate and stops the thread on
 * destruction.
 */
#include "service/base_additions/thread_ex.h"

namespace base {

ThreadEx::ThreadEx(const char* name, Delegate* delegate)
    : Thread(name ? name : ""), delegate_(delegate) {}

ThreadEx::~ThreadEx() { Stop(); }

void ThreadEx::Init() {
  if (delegate_) delegate_->OnInit(this);
}

void ThreadEx::CleanUp() {
  if (delegate_) delegate_->OnCleanUp(this);
}

}  // namespace base
