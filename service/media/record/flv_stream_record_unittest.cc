#include "service/media/record/flv_stream_record.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/test/scoped_log_capture.h"
#include "service/media/base/publish_protocol.h"
#include "service/media/record/flv_tag_writer.h"
#include "service/media/record/record_tick_count.h"
#include "testing/media_tools/outside_tool.h"
#include "testing/record_road/flv_judges.h"

namespace media {
namespace {

using Bytes = std::vector<uint8_t>;
using sorvetil::record_road::FlvmetaFindsNoError;
using sorvetil::record_road::FlvmetaMetadata;
using sorvetil::record_road::FlvmetaTag;
using sorvetil::record_road::FlvmetaTags;

std::atomic<int32_t> g_tick_count{123456};
int32_t TestTickCount() {
  return g_tick_count.load();
}

scoped_refptr<Buffer> BufferOf(const Bytes& bytes) {
  return Buffer::CopyFrom(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// A unit of `type` with `size` bytes in all.
scoped_refptr<Buffer> Unit(uint8_t type, uint32_t size = 40) {
  Bytes bytes(size, 0x5A);
  bytes[0] = type;
  return BufferOf(bytes);
}

VideoEncodeData Picture(bool key, int64_t time, std::vector<scoped_refptr<Buffer>> units) {
  VideoEncodeData data;
  data.key_frame = key;
  data.timestamp = time;
  data.units = std::move(units);
  return data;
}

VideoEncodeData Picture(bool key, int64_t time) {
  return Picture(key, time, {Unit(key ? 0x65 : 0x41)});
}

AudioEncodeData Sound(int64_t time, std::vector<scoped_refptr<Buffer>> frames = {}) {
  AudioEncodeData data;
  data.timestamp = time;
  data.frames = frames.empty() ? std::vector<scoped_refptr<Buffer>>{Unit(0x21, 300)} : frames;
  return data;
}

// Whole parameter sets (x264's for 640x480): flvmeta reads the picture size from the SPS, and
// one cut short sends its reader past the end (it crashed now and then).
const Bytes kBaselineSps = {0x67, 0x42, 0xC0, 0x1E, 0xD9, 0x00, 0xA0, 0x3D, 0xB0, 0x11, 0x00, 0x00,
                            0x03, 0x00, 0x01, 0x00, 0x00, 0x03, 0x00, 0x32, 0x0F, 0x16, 0x2E, 0x48};
const Bytes kBaselinePps = {0x68, 0xCB, 0x83, 0xCB, 0x20};

// The units in Annex B form, each behind a start code of `code_length` bytes.
Bytes AnnexB(const std::vector<Bytes>& units, size_t code_length) {
  Bytes stream;
  for (const Bytes& unit : units) {
    stream.insert(stream.end(), code_length - 1, 0);
    stream.push_back(1);
    stream.insert(stream.end(), unit.begin(), unit.end());
  }
  return stream;
}

VideoHeader OwnHeader() {
  VideoHeader header;
  header.sps = BufferOf({0x67, 0x64, 0x00, 0x1F, 0xAC, 0xD9, 0x40, 0xA0, 0x3D, 0xB0, 0x11, 0x00,
                         0x00, 0x03, 0x00, 0x01, 0x00, 0x00, 0x03, 0x00, 0x32, 0x0F, 0x18, 0x31,
                         0x96});
  header.pps = BufferOf({0x68, 0xEB, 0xE3, 0xCB, 0x22, 0xC0});
  return header;
}

AudioHeader AacHeader(const Bytes& config = {0x12, 0x10}) {
  AudioHeader header;
  header.config = BufferOf(config);
  return header;
}

StreamRecord::Params Params640() {
  StreamRecord::Params params;
  params.width = 640;
  params.height = 480;
  params.audio_sample_rate = 44100;
  params.audio_bits_per_sample = 16;
  return params;
}

// Lowers the largest file this process may write, so writes past it fail as on a full disk.
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(rlim_t bytes) {
    previous_signal_ = signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit lowered = previous_;
    lowered.rlim_cur = bytes;
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &lowered), 0);
  }
  ~ScopedFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &previous_);
    signal(SIGXFSZ, previous_signal_);
  }

 private:
  rlimit previous_ = {};
  sighandler_t previous_signal_ = SIG_DFL;
};

class FlvStreamRecordTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.CreateUniqueTempDir());
    ASSERT_TRUE(sorvetil::media_tools::ToolInPath("flvmeta"))
        << sorvetil::media_tools::MissingToolText("flvmeta");
    g_tick_count = 123456;
  }

  std::unique_ptr<FlvStreamRecord> OpenRecord(int32_t protocol = kProtocolFlv) {
    auto record = std::make_unique<FlvStreamRecord>(protocol, &TestTickCount);
    EXPECT_TRUE(record->Open(dir_.GetPath()));
    EXPECT_TRUE(record->WriteHeader());
    return record;
  }

  // Opened, with the sequence headers that every frame tag waits for.
  std::unique_ptr<FlvStreamRecord> OpenRecordWithHeaders(int32_t protocol = kProtocolFlv) {
    std::unique_ptr<FlvStreamRecord> record = OpenRecord(protocol);
    EXPECT_TRUE(record->WriteVideoHeader(protocol == kProtocolRtp ? VideoHeader() : OwnHeader()));
    EXPECT_TRUE(record->WriteAudioHeader(AacHeader()));
    return record;
  }

  Bytes FileBytes(const FlvStreamRecord& record) const {
    return sorvetil::media_tools::ReadFileBytes(record.path().value());
  }

  std::vector<FlvmetaTag> Tags(const FlvStreamRecord& record) const {
    return FlvmetaTags(record.path().value());
  }

  // The tags of one type, with what flvmeta says of them.
  static std::vector<FlvmetaTag> OfType(const std::vector<FlvmetaTag>& tags,
                                        const std::string& type) {
    std::vector<FlvmetaTag> found;
    for (const FlvmetaTag& tag : tags)
      if (tag.type == type)
        found.push_back(tag);
    return found;
  }

  double Metadata(const FlvStreamRecord& record, const std::string& key) const {
    std::unique_ptr<base::DictionaryValue> metadata = FlvmetaMetadata(record.path().value());
    double value = -1;
    EXPECT_TRUE(metadata && metadata->GetDouble(key, &value)) << key;
    return value;
  }

  void ExpectValid(const FlvStreamRecord& record) const {
    std::string report;
    EXPECT_TRUE(FlvmetaFindsNoError(record.path().value(), &report)) << report;
  }

  base::ScopedTempDir dir_;
};

