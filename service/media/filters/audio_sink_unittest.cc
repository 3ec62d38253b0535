// The microphone graph's sink: its one proposal, what it takes, the buffer duration and the
// capture times it stamps, through late bursts and the gaps the microphone marks.
#include "service/media/filters/audio_sink.h"

#include <cstring>
#include <optional>
#include <vector>

#include "base/test/scoped_log_capture.h"
#include "base/threading/platform_thread.h"
#include "gtest/gtest.h"
#include "platform/dshow/media_type_util.h"
#include "service/media/base/audio_capture_clock.h"
#include "service/media/filters/test/fake_media_sample.h"

namespace media {
namespace {

class RecordingAudioObserver : public AudioSinkObserver {
 public:
  void OnAudoInitialized(const AudioParameters& params) override {
    ++initialized;
    rate = params.sample_rate();
  }
  void OnAudioReceived(const uint8_t*, int32_t length, base::TimeTicks time,
                       double level) override {
    lengths.push_back(length);
    times.push_back(time);
    levels.push_back(level);
  }
  int initialized = 0;
  int rate = 0;
  std::vector<int32_t> lengths;
  std::vector<base::TimeTicks> times;
  std::vector<double> levels;
};

AudioParameters Format(int rate, int channels, int bits, int frames) {
  AudioParameters params;
  params.Reset(GuessChannelLayout(channels), channels, rate, bits, frames);
  return params;
}

AM_MEDIA_TYPE AudioType(const GUID& subtype, const GUID& format_type, WAVEFORMATEX* format,
                        ULONG block) {
  AM_MEDIA_TYPE type{};
  type.majortype = MEDIATYPE_Audio;
  type.subtype = subtype;
  type.formattype = format_type;
  type.cbFormat = block;
  type.pbFormat = reinterpret_cast<BYTE*>(format);
  return type;
}

TEST(AudioSinkTest, BufferDurationFollowsTheFormat) {
  struct Case {
    int rate, channels, bits, frames;
    int64_t expected_us;
  };
  const Case cases[] = {{48000, 2, 16, 480, 10000}, {48000, 2, 16, 0, 100000},
                        {44100, 2, 16, 441, 10000}, {8000, 1, 8, 80, 10000},
                        {44100, 1, 16, 1024, 23000}, {48000, 0, 16, 480, 0},
                        {0, 2, 16, 480, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames);
    RecordingAudioObserver observer;
    scoped_refptr<AudioSink> sink(new AudioSink(&observer));
    base::ScopedLogCapture log;
    sink->input_pin()->Initialize(Format(c.rate, c.channels, c.bits, c.frames));
    EXPECT_EQ(sink->input_pin()->buffer_duration_us(), c.expected_us);
  }
}

TEST(AudioSinkTest, ProposesOnePcmTypeAndTakesOnlyWholePcmFormats) {
  RecordingAudioObserver observer;
  scoped_refptr<AudioSink> sink(new AudioSink(&observer));
  sink->input_pin()->Initialize(Format(48000, 2, 16, 480));
  com::ScopedComPtr<IEnumMediaTypes> types;
  sink->input_pin()->EnumMediaTypes(types.Receive());
  AM_MEDIA_TYPE* offered[2] = {};
  ULONG fetched = 0;
  EXPECT_EQ(types->Next(2, offered, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 1u);
  EXPECT_EQ(offered[0]->majortype, MEDIATYPE_Audio);
  EXPECT_EQ(offered[0]->subtype, MEDIASUBTYPE_PCM);
  EXPECT_EQ(offered[0]->formattype, FORMAT_WaveFormatEx);
  EXPECT_EQ(offered[0]->lSampleSize, 1920u);
  ASSERT_EQ(offered[0]->cbFormat, 18u);
  WAVEFORMATEX proposed;
  std::memcpy(&proposed, offered[0]->pbFormat, sizeof(proposed));
  EXPECT_EQ(proposed.nChannels, 2);
  EXPECT_EQ(proposed.nSamplesPerSec, 48000u);
  EXPECT_EQ(proposed.wBitsPerSample, 16);
  // Only those three: the rest stays zero.
  EXPECT_EQ(proposed.wFormatTag, 0);
  EXPECT_EQ(proposed.nBlockAlign, 0);
  EXPECT_EQ(proposed.nAvgBytesPerSec, 0u);
  EXPECT_EQ(proposed.cbSize, 0);
  dshow::DeleteMediaType(offered[0]);

  WAVEFORMATEXTENSIBLE format{};
  format.Format.wFormatTag = WAVE_FORMAT_PCM;
  AudioSinkInputPin* pin = sink->input_pin();
  AM_MEDIA_TYPE pcm = AudioType(MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, &format.Format, 18);
  EXPECT_TRUE(pin->AcceptsMediaType(&pcm));
  AM_MEDIA_TYPE video_format = AudioType(MEDIASUBTYPE_PCM, FORMAT_VideoInfo, &format.Format, 18);
  EXPECT_FALSE(pin->AcceptsMediaType(&video_format));
  const GUID ieee_float = dshow::FourccSubtype(3);
  AM_MEDIA_TYPE floats = AudioType(ieee_float, FORMAT_WaveFormatEx, &format.Format, 18);
  EXPECT_FALSE(pin->AcceptsMediaType(&floats));
  AM_MEDIA_TYPE short_block = AudioType(MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, &format.Format, 17);
  EXPECT_FALSE(pin->AcceptsMediaType(&short_block));
  format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  format.Format.cbSize = 22;
  AM_MEDIA_TYPE short_extensible =
      AudioType(MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, &format.Format, 18);
  EXPECT_FALSE(pin->AcceptsMediaType(&short_extensible));
  AM_MEDIA_TYPE extensible = AudioType(MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, &format.Format, 40);
  EXPECT_TRUE(pin->AcceptsMediaType(&extensible));
}

TEST(AudioSinkTest, BuffersAreStampedWithTheirFirstSamplesTimeOnTheCount) {
  RecordingAudioObserver observer;
  scoped_refptr<AudioSink> sink(new AudioSink(&observer));
  sink->input_pin()->Initialize(Format(48000, 2, 16, 480));
  FakeMediaSample empty(std::vector<BYTE>(1920));
  empty.set_length(0);
  FakeMediaSample pointerless(std::vector<BYTE>(1920), false);
  FakeMediaSample buffer(std::vector<BYTE>(1920, 1));
  EXPECT_EQ(sink->input_pin()->Receive(&empty), S_OK);
  EXPECT_EQ(observer.initialized, 1);
  EXPECT_EQ(observer.rate, 48000);
  EXPECT_EQ(sink->input_pin()->Receive(&pointerless), S_FALSE);
  const base::TimeTicks before = base::TimeTicks::Now();
  EXPECT_EQ(sink->input_pin()->Receive(&buffer), S_OK);
  const base::TimeTicks after = base::TimeTicks::Now();
  ASSERT_EQ(observer.times.size(), 1u);
  EXPECT_GE(observer.times[0], before - base::TimeDelta::FromMilliseconds(10));
  EXPECT_LE(observer.times[0], after - base::TimeDelta::FromMilliseconds(10));
  EXPECT_EQ(observer.lengths[0], 1920);
  EXPECT_EQ(observer.levels[0], 0.0);
  EXPECT_EQ(observer.initialized, 1);

  // Buffers that come in a burst (a streaming thread that was held up hands over what waited)
  // get times of their own, as their samples followed each other, not the one moment they
  // arrived at; the count stays on the clock, pulled an eighth of the way towards it.
  for (int i = 0; i < 4; ++i) {
    FakeMediaSample waited(std::vector<BYTE>(1920, 2));
    ASSERT_EQ(sink->input_pin()->Receive(&waited), S_OK);
  }
  const base::TimeTicks burst_end = base::TimeTicks::Now();
  ASSERT_EQ(observer.times.size(), 5u);
  for (size_t i = 1; i < observer.times.size(); ++i) {
    EXPECT_GE(observer.times[i] - observer.times[i - 1], base::TimeDelta::FromMilliseconds(5))
        << i;
  }
  EXPECT_LE(observer.times.back(), burst_end + base::TimeDelta::FromMilliseconds(40));

  // Initialising after the first sample is a programming error the check reports.
  base::ScopedLogCapture log;
  sink->input_pin()->Initialize(Format(44100, 2, 16, 441));
  EXPECT_EQ(log.Count("Check failed: !initialized_. "), 1u);
}

// Samples 200 ms or more apart on the clock, of which the second follows as each case marks
// and times it: a late one the count keeps (the microphone delivers what it owed), one after
// sound the microphone lost moves on by the gap its times show, and one whose gap the times do
// not tell (none, or going back) starts again at the clock.
TEST(AudioSinkTest, AMarkedGapMovesTheCountOnByWhatTheTimesSay) {
  constexpr REFERENCE_TIME kBuffer = 100000;  // 10 ms in 100-ns units
  constexpr REFERENCE_TIME kGap = 1800000;    // 180 ms
  const struct {
    const char* what;
    bool discontinuity;
    std::optional<REFERENCE_TIME> start;  // of the second sample
    // Where the second sample lands after the first: at its count plus this...
    int64_t after_count_ms;
    // ...or, when true, at the clock.
    bool at_clock;
  } kCases[] = {
      {"late, no gap", false, kBuffer + kGap, 0, false},
      {"a gap of 180 ms", true, kBuffer + kGap, 180, false},
      {"a gap without times", true, std::nullopt, 0, true},
      {"a gap whose times go back", true, 0, 0, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    RecordingAudioObserver observer;
    scoped_refptr<AudioSink> sink(new AudioSink(&observer));
    sink->input_pin()->Initialize(Format(48000, 2, 16, 480));
    FakeMediaSample first(std::vector<BYTE>(1920, 1));
    first.set_times(0, kBuffer);
    first.set_discontinuity(true);
    ASSERT_EQ(sink->input_pin()->Receive(&first), S_OK);
    const base::TimeTicks first_at = base::TimeTicks::Now();
    // 200 ms pass on the monotonic clock.
    while (base::TimeTicks::Now() - first_at < base::TimeDelta::FromMilliseconds(200))
      base::PlatformThread::Sleep(base::TimeDelta::FromMilliseconds(10));
    FakeMediaSample second(std::vector<BYTE>(1920, 2));
    if (c.start) second.set_times(*c.start, *c.start + kBuffer);
    second.set_discontinuity(c.discontinuity);
    const base::TimeTicks before = base::TimeTicks::Now();
    ASSERT_EQ(sink->input_pin()->Receive(&second), S_OK);
    const base::TimeTicks after = base::TimeTicks::Now();
    ASSERT_EQ(observer.times.size(), 2u);
    const base::TimeDelta buffer = base::TimeDelta::FromMilliseconds(10);
    if (c.at_clock) {
      EXPECT_GE(observer.times[1], before - buffer);
      EXPECT_LE(observer.times[1], after - buffer);
    } else {
      const base::TimeTicks counted = observer.times[0] + buffer +
                                      base::TimeDelta::FromMilliseconds(c.after_count_ms);
      // A late delivery leaves the count where it is.
      EXPECT_EQ(observer.times[1], counted);
    }
  }
}

}  // namespace
}  // namespace media
