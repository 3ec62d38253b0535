// An audio source of one capture start: the microphone (a DirectShow graph) or the speaker
// loopback (Core Audio). The level, gain and equalizer operations are the microphone's; the
// loopback answers them with nothing done.
#ifndef SERVICE_MEDIA_CAPTURE_AUDIO_CAPTURE_H_
#define SERVICE_MEDIA_CAPTURE_AUDIO_CAPTURE_H_

#include <string>

#include "base/memory/ref_counted.h"
#include "service/media/base/audio_parameters.h"

namespace media {

class AudioSinkObserver;
class GraphBuilderImpl;

class AudioCapture : public base::RefCountedThreadSafe<AudioCapture> {
 public:
  // The microphone capture. `graph` and `observer` must not be null and must outlive it;
  // `device` is the microphone's id in the device list; `settings` gives the wanted format and
  // the processing settings (gain, equalizer mode, whether the effect filter is used).
  static scoped_refptr<AudioCapture> Create(GraphBuilderImpl* graph, std::string device,
                                            const AudioParameters& settings,
                                            AudioSinkObserver* observer);

  // Builds and connects the source; does not run it.
  virtual bool Initialize() = 0;
  virtual void Stop() = 0;
  // The input mix level, 0.0 to 1.0.
  virtual bool SetMixLevel(double level) = 0;
  virtual double GetMixLevel() = 0;
  // True when the gain went to the effect filter; false tells the caller to apply it itself.
  virtual bool SetGain(double gain) = 0;
  // Equalizer preset 1, 2 or 3 through the effect filter.
  virtual void SetEqualizer(int mode) = 0;

 protected:
  friend class base::RefCountedThreadSafe<AudioCapture>;
  virtual ~AudioCapture() = default;
};

}  // namespace media

#endif  // SERVICE_MEDIA_CAPTURE_AUDIO_CAPTURE_H_
