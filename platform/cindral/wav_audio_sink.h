// Writes the sound as a 16-bit PCM WAV file. The header's sizes are brought up to date after
// every write, so the file is complete whenever the player stops, however it stops. A format
// change starts the file again.
#ifndef PLATFORM_CINDRAL_WAV_AUDIO_SINK_H_
#define PLATFORM_CINDRAL_WAV_AUDIO_SINK_H_

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/cindral/audio_sink.h"

namespace cindral {

class WavAudioSink : public AudioSink {
 public:
  explicit WavAudioSink(std::string path);
  ~WavAudioSink() override;
  WavAudioSink(const WavAudioSink&) = delete;
  WavAudioSink& operator=(const WavAudioSink&) = delete;

  bool Open(int sample_rate, int channels) override;
  void Write(const int16_t* samples, size_t frames) override;

 private:
  void WriteHeader();

  const std::string path_;
  FILE* file_ = nullptr;
  int sample_rate_ = 0;
  int channels_ = 0;
  uint32_t data_bytes_ = 0;
};

}  // namespace cindral

#endif  // PLATFORM_CINDRAL_WAV_AUDIO_SINK_H_
