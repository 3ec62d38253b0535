// Plays the host's part on the play side: the listener of one OstPlayerEngineAdapter, its
// raw-video callback and a tap on the players' message callback (which sees the messages the
// adapter does not hand its listener: 1007 server found, 1000 resolution, 1003 first audio).
// It counts what arrives and keeps every Nth picture in a .y4m file.
//
// Callbacks arrive on the play session's event thread and on the engine's threads; everything
// they change is guarded by mutex_, and the host's thread reads copies.
#ifndef TESTING_DEMO_PLAY_HOST_H_
#define TESTING_DEMO_PLAY_HOST_H_

#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/sessions/superlogic/rtp_windows_player.h"
#include "testing/demo/y4m_writer.h"

class Player_SDK;

namespace sorvetil::demo {

struct PlayHostFigures {
  int pictures = 0;  // raw-video callbacks
  int picture_width = 0;
  int picture_height = 0;
  // Message codes in the order they first came, and how often each came.
  std::vector<std::pair<unsigned, int>> messages;
  // The size that message 1000 announced last.
  int announced_width = 0;
  int announced_height = 0;
  // What the listener received.
  std::vector<std::pair<unsigned, std::string>> errors;
  int first_picture_calls = 0;
  // The .y4m file.
  int y4m_frames = 0;
  int pictures_of_another_size = 0;  // not kept: a y4m stream has one size
  bool y4m_failed = false;
  std::string y4m_error;

  bool Saw(unsigned code) const;
};

class PlayHost : public OstRtpPlayerEventListenerlistener {
 public:
  // Keeps pictures 0, `keep_every`, 2 × `keep_every`, ... in `y4m_path`, announced at
  // `frame_rate` / `keep_every` pictures per second. The file is made at the first picture,
  // with that picture's size.
  PlayHost(std::string y4m_path, int frame_rate, int keep_every);
  ~PlayHost();
  PlayHost(const PlayHost&) = delete;
  PlayHost& operator=(const PlayHost&) = delete;

  // Becomes the adapter's listener, raw-video callback and user data, and taps the players'
  // message callback (handing every message on to the adapters' own routing). The demo plays
  // one adapter at a time: the tap is process-wide.
  void Attach(OstPlayerEngineAdapter* adapter);
  // Gives the process-wide callbacks back; call once the player has stopped.
  void Detach();

  void onPlayerError(OstPlayerEngineAdapter* adapter, unsigned code, const char* text) override;
  void onPlayerFirstPicture(OstPlayerEngineAdapter* adapter, unsigned code,
                            const char* text) override;

  // What the callbacks hand on, also callable without an engine.
  void OnMessage(unsigned code, int a, int b);
  // Planes as the raw-video callback gives them: tightly packed I420.
  void OnPicture(char** planes, int width, int height);

  // Wait (at most `timeout_ms`) until the message came / `count` pictures came.
  bool WaitForMessage(unsigned code, int timeout_ms);
  bool WaitForPictures(int count, int timeout_ms);

  // Closes the .y4m file; later pictures are only counted.
  bool FinishY4m(std::string* error);

  PlayHostFigures Figures() const;
  const std::string& y4m_path() const { return y4m_path_; }

 private:
  static void TapMessage(Player_SDK* player, unsigned code, const char* text, int a, int b);
  static void RouteRawVideo(OstPlayerEngineAdapter* adapter, char** planes, int width,
                            int height);
  void KeepPicture(char** planes, int width, int height);  // mutex_ held

  const std::string y4m_path_;
  const int frame_rate_;
  const int keep_every_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  PlayHostFigures figures_;  // guarded by mutex_
  Y4mWriter y4m_;            // guarded by mutex_
  bool y4m_finished_ = false;  // guarded by mutex_
};

}  // namespace sorvetil::demo

#endif  // TESTING_DEMO_PLAY_HOST_H_
