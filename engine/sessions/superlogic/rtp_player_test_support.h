// Test-only: an outside engine made of plain functions that record what the player hands them
// and keep the callbacks it registers, so a test can play the engine's threads. One at a time;
// it becomes the process's engine table while it lives.
#ifndef ENGINE_SESSIONS_SUPERLOGIC_RTP_PLAYER_TEST_SUPPORT_H_
#define ENGINE_SESSIONS_SUPERLOGIC_RTP_PLAYER_TEST_SUPPORT_H_

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "engine/sessions/superlogic/rtp_player.h"
#include "engine/sessions/superlogic/rtp_player_engine_api.h"

namespace ostrel {
namespace player_testing {

// The engine table holds plain function pointers, so its lambdas capture nothing and find their
// object through the static `current_`. That is why just one instance may live at a time: a second
// would take over `current_`, and destroying either would clear it for both.
class FakeEngine {
 public:
  // What is kept of a packet handed to the engine: the packet bytes are not copied, so a test can
  // check just these three values.
  struct Fed {
    int channel;
    int length;
    int payload_type;  // of RTP; the RTCP packet type for RTCP
  };

  // Sets `current_` first and installs the table last, so whoever fetches the table finds it
  // filled and its functions have an object to work on. Construct this before the first player.
  FakeEngine() {
    current_ = this;
    api_.init = [] { return Self()->Count(&Self()->inits_); };
    api_.uninit = [] { return 0; };
    // Records the call and hands out the ids chosen by set_channels. The ids are written even on
    // failure: with a video id of -1 the call returns -1 and the caller still sees -1 in `*video`.
    api_.start_player = [](int, int delay, const char*, int, int, int, int* audio, int* video,
                           void* user, uint8_t hardware) {
      FakeEngine* self = Self();
      std::lock_guard<std::mutex> lock(self->mutex_);
      self->start_delays_.push_back(delay);
      self->start_hardware_ = hardware;
      self->user_ = user;
      *audio = self->next_audio_;
      *video = self->next_video_;
      return self->next_video_ < 0 ? -1 : 0;
    };
    // The odd results in this table (11 here, then 5, 6, 7, 8 and 9) differ from one another, so a
    // test can tell that the player returned the engine's own answer and not a result of its own.
    api_.set_player_window = [](void* window, int video) {
      FakeEngine* self = Self();
      std::lock_guard<std::mutex> lock(self->mutex_);
      self->windows_.push_back({window, video});
      return 11;
    };
    api_.stop_player = [](int audio, int video) {
      FakeEngine* self = Self();
      std::lock_guard<std::mutex> lock(self->mutex_);
      self->stops_.push_back({audio, video});
      return 0;
    };
    // The top bit of the second RTP byte is the marker, so it is masked off: 0xE0 & 0x7f gives 96.
    api_.set_rtp_data = [](const uint8_t* packet, int length, int channel) {
      return Self()->Record(&Self()->rtp_, channel, length, packet[1] & 0x7f);
    };
    // In RTCP the whole second byte is the packet type. Masking it as for RTP would turn 200 into
    // 72.
    api_.set_video_rtcp = [](const uint8_t* packet, int length, int channel) {
      return Self()->Record(&Self()->video_rtcp_, channel, length, packet[1]);
    };
    api_.set_audio_rtcp = [](const uint8_t* packet, int length, int channel) {
      return Self()->Record(&Self()->audio_rtcp_, channel, length, packet[1]);
    };
    // Answers 1 whatever `count` is, but writes a name only when there is room for one.
    api_.get_audio_dev = [](char (*names)[256], int count) {
      if (count > 0) std::snprintf(names[0], 256, "%s", "fake-output");
      return 1;
    };
    api_.set_audio_dev = [](const char*) { return 5; };
    api_.get_volume = [](int, float* volume) {
      *volume = 0.25f;
      return 6;
    };
    api_.set_volume = [](int, float) { return 7; };
    api_.set_stretch_mode = [](int, int) { return 0; };
    // Callbacks are kept in atomics and not under `mutex_`, because they are invoked with no lock
    // held. A picture callback may come back through save_frame_to_jpeg, which takes `mutex_` and
    // would deadlock otherwise.
    api_.register_notify_cb = [](CdrtcNotifyCallback callback) {
      Self()->notify_.store(callback);
    };
    api_.register_video_rawdata_cb = [](CdrtcRawVideoCallback callback) {
      Self()->raw_video_.store(callback);
    };
    api_.regist_report_func = [](CdrtcReportCallback callback) { Self()->report_.store(callback); };
    api_.register_log_func = [](CdrtcLogCallback) {};
    // The path is recorded before the result is decided, so a failed save counts in `jpeg_paths_`
    // too. A test provokes the failure, -2, by sending a picture of width 0.
    api_.save_frame_to_jpeg = [](char**, int width, int, const char* path) {
      FakeEngine* self = Self();
      std::lock_guard<std::mutex> lock(self->mutex_);
      self->jpeg_paths_.push_back(path);
      return width > 0 ? 0 : -2;
    };
    api_.pause_player_audio = [](int, int) { return 8; };
    api_.resume_player_audio = [](int, int) { return 9; };
    api_.set_webrtc_nack_mode = [](uint8_t mode) {
      FakeEngine* self = Self();
      std::lock_guard<std::mutex> lock(self->mutex_);
      self->nack_modes_.push_back(mode);
    };
    api_.get_webrtc_git_version = [] { return "fake-engine"; };
    SetCindralPlayerApiForTesting(&api_);
  }
  // A player's engine() points at `api_` inside this object, so players must be destroyed before
  // it.
  ~FakeEngine() {
    SetCindralPlayerApiForTesting(nullptr);
    current_ = nullptr;
  }
  // A copy would leave the process's table and `current_` pointing at the original object.
  FakeEngine(const FakeEngine&) = delete;
  FakeEngine& operator=(const FakeEngine&) = delete;

