/*
 * Keeps process-wide hooks that tests install and the Core Audio clients consult. Setters swap a
 * hook under the lock; the consulting calls copy it there and run the copy after unlocking.
 */
#include "platform/wasapi/core_audio_faults.h"

#include <utility>

namespace wasapi {

CoreAudioFaults& CoreAudioFaults::Get() {
  // Never deleted, so it stays usable while other statics are being destroyed at exit.
  static CoreAudioFaults* faults = new CoreAudioFaults;
  return *faults;
}

void CoreAudioFaults::SetMixFormatHook(MixFormatHook hook) {
  std::lock_guard<std::mutex> hold(lock_);
  mix_format_ = std::move(hook);
}

void CoreAudioFaults::SetPacketHook(PacketHook hook) {
  std::lock_guard<std::mutex> hold(lock_);
  packet_ = std::move(hook);
}

void CoreAudioFaults::Clear() {
  std::lock_guard<std::mutex> hold(lock_);
  mix_format_ = nullptr;
  packet_ = nullptr;
}

WAVEFORMATEX* CoreAudioFaults::MixFormat() const {
  MixFormatHook hook;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Running a copy lets the hook itself call Clear or a setter without deadlocking on lock_.
    hook = mix_format_;
  }
  return hook ? hook() : nullptr;
}

HRESULT CoreAudioFaults::PacketFault() const {
  PacketHook hook;
  {
    std::lock_guard<std::mutex> hold(lock_);
    hook = packet_;
  }
  // Outside the lock: a hook may hold its thread until the test lets it go.
  return hook ? hook() : S_OK;
}

}  // namespace wasapi
