// A kit thread whose owner learns, on the new thread itself, when the thread's loop is set up
// and when it has ended. The service's render, encode, record, send and status threads and the
// plug-ins' IPC thread use it to make and destroy objects that must live on that thread (COM
// apartments, encoders, sockets).
//
//   class Encoder : public base::ThreadEx::Delegate {
//     void OnInit(base::ThreadEx* thread) override;     // on "EncodeThread", before any task
//     void OnCleanUp(base::ThreadEx* thread) override;  // on "EncodeThread", after the last
//   };
//   base::ThreadEx thread("EncodeThread", &encoder);
//   thread.StartWithOptions(base::Thread::Options(base::MessageLoop::TYPE_IO, 0));
//
// Start returns only after OnInit has returned; during OnInit the thread does not count as
// running yet, so OnInit must not post to its own thread. Stop (also run by the destructor)
// waits for the thread, so OnCleanUp has returned when Stop returns. The delegate is not owned
// and must outlive the thread.
#ifndef SERVICE_BASE_ADDITIONS_THREAD_EX_H_
#define SERVICE_BASE_ADDITIONS_THREAD_EX_H_

#include "base/threading/thread.h"

namespace base {

class ThreadEx : public Thread {
 public:
  class Delegate {
   public:
    // Both get the thread, so one delegate may own several threads and tell them apart.
    virtual void OnInit(ThreadEx* thread) = 0;
    virtual void OnCleanUp(ThreadEx* thread) = 0;

   protected:
    // Never deleted through this interface: the owner keeps the delegate.
    ~Delegate() = default;
  };

  // `delegate` may be null: the thread is then a plain kit thread.
  ThreadEx(const char* name, Delegate* delegate);
  // Stops the thread here, while Init and CleanUp are still this class's.
  ~ThreadEx() override;

  Delegate* delegate() const { return delegate_; }

 protected:
  void Init() override;
  void CleanUp() override;

 private:
  Delegate* const delegate_;
};

}  // namespace base

#endif  // SERVICE_BASE_ADDITIONS_THREAD_EX_H_
