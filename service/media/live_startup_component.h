// The media provider's view of the live start-up: it makes a data sender when the provider asks
// (at a capture start whose live cannot keep its sender) and hands it the encoded data of its
// encode context.
#ifndef SERVICE_MEDIA_LIVE_STARTUP_COMPONENT_H_
#define SERVICE_MEDIA_LIVE_STARTUP_COMPONENT_H_

#include <cstdint>

namespace media {

class DataSenderComponent;
class EncodeContextComponent;

class LiveStartupComponent {
 public:
  virtual ~LiveStartupComponent() = default;

  // Makes a new data sender for the road of the local profile (the old one goes).
  virtual void Init(bool auto_reduce, int32_t max_send_buffer_length) = 0;
  // Null before the first Init.
  virtual DataSenderComponent* data_sender() = 0;
  // Whether the current sender was started successfully and not stopped since.
  virtual bool living() const = 0;
  virtual void set_living(bool living) = 0;
  // The encode context it was made with; may be null.
  virtual EncodeContextComponent* encode_context() = 0;
};

}  // namespace media

#endif  // SERVICE_MEDIA_LIVE_STARTUP_COMPONENT_H_
