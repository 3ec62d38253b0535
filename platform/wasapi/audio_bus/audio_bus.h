// The process-wide virtual audio bus: the render endpoints (speakers) of this process, which
// of them is the default, and the clock that makes every endpoint mix and hand out one 10 ms
// period at a time. It lives in a shared library of its own, so that every module of the
// process (the service and the outside engine's player loaded into it) plays into and
// listens to the same endpoints.
//
// The clock runs in real time on a thread of its own while any stream is started; tests
// switch it to manual and advance it period by period. Like a device, it keeps its time: a
// clock thread that wakes late runs the periods it owes at once, up to a second of them (as
// much as the capture buffer of a sound card commonly holds); the periods of a longer stall
// are skipped, the bus time moving on past them and every loopback stream told of the gap.
#ifndef PLATFORM_WASAPI_AUDIO_BUS_AUDIO_BUS_H_
#define PLATFORM_WASAPI_AUDIO_BUS_AUDIO_BUS_H_

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/wasapi/audio_bus/endpoint.h"

namespace audio_bus {

class AudioBus {
 public:
  static AudioBus& Get();

  // An endpoint of the same id goes first, as if unplugged.
  std::shared_ptr<Endpoint> AddEndpoint(const std::string& id,
                                        const std::optional<std::string>& name,
                                        const StreamFormat& mix_format, bool extensible);
  // Unplugs the endpoint: its streams are invalidated, enumerations no longer list it, and
  // it stops being the default. False when there is none of that id.
  bool RemoveEndpoint(const std::string& id);
  void RemoveAllEndpoints();
  // "" for none; an id that is not present also leaves no default.
  void SetDefaultEndpoint(const std::string& id);

  std::shared_ptr<Endpoint> DefaultEndpoint() const;
  std::shared_ptr<Endpoint> FindEndpoint(const std::string& id) const;
  // The present endpoints, in the order they were added.
  std::vector<std::shared_ptr<Endpoint>> Endpoints() const;

  // With a manual clock nothing happens until AdvanceClock, which runs the periods on the
  // calling thread. Switching to manual stops the real-time thread.
  void UseManualClock(bool manual);
  void AdvanceClock(int periods);
  // `periods` go by unplayed and unheard: the bus time moves past them, and every loopback
  // stream marks the gap (its position moves on, its next packet is a discontinuity).
  void SkipPeriods(int64_t periods);
  // The bus time, in 100-ns units: periods run so far × 10 ms.
  uint64_t Now() const;

  // Kept by the streams: the real-time clock runs while this count is above zero.
  void StreamStarted();
  void StreamStopped();

 private:
  AudioBus();
  ~AudioBus();

  void Tick();
  void UpdateClockThread();
  void ClockLoop(uint64_t generation);
  // Whether the clock thread of `generation` is still the one that should run.
  bool ClockCurrent(uint64_t generation);

  mutable std::mutex lock_;
  std::vector<std::shared_ptr<Endpoint>> endpoints_;  // guarded by lock_
  std::string default_id_;                            // guarded by lock_

  // Serialises ticks, so periods never overlap (manual and real-time alike).
  mutable std::mutex tick_lock_;
  uint64_t periods_ = 0;  // guarded by tick_lock_

  std::mutex clock_lock_;
  std::condition_variable clock_wake_;
  bool manual_ = false;      // guarded by clock_lock_
  int started_streams_ = 0;  // guarded by clock_lock_
  // Each clock thread runs until the generation moves past its own.
  uint64_t clock_generation_ = 0;  // guarded by clock_lock_
  std::thread clock_thread_;     // started and joined under clock_control_lock_
  std::mutex clock_control_lock_;
};

}  // namespace audio_bus

#endif  // PLATFORM_WASAPI_AUDIO_BUS_AUDIO_BUS_H_
