/*
 * Holds one settings object for the process; the device name is guarded by a mutex, the NACK mode
 * is atomic.
 */
#include "platform/cindral/player_settings.h"

#include <cstring>

namespace cindral {

PlayerSettings& PlayerSettings::Get() {
  static PlayerSettings* settings = new PlayerSettings();  // lives to the end of the process
  return *settings;
}

bool PlayerSettings::SetAudioDevice(const char* name) {
  if (name == nullptr || name[0] == '\0')
    return false;
  std::lock_guard<std::mutex> lock(mutex_);
  // strnlen stops at the limit, so a longer name is cut to 255 bytes and not refused.
  audio_device_.assign(name, strnlen(name, kMaxDeviceNameLength));
  return true;
}

std::string PlayerSettings::audio_device() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return audio_device_;
}

void PlayerSettings::ResetForTesting() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    audio_device_.clear();
  }
  nack_mode_.store(0);
}

}  // namespace cindral
