// The process-wide target of the engine's live-event callback. The engine calls one function
// for every publish event, on its event thread, without a user value, so the RTP sender
// registers a relay here for each engine session it starts. The target is a small
// reference-counted relay rather than the sender: the engine thread takes its reference under
// `target_lock`, posts the event to the sender's thread with it, and the sender detaches from
// the relay when the session ends, so an event that races the end finds a relay without a
// sender (instead of a freed sender, or the next session's).
#ifndef SERVICE_MEDIA_LIVE_LIVE_EVENT_TARGET_H_
#define SERVICE_MEDIA_LIVE_LIVE_EVENT_TARGET_H_

#include "base/memory/ref_counted.h"
#include "base/message_loop/message_loop_proxy.h"

namespace media {

class LiveEventTarget : public base::RefCountedThreadSafe<LiveEventTarget> {
 public:
  class Receiver {
   public:
    // On the receiver's thread.
    virtual void OnNetCallback(unsigned code) = 0;

   protected:
    ~Receiver() = default;
  };

  // `receiver` lives on the thread of `loop`.
  LiveEventTarget(Receiver* receiver, scoped_refptr<base::MessageLoopProxy> loop);
  LiveEventTarget(const LiveEventTarget&) = delete;
  LiveEventTarget& operator=(const LiveEventTarget&) = delete;

  // Makes this the process-wide target (the last one made wins).
  void Register();
  // On the receiver's thread: no event reaches the receiver any more, and this stops being
  // the process-wide target if it still is.
  void Detach();

  // Any thread: posts `code` to the current target's receiver. False when there is no target
  // or its thread has gone.
  static bool Post(unsigned code);

 private:
  friend class base::RefCountedThreadSafe<LiveEventTarget>;
  ~LiveEventTarget();

  void Deliver(unsigned code);

  Receiver* receiver_;  // Receiver's thread only.
  const scoped_refptr<base::MessageLoopProxy> loop_;
};

}  // namespace media

#endif  // SERVICE_MEDIA_LIVE_LIVE_EVENT_TARGET_H_
