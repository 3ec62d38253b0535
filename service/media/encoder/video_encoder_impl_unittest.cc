/*
 * Tests the x264 encoder on two footings. The parameter tests and the stream tests run the real
 * library: they read back the parameter set, inspect the units of each record, or write a stream
 * for ffprobe to judge. The PSNR average, the failure paths and a failed reopen run on a scripted
 * table of x264 functions, which can hold pictures back or fail on demand. ffprobe must be in the
 * path for the tests that place key pictures, as they assert its presence first.
 */
#include "service/media/encoder/video_encoder_impl.h"

#include <gtest/gtest.h>

#include <deque>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/files/scoped_temp_dir.h"
#include "base/test/scoped_log_capture.h"
#include "service/media/encoder/encoder_presets.h"
#include "service/media/encoder/test/encoder_test_support.h"

namespace media {
namespace {

// One thread matters here: with no lookahead and no B-frames, x264 then gives each picture out in
// the call that takes it in, so tests can expect units at once. Tests about held pictures raise
// the thread count.
VideoEncoderSettings Settings(int width = 64, int height = 64) {
  VideoEncoderSettings settings;
  settings.width = width;
  settings.height = height;
  settings.frame_rate = 15;
  settings.encode.threads = 1;
  return settings;
}

// The parameter set of a freshly initialised encoder.
x264_param_t ParamsOf(const VideoEncoderSettings& settings) {
  // This opens the real x264, so a set it refuses fails here too. The result is returned by value
  // because the encoder, and the set params() refers to, is gone when the function ends.
  VideoEncoderImpl encoder;
  EXPECT_TRUE(encoder.Initialize(settings, nullptr));
  return encoder.params();
}

TEST(VideoEncoderImplParamsTest, LevelIndexGivesLevelIdc) {
  // Indices 0 and 1 both give 10, so from there on the table is not a plain count. An index
  // outside 0 to 15 gives -1, with which x264 picks the level itself; -1 and 16 test both edges.
  const struct {
    int32_t index;
    int level_idc;
  } cases[] = {{-1, -1}, {0, 10}, {1, 10}, {2, 11}, {3, 12},  {4, 13},  {5, 20},
               {6, 21},  {7, 22}, {8, 30}, {9, 31}, {10, 32}, {11, 40}, {12, 41},
               {13, 42}, {14, 50}, {15, 51}, {16, -1}};
  for (const auto& c : cases) {
    VideoEncoderSettings settings = Settings();
    settings.encode.level_index = c.index;
    EXPECT_EQ(ParamsOf(settings).i_level_idc, c.level_idc) << c.index;
  }
}

// x264 itself says what each preset name sets: the fields the preset governs and the service
// leaves alone must come out as x264's preset of the expected name makes them.
TEST(VideoEncoderImplParamsTest, PresetIndexNamesTheX264Preset) {
  // The last two entries pair with indices 10 and -1, one past each end of the list. PresetName
  // must give null for them, and the encoder must still open.
  const char* const names[] = {"ultrafast", "superfast", "veryfast", "faster", "fast",
                               "medium",    "slow",      "slower",   "veryslow", "placebo",
                               nullptr,     nullptr};
  const int32_t indices[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, -1};
  for (size_t i = 0; i < std::size(indices); ++i) {
    EXPECT_EQ(PresetName(indices[i]) == nullptr, names[i] == nullptr);
    if (names[i] != nullptr) {
      EXPECT_STREQ(PresetName(indices[i]), names[i]);
    }
    x264_param_t expected;
    x264_param_default(&expected);
    // A null preset name is legal for x264: it keeps the defaults and applies the tune alone. So
    // the same call gives the expected set for indices outside the list as well.
    ASSERT_EQ(x264_param_default_preset(&expected, names[i], "ssim"), 0);
    VideoEncoderSettings settings = Settings();
    settings.encode.x264_preset = indices[i];
    const x264_param_t got = ParamsOf(settings);
    EXPECT_EQ(got.b_deblocking_filter, expected.b_deblocking_filter) << indices[i];
    EXPECT_EQ(got.analyse.b_mixed_references, expected.analyse.b_mixed_references) << indices[i];
    EXPECT_EQ(got.analyse.b_fast_pskip, expected.analyse.b_fast_pskip) << indices[i];
    EXPECT_EQ(got.analyse.b_dct_decimate, expected.analyse.b_dct_decimate) << indices[i];
    EXPECT_EQ(got.analyse.f_psy_rd, expected.analyse.f_psy_rd) << indices[i];
    // The ssim tune turns psychovisual optimisation off after the preset is applied, so this must
    // match for every index, with or without a preset name.
    EXPECT_EQ(got.analyse.b_psy, expected.analyse.b_psy) << "tune ssim, " << indices[i];
  }
}

TEST(VideoEncoderImplParamsTest, EncodeModeSetsTheAnalysis) {
  // Mode 7 is outside the known modes and must come out like mode 1. In the partition flags, mode
  // 0 differs from the others in bit 0x20 alone: 0x113 against 0x133.
  const struct {
    int32_t mode;
    unsigned inter;
    int transform_8x8, subpel, me_range, trellis;
  } cases[] = {{0, 0x113, 0, 1, 8, 0},
               {1, 0x133, 1, 4, 16, 1},
               {2, 0x133, 1, 6, 16, 1},
               {7, 0x133, 1, 4, 16, 1}};
  for (const auto& c : cases) {
    VideoEncoderSettings settings = Settings();
    settings.encode.encode_mode = c.mode;
    // Preset 0 is ultrafast, which turns trellis and the 8x8 transform off. Where the table
    // expects 1 for them, the value can only have been set by the mode after the preset.
    settings.encode.x264_preset = 0;
    const x264_param_t params = ParamsOf(settings);
    EXPECT_EQ(params.analyse.inter, c.inter) << c.mode;
    EXPECT_EQ(params.analyse.b_transform_8x8, c.transform_8x8) << c.mode;
    EXPECT_EQ(params.analyse.i_subpel_refine, c.subpel) << c.mode;
    EXPECT_EQ(params.analyse.i_me_range, c.me_range) << c.mode;
    EXPECT_EQ(params.analyse.i_trellis, c.trellis) << c.mode;
  }
}

TEST(VideoEncoderImplParamsTest, RateControlModeAndTolerance) {
  // Unknown modes, above the range or negative, fall back to average bit rate, the method of mode
  // 0.
  const struct {
    int32_t mode;
    int method;
  } modes[] = {{0, X264_RC_ABR}, {1, X264_RC_CQP}, {2, X264_RC_CRF}, {7, X264_RC_ABR},
               {-3, X264_RC_ABR}};
  for (const auto& c : modes) {
    VideoEncoderSettings settings = Settings();
    settings.encode.rate_control_mode = c.mode;
    EXPECT_EQ(ParamsOf(settings).rc.i_rc_method, c.method) << c.mode;
  }
  VideoEncoderSettings settings = Settings();
  // The setting is a percentage and x264 takes a fraction: 100 becomes 1.0 and 10 becomes 0.1.
  settings.encode.rate_tolerance = 100;
  EXPECT_FLOAT_EQ(ParamsOf(settings).rc.f_rate_tolerance, 1.0f);
  settings.encode.rate_tolerance = 10;
  EXPECT_FLOAT_EQ(ParamsOf(settings).rc.f_rate_tolerance, 0.1f);
}

TEST(VideoEncoderImplParamsTest, FixedFieldsAndTheSettingsTheyCarry) {
  VideoEncoderSettings settings = Settings(320, 240);
  settings.frame_rate = 25;
  // Each setting gets a value unlike its neighbours, such as 900, 1100 and 1200 for the three rate
  // figures, so two fields filled from each other's setting would show.
  VideoEncodeParams& e = settings.encode;
  e.threads = 2;
  e.keyframe_interval = 50;
  e.qcompress = 0.7f;
  e.bit_rate = 900;
  e.max_bit_rate = 1100;
  e.vbv_buffer_size = 1200;
  e.min_quantizer = 12;
  e.max_quantizer = 40;
  e.quality = 23;
  const x264_param_t p = ParamsOf(settings);
  EXPECT_EQ(p.i_threads, 2);
  EXPECT_EQ(p.b_deterministic, 0);
  EXPECT_EQ(p.i_width, 320);
  EXPECT_EQ(p.i_height, 240);
  EXPECT_EQ(p.i_csp, X264_CSP_I420);
  EXPECT_EQ(p.i_bitdepth, 8);
  EXPECT_EQ(p.i_frame_total, 0);
  EXPECT_EQ(p.i_nal_hrd, X264_NAL_HRD_CBR);
  EXPECT_EQ(p.i_frame_reference, 1);
  EXPECT_EQ(p.i_keyint_max, 50);
  EXPECT_EQ(p.i_keyint_min, 10);
  EXPECT_EQ(p.i_scenecut_threshold, 0);
  EXPECT_EQ(p.b_intra_refresh, 0);
  EXPECT_EQ(p.i_bframe, 0);
  EXPECT_EQ(p.i_bframe_adaptive, 0);
  EXPECT_EQ(p.i_bframe_bias, 0);
  EXPECT_EQ(p.i_bframe_pyramid, 0);
  EXPECT_EQ(p.b_cabac, 1);
  EXPECT_EQ(p.b_interlaced, 0);
  EXPECT_EQ(p.i_cqm_preset, X264_CQM_FLAT);
  EXPECT_EQ(p.psz_cqm_file, nullptr);
  EXPECT_EQ(p.analyse.intra, X264_ANALYSE_I8x8);
  EXPECT_EQ(p.analyse.i_weighted_pred, 0);
  EXPECT_EQ(p.analyse.b_weighted_bipred, 0);
  EXPECT_EQ(p.analyse.i_direct_mv_pred, X264_DIRECT_PRED_NONE);
  EXPECT_EQ(p.analyse.i_me_method, X264_ME_DIA);
  EXPECT_EQ(p.analyse.b_chroma_me, 0);
  EXPECT_EQ(p.analyse.b_psnr, 1);
  EXPECT_FLOAT_EQ(p.rc.f_qcompress, 0.7f);
  EXPECT_EQ(p.rc.i_bitrate, 900);
  EXPECT_EQ(p.rc.i_vbv_max_bitrate, 1100);
  EXPECT_EQ(p.rc.i_vbv_buffer_size, 1200);
  EXPECT_FLOAT_EQ(p.rc.f_vbv_buffer_init, 0.6f);
  EXPECT_EQ(p.rc.i_qp_min, 12);
  EXPECT_EQ(p.rc.i_qp_max, 40);
  EXPECT_EQ(p.rc.i_qp_step, 3);
  // One quality setting fills both the constant quantizer and the constant rate factor. Whichever
  // of the two methods the rate control mode selects, x264 finds 23 in the field it reads.
  EXPECT_EQ(p.rc.i_qp_constant, 23);
  EXPECT_FLOAT_EQ(p.rc.f_rf_constant, 23.0f);
  EXPECT_EQ(p.rc.i_aq_mode, X264_AQ_AUTOVARIANCE);
  EXPECT_EQ(p.rc.b_mb_tree, 0);
  EXPECT_EQ(p.rc.i_lookahead, 0);
  EXPECT_EQ(p.b_aud, 0);
  EXPECT_EQ(p.b_repeat_headers, 1);
  // With variable frame rate input off, x264's rate control goes by the frame rate of 25/1 and not
  // by timestamps. That is why pts may count pictures although the timebase is a microsecond.
  EXPECT_EQ(p.b_vfr_input, 0);
  EXPECT_EQ(p.i_fps_num, 25u);
  EXPECT_EQ(p.i_fps_den, 1u);
  EXPECT_EQ(p.i_timebase_num, 1u);
  EXPECT_EQ(p.i_timebase_den, 1000000u);
}

// The types of the units of a record, read from each unit's first byte.
std::vector<int> UnitTypes(const VideoEncodeData& record) {
  std::vector<int> types;
  // The low five bits of an H.264 unit's first byte hold its type: 0x41 & 0x1F is 1, a slice of a
  // non-IDR picture. The start code has to be off already, or this would read a zero, and a unit
  // must not be empty.
  for (const scoped_refptr<Buffer>& unit : record.units)
    types.push_back(unit->data()[0] & 0x1F);
  return types;
}

TEST(VideoEncoderImplTest, PicturesComeOutAsUnitsWithoutStartCodesOrParameterSets) {
  VideoEncoderSettings settings = Settings(160, 96);
  settings.encode.keyframe_interval = 12;
  VideoEncoderImpl encoder;
  VideoHeader header;
  ASSERT_TRUE(encoder.Initialize(settings, &header));
  ASSERT_TRUE(header.sps && header.pps);
  EXPECT_EQ(header.sps->data()[0] & 0x1F, 7);
  EXPECT_EQ(header.pps->data()[0] & 0x1F, 8);

  for (int i = 0; i < 30; ++i) {
    const VideoEncodeData record = encoder.Encode(test::TestPicture(160, 96, i));
    ASSERT_FALSE(record.units.empty()) << i;
    EXPECT_EQ(record.pts, i);
    EXPECT_EQ(record.timestamp, 0) << "the encode context sets the time";
    const std::vector<int> types = UnitTypes(record);
    for (int type : types) {
      // x264 is opened with repeated headers, so it puts SPS (7) and PPS (8) before key pictures.
      // Encode has to leave these out, as they are handed over once, in the header of Initialize;
      // only slices, 1 and 5, may remain.
      EXPECT_TRUE(type == 1 || type == 5) << "picture " << i << " unit type " << type;
    }
    for (const scoped_refptr<Buffer>& unit : record.units) {
      // The size must be known before the bytes are read. Start codes of three and of four bytes
      // both begin with 00 00, so looking at two bytes catches either form.
      ASSERT_GE(unit->size(), 3u);
      EXPECT_FALSE(unit->data()[0] == 0 && unit->data()[1] == 0) << "a start code is left";
    }
    const bool idr = std::find(types.begin(), types.end(), 5) != types.end();
    EXPECT_EQ(record.key_frame, idr) << i;
    // Scene cut detection is off, so only the interval of 12 makes key pictures here: 0, 12 and 24
    // of the 30.
    EXPECT_EQ(record.key_frame, i % 12 == 0) << i;
  }
}

TEST(VideoEncoderImplTest, WithTwoThreadsTheFirstPicturesWaitThenEveryOneComesOut) {
  VideoEncoderSettings settings = Settings(160, 96);
  settings.encode.threads = 2;
  VideoEncoderImpl encoder;
  ASSERT_TRUE(encoder.Initialize(settings, nullptr));
  int held = 0;
  int64_t next_pts = 0;
  for (int i = 0; i < 40; ++i) {
    const VideoEncodeData record = encoder.Encode(test::TestPicture(160, 96, i));
    if (record.units.empty()) {
      // next_pts is still 0 only while nothing has come out, so an empty record later in the run
      // fails here.
      EXPECT_EQ(next_pts, 0) << "only the first pictures wait, picture " << i;
      ++held;
      continue;
    }
    // The record belongs to an earlier picture than the one just given. With one picture held, the
    // call for picture 1 returns pts 0, and the last call returns pts 38.
    EXPECT_EQ(record.pts, next_pts++) << i;
  }
  EXPECT_GE(held, 1);
  EXPECT_EQ(next_pts, 40 - held);
}

// 70 pictures of 320 x 240 through x264 with the general set (level 3.1, 22 frames a group,
// 2 threads), a key picture asked for before each picture of `key_requests_at`, written as one
// Annex B stream into `folder`; the records that came out counted in `count`.
std::string EncodeGeneralSet(const base::ScopedTempDir& folder,
                             const std::set<int>& key_requests_at, int* count) {
  VideoEncoderSettings settings = Settings(320, 240);
  // Replaces the whole encode part, including the single thread set by Settings, so the defaults
  // of VideoEncodeParams are what is tested.
  settings.encode = VideoEncodeParams();
  VideoEncoderImpl encoder;
  VideoHeader header;
  EXPECT_TRUE(encoder.Initialize(settings, &header));
  std::vector<VideoEncodeData> records;
  for (int i = 0; i < 70; ++i) {
    // The request has to come before Encode, since it marks the next picture given. An entry of 30
    // in the set therefore means picture 30 itself.
    if (key_requests_at.count(i))
      encoder.RequestKeyPicture();
    VideoEncodeData record = encoder.Encode(test::TestPicture(320, 240, i));
    // Pictures x264 holds at the start give empty records, which have nothing to write. Those
    // still inside after the last call are not fetched, so the count may fall short of 70 and
    // callers compare ffprobe's count with it.
    if (!record.units.empty())
      records.push_back(record);
  }
  // The name is the same on each call, so a caller has to probe the file before it encodes into
  // the same folder again.
  const std::string path = folder.GetPath().Append("x264.h264").value();
  EXPECT_TRUE(test::WriteFile(path, test::AnnexBStream(header, records)));
  *count = static_cast<int>(records.size());
  return path;
}

// The service's stream judged by ffprobe: the header's parameter sets with every key picture,
// all units with their start codes put back.
TEST(VideoEncoderImplTest, FfprobeReadsHighProfileLevel31WithoutBFramesAndKeyPicturesPerInterval) {
  ASSERT_TRUE(test::ToolInPath("ffprobe")) << test::MissingToolText("ffprobe");
  base::ScopedTempDir folder;
  ASSERT_TRUE(folder.CreateUniqueTempDir());
  int encoded = 0;
  const std::string path = EncodeGeneralSet(folder, {}, &encoded);

  const std::string stream = test::Run(
      "ffprobe -v error -show_entries stream=codec_name,profile,level,has_b_frames,width,height "
      "-of default=noprint_wrappers=1 '" + path + "'");
  EXPECT_NE(stream.find("codec_name=h264"), std::string::npos) << stream;
  // The line end is part of the search, so that a longer profile name beginning with High, such as
  // High 10, does not pass.
  EXPECT_NE(stream.find("profile=High\n"), std::string::npos) << stream;
  EXPECT_NE(stream.find("level=31"), std::string::npos) << stream;
  EXPECT_NE(stream.find("has_b_frames=0"), std::string::npos) << stream;
  EXPECT_NE(stream.find("width=320"), std::string::npos) << stream;

  int count = 0;
  EXPECT_EQ(test::ProbedKeyPictures(path, &count), (std::vector<int>{0, 22, 44, 66}));
  EXPECT_EQ(count, encoded);
}

// A key picture asked for is the next picture given (x264's two threads give it out later),
// and the interval counts again from it.
TEST(VideoEncoderImplTest, AKeyPictureAskedForIsTheNextPictureGiven) {
  ASSERT_TRUE(test::ToolInPath("ffprobe")) << test::MissingToolText("ffprobe");
  base::ScopedTempDir folder;
  ASSERT_TRUE(folder.CreateUniqueTempDir());
  int encoded = 0;
  const std::string path = EncodeGeneralSet(folder, {30}, &encoded);
  int count = 0;
  // Without the request the keys would be 0, 22, 44 and 66. The one at 30 restarts the interval,
  // so the next falls at 30 + 22 = 52 and the one after, 74, lies past the end.
  EXPECT_EQ(test::ProbedKeyPictures(path, &count), (std::vector<int>{0, 22, 30, 52}));
  EXPECT_EQ(count, encoded);
}

// A key picture on its way answers a request: x264's first while its second thread still holds
// it, one due by the interval, one asked for that x264 still holds. No two key pictures in a
// row come of it.
TEST(VideoEncoderImplTest, AKeyPictureOnItsWayAnswersARequest) {
  ASSERT_TRUE(test::ToolInPath("ffprobe")) << test::MissingToolText("ffprobe");
  base::ScopedTempDir folder;
  ASSERT_TRUE(folder.CreateUniqueTempDir());
  // Each case fails visibly if its request were obeyed twice. In the last one, the request before
  // picture 31 comes while 30 is still held; obeying it would make 31 a key picture as well and
  // move the next from 52 to 53.
  const struct {
    const char* name;
    std::set<int> requests;
    std::vector<int> keys;
  } cases[] = {
      {"before any picture, and while the first is held", {0, 1}, {0, 22, 44, 66}},
      {"when the next picture is due by the interval", {22}, {0, 22, 44, 66}},
      {"while the one asked for is held", {30, 31}, {0, 22, 30, 52}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int encoded = 0;
    const std::string path = EncodeGeneralSet(folder, c.requests, &encoded);
    int count = 0;
    EXPECT_EQ(test::ProbedKeyPictures(path, &count), c.keys);
    EXPECT_EQ(count, encoded);
  }
}

TEST(VideoEncoderImplTest, BadPicturesAreNotEncoded) {
  base::ScopedLogCapture log;
  VideoEncoderImpl unopened;
  // Encode on an encoder that was never initialised logs the failed check and returns an empty
  // record; the program goes on.
  EXPECT_TRUE(unopened.Encode(test::TestPicture(64, 64, 0)).units.empty());
  EXPECT_EQ(log.Count("Check failed: encoder_. "), 1u);

  VideoEncoderImpl encoder;
  ASSERT_TRUE(encoder.Initialize(Settings(64, 64), nullptr));
  // A 64 x 66 picture in 4:2:0 takes 6336 bytes and the input buffer, made for 64 x 64, holds
  // 6144. Copying it would write past the end.
  EXPECT_TRUE(encoder.Encode(test::TestPicture(64, 66, 0)).units.empty());
  EXPECT_EQ(log.Count("Check failed: input_buffer_->size() >= buffer->size(). "), 1u);
  EXPECT_TRUE(encoder.Encode(nullptr).units.empty());
  EXPECT_TRUE(encoder.Encode(Buffer::CreateEmpty()).units.empty());
  // Nothing of the refused pictures reached x264: the next one is still the first.
  const VideoEncodeData first = encoder.Encode(test::TestPicture(64, 64, 0));
  ASSERT_FALSE(first.units.empty());
  // The pts counts the pictures given to x264, so 0 shows that the three refused ones used up no
  // number.
  EXPECT_EQ(first.pts, 0);

  // Sizes no buffer can hold are refused before anything is made.
  const std::pair<int, int> sizes[] = {{0, 64}, {64, -2}, {65536, 65536}};
  for (const auto& [width, height] : sizes) {
    VideoEncoderImpl refused;
    EXPECT_FALSE(refused.Initialize(Settings(width, height), nullptr)) << width << "x" << height;
    EXPECT_TRUE(refused.Encode(test::TestPicture(64, 64, 0)).units.empty());
  }
  EXPECT_EQ(log.Count("x264_picture_alloc Error! LastError:"), 3u);
}

// Reinitialize keeps the picture size of Initialize, whatever it is given: x264 reads the input
// buffer made for that size.
TEST(VideoEncoderImplTest, ReinitializeKeepsThePictureSize) {
  VideoEncoderImpl encoder;
  EXPECT_FALSE(encoder.Reinitialize(Settings(64, 64))) << "nothing to reinitialise";
  ASSERT_TRUE(encoder.Initialize(Settings(64, 64), nullptr));
  VideoEncoderSettings bigger = Settings(640, 480);
  // The bit rate is changed along with the size, to show that the new settings are taken over
  // while the size in them is ignored.
  bigger.encode.bit_rate = 300;
  ASSERT_TRUE(encoder.Reinitialize(bigger));
  EXPECT_EQ(encoder.params().i_width, 64);
  EXPECT_EQ(encoder.params().i_height, 64);
  EXPECT_EQ(encoder.params().rc.i_bitrate, 300);
  const VideoEncodeData record = encoder.Encode(test::TestPicture(64, 64, 0));
  ASSERT_FALSE(record.units.empty());
  EXPECT_TRUE(record.key_frame) << "a new encoder starts with an IDR picture";
}

// A scripted x264: what it returns and the PSNR of each picture it hands out.
struct FakeX264 {
  // The x264 functions are plain function pointers with no room for a context, so the fake is
  // found through this static pointer. Only one fake may therefore live at a time.
  static FakeX264*& Current() {
    static FakeX264* current = nullptr;
    return current;
  }
  static x264_t* Open(x264_param_t*) {
    // The fake's own address serves as a handle that is not null. It is never used as an x264_t;
    // the other functions ignore it and go through Current().
    return Current()->open_fails ? nullptr : reinterpret_cast<x264_t*>(Current());
  }
  static int Headers(x264_t*, x264_nal_t** units, int* count) {
    FakeX264* fake = Current();
    *units = fake->header_units.data();
    *count = static_cast<int>(fake->header_units.size());
    return fake->headers_result;
  }
  static int Encode(x264_t*, x264_nal_t** units, int* count, x264_picture_t* in,
                    x264_picture_t* out) {
    FakeX264* fake = Current();
    *count = 0;
    // A null input is the call that drains held pictures. It is answered before the scripted
    // error, so draining ends at once even in a test that makes encoding fail.
    if (in == nullptr)
      return 0;
    if (fake->encode_result < 0)
      return fake->encode_result;
    // An empty PSNR list stands for x264 holding the picture back: the result is 0 and there are
    // no units. Each figure put in the list lets one later call give out a picture.
    if (fake->psnr.empty())
      return 0;
    out->prop.f_psnr_avg = fake->psnr.front();
    fake->psnr.pop_front();
    // The picture given out carries the pts of the one just put in. One held back earlier is not
    // delivered later, so this fake does not suit tests of pts order.
    out->i_pts = in->i_pts;
    *units = &fake->slice;
    *count = 1;
    return fake->slice.i_payload;
  }
  static void Close(x264_t*) { ++Current()->closed; }

  FakeX264() {
    Current() = this;
    slice.i_type = NAL_SLICE;
    slice.i_payload = sizeof(slice_bytes);
    slice.p_payload = slice_bytes;
    sei.i_type = NAL_SEI;
    sei.i_payload = sizeof(slice_bytes);
    sei.p_payload = slice_bytes;
    header_units = {sei};
  }
  ~FakeX264() { Current() = nullptr; }

  // The encoder keeps a reference to this table and calls Close through it when destroyed. Tests
  // declare the fake before the encoder, so that the encoder goes first.
  X264Api api{&Open, &Headers, &Encode, &Close};
  bool open_fails = false;
  int headers_result = 10;
  int encode_result = 0;
  std::deque<double> psnr;
  // A three-byte start code and two bytes of unit. The SEI unit shares these bytes, so only its
  // i_type tells it from the slice.
  uint8_t slice_bytes[5] = {0, 0, 1, 0x41, 0x9A};
  x264_nal_t slice{};
  x264_nal_t sei{};
  std::vector<x264_nal_t> header_units;
  int closed = 0;
};

TEST(VideoEncoderImplTest, PsnrIsTheAverageOfThePicturesThatCameOut) {
  FakeX264 x264;
  VideoEncoderImpl encoder(x264.api);
  // With no picture counted yet the average must be 0, not a division by zero.
  EXPECT_EQ(encoder.GetPSNR(), 0.0);
  // A header of nothing but SEI still opens the encoder; it gives no SPS or PPS.
  VideoHeader header;
  ASSERT_TRUE(encoder.Initialize(Settings(), &header));
  EXPECT_FALSE(header.sps);
  EXPECT_FALSE(header.pps);
  EXPECT_TRUE(encoder.Encode(test::TestPicture(64, 64, 0)).units.empty()) << "held back";
  EXPECT_EQ(encoder.GetPSNR(), 0.0) << "a held picture has no PSNR yet";
  x264.psnr = {40.0, 42.0};
  const VideoEncodeData first = encoder.Encode(test::TestPicture(64, 64, 1));
  ASSERT_EQ(first.units.size(), 1u);
  EXPECT_EQ(first.units[0]->size(), 2u) << "00 00 01 taken off";
  EXPECT_EQ(encoder.GetPSNR(), 40.0);
  encoder.Encode(test::TestPicture(64, 64, 2));
  // (40 + 42) / 2 = 41 over the two pictures that came out. If the held one were counted, the
  // divisor would be 3.
  EXPECT_EQ(encoder.GetPSNR(), 41.0);
  EXPECT_EQ(encoder.GetFrameRate(), 15);
  // The pictures so far had two bytes each, so 800 cannot be a measured rate: both getters report
  // the settings.
  EXPECT_EQ(encoder.GetBitrate(), 800.0f);
}

TEST(VideoEncoderImplTest, FailuresAreReportedAndLogged) {
  const struct {
    const char* name;
    bool open_fails;
    int headers_result;
    int encode_result;
    const char* event;
    const char* text;
  } cases[] = {
      {"open", true, 10, 0, "3/12", "x264_encoder_open Error! LastError:"},
      {"headers", false, -1, 0, "3/13", "x264_encoder_headers Error! Code-1"},
      {"encode", false, 10, -3, "3/14", "x264_encoder_encode Error! Code:-3"},
  };
  for (const auto& c : cases) {
    test::ScopedReportCalls reports;
    base::ScopedLogCapture log;
    FakeX264 x264;
    x264.open_fails = c.open_fails;
    x264.headers_result = c.headers_result;
    x264.encode_result = c.encode_result;
    VideoEncoderImpl encoder(x264.api);
    const bool opened = encoder.Initialize(Settings(), nullptr);
    // Only the encode case gets through Initialize; a failure to open or to write the headers
    // makes it return false.
    EXPECT_EQ(opened, std::string(c.name) == "encode") << c.name;
    EXPECT_TRUE(encoder.Encode(test::TestPicture(64, 64, 0)).units.empty()) << c.name;
    // Exactly one line, although Encode was called after the failure: in the open and headers
    // cases it must not report the same error again.
    EXPECT_EQ(log.Count(c.text), 1u) << c.name;
    EXPECT_EQ(test::ReportedEvent(reports), c.event) << c.name;
  }
  // Both information lines of Initialize are written before x264 is opened.
  base::ScopedLogCapture log;
  FakeX264 x264;
  VideoEncoderSettings settings = Settings();
  settings.encode.encode_mode = 2;
  settings.encode.threads = 3;
  VideoEncoderImpl encoder(x264.api);
  ASSERT_TRUE(encoder.Initialize(settings, nullptr));
  EXPECT_EQ(log.Count("encoder encode_mode=2"), 1u);
  EXPECT_EQ(log.Count("encoder threads=3"), 1u);
}

TEST(VideoEncoderImplTest, AFailedReopenLeavesNoEncoder) {
  FakeX264 x264;
  VideoEncoderImpl encoder(x264.api);
  ASSERT_TRUE(encoder.Initialize(Settings(), nullptr));
  x264.open_fails = true;
  EXPECT_FALSE(encoder.Reinitialize(Settings()));
  // The old encoder is closed before the new one is opened, so a failed open leaves nothing to
  // fall back on.
  EXPECT_EQ(x264.closed, 1);
  // With a figure in the list the fake would hand out a picture if it were called, so the empty
  // record shows that Encode never reached it.
  x264.psnr = {30.0};
  EXPECT_TRUE(encoder.Encode(test::TestPicture(64, 64, 0)).units.empty());
}

// The main thread reads the PSNR while the encode thread encodes.
TEST(VideoEncoderImplTest, PsnrMayBeReadFromAnotherThread) {
  VideoEncoderImpl encoder;
  ASSERT_TRUE(encoder.Initialize(Settings(96, 64), nullptr));
  std::atomic<bool> done{false};
  std::thread reader([&] {
    double last = 0.0;
    while (!done.load())
      last = std::max(last, encoder.GetPSNR());
    EXPECT_GE(last, 0.0);
  });
  // No ASSERT may stand between the start of the thread and its join: returning with a joinable
  // std::thread ends the program.
  for (int i = 0; i < 20; ++i)
    encoder.Encode(test::TestPicture(96, 64, i));
  done.store(true);
  // The reader uses the encoder and the flag by reference, so it must have finished before either
  // goes out of scope.
  reader.join();
  EXPECT_GT(encoder.GetPSNR(), 20.0);
}

}  // namespace
}  // namespace media
