/*
 * Holds the player behind a group of adapters and routes the process-wide callbacks to the right
 * host listener. A set of live internal objects, guarded by its own mutex, is shared by the whole
 * process. A callback gets just a player, takes that player's user data as a candidate, and goes
 * on if the candidate is in the set and owns that player. Starting writes the interactive settings
 * into the player's configuration, then runs Init and, if that succeeds, Start.
 */
#include "engine/sessions/superlogic/rtp_windows_player_internal.h"

#include <json/json.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "engine/transport/sdk/sdk_interface.h"
#include "engine/transport/util/time_utils.h"

namespace ostrel {
namespace {

// Held for an insert, an erase or a lookup and released before a host callback runs, so a listener
// that creates another adapter does not block on it.
std::mutex g_live_mutex;
// The internal objects alive in the process.
std::set<PlayerEngineAdapterInternal*>& LiveObjects() {  // guarded by g_live_mutex
  // Allocated once and never freed, so the set is still usable by threads that run while the
  // process's static objects are being destroyed.
  static auto* live = new std::set<PlayerEngineAdapterInternal*>();
  return *live;
}

// The record's texts as zero-terminated strings even when the host filled a field up.
template <size_t N>
std::string FieldText(const char (&field)[N]) {
  // The length is capped at the array size: an `app_id` filled with 32 characters gives a text of
  // 32 and does not run on into `token`.
  return std::string(field, strnlen(field, N));
}

int64_t NowMs() {
  // The cast comes before the multiplication, so the product is computed in 64 bits. For example,
  // 12 seconds and 345678 microseconds give 12345.
  const TimeOfDay now = GetTimeOfDay();
  return static_cast<int64_t>(now.seconds) * 1000 + now.microseconds / 1000;
}

// The interactive keys and the fields they set.
struct InteractiveKey {
  const char* key;
  // In each table entry one of the two member pointers is set and the other is null; that decides
  // whether the number goes into the player configuration or into its transport part.
  uint32_t rtcPlayerConfig::*player_field;
  uint32_t rtcTransportConfig::*transport_field;
};
constexpr InteractiveKey kInteractiveKeys[] = {
    {"interactive_download_extra_delay_ms", &rtcPlayerConfig::playout_delay_ms, nullptr},
    {"interactive_video_stutterring_threshold_ms",
     &rtcPlayerConfig::video_stutterring_threshold_ms, nullptr},
    {"interactive_audio_stutterring_threshold_ms",
     &rtcPlayerConfig::audio_stutterring_threshold_ms, nullptr},
    {"interactive_max_packet_age", nullptr, &rtcTransportConfig::max_packet_age},
    {"interactive_download_connect_timeout_ms", &rtcPlayerConfig::download_connect_timeout_ms,
     nullptr},
    {"interactive_max_nacklst_size", nullptr, &rtcTransportConfig::max_nacklst_size},
};

// Null, empty or unparsable text and a root that is not an object leave the configuration as it
// is. A key that is missing keeps its current value.
void ApplyInteractiveSettings(const char* settings, rtcPlayerConfig* config) {
  if (!settings || !*settings)
    return;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  const size_t length = std::strlen(settings);
  if (!reader->parse(settings, settings + length, &root, &errors) || !root.isObject())
    return;
  try {
    for (const InteractiveKey& entry : kInteractiveKeys) {
      // Looking up a missing key yields a null value, which the type check below skips.
      const Json::Value& value = root[entry.key];
      // A text such as "800" is skipped here; asInt would throw for it and so end the applying for
      // the keys that follow. Of the accepted values, true becomes 1 and 700.9 becomes 700.
      if (!value.isNumeric() && !value.isBool())
        continue;
      // asInt throws for a number outside int; that ends the applying, the start goes on.
      const uint32_t number = static_cast<uint32_t>(value.asInt());
      if (entry.player_field)
        config->*entry.player_field = number;
      else
        config->transport.*entry.transport_field = number;
    }
  } catch (const Json::Exception&) {
  }
}

}  // namespace

PlayerEngineAdapterInternal::PlayerEngineAdapterInternal(OstPlayerEngineAdapter* owner,
                                                         const OstRtpPlayerParam& param)
    : player_(new Player_SDK("")), owner_(owner), param_(param) {
  holders_.push_back(owner);
  // The user data is set before the object enters the live set, so Find accepts it only once both
  // are in place.
  player_->set_user_data(this);
  std::lock_guard<std::mutex> lock(g_live_mutex);
  LiveObjects().insert(this);
}

PlayerEngineAdapterInternal::~PlayerEngineAdapterInternal() {
  // The player stops first, so that no session thread calls in while the object goes.
  delete player_;
  // The lock is taken only now, because a message raised while the player stops needs it in Find.
  // Until the erase such messages still reach the listener.
  std::lock_guard<std::mutex> lock(g_live_mutex);
  LiveObjects().erase(this);
}

void PlayerEngineAdapterInternal::AddHolder(OstPlayerEngineAdapter* holder) {
  std::lock_guard<std::mutex> lock(holders_mutex_);
  holders_.push_back(holder);
}

bool PlayerEngineAdapterInternal::RemoveHolder(OstPlayerEngineAdapter* holder) {
  std::lock_guard<std::mutex> lock(holders_mutex_);
  auto it = std::find(holders_.begin(), holders_.end(), holder);
  if (it != holders_.end())
    holders_.erase(it);
  // For the last holder `owner_` stays unchanged, so messages raised during the player's stop
  // still name that adapter.
  if (holders_.empty())
    return true;
  // The callbacks must not name an adapter that is gone.
  owner_.store(holders_.front());
  return false;
}

int PlayerEngineAdapterInternal::StartPlay(const char* settings) {
  // The settings stay in the configuration even when Init fails below.
  ApplyInteractiveSettings(settings, player_->config());
  // The time-cost reports measure from here to the first picture.
  player_->set_start_time_ms(NowMs());
  const std::string app_id = FieldText(param_.app_id);
  const std::string alias = FieldText(param_.alias);
  const std::string qapi_url = FieldText(param_.qapi_url);
  const std::string token = FieldText(param_.token);
  const std::string device_id = FieldText(param_.device_id);
  // The texts are locals that live until this method returns, so the pointers stay valid through
  // Init and Start.
  if (player_->Init(app_id.c_str(), alias.c_str(), qapi_url.c_str(), token.c_str(),
                    device_id.c_str(), 2, "", true) < 0)
    return -1;
  return player_->Start();
}

PlayerEngineAdapterInternal* PlayerEngineAdapterInternal::Find(Player_SDK* player) {
  if (!player)
    return nullptr;
  auto* candidate = static_cast<PlayerEngineAdapterInternal*>(player->user_data());
  std::lock_guard<std::mutex> lock(g_live_mutex);
  // The candidate is dereferenced only after the set has confirmed it; until then just its address
  // is compared. The second test turns away a player whose user data points to the internal object
  // of another one.
  if (!LiveObjects().count(candidate) || candidate->player() != player)
    return nullptr;
  return candidate;
}

void PlayerEngineAdapterInternal::OnPlayerMessage(Player_SDK* player, unsigned code,
                                                  const char* text, int, int) {
  PlayerEngineAdapterInternal* self = Find(player);
  if (!self)
    return;
  // Loaded once, so that a listener set to null meanwhile cannot slip in between the check and the
  // call.
  OstRtpPlayerEventListenerlistener* listener = self->listener_.load();
  if (!listener)
    return;
  // Codes outside 100 to 500, apart from 1002, are dropped: 501, for instance, reaches neither
  // method.
  if (code >= 100 && code <= 500)
    listener->onPlayerError(self->owner(), code, text);
  else if (code == 1002)
    listener->onPlayerFirstPicture(self->owner(), code, text);
}

void PlayerEngineAdapterInternal::OnRawVideo(Player_SDK* player, char** planes, int width,
                                             int height) {
  PlayerEngineAdapterInternal* self = Find(player);
  if (!self)
    return;
  // The planes are handed on as they came, without a copy, on the thread that delivers the
  // picture.
  if (OstPlayerRawVideoCallback callback = self->raw_video_callback_.load())
    callback(self->owner(), planes, width, height);
}

}  // namespace ostrel
