// Plays the sound into an endpoint of the process's virtual audio bus, where loopback capture
// hears it. The stream converts to the endpoint's rate and channels; sound that finds the
// stream full (the bus clock runs behind a burst of decoding) is dropped, and an endpoint that
// goes away takes the sound with it.
#ifndef PLATFORM_CINDRAL_BUS_AUDIO_SINK_H_
#define PLATFORM_CINDRAL_BUS_AUDIO_SINK_H_

#include <memory>
#include <string>

#include "platform/cindral/audio_sink.h"

namespace audio_bus {
class RenderStream;
}

namespace cindral {

class BusAudioSink : public AudioSink {
 public:
  // Seconds of sound the stream holds ahead of the clock.
  static constexpr int kBufferSeconds = 2;

  // An empty id plays into the bus's default endpoint as it is at Open.
  explicit BusAudioSink(std::string endpoint_id);
  ~BusAudioSink() override;
  BusAudioSink(const BusAudioSink&) = delete;
  BusAudioSink& operator=(const BusAudioSink&) = delete;

  // False when the endpoint is not on the bus or the format is not one a stream takes.
  bool Open(int sample_rate, int channels) override;
  void Write(const int16_t* samples, size_t frames) override;

 private:
  const std::string endpoint_id_;
  std::shared_ptr<audio_bus::RenderStream> stream_;
};

}  // namespace cindral

#endif  // PLATFORM_CINDRAL_BUS_AUDIO_SINK_H_
