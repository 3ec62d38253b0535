/*
 * Turns the samples a microphone graph delivers into timed buffers for an observer. Initialize
 * fixes the format, the buffer duration and the capture clock, and has to come before streaming,
 * since Receive relies on all three. Receive drops unusable samples first, then has StampSample
 * ask the clock for a time, so only buffers that reach the observer move the clock's count and the
 * remembered end time.
 */
#include "service/media/filters/audio_sink_input_pin.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>

#include "base/logging.h"
#include "platform/com/task_memory.h"

namespace media {

AudioSinkInputPin::AudioSinkInputPin(IBaseFilter* filter, AudioSinkObserver* observer)
    : PinBase(filter), observer_(observer) {}

AudioSinkInputPin::~AudioSinkInputPin() = default;

void AudioSinkInputPin::Initialize(const AudioParameters& params) {
  DCHECK(!initialized_);
  audio_format_ = params;
  const int64_t bytes_per_frame =
      static_cast<int64_t>(params.channels()) * params.bits_per_sample() / 8;
  int64_t bytes_per_buffer = bytes_per_frame * params.frames_per_buffer();
  // Without a frame count a buffer is taken to last a tenth of a second: at 48000 Hz, stereo, 16
  // bits, that is 4 * 48000 / 10 = 19200 bytes, which gives 100 ms.
  if (bytes_per_buffer == 0) bytes_per_buffer = bytes_per_frame * params.sample_rate() / 10;
  const int64_t bytes_per_second = bytes_per_frame * params.sample_rate();
  const float buffers_per_second =
      bytes_per_buffer == 0 ? 0.0f
                            : static_cast<float>(bytes_per_second) /
                                  static_cast<float>(static_cast<uint32_t>(bytes_per_buffer));
  uint32_t duration_ms = 0;
  if (buffers_per_second > 0) {
    // A buffer longer than the unsigned range (nonsense formats) stays at the range's end.
    const float milliseconds = 1000.0f / buffers_per_second;
    duration_ms = milliseconds >= 4294967295.0f ? std::numeric_limits<uint32_t>::max()
                                                : static_cast<uint32_t>(milliseconds);
  }
  // The duration was cut to whole milliseconds before this step: 1024 frames at 44100 Hz last
  // about 23.2 ms and become 23000 microseconds.
  buffer_duration_ = static_cast<int64_t>(duration_ms) * 1000;
  clock_ = AudioCaptureClock(params.sample_rate(),
                             static_cast<int32_t>(std::min<int64_t>(bytes_per_frame, INT32_MAX)));
}

bool AudioSinkInputPin::ProposeMediaType(int index, AM_MEDIA_TYPE* media_type) {
  if (index != 0) return false;
  // The block comes from the COM task allocator because whoever frees the media type releases its
  // format block with CoTaskMemFree. If the allocation fails, media_type is left untouched.
  auto* format = static_cast<WAVEFORMATEX*>(CoTaskMemAlloc(sizeof(WAVEFORMATEX)));
  if (!format) return false;
  std::memset(format, 0, sizeof(*format));
  format->nChannels = static_cast<WORD>(audio_format_.channels());
  format->nSamplesPerSec = static_cast<DWORD>(audio_format_.sample_rate());
  format->wBitsPerSample = static_cast<WORD>(audio_format_.bits_per_sample());
  media_type->majortype = MEDIATYPE_Audio;
  media_type->subtype = MEDIASUBTYPE_PCM;
  media_type->formattype = FORMAT_WaveFormatEx;
  media_type->lSampleSize = static_cast<ULONG>(audio_format_.channels() *
                                               audio_format_.bits_per_sample() / 8 *
                                               audio_format_.frames_per_buffer());
  media_type->cbFormat = sizeof(WAVEFORMATEX);
  media_type->pbFormat = reinterpret_cast<BYTE*>(format);
  return true;
}

bool AudioSinkInputPin::AcceptsMediaType(const AM_MEDIA_TYPE* media_type) {
  // The format block is not read here, but one shorter than its header is refused, so that
  // nobody down the line reads past it.
  return media_type && media_type->majortype == MEDIATYPE_Audio &&
         media_type->formattype == FORMAT_WaveFormatEx &&
         media_type->subtype == MEDIASUBTYPE_PCM && dshow::WaveFormatOf(*media_type);
}

HRESULT AudioSinkInputPin::Receive(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  // The format is announced on the first non-null sample, even if that sample turns out to be
  // empty or refused below. From here on the check in Initialize fails.
  if (!initialized_) {
    initialized_ = true;
    observer_->OnAudoInitialized(audio_format_);
  }
  const LONG length = sample->GetActualDataLength();
  BYTE* buffer = nullptr;
  if (FAILED(sample->GetPointer(&buffer)) || !buffer) return S_FALSE;
  // A sample that claims more data than its buffer holds is refused, so the observer is not given
  // a length that runs past the memory.
  if (length > sample->GetSize()) return S_FALSE;
  // An empty sample is accepted but not passed on, and it leaves the clock and the remembered end
  // time as they were.
  if (length < 1) return S_OK;
  const base::TimeTicks time = StampSample(
      sample, base::TimeTicks::Now() - base::TimeDelta::FromMicroseconds(buffer_duration_),
      length);
  observer_->OnAudioReceived(buffer, length, time, 0.0);
  return S_OK;
}

base::TimeTicks AudioSinkInputPin::StampSample(IMediaSample* sample, base::TimeTicks clock_time,
                                               LONG length) {
  // GetTime answers S_OK only when both start and end are set. A sample with just a start gets
  // another success code and counts as untimed here.
  REFERENCE_TIME start = 0, end = 0;
  const bool timed = sample->GetTime(&start, &end) == S_OK;
  const bool after_end = previous_end_known_;
  const REFERENCE_TIME previous_end = previous_end_;
  // The remembered end is replaced for each stamped sample, timed or not, after the old one was
  // copied. A gap is therefore measured only against the sample directly before, not across an
  // untimed one.
  previous_end_known_ = timed;
  previous_end_ = end;
  if (sample->IsDiscontinuity() != S_OK) return clock_.Stamp(clock_time, length);
  // Times that overlap the sample before, or none, leave the gap's length unknown.
  std::optional<base::TimeDelta> lost;
  REFERENCE_TIME gap = 0;
  // With a previous end of 100000 and a start of 1900000, the gap is 1800000 units of 100 ns, and
  // dividing by 10 gives 180000 microseconds, or 180 ms. A gap of zero is a known loss of nothing;
  // an overflowing difference counts as unknown, as does a first sample, which has no end before
  // it.
  if (timed && after_end && !__builtin_sub_overflow(start, previous_end, &gap) && gap >= 0)
    lost = base::TimeDelta::FromMicroseconds(gap / 10);
  return clock_.StampAfterGap(clock_time, length, lost);
}

}  // namespace media
