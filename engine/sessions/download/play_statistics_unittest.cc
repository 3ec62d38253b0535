/*
 * Feeds scripted notifications with made-up clock values to PlayStatistics, so no test waits or
 * depends on real time. The table test sends each case's steps through Notify to a fresh object
 * and hands the final snapshot and the collected video observations to the case's check. The other
 * tests drive the object directly to pass the list limit and to probe the audio arrival gaps.
 */
#include "engine/sessions/download/play_statistics.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace ostrel {
namespace {

constexpr int64_t kWallOffset = 1700000000000;  // a multiple of the play-delay modulo
constexpr uint32_t kVideoThreshold = 200;

struct StatisticsStep {
  int64_t at_ms;
  unsigned type;
  int a;
  int b;
};

struct Case {
  const char* name;
  std::vector<StatisticsStep> steps;
  std::function<void(const PlayFigures&, const std::vector<VideoObservation>&)> check;
};

// Audio types go to ObserveAudio, the others to ObserveVideo, as the player hands them on.
std::vector<VideoObservation> Notify(PlayStatistics* statistics,
                                     const std::vector<StatisticsStep>& steps) {
  // Audio results are dropped, so an index into the returned vector skips audio steps.
  std::vector<VideoObservation> seen;
  for (const StatisticsStep& step : steps) {
    if (step.type == kNotifyFirstAudioFrame || step.type == kNotifyAudioStutter ||
        step.type == kNotifyAudioDropped) {
      statistics->ObserveAudio(step.type, step.a, step.b, step.at_ms);
    } else {
      seen.push_back(statistics->ObserveVideo(step.type, step.a, step.b, step.at_ms,
                                              kWallOffset + step.at_ms, kVideoThreshold));
    }
  }
  return seen;
}

std::vector<StatisticsStep> Frames(std::vector<int64_t> times) {
  std::vector<StatisticsStep> steps;
  for (int64_t t : times) steps.push_back({t, kNotifyVideoFrameShown, 0, 0});
  return steps;
}

TEST(PlayStatisticsTest, FiguresFollowTheDecoderNotifications) {
  const std::vector<Case> cases = {
      {"first frame never stutters",
       Frames({90000}),
       [](const PlayFigures& f, const std::vector<VideoObservation>& seen) {
         // The clock reads 90000 while the last-frame time is still 0; the first-frame flag keeps
         // that from counting as a gap.
         EXPECT_EQ(f.video.count, 0);
         EXPECT_TRUE(seen[0].first_frame_report);
         EXPECT_TRUE(f.first_video_frame);
       }},
      {"gaps at the threshold are none, above it one; the third posts 3,850",
       Frames({1000, 1200, 1401, 1601, 2802, 3652}),
       [](const PlayFigures& f, const std::vector<VideoObservation>& seen) {
         // The gaps are 200, 201, 200, 1201 and 850, and with a threshold of 200 the second,
         // fourth and fifth count.
         EXPECT_EQ(f.video.count, 3);
         EXPECT_FALSE(seen[1].stutter);
         EXPECT_TRUE(seen[2].stutter);
         EXPECT_EQ(seen[2].gap_ms, 201);
         ASSERT_TRUE(seen[5].stutter);
         EXPECT_EQ(seen[5].stutter_count, 3);
         EXPECT_EQ(seen[5].gap_ms, 850);
         EXPECT_EQ(f.video.durations_ms, (std::deque<int64_t>{201, 1201, 850}));
         // Measured from the first frame at 1000: 401, 1802 and 2652 ms, cut to whole seconds.
         EXPECT_EQ(f.video.timestamps_s, (std::deque<int64_t>{0, 1, 2}));
         // Stutter 2 began at 1601, one second and 200 ms after stutter 1 ended at 1401.
         EXPECT_EQ(f.video.since_last_s, (std::deque<int64_t>{0, 0, 0}));
         EXPECT_EQ(f.video.whole_duration_ms, 2252);
         EXPECT_FALSE(seen[1].first_frame_report);
       }},
      {"decode failures count only after the first frame; the hundredth is logged",
       [] {
         std::vector<StatisticsStep> steps = {{100, kNotifyVideoDecodeFailed, 1, 0}};
         steps.push_back({200, kNotifyVideoFrameShown, 0, 0});
         // The remainder marks every other failure as a key frame, 50 of the 100.
         for (int i = 0; i < 100; ++i) steps.push_back({300, kNotifyVideoDecodeFailed, i % 2, 0});
         return steps;
       }(),
       [](const PlayFigures& f, const std::vector<VideoObservation>& seen) {
         EXPECT_EQ(f.failure_count, 100);
         EXPECT_EQ(f.decode_failed_frames, 100);
         EXPECT_EQ(f.decode_failed_key_frames, 50);
         // Index 0 is the failure before the first frame and 1 the shown frame, so the counted
         // failures are 2 to 101 and the hundredth is 101.
         EXPECT_FALSE(seen[0].log_failures);
         EXPECT_FALSE(seen[100].log_failures);
         EXPECT_TRUE(seen[101].log_failures);
       }},
      {"ffmpeg failures report the time since the last report after the first frame",
       {{100, kNotifyFfmpegFailed, 0, 0},
        {200, kNotifyVideoFrameShown, 0, 0},
        {1700, kNotifyFfmpegFailed, 0, 0},
        {2000, kNotifyFfmpegFailed, 0, 0}},
       [](const PlayFigures& f, const std::vector<VideoObservation>& seen) {
         // The failure at 100 is counted and logged, but brings no report, as no frame has been
         // shown.
         EXPECT_EQ(f.ffmpeg_failure_count, 3);
         EXPECT_FALSE(seen[0].decode_failure_report);
         EXPECT_TRUE(seen[0].log_failures);
         EXPECT_TRUE(seen[2].decode_failure_report);
         // From the first frame at 200 to 1700; the next report then measures 2000 - 1700.
         EXPECT_EQ(seen[2].decode_failure_duration_ms, 1500);
         EXPECT_EQ(seen[3].decode_failure_duration_ms, 300);
       }},
      {"the frame-rate window moves by exactly one second",
       [] {
         std::vector<StatisticsStep> steps;
         for (int64_t t = 0; t <= 2100; t += 100) steps.push_back({t, kNotifyVideoFrameShown, 0, 0});
         return steps;
       }(),
       [](const PlayFigures& f, const std::vector<VideoObservation>&) {
         // The frame at 1100 closes the window [0, 1000] and is not counted in the next one,
         // so the window [1000, 2000] that the frame at 2100 closes holds 1200 ... 2000.
         EXPECT_EQ(f.frame_rate, 9);
         // The start moved from 0 to 1000 to 2000, although the closing frames came at 1100 and
         // 2100.
         EXPECT_EQ(f.second_start_ms, 2000);
         EXPECT_EQ(f.frames_this_second, 0);
       }},
      {"play delay, key-frame sizes and decoder drops",
       {{100, kNotifyVideoFrameShown, 0, 0},
        {200, kNotifyPlayDelaySample, 100000, 7},
        {300, kNotifyKeyFrameSize, 100, 0},
        {400, kNotifyKeyFrameSize, 200, 0},
        {500, kNotifyKeyFrameSize, 300, 0},
        {600, kNotifyDecoderJitterDrops, 4, 100},
        {700, kNotifyDecoderJitterDrops, 2, 20},
        {60100, kNotifyDecoderJitterDrops, 1, 1}},
       [](const PlayFigures& f, const std::vector<VideoObservation>&) {
         // The wall clock of that step is 1700000000200, which leaves 200 after the modulo; the
         // sample's 100000 is then subtracted.
         EXPECT_EQ(f.play_delay, 200 - 100000);
         EXPECT_EQ(f.play_delay_companion, 7);
         // 100, then (100 + 200) / 2 = 150, then (150 + 300) / 2 = 225.
         EXPECT_EQ(f.average_key_frame_size, 225);
         // The minute began with the frame at 100, so the step at 60100 is exactly 60000 ms later
         // and closes it with 4 + 2 packets before its own packet is counted.
         EXPECT_EQ(f.last_minute_dropped_packets, 6);
         EXPECT_EQ(f.last_minute_average_drop_delay, 20);
         EXPECT_EQ(f.minute_dropped_packets, 1);
       }},
      {"audio stutters keep the buffer figures; drops do not mark the first frame",
       {{1000, kNotifyAudioDropped, 3, 0},
        {2000, kNotifyAudioStutter, 300, (5 << 16) | 3},
        {5000, kNotifyAudioStutter, 500, (6 << 16) | 1}},
       [](const PlayFigures& f, const std::vector<VideoObservation>&) {
         EXPECT_EQ(f.audio.count, 2);
         EXPECT_EQ(f.audio_drop_count, 3);
         // A drop is no frame: the first stutter still moves the first-frame time.
         EXPECT_EQ(f.audio.first_frame_ms, 2000);
         // The low 16 bits of the steps' last value are 3 and 1, the high ones 5 and 6.
         EXPECT_EQ(f.audio.packets_in_buffer, (std::deque<uint16_t>{3, 1}));
         EXPECT_EQ(f.audio.sequence_intervals, (std::deque<uint16_t>{5, 6}));
         EXPECT_EQ(f.audio.timestamps_s, (std::deque<int64_t>{0, 3}));
         // The second stutter began at 5000 - 500 = 4500, which is 2500 ms after the first one
         // ended at 2000, cut to 2.
         EXPECT_EQ(f.audio.since_last_s, (std::deque<int64_t>{0, 2}));
         EXPECT_EQ(f.audio.whole_duration_ms, 800);
         EXPECT_TRUE(f.first_audio_frame);
         EXPECT_EQ(f.video.count, 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new object for each case, as the first-frame flags are never reset.
    PlayStatistics statistics;
    const std::vector<VideoObservation> seen = Notify(&statistics, c.steps);
    c.check(statistics.Snapshot(), seen);
  }
}

TEST(PlayStatisticsTest, ListsStayBoundedWithoutTheMinuteReport) {
  PlayStatistics statistics;
  int64_t now = 1000;
  // This frame sets the first-frame flag; without it the first pass of the loop would be no
  // stutter and the counts would be one short.
  statistics.ObserveVideo(kNotifyVideoFrameShown, 0, 0, now, now, kVideoThreshold);
  const size_t stutters = PlayStatistics::kMaxListEntries + 500;
  for (size_t i = 0; i < stutters; ++i) {
    // A step of 1000 ms is above the thresholds of 200 and 100, so each pass counts a video
    // stutter and keeps an arrival gap, except that the first packet has no gap.
    now += 1000;
    statistics.ObserveVideo(kNotifyVideoFrameShown, 0, 0, now, now, kVideoThreshold);
    statistics.ObserveAudio(kNotifyAudioStutter, 300, 1, now);
    statistics.OnAudioPacket(now, 100);
  }
  PlayFigures figures = statistics.Snapshot();
  EXPECT_EQ(figures.video.count, static_cast<int>(stutters));
  EXPECT_EQ(figures.video.durations_ms.size(), PlayStatistics::kMaxListEntries);
  EXPECT_EQ(figures.video.since_last_s.size(), PlayStatistics::kMaxListEntries);
  EXPECT_EQ(figures.audio.packets_in_buffer.size(), PlayStatistics::kMaxListEntries);
  EXPECT_EQ(figures.audio_arrival_gaps_ms.size(), PlayStatistics::kMaxListEntries);
  // The newest values stay.
  EXPECT_EQ(figures.video.timestamps_s.back(), static_cast<int64_t>(stutters));

  // Taking the figures hands over what was kept and empties it in one step.
  const PlayFigures minute = statistics.TakeMinuteFigures();
  EXPECT_EQ(minute.video.durations_ms.size(), PlayStatistics::kMaxListEntries);
  const PlayFigures stop = statistics.TakeStopTotals();
  // TakeMinuteFigures ran first and left the stop totals untouched.
  EXPECT_EQ(stop.video.whole_count, static_cast<int>(stutters));
  figures = statistics.Snapshot();
  EXPECT_TRUE(figures.video.durations_ms.empty());
  EXPECT_TRUE(figures.audio_arrival_gaps_ms.empty());
  EXPECT_EQ(figures.video.whole_count, 0);
  // The count since creation survives both takes.
  EXPECT_EQ(figures.video.count, static_cast<int>(stutters));
}

TEST(PlayStatisticsTest, AudioArrivalGapsAboveTheThresholdAreKept) {
  PlayStatistics statistics;
  // The gaps are 100, 101, 49 and 750; the one at the threshold is dropped as well as the 49.
  for (int64_t t : {1000, 1100, 1201, 1250, 2000}) statistics.OnAudioPacket(t, 100);
  EXPECT_EQ(statistics.Snapshot().audio_arrival_gaps_ms, (std::deque<int64_t>{101, 750}));
}

}  // namespace
}  // namespace ostrel
