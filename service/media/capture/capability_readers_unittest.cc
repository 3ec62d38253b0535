// Capability entries as a device may hand them over, broken ones included, and the format
// choices that must not divide by what a device made zero.
#include "service/media/capture/capability_readers.h"

#include <cstring>
#include <vector>

#include "base/test/scoped_log_capture.h"
#include "gtest/gtest.h"

namespace media {
namespace {

// A FORMAT_VideoInfo entry of `block_size` bytes (the header cut short when below 88).
struct VideoEntry {
  // The buffer is never smaller than a whole header, so the writes below stay inside it even for a
  // block size of 0. Only cbFormat carries the shorter size, and that is what the reader has to
  // respect.
  VideoEntry(const GUID& subtype, LONG width, LONG height, size_t block_size)
      : block(std::max(block_size, sizeof(VIDEOINFOHEADER))) {
    auto* header = reinterpret_cast<VIDEOINFOHEADER*>(block.data());
    header->bmiHeader.biWidth = width;
    header->bmiHeader.biHeight = height;
    type.majortype = MEDIATYPE_Video;
    type.subtype = subtype;
    type.formattype = FORMAT_VideoInfo;
    type.cbFormat = static_cast<ULONG>(block_size);
    // Points into this object's own vector, so a copied entry would still refer to the block of
    // the one it was copied from.
    type.pbFormat = block.data();
    // Intervals are in units of 100 ns: 333333 is about 30 frames a second and 2000000 is 5.
    caps.MinFrameInterval = 333333;
    caps.MaxFrameInterval = 2000000;
  }
  std::optional<VideoCapability> Read() const {
    // The index 7 is arbitrary but not 0, so a reader that left the field at zero would be
    // noticed.
    return ReadVideoCapability(7, type, reinterpret_cast<const BYTE*>(&caps), sizeof(caps));
  }
  std::vector<BYTE> block;
  AM_MEDIA_TYPE type{};
  VIDEO_STREAM_CONFIG_CAPS caps{};
};

TEST(CapabilityReadersTest, VideoEntriesAreReadWithinTheirBlocks) {
  struct Case {
    const char* what;
    LONG width, height;
    size_t block_size;
    bool usable;
  };
  const Case cases[] = {
      {"whole header", 640, 480, sizeof(VIDEOINFOHEADER), true},
      {"header cut short", 640, 480, sizeof(VIDEOINFOHEADER) - 1, false},
      {"empty block", 640, 480, 0, false},
      {"a block longer than the header", 640, 480, sizeof(VIDEOINFOHEADER) + 40, true},
      {"negative width becomes 0 and is skipped", -640, 480, sizeof(VIDEOINFOHEADER), false},
      {"negative height becomes 0 and is skipped", 640, -480, sizeof(VIDEOINFOHEADER), false},
      {"zero height has no aspect ratio", 640, 0, sizeof(VIDEOINFOHEADER), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VideoEntry entry(MEDIASUBTYPE_YUY2, c.width, c.height, c.block_size);
    const std::optional<VideoCapability> capability = entry.Read();
    // An assertion rather than an expectation, because the lines below dereference the optional.
    ASSERT_EQ(capability.has_value(), c.usable);
    if (!c.usable) continue;
    EXPECT_EQ(capability->stream_index, 7);
    EXPECT_EQ(capability->width, 640);
    EXPECT_EQ(capability->height, 480);
    EXPECT_EQ(capability->pixel_format, PIXEL_FORMAT_YUY2);
    EXPECT_EQ(capability->min_frame_interval, 333333);
    EXPECT_EQ(capability->max_frame_interval, 2000000);
  }
}

TEST(CapabilityReadersTest, ACapabilityRecordCutShortReadsAsZero) {
  VideoEntry entry(MEDIASUBTYPE_MJPG, 1280, 720, sizeof(VIDEOINFOHEADER));
  // The record begins with a 16-byte GUID, so 8 bytes end long before the intervals. The entry
  // holds 333333 and 2000000 there, and reading 0 for both proves that the size passed was kept
  // to, while the entry itself stays usable.
  const std::optional<VideoCapability> capability =
      ReadVideoCapability(0, entry.type, reinterpret_cast<const BYTE*>(&entry.caps), 8);
  ASSERT_TRUE(capability.has_value());
  EXPECT_EQ(capability->min_frame_interval, 0);
  EXPECT_EQ(capability->max_frame_interval, 0);
}

TEST(CapabilityReadersTest, SubtypesMapToPixelFormats) {
  const struct {
    const GUID& subtype;
    int pixel_format;
  } cases[] = {
      {MEDIASUBTYPE_I420, PIXEL_FORMAT_I420},  {MEDIASUBTYPE_IYUV, PIXEL_FORMAT_I420},
      {MEDIASUBTYPE_RGB24, PIXEL_FORMAT_RGB24}, {MEDIASUBTYPE_YUY2, PIXEL_FORMAT_YUY2},
      {MEDIASUBTYPE_MJPG, PIXEL_FORMAT_MJPEG}, {MEDIASUBTYPE_UYVY, PIXEL_FORMAT_UYVY},
      {MEDIASUBTYPE_HDYC, PIXEL_FORMAT_UYVY},  {MEDIASUBTYPE_ARGB32, PIXEL_FORMAT_ARGB},
  };
  for (const auto& c : cases) {
    VideoEntry entry(c.subtype, 64, 48, sizeof(VIDEOINFOHEADER));
    ASSERT_TRUE(entry.Read().has_value());
    EXPECT_EQ(entry.Read()->pixel_format, c.pixel_format);
  }
  // The block and size are as good as in the cases above, so only the subtype can be the reason
  // for the refusal.
  VideoEntry h264(MEDIASUBTYPE_H264, 64, 48, sizeof(VIDEOINFOHEADER));
  EXPECT_FALSE(h264.Read().has_value());
}

TEST(CapabilityReadersTest, AudioEntriesAreReadWithinTheirBlocks) {
  struct Case {
    const char* what;
    GUID major, format_type;
    WORD tag;
    size_t block_size;
    bool usable;
  };
  // Each refused case differs from a readable one in a single respect. The extensible block of one
  // byte too few would be long enough for a plain WAVEFORMATEX; its tag is what makes the reader
  // ask for the longer header. The last case is large enough for either header, so its format type
  // alone rules it out.
  const Case cases[] = {
      {"PCM", MEDIATYPE_Audio, FORMAT_WaveFormatEx, WAVE_FORMAT_PCM, sizeof(WAVEFORMATEX), true},
      {"cut short", MEDIATYPE_Audio, FORMAT_WaveFormatEx, WAVE_FORMAT_PCM,
       sizeof(WAVEFORMATEX) - 1, false},
      {"extensible cut short", MEDIATYPE_Audio, FORMAT_WaveFormatEx, WAVE_FORMAT_EXTENSIBLE,
       sizeof(WAVEFORMATEXTENSIBLE) - 1, false},
      {"not audio", MEDIATYPE_Video, FORMAT_WaveFormatEx, WAVE_FORMAT_PCM, sizeof(WAVEFORMATEX),
       false},
      {"another format type", MEDIATYPE_Audio, FORMAT_VideoInfo, WAVE_FORMAT_PCM,
       sizeof(VIDEOINFOHEADER), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // As large as the biggest size in the table, so setting the fields stays in bounds whatever
    // size the case claims.
    std::vector<BYTE> block(sizeof(VIDEOINFOHEADER));
    auto* format = reinterpret_cast<WAVEFORMATEX*>(block.data());
    format->wFormatTag = c.tag;
    format->nChannels = 2;
    format->nSamplesPerSec = 44100;
    format->wBitsPerSample = 16;
    AM_MEDIA_TYPE type{};
    type.majortype = c.major;
    type.formattype = c.format_type;
    type.cbFormat = static_cast<ULONG>(c.block_size);
    type.pbFormat = block.data();
    const std::optional<AudioCapability> capability = ReadAudioCapability(3, type);
    ASSERT_EQ(capability.has_value(), c.usable);
    if (!c.usable) continue;
    EXPECT_EQ(capability->stream_index, 3);
    EXPECT_EQ(capability->channels, 2);
    EXPECT_EQ(capability->sample_rate, 44100);
    EXPECT_EQ(capability->bits_per_sample, 16);
  }
}

TEST(VideoCapabilityListTest, AFallbackIntervalOfZeroOrLessGivesTheRequestedRate) {
  struct Case {
    const char* what;
    int64_t min_interval, max_interval;
    int expected_rate;
  };
  // At 30 frames a second the wanted interval is 333333. The first two ranges do not hold it, and
  // their minimum cannot serve as a divisor, so the requested rate comes back. The third range
  // holds it. In the last, 333333 is below the minimum, and 10000000 / 1000000 gives 10.
  const Case cases[] = {
      {"both zero (slowest-rate fallback)", 0, 0, 30},
      {"both negative", -5, -5, 30},
      {"a minimum of zero holds any rate", 0, 10000000, 30},
      {"an honest fallback: 10 fps at most", 1000000, 2000000, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VideoCapabilityList list;
    // The initializer's order is stream index, shortest interval, longest interval, width, height
    // and pixel format.
    list.Add({0, c.min_interval, c.max_interval, 640, 480, PIXEL_FORMAT_YUY2});
    std::vector<VideoCapability> result;
    int frame_rate = 0;
    EXPECT_TRUE(list.SelectFormats(640, 480, 30, &result, &frame_rate));
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(frame_rate, c.expected_rate);
  }
}

TEST(VideoCapabilityListTest, FormatsDifferingOnlyInPixelFormatKeepTheCamerasOrder) {
  VideoCapabilityList list;
  // The stream indexes are out of order on purpose: sorting the equal-sized entries by index would
  // give 2, 3, 4 and fail, while the order of adding gives 4, 2, 3. The 320x240 entry sits between
  // them to show that another size is left out without disturbing the rest.
  list.Add({4, 333333, 2000000, 640, 480, PIXEL_FORMAT_MJPEG});
  list.Add({1, 333333, 2000000, 320, 240, PIXEL_FORMAT_YUY2});
  list.Add({2, 333333, 2000000, 640, 480, PIXEL_FORMAT_YUY2});
  list.Add({3, 333333, 2000000, 640, 480, PIXEL_FORMAT_I420});
  std::vector<VideoCapability> result;
  int frame_rate = 0;
  list.SelectFormats(640, 480, 30, &result, &frame_rate);
  ASSERT_EQ(result.size(), 3u);
  EXPECT_EQ(result[0].stream_index, 4);
  EXPECT_EQ(result[1].stream_index, 2);
  EXPECT_EQ(result[2].stream_index, 3);
  EXPECT_EQ(frame_rate, 30);
}

TEST(CapabilityListsTest, AnEmptyListIsReportedAsAProgrammingError) {
  base::ScopedLogCapture log;
  VideoCapabilityList video;
  // Starts with one element, so finding it empty afterwards shows that the call cleared it.
  std::vector<VideoCapability> result = {VideoCapability()};
  int frame_rate = 0;
  // Even with nothing to choose from the call returns true, so a caller has to look at the result
  // vector and not at the return value alone.
  EXPECT_TRUE(video.SelectFormats(640, 480, 0, &result, &frame_rate));
  EXPECT_TRUE(result.empty());
  AudioCapabilityList audio;
  EXPECT_EQ(audio.SelectFormat(2, 48000, 16).channels, 0);
  // One message from each list: the check logs and lets the call go on, which is why the results
  // above can be examined at all.
  EXPECT_EQ(log.Count("Check failed: !capabilities_.empty(). "), 2u);
}

}  // namespace
}  // namespace media
