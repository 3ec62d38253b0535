// Plays live RTP streams inside the service, one engine player adapter per stream alias. The
// engine decodes and plays the sound itself; the decoded pictures come back on the outside
// engine's thread and go straight to the preview renderer, and the player's events are posted
// to the creating (main) thread, where they become play-status events of the media delegate.
//
// Threads: the map of adapters and everything reached from the provider run on the creating
// thread. The listener operations run on the engine's threads and only copy and post. The
// raw-picture path reads the process-wide instance and the render callback under
// `instance_lock`, and destruction clears both under that lock before it destroys an adapter,
// so a picture in flight never reaches a player or renderer that is going away.
#ifndef SERVICE_MEDIA_PLAYER_MEDIA_PLAYER_H_
#define SERVICE_MEDIA_PLAYER_MEDIA_PLAYER_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "base/memory/ref_counted.h"
#include "base/memory/weak_ptr.h"
#include "base/message_loop/message_loop_proxy.h"
#include "base/threading/thread_checker.h"
#include "engine/sessions/superlogic/rtp_windows_player.h"
#include "service/media/player_component.h"
#include "service/media/render_callback.h"

namespace media {

class MediaDelegate;

class CMediaPlayer final : public OstRtpPlayerEventListenerlistener, public PlayerComponent {
 public:
  // Both may be null. Made on a thread with a message loop, which receives the events.
  CMediaPlayer(MediaDelegate* delegate, RenderCallback* render_callback);
  ~CMediaPlayer() override;
  CMediaPlayer(const CMediaPlayer&) = delete;
  CMediaPlayer& operator=(const CMediaPlayer&) = delete;

  // PlayerComponent:
  int32_t Play(const std::string& alias, const std::string& token, const std::string& app_id,
               const std::string& speaker_device, const std::string& play_params) override;
  int32_t Stop(const std::string& alias) override;
  int32_t SetAudioDevice(const std::string& alias, const std::string& device) override;
  int32_t SetVolume(const std::string& alias, float volume) override;
  void StopAll() override;
  bool Find(const std::string& alias) override;

  // OstRtpPlayerEventListenerlistener, on the engine's threads:
  void onPlayerError(OstPlayerEngineAdapter* adapter, unsigned code, const char* text) override;
  void onPlayerFirstPicture(OstPlayerEngineAdapter* adapter, unsigned code,
                            const char* text) override;

  // The raw-video callback of every adapter, on the outside engine's thread.
  static void OnRawVideo(OstPlayerEngineAdapter* adapter, char** planes, int width, int height);

  // The device id handed to the engine: the network adapter's address text, empty when the
  // machine has none.
  const std::string& device_id() const { return device_id_; }
  // The key the renderer hears for the stream of `alias`; 0 when it does not play.
  uint64_t PlayerKey(const std::string& alias) const;

 private:
  struct Entry {
    std::unique_ptr<OstPlayerEngineAdapter> adapter;
    // The alias as the adapter's user-data word carries it to the event callbacks.
    std::unique_ptr<char[]> alias_copy;
  };

  static uint64_t KeyOf(const OstPlayerEngineAdapter* adapter);

  // Copies the event and posts it to the creating thread; events of an adapter without an
  // alias are dropped.
  void PostPlayStatus(OstPlayerEngineAdapter* adapter, unsigned code, const char* text,
                      const char* function_name);
  void NotifyPlayStatus(const std::string& alias, int32_t code, const std::string& text);
  // Under the instance lock.
  void SetVideoRawData(OstPlayerEngineAdapter* adapter, char** planes, int width, int height);
  // Stops the alias's adapter and tells the renderer, then destroys it.
  int32_t StopEntry(Entry* entry);

  std::map<std::string, Entry> players_;
  const std::string device_id_;
  RenderCallback* render_callback_;  // Written under the instance lock.
  MediaDelegate* const delegate_;
  const scoped_refptr<base::MessageLoopProxy> creator_loop_;
  base::ThreadChecker thread_checker_;
  base::WeakPtrFactory<CMediaPlayer> weak_factory_;
  // Made on the creating thread; copies go with the posted events.
  const base::WeakPtr<CMediaPlayer> weak_this_;
};

}  // namespace media

#endif  // SERVICE_MEDIA_PLAYER_MEDIA_PLAYER_H_
