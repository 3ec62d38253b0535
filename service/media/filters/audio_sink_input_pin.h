// The microphone graph's sink pin: proposes 16-bit-style PCM in the pin's audio format,
// accepts any PCM wave format, and hands every buffer to the observer with the time its first
// sample was taken: the count of the samples before it, kept on the capture clock, where the
// clock puts a buffer at its arrival minus the buffer's duration (AudioCaptureClock). A sample
// marked as a discontinuity follows sound the microphone lost; how much, its times tell (the
// gap between the end of the sample before and its start).
#ifndef SERVICE_MEDIA_FILTERS_AUDIO_SINK_INPUT_PIN_H_
#define SERVICE_MEDIA_FILTERS_AUDIO_SINK_INPUT_PIN_H_

#include <cstdint>

#include "service/media/base/audio_capture_clock.h"
#include "service/media/base/audio_parameters.h"
#include "service/media/filters/audio_sink_observer.h"
#include "service/media/filters/pin_base.h"

namespace media {

class AudioSinkInputPin : public PinBase {
 public:
  AudioSinkInputPin(IBaseFilter* filter, AudioSinkObserver* observer);

  // Before the first sample: the format and, from it, the buffer duration.
  void Initialize(const AudioParameters& params);
  int64_t buffer_duration_us() const { return buffer_duration_; }

  bool AcceptsMediaType(const AM_MEDIA_TYPE* media_type) override;
  bool ProposeMediaType(int index, AM_MEDIA_TYPE* media_type) override;
  HRESULT Receive(IMediaSample* sample) override;

 protected:
  ~AudioSinkInputPin() override;

 private:
  // The time of `sample`, `length` bytes long, which arrived at `clock_time`.
  base::TimeTicks StampSample(IMediaSample* sample, base::TimeTicks clock_time, LONG length);

  AudioParameters audio_format_;
  int64_t buffer_duration_ = 0;  // microseconds
  bool initialized_ = false;     // the streaming thread's
  AudioCaptureClock clock_;      // set before the graph runs, then the streaming thread's
  // Where the sample before ended, in its own times (100 ns), when it carried them; the
  // streaming thread's.
  REFERENCE_TIME previous_end_ = 0;
  bool previous_end_known_ = false;
  AudioSinkObserver* const observer_;
};

}  // namespace media

#endif  // SERVICE_MEDIA_FILTERS_AUDIO_SINK_INPUT_PIN_H_
