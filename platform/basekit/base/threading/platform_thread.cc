/*
 * Runs threads on pthreads: Create passes the delegate to ThreadFunc, which calls its ThreadMain
 * on the new thread. Join waits for the end and clears the handle's valid flag, so a second Join
 * returns at once. Names are filed under the kernel's thread id.
 */
#include "base/threading/platform_thread.h"

#include <limits.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "base/threading/thread_id_name_manager.h"

namespace base {

namespace {

// The kernel keeps 16 bytes of a thread's name, the terminating zero included.
constexpr size_t kKernelThreadNameLength = 15;

void* ThreadFunc(void* delegate) {
  static_cast<PlatformThread::Delegate*>(delegate)->ThreadMain();
  return nullptr;
}

}  // namespace

PlatformThreadId PlatformThread::CurrentId() {
  // The system call is made once per thread, and later calls return the stored id.
  thread_local const PlatformThreadId id = static_cast<PlatformThreadId>(syscall(SYS_gettid));
  return id;
}

void PlatformThread::Sleep(TimeDelta duration) {
  int64_t us = duration.InMicroseconds();
  if (us <= 0) return;
  // For 1500000 microseconds this is 1 second and 500000000 nanoseconds.
  timespec remaining{static_cast<time_t>(us / TimeDelta::kMicrosecondsPerSecond),
                     static_cast<long>((us % TimeDelta::kMicrosecondsPerSecond) * 1000)};
  // nanosleep writes back the time not yet slept, so a signal neither shortens the sleep nor
  // restarts it in full.
  while (nanosleep(&remaining, &remaining) == -1 && errno == EINTR) {
  }
}

void PlatformThread::YieldCurrentThread() { sched_yield(); }

void PlatformThread::SetName(const std::string& name) {
  ThreadIdNameManager::GetInstance()->SetName(CurrentId(), name);
  // On Linux the main thread's id equals the process id.
  if (CurrentId() == getpid()) return;
  pthread_setname_np(pthread_self(), name.substr(0, kKernelThreadNameLength).c_str());
}

const std::string& PlatformThread::GetName() {
  return ThreadIdNameManager::GetInstance()->GetName(CurrentId());
}

bool PlatformThread::Create(size_t stack_size, Delegate* delegate, PlatformThreadHandle* handle) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  if (stack_size > 0) {
    // pthread_attr_setstacksize refuses a size below the minimum, which would leave the default in
    // place.
    if (stack_size < static_cast<size_t>(PTHREAD_STACK_MIN)) stack_size = PTHREAD_STACK_MIN;
    pthread_attr_setstacksize(&attributes, stack_size);
  }
  int error = pthread_create(&handle->handle, &attributes, ThreadFunc, delegate);
  pthread_attr_destroy(&attributes);
  handle->valid = error == 0;
  return handle->valid;
}

void PlatformThread::Join(PlatformThreadHandle* handle) {
  if (!handle->valid) return;
  pthread_join(handle->handle, nullptr);
  handle->valid = false;
}

}  // namespace base
