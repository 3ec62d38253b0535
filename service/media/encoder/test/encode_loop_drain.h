// Lets a test on the main thread wait for a worker thread without a clock: a marker task goes
// through the worker's queue behind everything posted so far and comes back to the main loop
// behind everything those tasks posted there.
#ifndef SERVICE_MEDIA_ENCODER_TEST_ENCODE_LOOP_DRAIN_H_
#define SERVICE_MEDIA_ENCODER_TEST_ENCODE_LOOP_DRAIN_H_

#include "base/bind.h"
#include "base/location.h"
#include "base/message_loop/message_loop_proxy.h"
#include "base/run_loop.h"

namespace media {
namespace test {

inline void PostBack(scoped_refptr<base::MessageLoopProxy> main, base::Closure quit) {
  main->PostTask(FROM_HERE, quit);
}

// Runs the calling thread's loop until `worker` has run its queued tasks and the calling thread
// has run what they posted to it.
inline void DrainThrough(const scoped_refptr<base::MessageLoopProxy>& worker) {
  base::RunLoop run_loop;
  worker->PostTask(FROM_HERE, base::Bind(&PostBack, base::MessageLoopProxy::current(),
                                         run_loop.QuitClosure()));
  run_loop.Run();
}

}  // namespace test
}  // namespace media

#endif  // SERVICE_MEDIA_ENCODER_TEST_ENCODE_LOOP_DRAIN_H_
