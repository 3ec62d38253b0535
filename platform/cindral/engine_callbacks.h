// The host's callbacks, registered once per process and shared by every player. They are
// called on the players' decode threads (one for the video and one for the audio of each
// player), never on the thread that feeds packets, and never after cdrtcStopPlayer returned
// for the channel concerned.
#ifndef PLATFORM_CINDRAL_ENGINE_CALLBACKS_H_
#define PLATFORM_CINDRAL_ENGINE_CALLBACKS_H_

#include <atomic>
#include <cstdarg>

namespace cindral {

using NotifyCallback = void (*)(void* user, int type, int a, int b);
using RawVideoCallback = void (*)(void* user, char** planes, int width, int height);
using ReportCallback = void (*)(void* user, const char* category, const char* json);
using LogCallback = void (*)(int level, const char* source_path, int line, const char* format,
                             va_list args);

// The notification types the host's statistics read.
enum Notification {
  kNotifyVideoFrameShown = 1200,
  kNotifyVideoFrameFailed = 1201,       // a: non-zero for a key frame
  kNotifyVideoDecoderFailed = 1202,
  kNotifyVideoResolution = 1203,        // a: width, b: height
  kNotifyPlayDelaySample = 1204,        // a: sender's wall clock mod 1e8, b: local delay (ms)
  kNotifyKeyFrameSize = 1205,           // a: bytes
  kNotifyFirstAudioFrame = 1206,
  kNotifyFirstVideoRendered = 1208,     // the first picture shown while a window is set
  kNotifyVideoJitterDrops = 1209,       // a: packets, b: their total lateness (ms)
  kNotifyAudioStutter = 1210,           // a: ms, b: packets held | sequence interval << 16
  kNotifyAudioPacketsDropped = 1211,    // a: packets
};

// Log levels as the host's log function takes them.
enum LogLevelValue { kLogDebug = 5, kLogInfo = 6, kLogWarning = 7, kLogError = 8 };

class EngineCallbacks {
 public:
  static EngineCallbacks& Get();

  std::atomic<NotifyCallback> notify{nullptr};
  std::atomic<RawVideoCallback> raw_video{nullptr};
  std::atomic<ReportCallback> report{nullptr};
  std::atomic<LogCallback> log{nullptr};

  void Notify(void* user, int type, int a, int b) const;

 private:
  EngineCallbacks() = default;
};

// A line to the host's log function, when one is registered.
void EngineLog(int level, const char* source_path, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

#define CINDRAL_LOG(level, ...) ::cindral::EngineLog(level, __FILE__, __LINE__, __VA_ARGS__)

}  // namespace cindral

#endif  // PLATFORM_CINDRAL_ENGINE_CALLBACKS_H_
