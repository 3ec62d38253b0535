/*
 * Connects one player adapter to the benchmark. The constructor registers this object as user data
 * and listener before Start begins play. Pictures then enter through the static OnPicture, which
 * finds the object again and passes number and time to the PictureLog, while errors are collected
 * under a mutex.
 */
#include "bench/play_latency_player.h"

#include <chrono>
#include <utility>

#include "bench/play_latency_frame_code.h"
#include "engine/sessions/download/rtp_download_internal.h"
#include "engine/sessions/ostrel/rtp_download.h"
#include "engine/sessions/superlogic/rtp_player.h"

namespace sorvetil::bench {

LatencyPlayer::LatencyPlayer(const OstRtpPlayerParam& param, PictureLog* log) : log_(log) {
  // The adapter takes a non-const pointer, so it gets a local copy and the caller's parameters
  // stay untouched.
  OstRtpPlayerParam copy = param;
  adapter_ = std::make_unique<OstPlayerEngineAdapter>(&copy);
  // Set before the picture callback, because OnPicture reaches this object only through the user
  // data.
  adapter_->SetUserdata(this);
  adapter_->setPlayerEventListener(this);
  adapter_->setVideoRawDataCallback(&LatencyPlayer::OnPicture);
}

LatencyPlayer::~LatencyPlayer() {
  adapter_->stopPlay();
  // No picture may reach this object once it is gone.
  Player_SDK::SetRawVideoCallback(nullptr);
  adapter_.reset();
}

int LatencyPlayer::playout_delay_ms() {
  return static_cast<int>(adapter_->getPlayerInternal()->config()->playout_delay_ms);
}

int LatencyPlayer::Start(const char* settings) { return adapter_->startPlay(settings); }

int LatencyPlayer::Stop() { return adapter_->stopPlay(); }

int LatencyPlayer::engine_play_delay_ms() {
  ostrel::RTPDownload* facade = adapter_->getNetworkInterface();
  // With no facade or no session there is no figure to read, which the caller sees as -1.
  if (facade == nullptr || facade->session() == nullptr)
    return -1;
  return facade->session()->statistics()->Snapshot().play_delay;
}

std::vector<PlayerError> LatencyPlayer::errors() const {
  std::lock_guard<std::mutex> lock(errors_mutex_);
  return errors_;
}

void LatencyPlayer::onPlayerError(OstPlayerEngineAdapter*, unsigned code, const char* text) {
  // The time is taken before the lock, so waiting for a reader in errors() does not shift it. A
  // null text becomes an empty string, since std::string must not be built from null.
  PlayerError error{std::chrono::steady_clock::now(), code, text != nullptr ? text : ""};
  std::lock_guard<std::mutex> lock(errors_mutex_);
  errors_.push_back(std::move(error));
}

void LatencyPlayer::onPlayerFirstPicture(OstPlayerEngineAdapter*, unsigned, const char*) {}

void LatencyPlayer::OnPicture(OstPlayerEngineAdapter* adapter, char** planes, int width,
                              int height) {
  // Stamped first: reading the number is part of the benchmark's cost, not the player's.
  const auto now = std::chrono::steady_clock::now();
  auto* self = static_cast<LatencyPlayer*>(adapter->GetUserdata());
  if (self == nullptr || planes == nullptr)
    return;
  self->log_->Record(
      FrameCode::Read(reinterpret_cast<const uint8_t*>(planes[0]), width, width, height), now);
}

}  // namespace sorvetil::bench
