/*
 * Turns the outside decoder's notifications into running figures, with one mutex held for the
 * whole of each public call. ObserveVideo and ObserveAudio update the figures and return what the
 * caller must act on, while OnAudioPacket records the gaps between arrivals. The reports read
 * copies: TakeMinuteFigures and TakeStopTotals clear separate groups of fields, so neither report
 * takes figures away from the other.
 */
#include "engine/sessions/download/play_statistics.h"

namespace ostrel {
namespace {

template <typename T>
void AppendBounded(std::deque<T>* list, T value) {
  list->push_back(value);
  while (list->size() > PlayStatistics::kMaxListEntries) list->pop_front();
}

// Whole seconds from the end of the previous stutter to the start of this one; 0 without a
// previous stutter or when they overlap.
int64_t SinceLastSeconds(int64_t stutter_start_ms, int64_t last_stutter_ms) {
  if (last_stutter_ms == 0) return 0;
  // An overlap makes the difference negative and yields 0. Otherwise the division cuts off the
  // rest: an end at 2000 and a start at 4500 give 2.
  const int64_t since = stutter_start_ms - last_stutter_ms;
  return since < 0 ? 0 : since / PlayStatistics::kSecondMs;
}

}  // namespace

VideoObservation PlayStatistics::ObserveVideo(unsigned type, int a, int b, int64_t now_ms,
                                              int64_t wall_ms, uint32_t threshold_ms) {
  VideoObservation result;
  std::lock_guard<std::mutex> lock(data_mutex_);
  PlayFigures& f = figures_;
  // The minute rolls before the notification is counted, so a drop that arrives exactly 60000 ms
  // after the start belongs to the new minute. A notification has to arrive for the roll, hence a
  // quiet decoder stretches the window.
  if (f.first_video_frame) {
    if (now_ms - f.minute_start_ms >= kMinuteMs) {
      f.last_minute_average_drop_delay =
          f.minute_dropped_packets == 0
              ? 0
              : static_cast<int>(static_cast<unsigned>(f.minute_drop_delay_sum) /
                                 static_cast<unsigned>(f.minute_dropped_packets));
      f.last_minute_dropped_packets = f.minute_dropped_packets;
      f.minute_dropped_packets = 0;
      f.minute_drop_delay_sum = 0;
      f.minute_start_ms = now_ms;
    }
  } else {
    // Until a frame is shown, each video notification moves these start times, so they end at the
    // time of the first shown frame.
    f.minute_start_ms = now_ms;
    f.second_start_ms = now_ms;
    f.last_decode_failure_report_ms = now_ms;
    f.video.first_frame_ms = now_ms;
  }

  switch (type) {
    case kNotifyVideoFrameShown: {
      // last_video_frame_ms is 0 before the first frame, so without the flag the whole clock value
      // would count as a stutter. With a threshold of 200, a gap of 200 is none and 201 is one.
      const int64_t gap = now_ms - f.last_video_frame_ms;
      if (f.first_video_frame && gap >= 0 && gap > static_cast<int64_t>(threshold_ms)) {
        RecordVideoStutter(gap, now_ms);
        result.stutter = true;
        result.stutter_count = f.video.count;
        result.gap_ms = gap;
        result.log_failures = true;
      }
      f.last_video_frame_ms = now_ms;
      // The frame that closes a window is counted in neither one. The start moves on by one second
      // instead of to now_ms, which keeps the windows aligned to the first frame.
      if (now_ms - f.second_start_ms > kSecondMs) {
        f.frame_rate = f.frames_this_second;
        f.frames_this_second = 0;
        f.second_start_ms += kSecondMs;
      } else {
        ++f.frames_this_second;
      }
      if (!f.first_video_frame && !f.elapse_reported) {
        f.elapse_reported = true;
        result.first_frame_report = true;
      }
      f.first_video_frame = true;
      break;
    }
    case kNotifyVideoDecodeFailed:
      if (!f.first_video_frame) break;
      ++f.failure_count;
      result.log_failures = f.failure_count % 100 == 0;
      ++f.decode_failed_frames;
      if (a != 0) ++f.decode_failed_key_frames;
      break;
    case kNotifyFfmpegFailed:
      ++f.ffmpeg_failure_count;
      result.log_failures = true;
      if (f.first_video_frame) {
        result.decode_failure_report = true;
        // The first report measures from the first shown frame, later ones from the report before.
        result.decode_failure_duration_ms = now_ms - f.last_decode_failure_report_ms;
        f.last_decode_failure_report_ms = now_ms;
      }
      break;
    case kNotifyPlayDelaySample:
      // The sample is subtracted from the reduced wall clock: 1700000000200 leaves 200, so a
      // sample of 150 gives 50.
      f.play_delay = static_cast<int>(wall_ms % kPlayDelayClockModulo - a);
      f.play_delay_companion = b;
      break;
    case kNotifyKeyFrameSize:
      // The new size weighs as much as the whole past: 100, 200, 300 give 100, 150, 225.
      f.average_key_frame_size =
          f.average_key_frame_size <= 0 ? a : (f.average_key_frame_size + a) / 2;
      break;
    case kNotifyDecoderJitterDrops:
      f.minute_dropped_packets += a;
      f.minute_drop_delay_sum += b;
      break;
    default:
      break;
  }
  result.failure_count = f.failure_count;
  result.ffmpeg_failure_count = f.ffmpeg_failure_count;
  return result;
}

// Needs data_mutex_ held by the caller; std::mutex is not recursive, so it must not be locked
// again here.
void PlayStatistics::RecordVideoStutter(int64_t gap_ms, int64_t now_ms) {
  StutterFigures& v = figures_.video;
  ++v.count;
  AppendBounded(&v.durations_ms, gap_ms);
  AppendBounded(&v.timestamps_s, (now_ms - v.first_frame_ms) / kSecondMs);
  v.whole_duration_ms += gap_ms;
  ++v.whole_count;
  // Read before last_stutter_ms is overwritten; the stutter began gap_ms before now.
  AppendBounded(&v.since_last_s, SinceLastSeconds(now_ms - gap_ms, v.last_stutter_ms));
  v.last_stutter_ms = now_ms;
}

AudioObservation PlayStatistics::ObserveAudio(unsigned type, int a, int b, int64_t now_ms) {
  AudioObservation result;
  std::lock_guard<std::mutex> lock(data_mutex_);
  PlayFigures& f = figures_;
  // Until a first-frame or stutter notification sets the flag, each audio notification moves this
  // time, drops included.
  if (!f.first_audio_frame) f.audio.first_frame_ms = now_ms;
  switch (type) {
    case kNotifyFirstAudioFrame:
      break;
    case kNotifyAudioStutter: {
      StutterFigures& s = f.audio;
      ++s.count;
      AppendBounded(&s.durations_ms, static_cast<int64_t>(a));
      AppendBounded(&s.timestamps_s, (now_ms - s.first_frame_ms) / kSecondMs);
      // The low half is the packet count, the high half the interval: (5 << 16) | 3 splits into 3
      // and 5. The unsigned cast keeps the sign bit from spreading in the shift.
      const uint32_t bits = static_cast<uint32_t>(b);
      AppendBounded(&s.packets_in_buffer, static_cast<uint16_t>(bits & 0xFFFF));
      AppendBounded(&s.sequence_intervals, static_cast<uint16_t>(bits >> 16));
      s.whole_duration_ms += a;
      ++s.whole_count;
      AppendBounded(&s.since_last_s, SinceLastSeconds(now_ms - a, s.last_stutter_ms));
      s.last_stutter_ms = now_ms;
      result.stutter = true;
      result.stutter_count = s.count;
      break;
    }
    case kNotifyAudioDropped:
      f.audio_drop_count += a;
      // Returns here so that a drop does not set first_audio_frame.
      return result;
    default:
      return result;
  }
  f.first_audio_frame = true;
  return result;
}

void PlayStatistics::OnAudioPacket(int64_t now_ms, uint32_t threshold_ms) {
  std::lock_guard<std::mutex> lock(data_mutex_);
  PlayFigures& f = figures_;
  // The first packet gets a gap of 0 instead of the whole clock value.
  if (f.last_audio_packet_ms == 0) f.last_audio_packet_ms = now_ms;
  const int64_t gap = now_ms - f.last_audio_packet_ms;
  if (gap >= 0 && gap > static_cast<int64_t>(threshold_ms))
    AppendBounded(&f.audio_arrival_gaps_ms, gap);
  f.last_audio_packet_ms = now_ms;
}

void PlayStatistics::ResetPlayDelay() {
  std::lock_guard<std::mutex> lock(data_mutex_);
  figures_.play_delay = -1;
  figures_.play_delay_companion = -1;
}

PlayFigures PlayStatistics::Snapshot() const {
  std::lock_guard<std::mutex> lock(data_mutex_);
  return figures_;
}

PlayFigures PlayStatistics::TakeMinuteFigures() {
  std::lock_guard<std::mutex> lock(data_mutex_);
  // Copied before clearing. The stutter counts and the stop totals stay, so this report does not
  // disturb TakeStopTotals.
  PlayFigures taken = figures_;
  for (StutterFigures* s : {&figures_.video, &figures_.audio}) {
    s->durations_ms.clear();
    s->timestamps_s.clear();
    s->since_last_s.clear();
    s->packets_in_buffer.clear();
    s->sequence_intervals.clear();
  }
  figures_.decode_failed_frames = 0;
  figures_.decode_failed_key_frames = 0;
  figures_.audio_drop_count = 0;
  figures_.audio_arrival_gaps_ms.clear();
  return taken;
}

PlayFigures PlayStatistics::TakeStopTotals() {
  std::lock_guard<std::mutex> lock(data_mutex_);
  PlayFigures taken = figures_;
  for (StutterFigures* s : {&figures_.video, &figures_.audio}) {
    s->whole_duration_ms = 0;
    s->whole_count = 0;
  }
  return taken;
}

int PlayStatistics::video_stutter_count() const {
  std::lock_guard<std::mutex> lock(data_mutex_);
  return figures_.video.count;
}

int PlayStatistics::frame_rate() const {
  std::lock_guard<std::mutex> lock(data_mutex_);
  return figures_.frame_rate;
}

int PlayStatistics::average_key_frame_size() const {
  std::lock_guard<std::mutex> lock(data_mutex_);
  return figures_.average_key_frame_size;
}

bool PlayStatistics::first_video_frame() const {
  std::lock_guard<std::mutex> lock(data_mutex_);
  return figures_.first_video_frame;
}

bool PlayStatistics::first_audio_frame() const {
  std::lock_guard<std::mutex> lock(data_mutex_);
  return figures_.first_audio_frame;
}

}  // namespace ostrel
