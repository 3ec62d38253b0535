// The media provider's view of the record start-up: an FLV recording of every capture, when
// the local profile enables recording.
#ifndef SERVICE_MEDIA_RECORD_STARTUP_COMPONENT_H_
#define SERVICE_MEDIA_RECORD_STARTUP_COMPONENT_H_

#include <cstdint>

namespace media {

class RecordStartupComponent {
 public:
  virtual ~RecordStartupComponent() = default;

  // A new recording of the encode context's capture session `capture_session`: headers and
  // records of any other session stay out of it. False when nothing records (recording off
  // in the settings, or no thread).
  virtual bool Start(uint32_t capture_session) = 0;
  virtual void Stop() = 0;
};

}  // namespace media

#endif  // SERVICE_MEDIA_RECORD_STARTUP_COMPONENT_H_
