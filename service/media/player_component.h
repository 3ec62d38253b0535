// The media provider's view of the stream player: RTP streams played by alias, each into the
// preview beside the camera picture, with its sound on a chosen speaker.
#ifndef SERVICE_MEDIA_PLAYER_COMPONENT_H_
#define SERVICE_MEDIA_PLAYER_COMPONENT_H_

#include <cstdint>
#include <string>

namespace media {

class PlayerComponent {
 public:
  virtual ~PlayerComponent() = default;

  // Plays `alias`; negative on failure.
  virtual int32_t Play(const std::string& alias, const std::string& token,
                       const std::string& app_id, const std::string& speaker_device,
                       const std::string& play_params) = 0;
  // Each answers -1 for an alias that does not play.
  virtual int32_t Stop(const std::string& alias) = 0;
  virtual int32_t SetAudioDevice(const std::string& alias, const std::string& device) = 0;
  virtual int32_t SetVolume(const std::string& alias, float volume) = 0;
  virtual void StopAll() = 0;
  virtual bool Find(const std::string& alias) = 0;
};

}  // namespace media

#endif  // SERVICE_MEDIA_PLAYER_COMPONENT_H_
