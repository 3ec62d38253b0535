/*
 * Takes one live session from start to stop on the caller's thread while the adapter reports back
 * through a callback. Event codes travel from OnEvent through Record into events_, where mutex_
 * guards them and changed_ wakes the wait in Start. Once Start has returned true, Publish feeds
 * the frames in list order, paced by their timestamps, and gathers counts and sender reports into
 * the outcome it returns. The destructor stops the session and destroys the adapter.
 */
#include "testing/publish_road/clip_publisher.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/sessions/ostrel/rtp_upload.h"

namespace sorvetil::publish_road {
namespace {

// Either code ends the wait in Start; other codes are recorded but do not wake it for good.
constexpr unsigned kEventLiving = 101;
constexpr unsigned kEventFailed = 104;

}  // namespace

ClipPublisher::ClipPublisher(const OstRtpLiveParam& param)
    : adapter_(std::make_unique<OstLiveEngineAdapter>(&param)) {
  // OnEvent casts the userdata back to a ClipPublisher, so it is set before the listener that can
  // fire.
  adapter_->SetUserdata(this);
  adapter_->setLiveEventListener(&ClipPublisher::OnEvent);
}

// Members are destroyed in reverse order of declaration, so without the explicit reset adapter_,
// declared first, would outlive the mutex and the event list.
ClipPublisher::~ClipPublisher() {
  Stop();
  // The session's event thread ends with the adapter, before the members it reports to.
  adapter_.reset();
}

void ClipPublisher::OnEvent(OstLiveEngineAdapter* adapter, unsigned code, const char*) {
  static_cast<ClipPublisher*>(adapter->GetUserdata())->Record(code);
}

void ClipPublisher::Record(unsigned code) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(code);
  }
  // Notified after the lock is released, so the woken thread can take the mutex at once.
  changed_.notify_all();
}

std::vector<unsigned> ClipPublisher::events() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_;
}

bool ClipPublisher::Start(int width, int height, int timeout_ms, std::string* error) {
  adapter_->setVideoParam(width, height);
  const int started = adapter_->startLive();
  if (started != 0) {
    *error = "startLive returned " + std::to_string(started);
    return false;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate is checked before the first wait, so an event recorded while startLive was still
  // running is not missed.
  const bool living =
      changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] {
        return std::find(events_.begin(), events_.end(), kEventLiving) != events_.end() ||
               std::find(events_.begin(), events_.end(), kEventFailed) != events_.end();
      });
  // If both codes have arrived, the living event wins and Start succeeds.
  if (!living || std::find(events_.begin(), events_.end(), kEventLiving) == events_.end()) {
    *error = living ? "the session failed (event 104)" : "the session never went live";
    return false;
  }
  return true;
}

ostrel::SenderReport ClipPublisher::ReadReport() {
  return *adapter_->getNetworkInterface()->GetSenderReport();
}

PublishOutcome ClipPublisher::Publish(const std::vector<TimedFrame>& frames, bool real_time,
                                      uint32_t progress_every_ms, int tail_ms,
                                      const std::function<void(const PublishProgress&)>& progress,
                                      const std::function<bool()>& tail_until,
                                      int tail_timeout_ms) {
  PublishOutcome outcome;
  if (frames.empty())
    return outcome;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  const uint32_t first_ms = frames.front().timestamp_ms;
  uint32_t next_progress_ms = progress_every_ms;
  for (size_t i = 0; i < frames.size(); ++i) {
    const TimedFrame& frame = frames[i];
    // Needs frames sorted by time, as the unsigned difference would wrap for an earlier one. With
    // a first timestamp of 10000, a frame at 10040 is due 40 ms after `start`; the absolute
    // deadline keeps time spent in onFrame from adding up.
    const uint32_t media_ms = frame.timestamp_ms - first_ms;
    if (real_time)
      std::this_thread::sleep_until(start + std::chrono::milliseconds(media_ms));
    // A skipped frame also passes over the progress check below, so a due report waits for the
    // next frame handed over.
    if (frame.frame_type == 1 && adapter_->dropVideo()) {
      ++outcome.video_frames_skipped;
      continue;
    }
    const OstRtpAVFrame av = {frame.frame_type, frame.timestamp_ms, frame.data->data(),
                              static_cast<int>(frame.data->size()),
                              static_cast<uint8_t>(frame.key ? 1 : 0)};
    const int result = adapter_->onFrame(&av);
    // A refused frame is still counted as handed over below.
    if (result != 0)
      ++outcome.refused[result];
    ++(frame.frame_type == 1 ? outcome.video_frames : outcome.audio_frames);
    if (progress && progress_every_ms > 0 && media_ms >= next_progress_ms) {
      // Moves one step per report: with a step of 100, a frame at 250 reports and sets the mark to
      // 200, so the next frame reports too.
      next_progress_ms += progress_every_ms;
      progress({i + 1, frames.size(), media_ms, ReadReport()});
    }
  }
  outcome.report_at_last_frame = ReadReport();
  const Clock::time_point tail_start = Clock::now();
  if (tail_ms > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(tail_ms));
  if (tail_until) {
    // Counted from the start of the tail, so tail_ms uses up part of it: 1300 of 20000 leaves at
    // most about 18700 ms of polling. The condition is tested at least once.
    const Clock::time_point give_up = tail_start + std::chrono::milliseconds(tail_timeout_ms);
    while (!tail_until() && Clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  outcome.wall_seconds = std::chrono::duration<double>(Clock::now() - start).count();
  outcome.report = ReadReport();
  return outcome;
}

// The destructor calls this again after a caller's own Stop, so stopLive can run twice on one
// adapter.
int ClipPublisher::Stop() { return adapter_ ? adapter_->stopLive() : 0; }

}  // namespace sorvetil::publish_road
