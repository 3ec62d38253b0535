/*
 * Keeps the list of endpoints and drives them period by period, from a real-time thread or from
 * AdvanceClock. Starting or stopping a stream, or switching to manual, changes state under
 * clock_lock_ and then lets UpdateClockThread decide whether a thread is needed. Both clocks end
 * in Tick, which takes tick_lock_ and, inside it, lock_ through Endpoints; taking the two in the
 * opposite order could deadlock. Callbacks collected during a period run after both are released.
 */
#include "platform/wasapi/audio_bus/audio_bus.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include "platform/dshow/period_schedule.h"

namespace audio_bus {

namespace {

// With 10 ms periods this is 100,000 units of 100 ns, and the limit below is 100 periods.
constexpr uint64_t kUnitsPerPeriod = kPeriodMilliseconds * 10000ULL;
// What the clock thread catches up on after a late wake-up: a second.
constexpr int64_t kOwedPeriods = 1000 / kPeriodMilliseconds;

}  // namespace

AudioBus& AudioBus::Get() {
  // Never destroyed: streams of threads still running at exit may reach it.
  static AudioBus* bus = new AudioBus;
  return *bus;
}

AudioBus::AudioBus() = default;

AudioBus::~AudioBus() = default;

std::shared_ptr<Endpoint> AudioBus::AddEndpoint(const std::string& id,
                                                const std::optional<std::string>& name,
                                                const StreamFormat& mix_format, bool extensible) {
  // This comes before taking lock_, which RemoveEndpoint locks itself. Replacing the default
  // endpoint also clears the default, so it must be set again.
  RemoveEndpoint(id);
  auto endpoint = std::make_shared<Endpoint>(id, name, mix_format, extensible);
  std::lock_guard<std::mutex> hold(lock_);
  endpoints_.push_back(endpoint);
  return endpoint;
}

bool AudioBus::RemoveEndpoint(const std::string& id) {
  std::shared_ptr<Endpoint> removed;
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = std::find_if(endpoints_.begin(), endpoints_.end(),
                              [&id](const auto& endpoint) { return endpoint->id() == id; });
    if (found == endpoints_.end()) return false;
    // The copy keeps the endpoint alive past the erase, so Remove can run once lock_ is free.
    removed = *found;
    endpoints_.erase(found);
    if (default_id_ == id) default_id_.clear();
  }
  removed->Remove();
  return true;
}

void AudioBus::RemoveAllEndpoints() {
  // Endpoints returns a copy, so erasing during the loop does not disturb it.
  for (const auto& endpoint : Endpoints()) RemoveEndpoint(endpoint->id());
}

void AudioBus::SetDefaultEndpoint(const std::string& id) {
  std::lock_guard<std::mutex> hold(lock_);
  // The id is not looked up here: an endpoint added later under it becomes the default.
  default_id_ = id;
}

std::shared_ptr<Endpoint> AudioBus::DefaultEndpoint() const {
  std::lock_guard<std::mutex> hold(lock_);
  for (const auto& endpoint : endpoints_)
    if (!default_id_.empty() && endpoint->id() == default_id_) return endpoint;
  return nullptr;
}

std::shared_ptr<Endpoint> AudioBus::FindEndpoint(const std::string& id) const {
  std::lock_guard<std::mutex> hold(lock_);
  for (const auto& endpoint : endpoints_)
    if (endpoint->id() == id) return endpoint;
  return nullptr;
}

std::vector<std::shared_ptr<Endpoint>> AudioBus::Endpoints() const {
  std::lock_guard<std::mutex> hold(lock_);
  return endpoints_;
}

uint64_t AudioBus::Now() const {
  std::lock_guard<std::mutex> hold(tick_lock_);
  return periods_ * kUnitsPerPeriod;
}

void AudioBus::Tick() {
  std::vector<std::function<void()>> callbacks;
  {
    std::lock_guard<std::mutex> hold(tick_lock_);
    // Endpoints get the time at which the period starts: the first tick passes 0, and Now gives
    // 100,000 afterwards.
    const uint64_t time = periods_ * kUnitsPerPeriod;
    for (const auto& endpoint : Endpoints()) endpoint->Tick(time, &callbacks);
    ++periods_;
  }
  // Run without tick_lock_, so a callback may call Now, which would otherwise block on the lock
  // its own thread holds.
  for (const auto& callback : callbacks) callback();
}

void AudioBus::AdvanceClock(int periods) {
  for (int i = 0; i < periods; ++i) Tick();
}

void AudioBus::SkipPeriods(int64_t periods) {
  if (periods <= 0) return;
  std::lock_guard<std::mutex> hold(tick_lock_);
  for (const auto& endpoint : Endpoints()) endpoint->Skip(periods);
  periods_ += static_cast<uint64_t>(periods);
}

void AudioBus::UseManualClock(bool manual) {
  {
    std::lock_guard<std::mutex> hold(clock_lock_);
    manual_ = manual;
  }
  UpdateClockThread();
}

void AudioBus::StreamStarted() {
  {
    std::lock_guard<std::mutex> hold(clock_lock_);
    ++started_streams_;
  }
  UpdateClockThread();
}

void AudioBus::StreamStopped() {
  {
    std::lock_guard<std::mutex> hold(clock_lock_);
    --started_streams_;
  }
  UpdateClockThread();
}

void AudioBus::UpdateClockThread() {
  std::lock_guard<std::mutex> control(clock_control_lock_);
  bool wanted;
  uint64_t generation;
  {
    std::lock_guard<std::mutex> hold(clock_lock_);
    wanted = !manual_ && started_streams_ > 0;
    // joinable stands for a running clock, so a call that changes nothing leaves thread and
    // generation alone.
    if (wanted == clock_thread_.joinable()) return;
    // Moving the generation on is what ends the current thread; a new thread is given the new
    // value.
    generation = ++clock_generation_;
  }
  if (wanted) {
    clock_thread_ = std::thread([this, generation] {
      // Named, so that a look at the process tells the bus's clock apart from its host's work.
      pthread_setname_np(pthread_self(), "audio bus clock");
      ClockLoop(generation);
    });
  } else if (clock_thread_.get_id() == std::this_thread::get_id()) {
    // The last started stream went during a period (its client let go of it then): the
    // clock thread cannot wait for itself, so it ends on its own after this period.
    clock_thread_.detach();
  } else {
    clock_wake_.notify_all();
    clock_thread_.join();
  }
}

bool AudioBus::ClockCurrent(uint64_t generation) {
  std::lock_guard<std::mutex> hold(clock_lock_);
  return clock_generation_ == generation;
}

void AudioBus::ClockLoop(uint64_t generation) {
  const auto period = std::chrono::milliseconds(kPeriodMilliseconds);
  dshow::PeriodSchedule schedule(period, kOwedPeriods, std::chrono::steady_clock::now() + period);
  while (true) {
    {
      std::unique_lock<std::mutex> hold(clock_lock_);
      // True means the generation moved on, false that the deadline came.
      if (clock_wake_.wait_until(hold, schedule.next_deadline(),
                                 [this, generation] { return clock_generation_ != generation; }))
        return;
    }
    const dshow::PeriodSchedule::Due due = schedule.Take(std::chrono::steady_clock::now());
    // Lost periods are skipped first, so the ticks that follow carry times beyond the gap.
    SkipPeriods(due.lost);
    // A period's callbacks may stop the last stream, which ends this thread's generation.
    for (int64_t i = 0; i < due.count; ++i) {
      if (i > 0 && !ClockCurrent(generation)) return;
      Tick();
    }
  }
}

}  // namespace audio_bus
