// What the viewer actually sees of a played stream, counted from the outside decoder's
// notifications: video and audio stutters, the video frame rate, decode failures, the
// decoder's own jitter-buffer drops, the play delay and the key-frame size; and the gaps
// between arriving audio packets, counted on the down thread.
//
// The decoder calls in on its own threads while the down thread and the reports read, so every
// figure is guarded by the one data mutex. The class only counts: what follows from a
// notification (the stutter event, the first-frame and decode-failure reports, log lines) is
// returned to the caller, which acts on it without the mutex held.
//
// The lists grow with every stutter until the minute report empties them. A session whose
// counter report is off never sends that report, so each list keeps at most kMaxListEntries
// values, dropping its oldest.
#ifndef ENGINE_SESSIONS_DOWNLOAD_PLAY_STATISTICS_H_
#define ENGINE_SESSIONS_DOWNLOAD_PLAY_STATISTICS_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

namespace ostrel {

// Notification types of the outside decoder.
enum PlayNotification : unsigned {
  kNotifyVideoFrameShown = 1200,
  kNotifyVideoDecodeFailed = 1201,
  kNotifyFfmpegFailed = 1202,
  kNotifyPlayDelaySample = 1204,
  kNotifyKeyFrameSize = 1205,
  kNotifyFirstAudioFrame = 1206,
  kNotifyDecoderJitterDrops = 1209,
  kNotifyAudioStutter = 1210,
  kNotifyAudioDropped = 1211,
};

// The play delay's sample carries the wall clock modulo this.
constexpr int64_t kPlayDelayClockModulo = 100000000;

struct StutterFigures {
  int count = 0;               // since the session was created
  int64_t first_frame_ms = 0;  // time of the medium's first frame
  int64_t whole_duration_ms = 0;  // since the last stop report
  int whole_count = 0;            // since the last stop report
  int64_t last_stutter_ms = 0;    // 0: none yet
  // Emptied by the minute report.
  std::deque<int64_t> durations_ms;
  std::deque<int64_t> timestamps_s;   // whole seconds since the first frame
  std::deque<int64_t> since_last_s;   // whole seconds since the end of the previous stutter
  // Audio only.
  std::deque<uint16_t> packets_in_buffer;
  std::deque<uint16_t> sequence_intervals;
};

struct PlayFigures {
  StutterFigures video;
  StutterFigures audio;
  bool first_video_frame = false;
  bool first_audio_frame = false;
  bool elapse_reported = false;
  int64_t last_video_frame_ms = 0;
  int frames_this_second = 0;
  int frame_rate = 0;
  int64_t second_start_ms = 0;
  int failure_count = 0;
  int decode_failed_frames = 0;      // reset by the minute report
  int decode_failed_key_frames = 0;  // reset by the minute report
  int ffmpeg_failure_count = 0;
  int64_t last_decode_failure_report_ms = 0;
  int minute_dropped_packets = 0;
  int minute_drop_delay_sum = 0;
  int last_minute_dropped_packets = 0;
  int last_minute_average_drop_delay = 0;
  int64_t minute_start_ms = 0;
  int play_delay = -1;
  int play_delay_companion = -1;
  int average_key_frame_size = 0;
  int audio_drop_count = 0;  // reset by the minute report
  std::deque<int64_t> audio_arrival_gaps_ms;  // emptied by the minute report
  int64_t last_audio_packet_ms = 0;
};

// What a video notification calls for.
struct VideoObservation {
  // A stutter was counted: post it with these figures and log the failure counts.
  bool stutter = false;
  int stutter_count = 0;
  int64_t gap_ms = 0;
  // The first shown frame: send the first-frame report.
  bool first_frame_report = false;
  // Log the failure counts (every hundredth decode failure, every ffmpeg failure).
  bool log_failures = false;
  // Send the decode-failure report with this duration.
  bool decode_failure_report = false;
  int64_t decode_failure_duration_ms = 0;
  int failure_count = 0;
  int ffmpeg_failure_count = 0;
};

// What an audio notification calls for.
struct AudioObservation {
  bool stutter = false;
  int stutter_count = 0;
};

class PlayStatistics {
 public:
  static constexpr size_t kMaxListEntries = 1000;
  static constexpr int64_t kMinuteMs = 60000;
  static constexpr int64_t kSecondMs = 1000;

  PlayStatistics() = default;
  PlayStatistics(const PlayStatistics&) = delete;
  PlayStatistics& operator=(const PlayStatistics&) = delete;

  // `now_ms` the session clock, `wall_ms` the wall clock (for the play delay), `threshold_ms`
  // the configured video stutter threshold.
  VideoObservation ObserveVideo(unsigned type, int a, int b, int64_t now_ms, int64_t wall_ms,
                                uint32_t threshold_ms);
  AudioObservation ObserveAudio(unsigned type, int a, int b, int64_t now_ms);
  // One received audio packet; a gap above `threshold_ms` is kept.
  void OnAudioPacket(int64_t now_ms, uint32_t threshold_ms);
  // The play delay starts over whenever receiving starts over.
  void ResetPlayDelay();

  // A copy of every figure.
  PlayFigures Snapshot() const;
  // For the minute report: a copy of every figure, taken in the same step that empties the
  // lists and resets the per-minute counts, so nothing observed in between is lost.
  PlayFigures TakeMinuteFigures();
  // For the stop report: the same with the stutter totals since the last stop report.
  PlayFigures TakeStopTotals();

  int video_stutter_count() const;
  int frame_rate() const;
  int average_key_frame_size() const;
  bool first_video_frame() const;
  bool first_audio_frame() const;

 private:
  void RecordVideoStutter(int64_t gap_ms, int64_t now_ms);

  mutable std::mutex data_mutex_;
  PlayFigures figures_;  // guarded by data_mutex_
};

}  // namespace ostrel

#endif  // ENGINE_SESSIONS_DOWNLOAD_PLAY_STATISTICS_H_
