// Where a player's decoded sound goes. There is no sound device here: the output is either
// thrown away or written to a WAV file (see audio_output_choice.h for how it is chosen).
#ifndef PLATFORM_CINDRAL_AUDIO_SINK_H_
#define PLATFORM_CINDRAL_AUDIO_SINK_H_

#include <cstddef>
#include <cstdint>

namespace cindral {

class AudioSink {
 public:
  virtual ~AudioSink() = default;
  // Called before the first Write and again when the format changes.
  virtual bool Open(int sample_rate, int channels) = 0;
  // `frames` interleaved 16-bit frames of the format last opened.
  virtual void Write(const int16_t* samples, size_t frames) = 0;
};

class NullAudioSink : public AudioSink {
 public:
  bool Open(int /*sample_rate*/, int /*channels*/) override { return true; }
  void Write(const int16_t* /*samples*/, size_t /*frames*/) override {}
};

}  // namespace cindral

#endif  // PLATFORM_CINDRAL_AUDIO_SINK_H_
