// The media provider's view of the data sender the live start-up made at a capture start: the
// RTP road's sender or the private road's.
#ifndef SERVICE_MEDIA_DATA_SENDER_COMPONENT_H_
#define SERVICE_MEDIA_DATA_SENDER_COMPONENT_H_

#include <cstdint>
#include <string>

#include "service/media/base/live_params.h"

namespace media {

class DataSenderComponent {
 public:
  virtual ~DataSenderComponent() = default;

  // Starts publishing; `by_alias` for a start by alias. False when it cannot start.
  virtual bool Start(const LiveParams& params, bool by_alias) = 0;
  virtual void Stop() = 0;
  // Socket buffers in units of 1024 bytes.
  virtual void SetSocketBuffers(int32_t send_kib, int32_t receive_kib) = 0;
  virtual void SetExpectedServer(const std::string& idc, const std::string& ip) = 0;
  // The send speed for the status report; the two outputs as the sender defines them.
  virtual float GetSendSpeed(int32_t* first, int32_t* second) = 0;
  virtual std::string GetSenderInfo() = 0;
  virtual void EnableInteractive(bool on) = 0;
  // Whether a live that goes on through a new capture keeps this sender when the new capture
  // publishes on `protocol`'s road: the sender's running stream then carries the new capture's
  // pictures and sound, and it is neither stopped nor started again.
  virtual bool CarriesNewCaptureOf(int32_t protocol) const = 0;
};

}  // namespace media

#endif  // SERVICE_MEDIA_DATA_SENDER_COMPONENT_H_
