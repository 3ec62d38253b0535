// A tone player for the virtual audio bus, for tests of what listens to it: plays a sine
// tone into an endpoint through Core Audio's render client, in the endpoint's mix format, either
// topped up by the test (with the bus clock driven by hand) or from a thread of its own that
// refills after every period of the bus. The calling thread needs COM.
#ifndef TESTING_BUS_TONE_PLAYER_BUS_TONE_PLAYER_H_
#define TESTING_BUS_TONE_PLAYER_BUS_TONE_PLAYER_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "platform/com/scoped_com_ptr.h"
#include "platform/wasapi/core_audio_interfaces.h"

namespace sorvetil::testing_tools {

class BusTonePlayer {
 public:
  // Null when the endpoint (empty: the default one) cannot be opened for rendering.
  static std::unique_ptr<BusTonePlayer> Create(const std::string& endpoint_id, double frequency_hz,
                                               double amplitude);
  ~BusTonePlayer();
  BusTonePlayer(const BusTonePlayer&) = delete;
  BusTonePlayer& operator=(const BusTonePlayer&) = delete;

  // Tops the stream up until `ahead_ms` of tone wait to be played; false when the endpoint
  // refuses (it went away).
  bool Fill(int ahead_ms);
  // Refills on every period from a thread of its own, until Stop or destruction.
  void StartThread(int ahead_ms);
  void Stop();
  int64_t frames_written() const { return written_.load(); }
  const WAVEFORMATEX& format() const { return *reinterpret_cast<const WAVEFORMATEX*>(format_); }

 private:
  BusTonePlayer(double frequency_hz, double amplitude);
  bool Open(const std::string& endpoint_id);

  const double frequency_hz_;
  const double amplitude_;
  com::ScopedComPtr<IAudioClient> client_;
  com::ScopedComPtr<IAudioRenderClient> render_;
  WAVEFORMATEX* format_ = nullptr;  // from CoTaskMemAlloc
  bool floats_ = false;
  HANDLE event_ = nullptr;
  std::atomic<int64_t> written_{0};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace sorvetil::testing_tools

#endif  // TESTING_BUS_TONE_PLAYER_BUS_TONE_PLAYER_H_
