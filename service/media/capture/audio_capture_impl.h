// The microphone capture over one DirectShow graph (see audio_capture.h): the format closest
// to the settings, set with 10 ms buffers, connected to the service's audio sink directly or,
// when the settings turn processing on, through the outside audio effect filter, whose gain
// and equalizer are changed by making and connecting a new instance of it. Main thread only;
// the buffers arrive on the microphone's streaming thread and go from the sink to the
// observer.
#ifndef SERVICE_MEDIA_CAPTURE_AUDIO_CAPTURE_IMPL_H_
#define SERVICE_MEDIA_CAPTURE_AUDIO_CAPTURE_IMPL_H_

#include <functional>
#include <string>

#include "platform/com/scoped_com_ptr.h"
#include "platform/dshow/dshow.h"
#include "service/media/capture/audio_capability_list.h"
#include "service/media/capture/audio_capture.h"
#include "service/media/filters/audio_sink.h"

namespace media {

class AudioCaptureImpl : public AudioCapture {
 public:
  AudioCaptureImpl(GraphBuilderImpl* graph, std::string device, const AudioParameters& settings,
                   AudioSinkObserver* observer);

  // AudioCapture:
  bool Initialize() override;
  void Stop() override;
  bool SetMixLevel(double level) override;
  double GetMixLevel() override;
  bool SetGain(double gain) override;
  void SetEqualizer(int mode) override;

 private:
  ~AudioCaptureImpl() override;

  bool InitializeAudioSource();
  bool ConnectBestFormat(const AudioParameters& settings);
  // The format on the capture pin and the 10 ms buffer suggestion; false when the pin cannot
  // take the suggestion.
  bool SetCaptureFormat(IPin* output_pin, const AudioParameters& settings);
  // Makes an effect filter and connects it between the microphone and the sink; S_OK only
  // when the whole chain stands. The filter (when made) stays in effect_filter_.
  HRESULT InsertEffectFilter();
  // Takes any effect filter out and connects the microphone straight to the sink.
  HRESULT ConnectDirectly();
  // With the graph stopped, writes the new settings and replaces the effect filter by a new
  // instance; falls back to the direct connection when that cannot be connected. Runs the
  // graph again in every case.
  bool RebuildEffectFilter(const std::function<void()>& write_settings, const char* success_text);

  GraphBuilderImpl* const graph_;
  const std::string device_;
  AudioParameters settings_;
  AudioSinkObserver* const observer_;

  scoped_refptr<AudioSink> audio_sink_;
  com::ScopedComPtr<IBaseFilter> audio_filter_;
  com::ScopedComPtr<IBaseFilter> effect_filter_;
  scoped_refptr<AudioSinkInputPin> sink_input_pin_;
  com::ScopedComPtr<IPin> capture_output_pin_;

  AudioCapabilityList capabilities_;
  // Set when an effect filter was made at start; stays set for the life of the capture.
  bool effect_filter_inserted_ = false;
};

}  // namespace media

#endif  // SERVICE_MEDIA_CAPTURE_AUDIO_CAPTURE_IMPL_H_
