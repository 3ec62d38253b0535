// What the encode context tells the users of encoded media (the live start-up and, while it
// records, the record start-up): every encoder header and every encoded unit, on the thread
// that made the context. Observers override what they need; the rest does nothing.
//
// Time stamps differ by publishing road: capture-clock microseconds on the service's own road,
// milliseconds since the first encoded unit on the RTP road.
#ifndef SERVICE_MEDIA_ENCODER_ENCODE_OBSERVER_H_
#define SERVICE_MEDIA_ENCODER_ENCODE_OBSERVER_H_

#include <cstdint>

#include "base/observer_list.h"
#include "service/media/base/audio_parameters.h"
#include "service/media/base/media_types.h"
#include "service/media/base/video_capture_params.h"

namespace media {

class EncodeObserver {
 public:
  // After each successful video encoder initialisation: the capture format the encoder was made
  // for, its SPS and PPS (empty on the RTP road, whose encoder makes no header) and the video
  // bit rate of the encode settings in kbit/s.
  virtual void OnVideoEncodeHeader(const VideoCaptureParams& /*params*/,
                                   const VideoHeader& /*header*/, int32_t /*bit_rate*/) {}
  // Each encoded picture that is passed on.
  virtual void OnVideoEncodeCompleted(const VideoEncodeData& /*data*/) {}
  // After each successful audio encoder initialisation.
  virtual void OnAudioEncodeHeader(const AudioParameters& /*params*/,
                                   const AudioHeader& /*header*/) {}
  // Each encoded audio packet.
  virtual void OnAudioEncodeCompleted(const AudioEncodeData& /*data*/) {}

 protected:
  // Observers are never deleted through this interface.
  ~EncodeObserver() = default;
};

// The list the encode context notifies, in the order observers were added. It lives on the
// context's creating thread, as do all adding, removing and notifying.
using EncodeObserverList = ObserverList<EncodeObserver>;

}  // namespace media

#endif  // SERVICE_MEDIA_ENCODER_ENCODE_OBSERVER_H_
