#include "service/content/broadcast/terminate_process_thread.h"

#include <unistd.h>

#include "base/bind.h"
#include "base/location.h"
#include "base/logging.h"

namespace content {

TerminateProcessThread::TerminateProcessThread(int64_t delay_microseconds)
    : base::Thread("TerminateProcessThread"), delay_microseconds_(delay_microseconds) {
  StartWithOptions(base::Thread::Options(base::MessageLoop::TYPE_IO, 0));
}

TerminateProcessThread::~TerminateProcessThread() { Stop(); }

void TerminateProcessThread::Run(base::MessageLoop* message_loop) {
  message_loop->PostDelayedTask(
      FROM_HERE_WITH_EXPLICIT_FUNCTION("content::TerminateProcessThread::Run"),
      base::Bind(&TerminateProcessThread::TerminateCurrentProcess),
      base::TimeDelta::FromMicroseconds(delay_microseconds_));
  base::Thread::Run(message_loop);
}

void TerminateProcessThread::TerminateCurrentProcess() {
  // The teardown that hangs may hang inside a log write, holding the log file's lock or
  // stuck on a full standard error: the line goes only where it can go at once.
  if (LOG_IS_ON(INFO)) {
    logging::WriteLogLineWithoutWaiting(
        logging::LOG_INFO, __FILE__, __LINE__,
        "TerminateProcess Current Process! There is deadlock occurred!");
  }
  // _exit, not exit: the teardown that hangs must not run again through at-exit handlers,
  // and nothing may wait for a lock it holds.
  ::_exit(0);
}

}  // namespace content
