// The PCM formats a microphone offers and the choice of the one closest to what is wanted:
// the channel count counts most, then the bits per sample, then the sample rate; between
// equally close formats the microphone's own order decides.
#ifndef SERVICE_MEDIA_CAPTURE_AUDIO_CAPABILITY_LIST_H_
#define SERVICE_MEDIA_CAPTURE_AUDIO_CAPABILITY_LIST_H_

#include <vector>

namespace media {

struct AudioCapability {
  int stream_index = 0;
  int channels = 0;
  int sample_rate = 0;  // Hz
  int bits_per_sample = 0;
};

class AudioCapabilityList {
 public:
  AudioCapabilityList();
  ~AudioCapabilityList();
  AudioCapabilityList(const AudioCapabilityList&) = delete;
  AudioCapabilityList& operator=(const AudioCapabilityList&) = delete;

  void Add(const AudioCapability& capability);
  bool empty() const { return capabilities_.empty(); }

  // The closest format. Each criterion in turn sorts the remaining formats by distance and
  // cuts the list at the first one that lies on another side of the wanted value than the
  // closest, so of two equally distant formats the one listed first stays. The list must not
  // be empty (a check; an all-zero capability is answered).
  AudioCapability SelectFormat(int channels, int sample_rate, int bits_per_sample) const;

 private:
  std::vector<AudioCapability> capabilities_;
};

}  // namespace media

#endif  // SERVICE_MEDIA_CAPTURE_AUDIO_CAPABILITY_LIST_H_
