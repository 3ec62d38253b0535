// Asks the upload-address service where the private publisher may publish. Resolve runs on the
// connection's "SendThread" and sends the request through the IO thread; the answer is read on
// the listener's loop (the main thread), which also receives the listener events. The resolver
// keeps a copy of the live parameters in which it stores the stream identity of the answer.
#ifndef SERVICE_MEDIA_LIVE_PRIVATE_ROAD_PUBLISH_ADDRESS_RESOLVER2_H_
#define SERVICE_MEDIA_LIVE_PRIVATE_ROAD_PUBLISH_ADDRESS_RESOLVER2_H_

#include <atomic>
#include <cstdint>
#include <string>

#include "base/memory/ref_counted.h"
#include "base/message_loop/message_loop_proxy.h"
#include "base/synchronization/lock.h"
#include "service/base_additions/thread_ex.h"
#include "service/media/base/live_params.h"
#include "service/media/live/private_road/publish_params.h"

namespace media {

class PublishAddressResolver2 : public base::RefCountedThreadSafe<PublishAddressResolver2>,
                                public base::ThreadEx::Delegate {
 public:
  class Listener {
   public:
    virtual void OnPublishAddress(const PublishParams& params) = 0;
    virtual void OnResolveError(uint16_t code, const std::string& text) = 0;

   protected:
    ~Listener() = default;
  };

  // Both required; the listener is called on `listener_loop` only, until DetachListener.
  PublishAddressResolver2(Listener* listener,
                          scoped_refptr<base::MessageLoopProxy> listener_loop);

  // On "SendThread": keeps a copy of the parameters and sends the request to the deployment's
  // upload-address endpoint.
  void Resolve(const LiveParams& params, bool use_resolved_stream);

  // The HTTP answer, on the listener loop.
  void OnHandleGetUploadDispatch(int status_code, std::string body);

  // Any thread.
  LiveParams GetLiveParams() const;

  // On the listener loop: no listener call follows, even of events already posted.
  void DetachListener();

  // base::ThreadEx::Delegate: nothing to set up.
  void OnInit(base::ThreadEx* thread) override;
  void OnCleanUp(base::ThreadEx* thread) override;

 private:
  friend class base::RefCountedThreadSafe<PublishAddressResolver2>;
  virtual ~PublishAddressResolver2();

  void DeliverAddress(const PublishParams& params);
  void DeliverError(uint16_t code, const std::string& text);

  std::atomic<Listener*> listener_;
  const scoped_refptr<base::MessageLoopProxy> listener_loop_;

  mutable base::Lock params_lock_;
  LiveParams live_params_;           // guarded by params_lock_
  bool use_resolved_stream_ = false;  // guarded by params_lock_
};

}  // namespace media

#endif  // SERVICE_MEDIA_LIVE_PRIVATE_ROAD_PUBLISH_ADDRESS_RESOLVER2_H_
