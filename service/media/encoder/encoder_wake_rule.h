// Which posts of the encode backlog's run wake the encode thread. A lone audio packet does not:
// the capture's sound reaches the main thread several packets at a time, mostly just ahead of a
// picture (CaptureWakeGate), and the next task given (the next packet, a picture or a control
// task, whichever comes first) wakes the encode thread for all of them. So the encode thread
// wakes about once for each of the main thread's wake-ups, not once for every packet, and a
// packet waits at most until the next task is given.
//
// Pure core, used on the creating thread only: it is told what each task is and whether the
// backlog asked for a run (EncodeBacklog::Add), and answers how to post that run.
#ifndef SERVICE_MEDIA_ENCODER_ENCODER_WAKE_RULE_H_
#define SERVICE_MEDIA_ENCODER_ENCODER_WAKE_RULE_H_

#include "service/media/encoder/encode_backlog.h"

namespace media {

class EncoderWakeRule {
 public:
  enum class Post {
    kNone,      // The run already posted takes the task.
    kWaking,    // Post a run that wakes the encode thread (it may find the backlog empty: a
                // run posted without waking may have taken it by then).
    kUnwoken,   // Post the run without waking the encode thread.
  };

  // For a task of `kind` just added to the backlog; `run_needed` is what Add answered.
  Post Next(EncodeBacklog::Kind kind, bool run_needed);

 private:
  // A run was posted without waking the encode thread, and nothing woke it since.
  bool unwoken_ = false;
};

}  // namespace media

#endif  // SERVICE_MEDIA_ENCODER_ENCODER_WAKE_RULE_H_
