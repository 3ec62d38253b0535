/*
 * Collects what a player delivers and lets another thread wait for it. The static callbacks find
 * their host through the adapter's user data and pass messages and pictures to OnMessage and
 * OnPicture, which update the figures under the mutex and then wake the waiters. Pictures chosen
 * by their index go on to the y4m writer, until FinishY4m or a first failure ends the writing.
 * Counting continues after either.
 */
#include "testing/demo/play_host.h"

#include <algorithm>
#include <chrono>

#include "engine/sessions/superlogic/rtp_player.h"
#include "engine/sessions/superlogic/rtp_windows_player_internal.h"

namespace sorvetil::demo {
namespace {

constexpr unsigned kResolutionMessage = 1000;

}  // namespace

// Takes no lock: WaitForMessage calls it with the mutex held, and other callers use it on their
// own copy.
bool PlayHostFigures::Saw(unsigned code) const {
  return std::any_of(messages.begin(), messages.end(),
                     [code](const auto& message) { return message.first == code; });
}

// A keep_every of 0 or less becomes 1, which keeps every picture; OnPicture divides by this value,
// so it must not be 0.
PlayHost::PlayHost(std::string y4m_path, int frame_rate, int keep_every)
    : y4m_path_(std::move(y4m_path)),
      frame_rate_(frame_rate),
      keep_every_(std::max(1, keep_every)) {}

PlayHost::~PlayHost() {
  std::string ignored;
  FinishY4m(&ignored);
}

// The user data goes in first because both static callbacks read it to find this host; without it
// they drop what they get.
void PlayHost::Attach(OstPlayerEngineAdapter* adapter) {
  adapter->SetUserdata(this);
  adapter->setPlayerEventListener(this);
  adapter->setVideoRawDataCallback(&PlayHost::RouteRawVideo);
  Player_SDK::SetMessageCallback(&PlayHost::TapMessage);
}

// Only the message callback is put back. The adapter still holds this host as listener and user
// data, so the host must outlive it.
void PlayHost::Detach() {
  Player_SDK::SetMessageCallback(&ostrel::PlayerEngineAdapterInternal::OnPlayerMessage);
}

void PlayHost::TapMessage(Player_SDK* player, unsigned code, const char* text, int a, int b) {
  // An adapter's player carries the adapter's internal object as its user data, and the
  // adapter carries this host as its own.
  auto* internal = static_cast<ostrel::PlayerEngineAdapterInternal*>(player->user_data());
  // A player without an owner, or an adapter without user data, is not counted here, but its
  // message is still handed on below.
  OstPlayerEngineAdapter* adapter = internal != nullptr ? internal->owner() : nullptr;
  if (adapter != nullptr && adapter->GetUserdata() != nullptr)
    static_cast<PlayHost*>(adapter->GetUserdata())->OnMessage(code, a, b);
  ostrel::PlayerEngineAdapterInternal::OnPlayerMessage(player, code, text, a, b);
}

void PlayHost::RouteRawVideo(OstPlayerEngineAdapter* adapter, char** planes, int width,
                             int height) {
  if (adapter->GetUserdata() != nullptr)
    static_cast<PlayHost*>(adapter->GetUserdata())->OnPicture(planes, width, height);
}

void PlayHost::onPlayerError(OstPlayerEngineAdapter*, unsigned code, const char* text) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    figures_.errors.emplace_back(code, text != nullptr ? text : "");
  }
  // Notified after the lock is released, so a woken waiter can take the mutex at once.
  changed_.notify_all();
}

void PlayHost::onPlayerFirstPicture(OstPlayerEngineAdapter*, unsigned, const char*) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++figures_.first_picture_calls;
  }
  changed_.notify_all();
}

void PlayHost::OnMessage(unsigned code, int a, int b) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A repeated code raises its count in place, so the list keeps the order of first arrival:
    // 1007, 1000, 1007 gives {1007, 2}, {1000, 1}.
    auto seen = std::find_if(figures_.messages.begin(), figures_.messages.end(),
                             [code](const auto& message) { return message.first == code; });
    if (seen == figures_.messages.end())
      figures_.messages.emplace_back(code, 1);
    else
      ++seen->second;
    if (code == kResolutionMessage) {
      figures_.announced_width = a;
      figures_.announced_height = b;
    }
  }
  changed_.notify_all();
}

void PlayHost::OnPicture(char** planes, int width, int height) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The index is the count before this picture, so numbering starts at 0: with keep_every 3,
    // pictures 0, 3 and 6 are kept.
    const int index = figures_.pictures++;
    figures_.picture_width = width;
    figures_.picture_height = height;
    if (index % keep_every_ == 0 && !y4m_finished_ && !figures_.y4m_failed)
      KeepPicture(planes, width, height);
  }
  changed_.notify_all();
}

void PlayHost::KeepPicture(char** planes, int width, int height) {
  // Opened here because the size is not known earlier. After a failed Open the flag keeps
  // OnPicture from trying again.
  if (!y4m_.is_open() &&
      !y4m_.Open(y4m_path_, width, height, frame_rate_, keep_every_, &figures_.y4m_error)) {
    figures_.y4m_failed = true;
    return;
  }
  if (width != y4m_.width() || height != y4m_.height()) {
    ++figures_.pictures_of_another_size;
    return;
  }
  if (!y4m_.WriteFrame(reinterpret_cast<const uint8_t*>(planes[0]),
                       reinterpret_cast<const uint8_t*>(planes[1]),
                       reinterpret_cast<const uint8_t*>(planes[2]), width, height)) {
    figures_.y4m_failed = true;
    figures_.y4m_error = "a picture did not reach " + y4m_path_;
    return;
  }
  figures_.y4m_frames = y4m_.frames_written();
}

// The condition is tested before any waiting, so a message from the past returns true at once and
// a timeout of 0 just asks about the present.
bool PlayHost::WaitForMessage(unsigned code, int timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                           [&] { return figures_.Saw(code); });
}

// The count runs from the host's construction: to wait for 10 more pictures, pass the current
// number plus 10.
bool PlayHost::WaitForPictures(int count, int timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                           [&] { return figures_.pictures >= count; });
}

bool PlayHost::FinishY4m(std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A repeated call gives the first call's result again and leaves error untouched.
  if (y4m_finished_)
    return !figures_.y4m_failed;
  // Set under the same lock that OnPicture takes, so a picture arriving later cannot reopen the
  // file.
  y4m_finished_ = true;
  // Close runs even after an earlier failure, but the earlier error text is kept, as it names the
  // first cause.
  if (!y4m_.Close() && !figures_.y4m_failed) {
    figures_.y4m_failed = true;
    figures_.y4m_error = "the end of " + y4m_path_ + " did not reach the disk";
  }
  if (figures_.y4m_failed)
    *error = figures_.y4m_error;
  return !figures_.y4m_failed;
}

PlayHostFigures PlayHost::Figures() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return figures_;
}

}  // namespace sorvetil::demo
