// What the encode context may ask the live start-up while it encodes.
#ifndef SERVICE_MEDIA_LIVE_LIVE_CALL_H_
#define SERVICE_MEDIA_LIVE_LIVE_CALL_H_

namespace media {

class LiveCall {
 public:
  // The data sender's advice to skip the next video frame; false without a sender.
  virtual bool ShouldDropVideo() = 0;

 protected:
  ~LiveCall() = default;
};

}  // namespace media

#endif  // SERVICE_MEDIA_LIVE_LIVE_CALL_H_
