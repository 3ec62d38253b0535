// The synthetic microphone's sound: a sine tone at half of full scale, the same in every
// channel, whose phase follows a running sample counter, so consecutive buffers join without
// a seam and a listener can tell how many samples came before.
#ifndef PLATFORM_DSHOW_TONE_GENERATOR_H_
#define PLATFORM_DSHOW_TONE_GENERATOR_H_

#include <cstddef>
#include <cstdint>

namespace dshow {

class ToneGenerator {
 public:
  ToneGenerator(int frequency_hz, int sample_rate, int channels, int bits_per_sample);

  // Writes `frames` interleaved frames of integer PCM (8-bit unsigned, wider signed).
  void Fill(uint8_t* data, size_t frames);
  int64_t position() const { return position_; }
  // Moves past `frames` frames without writing them.
  void Skip(int64_t frames) { position_ += frames > 0 ? frames : 0; }

  // The value Fill writes for sample `index` of the stream, as a fraction of full scale.
  double ValueAt(int64_t index) const;

 private:
  const int frequency_hz_;
  const int sample_rate_;
  const int channels_;
  const int bytes_per_sample_;
  int64_t position_ = 0;
};

}  // namespace dshow

#endif  // PLATFORM_DSHOW_TONE_GENERATOR_H_
