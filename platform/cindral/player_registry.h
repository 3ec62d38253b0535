// The open decode channels of the process by id. A player is a pair of channels, one audio
// and one video, opened together; the ids count up from 0 and are never reused while the
// process lives.
#ifndef PLATFORM_CINDRAL_PLAYER_REGISTRY_H_
#define PLATFORM_CINDRAL_PLAYER_REGISTRY_H_

#include <map>
#include <memory>
#include <mutex>

#include "platform/cindral/audio_channel.h"
#include "platform/cindral/video_channel.h"

namespace cindral {

class PlayerRegistry {
 public:
  static PlayerRegistry& Get();

  // False (both ids -1) when a decoder could not be made.
  bool StartPlayer(void* user, int reorder_wait_ms, int* audio_id, int* video_id);
  // Closes the named channels, waiting for their threads; unknown ids (and -1) are ignored.
  void StopPlayer(int audio_id, int video_id);
  void StopAll();

  std::shared_ptr<AudioChannel> FindAudio(int id);
  std::shared_ptr<VideoChannel> FindVideo(int id);

 private:
  PlayerRegistry() = default;

  std::mutex mutex_;
  int next_id_ = 0;                                         // guarded by mutex_
  std::map<int, std::shared_ptr<AudioChannel>> audio_;      // guarded by mutex_
  std::map<int, std::shared_ptr<VideoChannel>> video_;      // guarded by mutex_
};

}  // namespace cindral

#endif  // PLATFORM_CINDRAL_PLAYER_REGISTRY_H_
