// Plays the host's part on the publish road: drives one OstLiveEngineAdapter in the order a
// host keeps (listener, picture size, startLive, then frames, asking dropVideo before each video
// frame, stopLive) and hands it a clip's frames at their capture times.
#ifndef TESTING_PUBLISH_ROAD_CLIP_PUBLISHER_H_
#define TESTING_PUBLISH_ROAD_CLIP_PUBLISHER_H_

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/sessions/superlogic/rtp_windows_sender.h"
#include "engine/sessions/upload/sender_report.h"
#include "testing/publish_road/media_clip.h"

namespace sorvetil::publish_road {

struct PublishProgress {
  size_t frames_done = 0;
  size_t frames_total = 0;
  uint32_t media_ms = 0;  // capture time of the last frame handed over, from the first
  ostrel::SenderReport report;
};

struct PublishOutcome {
  int video_frames = 0;  // handed to onFrame
  int audio_frames = 0;
  int video_frames_skipped = 0;  // dropVideo said skip
  // onFrame results other than 0, by result.
  std::map<int, int> refused;
  double wall_seconds = 0;  // from the first frame to the end of the tail
  // Read right after the last frame (the send bitrate is current there) and after the tail,
  // while still living (the last receiver report has arrived).
  ostrel::SenderReport report_at_last_frame;
  ostrel::SenderReport report;
};

class ClipPublisher {
 public:
  explicit ClipPublisher(const OstRtpLiveParam& param);
  ~ClipPublisher();
  ClipPublisher(const ClipPublisher&) = delete;
  ClipPublisher& operator=(const ClipPublisher&) = delete;

  // setVideoParam, startLive, then waits (at most `timeout_ms`) for the "living" event.
  bool Start(int width, int height, int timeout_ms, std::string* error);

  // Hands over every frame when its capture time comes (real time from the first frame; with
  // `real_time` false, as fast as the adapter takes them). `progress` runs every
  // `progress_every_ms` of media time. After the last frame the session stays up for `tail_ms`
  // so that the media server's next receiver report reaches the statistics, and, when
  // `tail_until` is given, on until it holds, at most `tail_timeout_ms` in all.
  PublishOutcome Publish(const std::vector<TimedFrame>& frames, bool real_time,
                         uint32_t progress_every_ms, int tail_ms,
                         const std::function<void(const PublishProgress&)>& progress,
                         const std::function<bool()>& tail_until = nullptr,
                         int tail_timeout_ms = 0);

  int Stop();

  // Event codes received so far, in order.
  std::vector<unsigned> events() const;
  OstLiveEngineAdapter* adapter() { return adapter_.get(); }

 private:
  static void OnEvent(OstLiveEngineAdapter* adapter, unsigned code, const char* text);
  void Record(unsigned code);
  ostrel::SenderReport ReadReport();

  std::unique_ptr<OstLiveEngineAdapter> adapter_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<unsigned> events_;  // guarded by mutex_
};

}  // namespace sorvetil::publish_road

#endif  // TESTING_PUBLISH_ROAD_CLIP_PUBLISHER_H_
