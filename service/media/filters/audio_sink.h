// The sink filter that ends the microphone graph: one input pin (AudioSinkInputPin)
// delivering to an audio sink observer, which must outlive the filter.
#ifndef SERVICE_MEDIA_FILTERS_AUDIO_SINK_H_
#define SERVICE_MEDIA_FILTERS_AUDIO_SINK_H_

#include "service/media/filters/audio_sink_input_pin.h"
#include "service/media/filters/filter_base.h"

namespace media {

// {88CDF4E0-1C4B-4A6E-9B0C-3E5D7A1F2B62}
inline constexpr CLSID CLSID_AudioSink = {0x88CDF4E0, 0x1C4B, 0x4A6E,
                                          {0x9B, 0x0C, 0x3E, 0x5D, 0x7A, 0x1F, 0x2B, 0x62}};

class AudioSink : public FilterBase {
 public:
  explicit AudioSink(AudioSinkObserver* observer);
  ~AudioSink() override;

  AudioSinkInputPin* input_pin() const { return input_pin_.get(); }

  HRESULT GetClassID(CLSID* clsid) override;
  int PinCount() override;
  IPin* PinAt(int index) override;

 private:
  scoped_refptr<AudioSinkInputPin> input_pin_;
};

}  // namespace media

#endif  // SERVICE_MEDIA_FILTERS_AUDIO_SINK_H_