// Header and first metadata end at 272; the close writes the metadata again with the same
// length over the first, the tags after it stay byte for byte, and "filesize" is the length.
TEST_F(FlvStreamRecordTest, MetadataIsRewrittenInPlace) {
  std::unique_ptr<FlvStreamRecord> record = OpenRecord();
  Bytes opened = FileBytes(*record);
  ASSERT_EQ(opened.size(), 272u);
  EXPECT_EQ(Bytes(opened.begin(), opened.begin() + 13),
            (Bytes{'F', 'L', 'V', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0}));

  EXPECT_TRUE(record->WriteVideoHeader(OwnHeader()));
  EXPECT_TRUE(record->WriteAudioHeader(AacHeader()));
  const int64_t t0 = 7000000;  // Capture-clock microseconds.
  for (int i = 0; i < 40; ++i) {
    EXPECT_TRUE(record->WriteAudio(Sound(t0 + i * 23220)));
    if (i % 3 == 0) {
      EXPECT_TRUE(record->WriteVideo(Picture(i % 15 == 0, t0 + i * 33333)));
    }
  }
  const Bytes before_close = FileBytes(*record);
  record->Close(Params640());
  const Bytes closed = FileBytes(*record);

  ASSERT_EQ(closed.size(), before_close.size());
  EXPECT_EQ(Bytes(closed.begin() + 272, closed.end()),
            Bytes(before_close.begin() + 272, before_close.end()));
  EXPECT_NE(Bytes(closed.begin() + 13, closed.begin() + 272),
            Bytes(before_close.begin() + 13, before_close.begin() + 272));

  const std::vector<FlvmetaTag> tags = Tags(*record);
  ASSERT_FALSE(tags.empty());
  EXPECT_EQ(tags[0].type, "scriptData");
  EXPECT_EQ(tags[0].offset, 13);
  EXPECT_EQ(tags[0].data_size, 244);
  EXPECT_EQ(tags[1].offset, 272);
  EXPECT_EQ(tags[1].packet_type, "AVC sequence header");
  EXPECT_EQ(tags[2].packet_type, "AAC sequence header");
  EXPECT_EQ(Metadata(*record, "filesize"), static_cast<double>(closed.size()));
  EXPECT_EQ(Metadata(*record, "width"), 640);
  EXPECT_EQ(Metadata(*record, "height"), 480);
  EXPECT_EQ(Metadata(*record, "audiosamplerate"), 44100);
  EXPECT_EQ(Metadata(*record, "audiosamplesize"), 16);
  EXPECT_EQ(Metadata(*record, "videocodecid"), 7);
  EXPECT_EQ(Metadata(*record, "audiocodecid"), 10);
  ExpectValid(*record);
}

// Pictures ahead of the first audio frame count for the frame rate but are not written, nor
// are the inter pictures before the first key picture after it; all times count from the first
// audio frame, and a picture captured before it is dated 0, not 49 days on.
TEST_F(FlvStreamRecordTest, VideoWaitsForAudioThenForAKeyPicture) {
  std::unique_ptr<FlvStreamRecord> record = OpenRecord();
  record->WriteVideoHeader(OwnHeader());
  record->WriteAudioHeader(AacHeader());
  const int64_t t0 = 10000000;
  record->WriteVideo(Picture(true, t0 - 100000));
  record->WriteVideo(Picture(false, t0 - 50000));
  record->WriteAudio(Sound(t0));
  record->WriteVideo(Picture(false, t0 + 1000));        // inter: no reference in the file
  record->WriteVideo(Picture(true, t0 - 40000));        // key, captured before the audio
  for (int i = 1; i <= 36; ++i)
    record->WriteVideo(Picture(i % 12 == 0, t0 + i * 62500));  // up to 2.25 s
  record->WriteAudio(Sound(t0 + 2300000));
  record->Close(Params640());

  const std::vector<FlvmetaTag> video = OfType(Tags(*record), "video");
  ASSERT_EQ(video.size(), 1u + 1 + 36);
  EXPECT_EQ(video[0].packet_type, "AVC sequence header");
  EXPECT_EQ(video[1].frame_type, "seekable frame");
  EXPECT_EQ(video[1].timestamp, 0);
  EXPECT_EQ(video[2].timestamp, 62);
  EXPECT_EQ(video.back().timestamp, 2250);
  const std::vector<FlvmetaTag> audio = OfType(Tags(*record), "audio");
  ASSERT_EQ(audio.size(), 3u);
  EXPECT_EQ(audio[1].timestamp, 0);
  EXPECT_EQ(audio[2].timestamp, 2300);

  EXPECT_EQ(record->totals().video_frames, 40u);
  // The pictures in the file: those from the first key picture after the first sound.
  EXPECT_EQ(record->totals().video_pictures_written, 37u);
  EXPECT_EQ(Metadata(*record, "duration"), 2);
  EXPECT_EQ(Metadata(*record, "framerate"), 20);  // 40 pictures offered in 2 whole seconds
  // 37 units of 40 bytes: 11840 bits are 11 kbit.
  EXPECT_EQ(record->totals().video_bytes, 37u * 40);
  EXPECT_EQ(Metadata(*record, "videodatarate"), 11.0 / 2);
  ExpectValid(*record);
}