  // What the engine's threads would do.
  void Notify(void* user, int type, int a = 0, int b = 0) { notify_.load()(user, type, a, b); }
  // Runs the callback on the calling thread. A player must have registered it first, since the
  // stored pointer starts as null.
  void Picture(void* user, char** planes, int width, int height) {
    raw_video_.load()(user, planes, width, height);
  }
  void Report(void* user, const char* category, const char* json) {
    report_.load()(user, category, json);
  }

  // Takes effect at the next start_player; channels already open keep their ids. A negative
  // `video` makes that start fail.
  void set_channels(int audio, int video) {
    std::lock_guard<std::mutex> lock(mutex_);
    next_audio_ = audio;
    next_video_ = video;
  }
  // The pointer given to the latest start_player, or null before the first one. Tests pass it back
  // to Notify, Picture and Report as the engine would.
  void* user() {
    std::lock_guard<std::mutex> lock(mutex_);
    return user_;
  }
  // These getters return snapshots, so a test can go through a list while other threads append to
  // it.
  std::vector<Fed> rtp() { return Copy(rtp_); }
  std::vector<Fed> audio_rtcp() { return Copy(audio_rtcp_); }
  std::vector<Fed> video_rtcp() { return Copy(video_rtcp_); }
  std::vector<std::pair<int, int>> stops() { return Copy(stops_); }
  std::vector<std::pair<void*, int>> windows() { return Copy(windows_); }
  std::vector<std::string> jpeg_paths() { return Copy(jpeg_paths_); }
  std::vector<int> start_delays() { return Copy(start_delays_); }
  std::vector<uint8_t> nack_modes() { return Copy(nack_modes_); }
  int inits() { return Copy(inits_); }
  // Covers the three callbacks that are stored; the log callback is accepted but not kept.
  bool callbacks_registered() const {
    return notify_.load() && raw_video_.load() && report_.load();
  }
  const CindralPlayerApi& api() const { return api_; }

 private:
  static FakeEngine* Self() { return current_; }
  // The comma expression counts and then yields 0, the success result that `init` returns.
  int Count(int* counter) {
    std::lock_guard<std::mutex> lock(mutex_);
    return ++*counter, 0;
  }
  int Record(std::vector<Fed>* list, int channel, int length, int type) {
    std::lock_guard<std::mutex> lock(mutex_);
    list->push_back({channel, length, type});
    return 0;
  }
  // The reference is bound before the lock is taken, but the value is read under it: the returned
  // copy is complete before `lock` is destroyed.
  template <typename T>
  T Copy(const T& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    return value;
  }

  static inline FakeEngine* current_ = nullptr;
  CindralPlayerApi api_{};
  std::atomic<CdrtcNotifyCallback> notify_{nullptr};
  std::atomic<CdrtcRawVideoCallback> raw_video_{nullptr};
  std::atomic<CdrtcReportCallback> report_{nullptr};

  std::mutex mutex_;
  // The default ids differ from each other and from the player's -1 for no channel, so mixed-up or
  // unopened channels show in a test.
  int next_audio_ = 3;                          // guarded by mutex_
  int next_video_ = 4;                          // guarded by mutex_
  void* user_ = nullptr;                        // guarded by mutex_
  uint8_t start_hardware_ = 0;                  // guarded by mutex_
  int inits_ = 0;                               // guarded by mutex_
  std::vector<int> start_delays_;               // guarded by mutex_
  std::vector<Fed> rtp_;                        // guarded by mutex_
  std::vector<Fed> audio_rtcp_;                 // guarded by mutex_
  std::vector<Fed> video_rtcp_;                 // guarded by mutex_
  std::vector<std::pair<int, int>> stops_;      // guarded by mutex_
  std::vector<std::pair<void*, int>> windows_;  // guarded by mutex_
  std::vector<std::string> jpeg_paths_;         // guarded by mutex_
  std::vector<uint8_t> nack_modes_;             // guarded by mutex_
};

// Every player message of the process, in order.
class MessageLog {
 public:
  // Owns its text, because the pointer given to the callback need not outlive the call.
  struct Message {
    Player_SDK* player;
    unsigned code;
    std::string text;
    int a;
    int b;
  };
  // May run on several threads at once, so it appends under the lock. A null text is stored as an
  // empty string.
  static void Callback(Player_SDK* player, unsigned code, const char* text, int a, int b) {
    MessageLog& self = Get();
    std::lock_guard<std::mutex> lock(self.mutex_);
    self.messages_.push_back({player, code, text ? text : "", a, b});
  }
  // The player's message callback has no user argument, so the log must be reachable without one.
  // A function-local static is built once, even if two threads ask first.
  static MessageLog& Get() {
    static MessageLog log;
    return log;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.clear();
  }
  // Swaps the list out under one lock, so a message arriving meanwhile is either in this result or
  // in the next one, not lost between a copy and a clear.
  std::vector<Message> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Message> taken;
    taken.swap(messages_);
    return taken;
  }
  // Empties the log as Take does; texts and numbers of those messages are gone afterwards.
  std::vector<unsigned> TakeCodes() {
    std::vector<unsigned> codes;
    for (const Message& message : Take()) codes.push_back(message.code);
    return codes;
  }

 private:
  std::mutex mutex_;
  std::vector<Message> messages_;  // guarded by mutex_
};

}  // namespace player_testing
}  // namespace ostrel

#endif  // ENGINE_SESSIONS_SUPERLOGIC_RTP_PLAYER_TEST_SUPPORT_H_
