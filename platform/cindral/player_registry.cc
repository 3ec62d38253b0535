/*
 * Creates, publishes and closes pairs of audio and video channels. A channel is started before it
 * enters its map and leaves the map before it is stopped, so the lookups hand out only channels
 * between those two points. The mutex covers the maps and the id counter, but not the starting and
 * stopping. Channels are shared, so one that a caller looked up outlives its removal here.
 */
#include "platform/cindral/player_registry.h"

#include <utility>
#include <vector>

namespace cindral {

PlayerRegistry& PlayerRegistry::Get() {
  static PlayerRegistry* registry = new PlayerRegistry();  // lives to the end of the process
  return *registry;
}

bool PlayerRegistry::StartPlayer(void* user, int reorder_wait_ms, int* audio_id, int* video_id) {
  *audio_id = -1;
  *video_id = -1;
  std::shared_ptr<AudioChannel> audio = AudioChannel::Create(user, reorder_wait_ms);
  std::shared_ptr<VideoChannel> video = VideoChannel::Create(user, reorder_wait_ms);
  // Neither channel has been started yet, so a half-made pair is simply dropped and uses up no id.
  if (!audio || !video)
    return false;
  audio->Start();
  video->Start();
  // Both ids are taken under one lock, so a pair's ids are adjacent: the first player gets 0 and
  // 1, the next 2 and 3.
  std::lock_guard<std::mutex> lock(mutex_);
  *audio_id = next_id_++;
  *video_id = next_id_++;
  audio_.emplace(*audio_id, std::move(audio));
  video_.emplace(*video_id, std::move(video));
  return true;
}

void PlayerRegistry::StopPlayer(int audio_id, int video_id) {
  std::shared_ptr<AudioChannel> audio;
  std::shared_ptr<VideoChannel> video;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto found = audio_.find(audio_id); found != audio_.end()) {
      // Moving the pointer out keeps the channel alive past the erase, until it is stopped below.
      audio = std::move(found->second);
      audio_.erase(found);
    }
    if (auto found = video_.find(video_id); found != video_.end()) {
      video = std::move(found->second);
      video_.erase(found);
    }
  }
  // Joined outside the lock: a callback running meanwhile may feed or look up other channels.
  if (audio)
    audio->Stop();
  if (video)
    video->Stop();
}

void PlayerRegistry::StopAll() {
  std::map<int, std::shared_ptr<AudioChannel>> audio;
  std::map<int, std::shared_ptr<VideoChannel>> video;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Swapping empties the maps in one step under the lock; the channels are then stopped without
    // it, as in StopPlayer.
    audio.swap(audio_);
    video.swap(video_);
  }
  for (auto& entry : audio)
    entry.second->Stop();
  for (auto& entry : video)
    entry.second->Stop();
}

std::shared_ptr<AudioChannel> PlayerRegistry::FindAudio(int id) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = audio_.find(id);
  // The shared pointer is copied under the lock, so a concurrent StopPlayer cannot destroy the
  // channel while the caller uses it.
  return found == audio_.end() ? nullptr : found->second;
}

std::shared_ptr<VideoChannel> PlayerRegistry::FindVideo(int id) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = video_.find(id);
  return found == video_.end() ? nullptr : found->second;
}

}  // namespace cindral