TEST_F(FlvStreamRecordTest, UnderOneSecondHasNoDurationOrRates) {
  std::unique_ptr<FlvStreamRecord> record = OpenRecordWithHeaders();
  record->WriteAudio(Sound(0));
  for (int i = 0; i < 14; ++i)
    record->WriteVideo(Picture(i == 0, i * 66666));
  record->Close(Params640());
  EXPECT_EQ(Metadata(*record, "duration"), 0);
  EXPECT_EQ(Metadata(*record, "videodatarate"), 0);
  EXPECT_EQ(Metadata(*record, "framerate"), 0);
}

// When the only picture was captured before the first audio frame, the end stays before the
// start: no negative duration.
TEST_F(FlvStreamRecordTest, AnEndBeforeTheStartHasNoNegativeDuration) {
  std::unique_ptr<FlvStreamRecord> record = OpenRecordWithHeaders();
  record->WriteAudio(Sound(90000000));
  record->WriteVideo(Picture(true, 89500000));
  record->WriteAudio(Sound(95000000));
  record->Close(Params640());
  EXPECT_EQ(Metadata(*record, "duration"), 0);
}

// A recording that ends without a picture (sound alone, pictures only ahead of the first sound
// or of a key picture, nothing at all) is not left behind, whatever its sound; one picture
// keeps the file.
TEST_F(FlvStreamRecordTest, ARecordingWithoutAPictureLeavesNoFile) {
  const struct {
    const char* name;
    bool sound;
    std::vector<VideoEncodeData> pictures_after_sound;
    bool kept;
  } cases[] = {
      {"the headers alone", false, {}, false},
      {"sound alone", true, {}, false},
      {"inter pictures only", true, {Picture(false, 40000), Picture(false, 80000)}, false},
      {"one key picture", true, {Picture(true, 40000)}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    base::ScopedLogCapture log;
    ++g_tick_count;
    std::unique_ptr<FlvStreamRecord> record = OpenRecordWithHeaders();
    record->WriteVideo(Picture(true, -40000));  // ahead of the first sound
    if (c.sound) {
      record->WriteAudio(Sound(0));
      for (const VideoEncodeData& picture : c.pictures_after_sound)
        record->WriteVideo(picture);
      record->WriteAudio(Sound(2000000));
    }
    const std::string path = record->path().value();
    ASSERT_TRUE(base::PathExists(record->path())) << "the file stands while it records";
    record->Close(Params640());
    EXPECT_EQ(base::PathExists(record->path()), c.kept);
    EXPECT_EQ(log.Count("Record removed: " + path + ": no picture written"), c.kept ? 0u : 1u);
    EXPECT_EQ(log.Count("Record closed: " + path + " 1 pictures written"), c.kept ? 1u : 0u);
    if (c.kept)
      ExpectValid(*record);
  }
}

// Each unit is a tag of its own with the picture's time and key flag; empty buffers write
// nothing and count nothing.
TEST_F(FlvStreamRecordTest, EveryUnitItsOwnTagAndEmptyBuffersNone) {
  std::unique_ptr<FlvStreamRecord> record = OpenRecordWithHeaders();
  record->WriteAudio(Sound(1000, {Buffer::CreateEmpty(), Unit(0x21, 200), nullptr}));
  record->WriteVideo(Picture(true, 501000,
                             {Unit(0x65, 100), Buffer::CreateEmpty(), Unit(0x65, 60), nullptr,
                              Unit(0x65, 30)}));
  record->WriteVideo(Picture(false, 534000, {Unit(0x41, 20), Unit(0x41, 21)}));
  record->WriteVideo(Picture(false, 567000, {Buffer::CreateEmpty()}));
  record->Close(Params640());

  std::vector<FlvmetaTag> video = OfType(Tags(*record), "video");
  ASSERT_FALSE(video.empty());
  EXPECT_EQ(video[0].packet_type, "AVC sequence header");
  video.erase(video.begin());
  ASSERT_EQ(video.size(), 5u);
  const double sizes[] = {109, 69, 39, 29, 30};
  for (size_t i = 0; i < video.size(); ++i) {
    EXPECT_EQ(video[i].data_size, sizes[i]) << i;
    EXPECT_EQ(video[i].timestamp, i < 3 ? 500 : 533) << i;
    EXPECT_EQ(video[i].frame_type, i < 3 ? "seekable frame" : "non-seekable frame") << i;
  }
  EXPECT_EQ(OfType(Tags(*record), "audio").size(), 1u + 1);  // and its sequence header
  EXPECT_EQ(record->totals().video_bytes, 100u + 60 + 30 + 20 + 21);
  EXPECT_EQ(record->totals().video_frames, 3u);
  EXPECT_EQ(record->totals().video_pictures_written, 2u);
}

// The file name is the tick count, negative from 2^31 ms on; a name in use is never opened,
// the next free "_N" is taken and the earlier recording keeps its bytes.
TEST_F(FlvStreamRecordTest, NamesNeverReuseAFile) {
  EXPECT_EQ(TickCountFromMilliseconds(uint64_t{1} << 31), -2147483647 - 1);
  EXPECT_EQ(TickCountFromMilliseconds((uint64_t{1} << 32) + 17), 17);
  EXPECT_EQ(TickCountFromMilliseconds(2147483647), 2147483647);

  g_tick_count = -2147483647 - 1;
  FlvStreamRecord negative(kProtocolFlv, &TestTickCount);
  ASSERT_TRUE(negative.Open(dir_.GetPath()));
  EXPECT_EQ(negative.path().BaseName().value(), "-2147483648.flv");

  g_tick_count = 4242;
  const base::FilePath taken = dir_.GetPath().Append("4242.flv");
  ASSERT_TRUE(base::WriteFile(taken, "earlier recording"));
  ASSERT_EQ(symlink(taken.value().c_str(), dir_.GetPath().Append("4242_1.flv").value().c_str()),
            0);
  FlvStreamRecord record(kProtocolFlv, &TestTickCount);
  ASSERT_TRUE(record.Open(dir_.GetPath()));
  EXPECT_EQ(record.path().BaseName().value(), "4242_2.flv");
  EXPECT_TRUE(record.WriteHeader());
  record.Close(Params640());
  std::string earlier;
  ASSERT_TRUE(base::ReadFileToString(taken, &earlier));
  EXPECT_EQ(earlier, "earlier recording");

  // The real count is the boot clock's milliseconds.
  timespec now = {};
  clock_gettime(CLOCK_BOOTTIME, &now);
  const int32_t expected = TickCountFromMilliseconds(static_cast<uint64_t>(now.tv_sec) * 1000 +
                                                     static_cast<uint64_t>(now.tv_nsec) / 1000000);
  EXPECT_LE(static_cast<uint32_t>(RecordTickCount() - expected), 1000u);
}

TEST_F(FlvStreamRecordTest, FolderThatCannotTakeAFile) {
  base::ScopedLogCapture log;
  const base::FilePath missing = dir_.GetPath().Append("missing");
  FlvStreamRecord record(kProtocolFlv, &TestTickCount);
  EXPECT_FALSE(record.Open(missing));
  EXPECT_EQ(log.Count("Create File Failed! " + missing.Append("123456.flv").value()), 1u);
  EXPECT_FALSE(record.WriteHeader());
  EXPECT_FALSE(record.WriteAudio(Sound(0)));
  EXPECT_FALSE(record.WriteVideo(Picture(true, 0)));
  EXPECT_FALSE(record.WriteVideoHeader(OwnHeader()));
  EXPECT_FALSE(record.WriteAudioHeader(AacHeader()));
  record.Close(Params640());
  EXPECT_FALSE(base::PathExists(missing));

  // No folder at all (the settings named one that could not be made): not the working folder.
  FlvStreamRecord unnamed(kProtocolFlv, &TestTickCount);
  EXPECT_FALSE(unnamed.Open(base::FilePath()));
  EXPECT_EQ(log.Count("Create File Failed! 123456.flv"), 1u);
  EXPECT_FALSE(base::PathExists(base::FilePath("123456.flv")));
}

// A disk that takes nothing: the header write fails, and the close writes no metadata.
TEST_F(FlvStreamRecordTest, HeaderWriteFailing) {
  base::ScopedLogCapture log;
  FlvStreamRecord record(kProtocolFlv, &TestTickCount);
  ASSERT_TRUE(record.Open(dir_.GetPath()));
  {
    ScopedFileSizeLimit full(0);
    EXPECT_FALSE(record.WriteHeader());
  }
  EXPECT_EQ(log.Count("Write Flv header Failed! "), 1u);
  record.Close(Params640());
  EXPECT_TRUE(FileBytes(record).empty());
}

// A tag cut short by a full disk is logged and taken off again; the recording goes on and the
// tags after it are where a reader looks for them.
TEST_F(FlvStreamRecordTest, FailedTagWritesLeaveAReadableFile) {
  base::ScopedLogCapture log;
  std::unique_ptr<FlvStreamRecord> record = OpenRecord();
  record->WriteVideoHeader(OwnHeader());
  record->WriteAudioHeader(AacHeader());
  record->WriteAudio(Sound(0));
  record->WriteVideo(Picture(true, 0));
  const size_t written = FileBytes(*record).size();
  {
    ScopedFileSizeLimit almost_full(written + 40);
    record->WriteVideo(Picture(false, 40000, {Unit(0x41, 200), Unit(0x41, 10)}));
    record->WriteAudio(Sound(46000));
  }
  EXPECT_EQ(log.Count("Write Tag Data Failed! "), 1u) << "the second failure is only counted";
  record->WriteVideo(Picture(false, 80000));
  record->WriteAudio(Sound(92000));
  record->Close(Params640());
  EXPECT_EQ(log.Count("Record " + record->path().value() + ": 2 tag writes failed"), 1u);

  const std::vector<FlvmetaTag> tags = Tags(*record);
  std::vector<double> video_times;
  for (const FlvmetaTag& tag : OfType(tags, "video"))
    video_times.push_back(tag.timestamp);
  // The 10-byte unit fitted; the 200-byte one did not, nor did the audio frame.
  EXPECT_EQ(video_times, (std::vector<double>{0, 0, 40, 80}));
  EXPECT_EQ(OfType(tags, "audio").size(), 3u);
  EXPECT_EQ(Metadata(*record, "filesize"), static_cast<double>(FileBytes(*record).size()));
  ExpectValid(*record);

  // The own road's header needs both sets.
  EXPECT_FALSE(OpenRecord()->WriteVideoHeader(VideoHeader()));
  EXPECT_EQ(log.Count("Write AVC sequence header Tag Data Failed! "), 1u);
}

// Puts the device that takes no byte ("No space left on device" at every write) in the place
// of the open file at `path`, as a disk that has gone full or bad under it.
void ReplaceOpenFileWithDevFull(const base::FilePath& path) {
  char wanted[PATH_MAX] = {};
  ASSERT_NE(realpath(path.value().c_str(), wanted), nullptr);
  int replaced = 0;
  DIR* fds = opendir("/proc/self/fd");
  ASSERT_NE(fds, nullptr);
  while (dirent* entry = readdir(fds)) {
    char target[PATH_MAX] = {};
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    if (readlink(link.c_str(), target, sizeof(target) - 1) <= 0 || std::string(target) != wanted)
      continue;
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    ASSERT_GE(dup2(full, atoi(entry->d_name)), 0);
    close(full);
    ++replaced;
  }
  closedir(fds);
  ASSERT_EQ(replaced, 1);
}

// A recording folder that fills up (a size limit), or a file whose disk takes nothing more
// (/dev/full, where even the roll-back of a tag cut short fails): every tag after fails, but
// the log, the one a user sends with a fault report, gets the first failure of each kind and
// one line with the count when the file closes, per recording. The file written so far stays
// readable.
TEST_F(FlvStreamRecordTest, AFullFolderLogsTheFirstFailedWriteAndTheCountAtTheClose) {
  const Bytes sets_and_idr = AnnexB({kBaselineSps, kBaselinePps, Bytes(60, 0x65)}, 4);
  const Bytes inter = AnnexB({Bytes(30, 0x41)}, 4);
  for (const bool full_device : {false, true}) {
    SCOPED_TRACE(full_device ? "/dev/full" : "size limit");
    base::ScopedLogCapture log;
    // The RTP road under /dev/full: its pictures bring the sequence header, tried at each.
    const int32_t protocol = full_device ? kProtocolRtp : kProtocolFlv;
    const int64_t unit = full_device ? 1 : 1000;  // a millisecond of the road's clock
    std::unique_ptr<FlvStreamRecord> record = OpenRecord(protocol);
    EXPECT_TRUE(record->WriteVideoHeader(full_device ? VideoHeader() : OwnHeader()));
    EXPECT_TRUE(record->WriteAudioHeader(AacHeader()));
    std::unique_ptr<ScopedFileSizeLimit> limit;
    if (full_device)
      ReplaceOpenFileWithDevFull(record->path());
    else
      limit = std::make_unique<ScopedFileSizeLimit>(FileBytes(*record).size() + 4000);
    // Ten seconds: 15 pictures and 43 AAC frames a second. What the record tries to write is
    // counted as it goes: every sound after its header; the pictures from the first key
    // picture after the first sound, or under /dev/full, where the sequence header they bring
    // never gets in, the sequence header at each key picture.
    int audio_frames = 0;
    int pictures_tried = 0;
    int sequence_headers_tried = 0;
    bool keyed = false;
    for (int ms = 0; ms < 10000; ++ms) {
      if (ms * 43 / 1000 != (ms + 1) * 43 / 1000) {
        record->WriteAudio(Sound(ms * unit));
        ++audio_frames;
      }
      if (ms % 66 != 0)
        continue;
      const bool key = ms % 990 == 0;
      if (full_device) {
        record->WriteVideo(Picture(key, ms * unit, {BufferOf(key ? sets_and_idr : inter)}));
        sequence_headers_tried += audio_frames > 0 && key;
      } else {
        record->WriteVideo(Picture(key, ms * unit));
        keyed = keyed || (audio_frames > 0 && key);
        pictures_tried += keyed;
      }
    }
    record->Close(Params640());
    limit.reset();
    int written = 0;
    for (const FlvmetaTag& tag : Tags(*record))
      written += tag.packet_type == "AAC raw" || tag.packet_type == "AVC NALU";
    ASSERT_GT(audio_frames + pictures_tried - written, 400) << "the folder filled early on";

    EXPECT_EQ(log.Count("Write Tag Data Failed! "), 1u);
    EXPECT_EQ(log.Count("Write AVC sequence header Tag Data Failed! "), full_device ? 1u : 0u);
    EXPECT_LE(log.Count("ftruncate"), 1u);
    const std::string counted = "Record " + record->path().value() + ": ";
    EXPECT_EQ(log.Count(counted), full_device ? 2u : 1u);
    EXPECT_EQ(log.Count(counted + std::to_string(audio_frames + pictures_tried - written) +
                        " tag writes failed"),
              1u);
    if (full_device) {
      EXPECT_EQ(log.Count(counted + std::to_string(sequence_headers_tried) +
                          " AVC sequence header writes failed"),
                1u);
    }
    EXPECT_LT(log.lines().size(), 10u);
    // Under /dev/full no picture got in: no file is left.
    if (full_device)
      EXPECT_FALSE(base::PathExists(record->path()));
    else
      ExpectValid(*record);
  }
}

// A metadata tag cut short is taken off again; the close then has nothing to write over and
// leaves the tags that followed alone.
TEST_F(FlvStreamRecordTest, FailedFirstMetadataIsTakenOff) {
  FlvStreamRecord record(kProtocolFlv, &TestTickCount);
  ASSERT_TRUE(record.Open(dir_.GetPath()));
  {
    ScopedFileSizeLimit almost_full(100);
    EXPECT_TRUE(record.WriteHeader());
  }
  EXPECT_EQ(FileBytes(record).size(), 13u);
  record.WriteVideoHeader(OwnHeader());
  record.WriteAudioHeader(AacHeader());
  record.WriteAudio(Sound(0));
  record.WriteVideo(Picture(true, 0));
  const Bytes before_close = FileBytes(record);
  record.Close(Params640());
  EXPECT_EQ(FileBytes(record), before_close);
  EXPECT_EQ(OfType(FlvmetaTags(record.path().value()), "audio").size(), 2u);
}

// The RTP road: milliseconds, whole Annex B pictures with their parameter sets, SEI, delimiters
// and filler inline, slices of one picture together, and no video header from the encoder.
TEST_F(FlvStreamRecordTest, EngineRoadPicturesAreSplitAndBringTheirHeader) {
  const Bytes sps = {0x67, 0x42, 0xC0, 0x1E, 0xDA, 0x02};
  const Bytes pps = {0x68, 0xCE, 0x3C, 0x80};
  auto annexb = [](const std::vector<Bytes>& units) { return BufferOf(AnnexB(units, 4)); };
  const Bytes idr(50, 0x65);
  const Bytes inter(30, 0x41);
  const Bytes sei = {0x06, 0x05, 0x01, 0x80};
  const Bytes aud = {0x09, 0xF0};
  const Bytes filler = {0x0C, 0xFF, 0xFF, 0x80};
  const Bytes config = {0x13, 0x88, 0x56, 0xE5, 0xA5, 0x48, 0x80};

  std::unique_ptr<FlvStreamRecord> record = OpenRecord(kProtocolRtp);
  EXPECT_TRUE(record->WriteVideoHeader(VideoHeader()));
  EXPECT_TRUE(record->WriteAudioHeader(AacHeader(config)));
  record->WriteAudio(Sound(20));
  record->WriteVideo(Picture(true, 40, {annexb({aud, sps, pps, sei, idr})}));
  record->WriteVideo(Picture(false, 106, {annexb({aud, inter, filler})}));
  record->WriteVideo(Picture(true, 1040, {annexb({sps, pps, idr, idr})}));
  record->WriteAudio(Sound(1066));
  record->Close(Params640());

  const std::vector<FlvmetaTag> tags = Tags(*record);
  const std::vector<FlvmetaTag> video = OfType(tags, "video");
  // The two slices of the last picture share its tag.
  ASSERT_EQ(video.size(), 4u);
  EXPECT_EQ(video[0].packet_type, "AVC sequence header");
  // The sequence header comes with the first picture, after the first sound: dated as it.
  const double times[] = {20, 20, 86, 1020};
  const double sizes[] = {0, 59, 39, 5 + 2 * 54};
  for (size_t i = 1; i < video.size(); ++i) {
    EXPECT_EQ(video[i].packet_type, "AVC NALU") << i;
    EXPECT_EQ(video[i].timestamp, times[i]) << i;
    EXPECT_EQ(video[i].data_size, sizes[i]) << i;
  }
  // The sequence header is the stream's first SPS and PPS, ahead of the first picture.
  const Bytes file = FileBytes(*record);
  VideoHeader stream_header;
  stream_header.sps = BufferOf(sps);
  stream_header.pps = BufferOf(pps);
  const scoped_refptr<Buffer> expected =
      FlvTagWriter::BuildAvcSequenceHeaderTag(stream_header, base::TimeDelta::FromMilliseconds(20));
  const auto at = static_cast<size_t>(video[0].offset);
  ASSERT_LE(at + expected->size(), file.size());
  EXPECT_EQ(Bytes(file.begin() + static_cast<long>(at),
                  file.begin() + static_cast<long>(at + expected->size())),
            Bytes(expected->data(), expected->data() + expected->size()));
  // The fixed 7-byte config goes in as it is.
  const std::vector<FlvmetaTag> audio = OfType(tags, "audio");
  ASSERT_EQ(audio.size(), 3u);
  EXPECT_EQ(audio[0].data_size, 9);
  const auto config_at = static_cast<size_t>(audio[0].offset) + 13;
  EXPECT_EQ(Bytes(file.begin() + static_cast<long>(config_at),
                  file.begin() + static_cast<long>(config_at + 7)),
            config);
  EXPECT_EQ(audio[2].timestamp, 1046);
  EXPECT_EQ(Metadata(*record, "duration"), 1);
  ExpectValid(*record);
}

// A picture without the sets ahead of the first that has them cannot be decoded: not written.
TEST_F(FlvStreamRecordTest, EngineRoadWaitsForTheParameterSets) {
  std::unique_ptr<FlvStreamRecord> record = OpenRecordWithHeaders(kProtocolRtp);
  record->WriteAudio(Sound(0));
  const Bytes idr = {0, 0, 0, 1, 0x65, 1, 2, 3};
  record->WriteVideo(Picture(true, 10, {BufferOf(idr)}));
  record->WriteVideo(
      Picture(true, 20, {BufferOf(AnnexB({kBaselineSps, kBaselinePps, {0x65, 9}}, 3))}));
  record->Close(Params640());
  const std::vector<FlvmetaTag> video = OfType(Tags(*record), "video");
  ASSERT_EQ(video.size(), 2u);
  EXPECT_EQ(video[0].packet_type, "AVC sequence header");
  EXPECT_EQ(video[1].timestamp, 20);
}

// A frame ahead of its kind's sequence header could not be decoded and must not start the
// clock: audio and video wait for their headers, and the file's time starts at the first
// audio frame after the AAC header.
TEST_F(FlvStreamRecordTest, NoFrameGoesAheadOfItsSequenceHeader) {
  for (const int32_t protocol : {kProtocolFlv, kProtocolRtp}) {
    SCOPED_TRACE(protocol);
    std::unique_ptr<FlvStreamRecord> record = OpenRecord(protocol);
    const bool own = protocol == kProtocolFlv;
    const Bytes sets_and_idr = AnnexB({kBaselineSps, kBaselinePps, {0x65, 7, 7, 7}}, 4);
    auto key = [&](int64_t time) {
      return own ? Picture(true, time) : Picture(true, time, {BufferOf(sets_and_idr)});
    };
    const int64_t unit = own ? 1000 : 1;  // a millisecond of the road's clock
    record->WriteAudio(Sound(0));                    // no AAC header yet
    record->WriteAudio(Sound(23 * unit));
    if (own)
      record->WriteVideo(key(30 * unit));            // no AVC header yet
    EXPECT_TRUE(record->WriteAudioHeader(AacHeader()));
    record->WriteAudio(Sound(46 * unit));            // the file's time starts here
    record->WriteVideo(key(60 * unit));              // own road: still no AVC header
    EXPECT_TRUE(record->WriteVideoHeader(own ? OwnHeader() : VideoHeader()));
    record->WriteVideo(key(100 * unit));
    record->WriteAudio(Sound(116 * unit));
    record->Close(Params640());

    const std::vector<FlvmetaTag> tags = Tags(*record);
    std::vector<std::string> order;
    for (const FlvmetaTag& tag : tags) {
      if (tag.type != "scriptData")
        order.push_back(tag.type + " " + tag.packet_type + " " +
                        std::to_string(static_cast<int>(tag.timestamp)));
    }
    // The video header came after the file's first sound (on the RTP road the sets come with
    // the pictures): it goes in ahead of the first picture, dated as it.
    EXPECT_EQ(order, (std::vector<std::string>{
                         "audio AAC sequence header 0", "audio AAC raw 0",
                         "video AVC sequence header 54", "video AVC NALU 54",
                         "audio AAC raw 70"}));
    ExpectValid(*record);
  }
}

// Frames stamped no later than the frame before them (capture times of a burst, the tail of
// another capture's clock, a negative audio delay) still get rising tag times of their kind,
// the units of one picture one time.
TEST_F(FlvStreamRecordTest, TagTimesOfEachKindNeverGoBack) {
  std::unique_ptr<FlvStreamRecord> record = OpenRecordWithHeaders();
  const int64_t t0 = 50000000;
  record->WriteAudio(Sound(t0));
  record->WriteVideo(Picture(true, t0 + 40000));
  record->WriteAudio(Sound(t0 + 23000));
  record->WriteAudio(Sound(t0 + 10000));     // back by 13 ms
  record->WriteVideo(Picture(false, t0 + 80000));
  record->WriteVideo(Picture(false, t0 - 5000000));  // before the file's start
  record->WriteAudio(Sound(t0 + 46000));
  record->WriteAudio(Sound(t0 + 46200));     // a burst: the same millisecond
  record->WriteVideo(Picture(false, t0 + 120000, {Unit(0x41), Unit(0x41)}));
  record->Close(Params640());

  std::vector<double> audio_times;
  std::vector<double> video_times;
  for (const FlvmetaTag& tag : Tags(*record)) {
    if (tag.packet_type == "AAC raw")
      audio_times.push_back(tag.timestamp);
    else if (tag.packet_type == "AVC NALU")
      video_times.push_back(tag.timestamp);
  }
  EXPECT_EQ(audio_times, (std::vector<double>{0, 23, 24, 46, 47}));
  EXPECT_EQ(video_times, (std::vector<double>{40, 80, 81, 120, 120}));
  ExpectValid(*record);  // flvmeta: E40020 for decreasing times of a kind
}

// The tags of a file as "kind packet time" lines, the metadata left out.
std::vector<std::string> TagLines(const std::vector<FlvmetaTag>& tags) {
  std::vector<std::string> lines;
  for (const FlvmetaTag& tag : tags) {
    if (tag.type != "scriptData")
      lines.push_back(tag.type + " " + tag.packet_type + " " +
                      std::to_string(static_cast<int>(tag.timestamp)));
  }
  return lines;
}

// The bytes of the file's tag that starts at `offset`, as long as `expected`.
Bytes BytesAt(const Bytes& file, double offset, const scoped_refptr<Buffer>& expected) {
  const auto at = static_cast<size_t>(offset);
  if (!expected || at + expected->size() > file.size())
    return Bytes();
  return Bytes(file.begin() + static_cast<long>(at),
               file.begin() + static_cast<long>(at + expected->size()));
}

Bytes AllOf(const scoped_refptr<Buffer>& buffer) {
  return Bytes(buffer->data(), buffer->data() + buffer->size());
}

// Encoders made anew while the file records (a microphone changed while live): a header with
// the bytes in force writes nothing; another one is held until the next frame of its kind and
// goes in just ahead of it, dated as it, so that no kind's times go back (flvmeta: E40020);
// the pictures after a new video header begin at a key picture.
TEST_F(FlvStreamRecordTest, AHeaderThatComesAgainIsWrittenOnlyWhenItChangesDatedAsItsNextFrame) {
  std::unique_ptr<FlvStreamRecord> record = OpenRecordWithHeaders();
  const Bytes mono = {0x12, 0x08};
  VideoHeader baseline;
  baseline.sps = BufferOf(kBaselineSps);
  baseline.pps = BufferOf(kBaselinePps);
  const int64_t t0 = 10000000;
  record->WriteAudio(Sound(t0));
  record->WriteVideo(Picture(true, t0 + 10000));
  record->WriteAudio(Sound(t0 + 23000));
  record->WriteVideo(Picture(false, t0 + 76000));
  // The same encoders again, a later capture session's number and all.
  VideoHeader same_video = OwnHeader();
  same_video.capture_session = 4;
  EXPECT_TRUE(record->WriteVideoHeader(same_video));
  EXPECT_TRUE(record->WriteAudioHeader(AacHeader()));
  record->WriteAudio(Sound(t0 + 46000));
  EXPECT_TRUE(record->WriteAudioHeader(AacHeader(mono)));
  record->WriteVideo(Picture(false, t0 + 142000));
  record->WriteAudio(Sound(t0 + 69000));
  EXPECT_TRUE(record->WriteVideoHeader(baseline));
  record->WriteVideo(Picture(false, t0 + 208000));  // the old encoder's last: nothing follows
  EXPECT_TRUE(record->WriteVideoHeader(baseline));
  EXPECT_TRUE(record->WriteAudioHeader(AacHeader(mono)));
  record->WriteAudio(Sound(t0 + 92000));
  record->WriteVideo(Picture(true, t0 + 274000));
  record->WriteVideo(Picture(false, t0 + 340000));
  record->Close(Params640());

  const std::vector<FlvmetaTag> tags = Tags(*record);
  EXPECT_EQ(TagLines(tags),
            (std::vector<std::string>{
                "video AVC sequence header 0", "audio AAC sequence header 0", "audio AAC raw 0",
                "video AVC NALU 10", "audio AAC raw 23", "video AVC NALU 76", "audio AAC raw 46",
                "video AVC NALU 142", "audio AAC sequence header 69", "audio AAC raw 69",
                "audio AAC raw 92", "video AVC sequence header 274", "video AVC NALU 274",
                "video AVC NALU 340"}));
  const Bytes file = FileBytes(*record);
  ASSERT_EQ(tags.size(), 15u);
  // Byte for byte the builders' headers, each with its frame's time.
  const scoped_refptr<Buffer> aac =
      FlvTagWriter::BuildAacSequenceHeaderTag(BufferOf(mono), base::TimeDelta::FromMilliseconds(69));
  const scoped_refptr<Buffer> avc =
      FlvTagWriter::BuildAvcSequenceHeaderTag(baseline, base::TimeDelta::FromMilliseconds(274));
  EXPECT_EQ(BytesAt(file, tags[9].offset, aac), AllOf(aac));
  EXPECT_EQ(BytesAt(file, tags[12].offset, avc), AllOf(avc));
  EXPECT_EQ(record->totals().video_pictures_written, 5u);
  ExpectValid(*record);
}

// The RTP road's parameter sets come in the pictures: the same sets again write nothing, new
// ones (another encoder behind the same stream) a sequence header ahead of their picture.
TEST_F(FlvStreamRecordTest, EngineRoadSetsThatChangeBringAHeaderOfTheirOwn) {
  const Bytes sps = {0x67, 0x42, 0xC0, 0x1E, 0xDA, 0x02};
  const Bytes pps = {0x68, 0xCE, 0x3C, 0x80};
  auto key = [](const Bytes& sps_bytes, const Bytes& pps_bytes) {
    return BufferOf(AnnexB({sps_bytes, pps_bytes, Bytes(50, 0x65)}, 4));
  };
  std::unique_ptr<FlvStreamRecord> record = OpenRecordWithHeaders(kProtocolRtp);
  record->WriteAudio(Sound(0));
  record->WriteVideo(Picture(true, 10, {key(sps, pps)}));
  record->WriteVideo(Picture(true, 1010, {key(sps, pps)}));
  record->WriteVideo(Picture(true, 2010, {key(kBaselineSps, kBaselinePps)}));
  record->WriteAudio(Sound(2020));
  record->Close(Params640());
  EXPECT_EQ(TagLines(Tags(*record)),
            (std::vector<std::string>{"audio AAC sequence header 0", "audio AAC raw 0",
                                      "video AVC sequence header 10", "video AVC NALU 10",
                                      "video AVC NALU 1010", "video AVC sequence header 2010",
                                      "video AVC NALU 2010", "audio AAC raw 2020"}));
  ExpectValid(*record);
}

// The totals are 64-bit: past 512 MiB of video and 2 GiB of file the values stay right.
TEST(RecordMetadataTest, LargeRecordingsKeepTheirRates) {
  StreamRecord::Params params = Params640();
  RecordTotals totals;
  totals.video_frames = 1500;
  totals.start_us = 1000000;
  totals.end_us = 101900000;  // 100.9 s: 100 whole seconds
  totals.video_bytes = uint64_t{3} << 30;
  totals.file_size = int64_t{5} << 30;
  const RecordMetadata metadata = RecordMetadata::From(params, totals);
  EXPECT_EQ(metadata.duration, 100);
  EXPECT_EQ(metadata.video_data_rate, 25165824.0 / 100);  // 3 GiB × 8 / 1024
  EXPECT_EQ(metadata.frame_rate, 15);
  EXPECT_EQ(metadata.file_size, 5368709120.0);

  totals.video_bytes = (uint64_t{512} << 20) + 1023;  // 512 MiB: × 8 leaves 32 bits
  EXPECT_EQ(RecordMetadata::From(params, totals).video_data_rate, 4194311.0 / 100);

  Amf0Value* array = metadata.ToEcmaArray();
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(array->payload.list.count, 22u);
  EXPECT_EQ(Amf0Value::EncodedSize(array) + 13, RecordMetadata::kDataSize);
  Amf0Value::Release(array);
}

}  // namespace
}  // namespace media
