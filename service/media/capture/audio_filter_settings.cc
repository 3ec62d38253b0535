/*
 * Stores the filter's volume and equalizer choices as DWORD values under one registry key, and
 * turns gains into the whole percents kept there. The gain functions only compute; a caller passes
 * their result on to the volume writer itself. Every value goes through the same single-value
 * writer, which opens and closes the key each time, so no handle or state outlives a call.
 */
#include "service/media/capture/audio_filter_settings.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>

#include "platform/winstub/registry_api.h"
#include "platform/winstub/win_errors.h"

namespace media {

namespace {

constexpr double kMinimumGain = 0.03;

// Bands eq0 ... eq9 of presets 2 and 3.
constexpr uint32_t kPresetBands[2][10] = {
    {125, 113, 100, 81, 62, 62, 81, 100, 106, 119},
    {113, 125, 133, 112, 92, 100, 116, 129, 138, 142},
};

uint32_t Percent(double gain) {
  // The cast below drops the fraction, and binary rounding counts: a gain of 0.29 gives
  // 28.999999999999996 here and so 28.
  const double percent = gain * 100;
  // Out-of-range values have no unsigned conversion; they are held to the ends.
  if (!(percent > 0)) return 0;
  if (percent >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(percent);
}

}  // namespace

void WriteAudioFilterSetting(const char16_t* name, uint32_t value) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kAudioFilterSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                      nullptr, &key, nullptr) != ERROR_SUCCESS)
    return;
  const DWORD data = value;
  RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof(data));
  RegCloseKey(key);
}

void WriteAudioFilterVolume(uint32_t percent) {
  WriteAudioFilterSetting(u"isVolume", 1);
  WriteAudioFilterSetting(u"volume", percent);
}

void WriteAudioFilterEqualizer(int mode) {
  const bool preset = mode == 2 || mode == 3;
  WriteAudioFilterSetting(u"isEQ", preset ? 1 : 0);
  if (!preset) return;
  for (size_t band = 0; band < std::size(kPresetBands[0]); ++band) {
    const std::u16string name = u"eq" + std::u16string(1, static_cast<char16_t>(u'0' + band));
    // Modes 2 and 3 become rows 0 and 1; the early return above keeps other modes from indexing
    // outside the table.
    WriteAudioFilterSetting(name.c_str(), kPresetBands[mode - 2][band]);
  }
}

uint32_t StartGainPercent(double gain) { return Percent(gain); }

uint32_t SetGainPercent(double gain) {
  // NaN fails the comparison and takes the minimum as well.
  return Percent(gain >= kMinimumGain ? gain : kMinimumGain);
}

}  // namespace media
