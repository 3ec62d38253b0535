/*
 * Pins the values of the constructor, of both parameter sets in both orientations, and of the
 * processor rule. Three helpers check the groups of fields that the sets leave alone, and the
 * table holds the numbers that differ. Each set goes through the helpers first and is then copied
 * for every processor count, so one count's changes cannot reach the next.
 */
#include "service/media/base/media_params_defaults.h"

#include "gtest/gtest.h"
#include "service/media/base/media_params.h"

namespace media {
namespace {

// The fields the two sets share with the constructor: every one of them, so that a set which
// forgets a field (or a constructor that leaves one unset) shows here.
void ExpectConstructorEncodeDefaults(const VideoEncodeParams& v, int32_t keyframe_interval) {
  // The keyframe interval is the one encoder field that depends on the set, so it is passed in;
  // the others are fixed here.
  EXPECT_FLOAT_EQ(v.qcompress, 0.6f);
  EXPECT_EQ(v.level_index, 9);
  EXPECT_EQ(v.keyframe_interval, keyframe_interval);
  EXPECT_EQ(v.rate_control_mode, RATE_CONTROL_ABR);
  EXPECT_EQ(v.bit_rate, 1000);
  EXPECT_EQ(v.max_bit_rate, 1000);
  EXPECT_EQ(v.vbv_buffer_size, 1000);
  EXPECT_EQ(v.rate_tolerance, 10);
  EXPECT_EQ(v.min_quantizer, 10);
  EXPECT_EQ(v.max_quantizer, 35);
  EXPECT_EQ(v.quality, 10);
  EXPECT_EQ(v.x264_preset, 6);
  EXPECT_EQ(v.threads, 2);
  EXPECT_EQ(v.encode_mode, 1);
  EXPECT_EQ(v.engine_preset, 5);
}

void ExpectAudioProcessDefaults(const AudioProcessParams& a) {
  EXPECT_FLOAT_EQ(a.gain, 1.0f);
  EXPECT_EQ(a.normalize, 1);
  EXPECT_EQ(a.normalize_regain_volume, 1);
  EXPECT_FALSE(a.channel_mixing);
  EXPECT_EQ(a.audio_delay, 0);
  EXPECT_FALSE(a.process_open);
  EXPECT_FLOAT_EQ(a.audio_gain, 1.0f);
  EXPECT_EQ(a.equalizer_mode, 1);
  EXPECT_EQ(a.audio_bit_rate, 128);
}

void ExpectConnectionDefaults(const MediaParams& p) {
  EXPECT_TRUE(p.auto_reduce);
  EXPECT_EQ(p.max_sendbuffer_length, 10000);
  EXPECT_EQ(p.send_buffer_kib, 8);
  EXPECT_EQ(p.receive_buffer_kib, 8);
  EXPECT_TRUE(p.expected_ip.empty());
  EXPECT_TRUE(p.expected_idc.empty());
  EXPECT_FALSE(p.deinterlace);
  EXPECT_EQ(p.deinterlace_mode, 0);
  EXPECT_EQ(p.deinterlace_parity, 0);
  EXPECT_FALSE(p.hd_device);
  EXPECT_TRUE(p.video_device.empty());
  EXPECT_TRUE(p.audio_device.empty());
}

// `name` only labels failures through SCOPED_TRACE.
struct SetCase {
  const char* name;
  ParamsSet set;
  bool portrait;
  int32_t width, height, frame_rate, limit_width, keyframe_interval;
};

// The picture size and limit follow the orientation first: hd_portrait has the general set's
// 360x640 but keeps the HD frame rate of 25 and interval of 50.
const SetCase kSets[] = {
    {"general", ParamsSet::kGeneral, false, 640, 480, 15, 640, 22},
    {"hd", ParamsSet::kHd, false, 1920, 1080, 25, 800, 50},
    {"general_portrait", ParamsSet::kGeneral, true, 360, 640, 15, 360, 22},
    {"hd_portrait", ParamsSet::kHd, true, 360, 640, 25, 360, 50},
};

TEST(MediaParamsDefaultsTest, ConstructorSetsAndProcessorRule) {
  // The constructor leaves the capture format at zero, so the non-zero sizes and rates expected
  // further down must come from DefaultMediaParams.
  const MediaParams constructed;
  EXPECT_EQ(constructed.width, 0);
  EXPECT_EQ(constructed.height, 0);
  EXPECT_EQ(constructed.frame_rate, 0);
  EXPECT_EQ(constructed.limit_width, 0);
  EXPECT_EQ(constructed.sample_rate, 0);
  EXPECT_EQ(constructed.channels, 0);
  EXPECT_EQ(constructed.bits_per_sample, 0);
  EXPECT_FALSE(constructed.face_smoothing);
  ExpectConnectionDefaults(constructed);
  ExpectAudioProcessDefaults(constructed.audio_process);

  for (const SetCase& c : kSets) {
    SCOPED_TRACE(c.name);
    const MediaParams p = DefaultMediaParams(c.set, c.portrait);
    EXPECT_EQ(p.width, c.width);
    EXPECT_EQ(p.height, c.height);
    EXPECT_EQ(p.frame_rate, c.frame_rate);
    EXPECT_EQ(p.limit_width, c.limit_width);
    EXPECT_EQ(p.sample_rate, 48000);
    EXPECT_EQ(p.channels, 2);
    EXPECT_EQ(p.bits_per_sample, 16);
    EXPECT_TRUE(p.face_smoothing);
    ExpectConstructorEncodeDefaults(p.video_encode, c.keyframe_interval);
    ExpectAudioProcessDefaults(p.audio_process);
    ExpectConnectionDefaults(p);

    // The processor count is handed in, so each machine size is shown here.
    for (int processors : {1, 2, 3}) {
      MediaParams limited = p;
      LimitToProcessors(processors, &limited);
      EXPECT_EQ(limited.video_encode.encode_mode, 0) << processors;
      // The default is 2 threads, so a count of 2 looks the same with or without the rule; 1 and 3
      // show that the number is really taken over.
      EXPECT_EQ(limited.video_encode.threads, processors);
      // Puts back the two fields the rule may change, so that the full check after it proves the
      // rule touched no other encoder field.
      limited.video_encode.encode_mode = p.video_encode.encode_mode;
      limited.video_encode.threads = p.video_encode.threads;
      ExpectConstructorEncodeDefaults(limited.video_encode, c.keyframe_interval);
    }
    // 4 equals kFewProcessors and is the first count the rule leaves alone; 16 stands for larger
    // machines, where the threads stay at 2 rather than following the count.
    for (int processors : {4, 16}) {
      MediaParams kept = p;
      LimitToProcessors(processors, &kept);
      ExpectConstructorEncodeDefaults(kept.video_encode, c.keyframe_interval);
    }
  }
}

}  // namespace
}  // namespace media
