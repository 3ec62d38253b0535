/*
 * Forwards the calls of the exported adapter to an internal object that its copies share, and
 * through that object to one player. The internal object keeps a list of its adapters:
 * construction and copying add one, destruction removes one, and assignment moves an adapter from
 * one list to another. Whoever takes the last adapter off a list deletes the internal object, and
 * the player with it. Player messages and pictures come back through two process-wide callbacks
 * that are installed here and implemented by the internal class.
 */
#include "engine/sessions/superlogic/rtp_windows_player.h"

#include "engine/sessions/superlogic/rtp_player.h"
#include "engine/sessions/superlogic/rtp_player_engine_api.h"
#include "engine/sessions/superlogic/rtp_windows_player_internal.h"
#include "engine/transport/log/log.h"

using ostrel::PlayerEngineAdapterInternal;

OstPlayerEngineAdapter::OstPlayerEngineAdapter(const OstRtpPlayerParam* param)
    : internal_(nullptr) {
  OSTREL_LOGI("construct of OstPlayerEngineAdapter");
  OstRtpPlayerParam copy{};
  if (param)
    copy = *param;
  // A null `param` arrives here as a record of empty texts. This adapter is the first holder and
  // so the one the callbacks name.
  internal_ = new PlayerEngineAdapterInternal(this, copy);
  // The callback is set after the internal object exists. Each further adapter sets the same
  // function again, which changes nothing for the adapters already there.
  Player_SDK::SetMessageCallback(&PlayerEngineAdapterInternal::OnPlayerMessage);
}

OstPlayerEngineAdapter::~OstPlayerEngineAdapter() {
  OSTREL_LOGI("destruct of OstPlayerEngineAdapter");
  if (internal_->RemoveHolder(this))
    delete internal_;
}

OstPlayerEngineAdapter::OstPlayerEngineAdapter(const OstPlayerEngineAdapter& other)
    : internal_(other.internal_), user_data_(other.user_data_) {
  internal_->AddHolder(this);
}

OstPlayerEngineAdapter& OstPlayerEngineAdapter::operator=(const OstPlayerEngineAdapter& other) {
  // Both adapters already stand in the same holder list, so just the user data is taken over. This
  // covers self-assignment too.
  if (internal_ == other.internal_) {
    user_data_ = other.user_data_;
    return *this;
  }
  other.internal_->AddHolder(this);
  // When this was the last adapter of its old player, that player goes here, and pointers got
  // earlier from getPlayerInternal go with it.
  if (internal_->RemoveHolder(this))
    delete internal_;
  internal_ = other.internal_;
  user_data_ = other.user_data_;
  return *this;
}

int OstPlayerEngineAdapter::GetAudioDev(char (*names)[256], int count) {
  // Before any player the engine is not loaded yet: load it here.
  std::string missing_name;
  const ostrel::CindralPlayerApi* engine = ostrel::SharedCindralPlayerApi(&missing_name);
  if (!engine)
    return -1;
  engine->init();
  return engine->get_audio_dev(names, count);
}

int OstPlayerEngineAdapter::SetAudioDevice(const char* name) {
  Player_SDK* player = internal_->player();
  // The name is stored before the channels are checked, so a result of 0 means that it was kept
  // without asking the engine.
  player->set_audio_device_name(name);
  if (player->audio_channel() < 0 || player->video_channel() < 0 || !player->engine())
    return 0;
  return player->engine()->set_audio_dev(name);
}

int OstPlayerEngineAdapter::setWindow(void* window) {
  return internal_->player()->SetWindow(window);
}

int OstPlayerEngineAdapter::startPlay(const char* settings) {
  OSTREL_LOGI("start play");
  return internal_->StartPlay(settings);
}

int OstPlayerEngineAdapter::stopPlay() {
  OSTREL_LOGI("stop play");
  return internal_->player()->Stop();
}

int OstPlayerEngineAdapter::setVolume(float volume) {
  Player_SDK* player = internal_->player();
  if (player->audio_channel() < 0 || !player->engine())
    return -1;
  return player->engine()->set_volume(player->audio_channel(), volume);
}

int OstPlayerEngineAdapter::getVolume(float& volume) {
  Player_SDK* player = internal_->player();
  // On this path `volume` keeps the value the caller gave it.
  if (player->audio_channel() < 0 || !player->engine())
    return -1;
  return player->engine()->get_volume(player->audio_channel(), &volume);
}

void OstPlayerEngineAdapter::setPlayerEventListener(OstRtpPlayerEventListenerlistener* listener) {
  internal_->set_listener(listener);
}

void OstPlayerEngineAdapter::setVideoRawDataCallback(OstPlayerRawVideoCallback callback) {
  internal_->set_raw_video_callback(callback);
  // The host's callback is stored first, so that a picture arriving right after this line finds
  // it. A null callback leaves the route in place, and OnRawVideo then drops the pictures.
  Player_SDK::SetRawVideoCallback(&PlayerEngineAdapterInternal::OnRawVideo);
}

ostrel::RTPDownload* OstPlayerEngineAdapter::getNetworkInterface() {
  return internal_->player()->facade();
}

Player_SDK* OstPlayerEngineAdapter::getPlayerInternal() { return internal_->player(); }

void OstPlayerEngineAdapter::SetUserdata(void* user_data) { user_data_ = user_data; }

void* OstPlayerEngineAdapter::GetUserdata() { return user_data_; }
