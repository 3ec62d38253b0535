// The settings of the outside audio effect filter, handed over through its registry key under
// HKEY_CURRENT_USER: a new instance of the filter reads them when it is made, so a change
// takes effect only when the capture makes and connects a new one.
#ifndef SERVICE_MEDIA_CAPTURE_AUDIO_FILTER_SETTINGS_H_
#define SERVICE_MEDIA_CAPTURE_AUDIO_FILTER_SETTINGS_H_

#include <cstdint>

namespace media {

inline constexpr char16_t kAudioFilterSettingsKey[] = u"Software\\GNU\\ffdshow_audio_raw\\default";

// Opens or creates the key and writes the value as REG_DWORD; failures are ignored.
void WriteAudioFilterSetting(const char16_t* name, uint32_t value);

// "isVolume" 1 and "volume" = `percent`.
void WriteAudioFilterVolume(uint32_t percent);
// "isEQ" 1 and the ten bands for presets 2 and 3; "isEQ" 0 alone for any other mode.
void WriteAudioFilterEqualizer(int mode);

// Gains as the filter's percent: the gain × 100, truncated, held to what a REG_DWORD holds (a
// value below 0, or not a number, is 0). SetGain's gains are raised to at least 0.03 first.
uint32_t StartGainPercent(double gain);
uint32_t SetGainPercent(double gain);

}  // namespace media

#endif  // SERVICE_MEDIA_CAPTURE_AUDIO_FILTER_SETTINGS_H_
