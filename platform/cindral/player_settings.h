// Process-wide settings the host gives the outside engine before it plays: the audio output
// device and the NACK mode. The players read them when they start.
#ifndef PLATFORM_CINDRAL_PLAYER_SETTINGS_H_
#define PLATFORM_CINDRAL_PLAYER_SETTINGS_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace cindral {

class PlayerSettings {
 public:
  static constexpr size_t kMaxDeviceNameLength = 255;

  static PlayerSettings& Get();

  // False for a null or empty name, which leaves the device as it was.
  bool SetAudioDevice(const char* name);
  // Empty until a device was chosen: the system's default device.
  std::string audio_device() const;

  void set_nack_mode(uint8_t mode) { nack_mode_.store(mode); }
  uint8_t nack_mode() const { return nack_mode_.load(); }

  void ResetForTesting();

 private:
  PlayerSettings() = default;

  mutable std::mutex mutex_;
  std::string audio_device_;  // guarded by mutex_
  std::atomic<uint8_t> nack_mode_{0};
};

}  // namespace cindral

#endif  // PLATFORM_CINDRAL_PLAYER_SETTINGS_H_
