// The sample kinds the volume stage knows. The microphone delivers integer PCM only, so the
// processor gives the stage 16-bit samples as kInt16 and every other width as kUnsupported,
// which passes unchanged.
#ifndef SERVICE_MEDIA_AUDIO_SAMPLE_FORMAT_H_
#define SERVICE_MEDIA_AUDIO_SAMPLE_FORMAT_H_

namespace media {

enum class SampleFormat {
  kUnsupported,
  kInt16,    // Signed 16-bit integers.
  kFloat32,  // 32-bit floats, full scale at 1.0.
};

}  // namespace media

#endif  // SERVICE_MEDIA_AUDIO_SAMPLE_FORMAT_H_
