/*
 * Keeps one engine adapter per stream alias and carries the engine's two return paths outward.
 * Play creates an adapter on an alias's first use and wires user data, listener and picture
 * callback before it starts; Stop and StopAll share StopEntry and then drop the map entries.
 * Engine events are copied in PostPlayStatus and reach the delegate through a posted
 * NotifyPlayStatus. Pictures skip the message loop: the static OnRawVideo finds the player through
 * g_instance, and SetVideoRawData describes the planes to the renderer, both under one lock.
 */
#include "service/media/player/media_player.h"

#include <cstring>
#include <utility>
#include <vector>

#include "base/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/synchronization/lock.h"
#include "service/media/deployment_settings.h"
#include "service/media/media_delegate.h"
#include "service/media/player/network_adapter_address.h"
#include "service/media/player/player_param.h"

namespace media {

namespace {

// Guards the process-wide instance and its render callback against the engine's picture
// thread.
base::Lock& InstanceLock() {
  // Allocated once and not deleted, so a picture arriving while the process exits still finds a
  // live lock.
  static base::Lock* lock = new base::Lock();
  return *lock;
}

// The latest constructed player receives the pictures, whichever player owns the adapter, because
// the callback carries no player pointer.
CMediaPlayer* g_instance = nullptr;  // Guarded by InstanceLock().

std::string MachineDeviceId() {
  char address[128] = {};
  if (!GetAdapterAddress(address))
    address[0] = '\0';
  return address;
}

// The array lives on the heap, so its address stays the same when the Entry holding it is moved
// into the map; the adapter keeps that raw address as its user data.
std::unique_ptr<char[]> CopyOf(const std::string& text) {
  auto copy = std::make_unique<char[]>(text.size() + 1);
  std::memcpy(copy.get(), text.c_str(), text.size() + 1);
  return copy;
}

}  // namespace

CMediaPlayer::CMediaPlayer(MediaDelegate* delegate, RenderCallback* render_callback)
    : device_id_(MachineDeviceId()),
      render_callback_(render_callback),
      delegate_(delegate),
      creator_loop_(base::MessageLoopProxy::current()),
      weak_factory_(this),
      weak_this_(weak_factory_.GetWeakPtr()) {
  DCHECK(creator_loop_.get());
  // Published last, once the members are built, since a picture may come in on another thread as
  // soon as the pointer is set.
  base::AutoLock lock(InstanceLock());
  g_instance = this;
}

CMediaPlayer::~CMediaPlayer() {
  DCHECK(thread_checker_.CalledOnValidThread());
  {
    // From here no picture reaches this player or its renderer; one already inside
    // SetVideoRawData has finished when the lock is taken.
    base::AutoLock lock(InstanceLock());
    // A newer player may have taken the slot; the older one must not unhook it.
    if (g_instance == this)
      g_instance = nullptr;
    render_callback_ = nullptr;
  }
  // The engine stops each player as it destroys it; the renderer is not told.
  for (auto& [alias, entry] : players_)
    entry.adapter.reset();
  players_.clear();
}

int32_t CMediaPlayer::Play(const std::string& alias, const std::string& token,
                           const std::string& app_id, const std::string& speaker_device,
                           const std::string& play_params) {
  DCHECK(thread_checker_.CalledOnValidThread());
  // For an alias already in the map the token and app id are ignored: the existing adapter is
  // started again with the new play parameters.
  auto found = players_.find(alias);
  if (found == players_.end()) {
    const OstRtpPlayerParam param =
        MakePlayerParam(alias, token.c_str(), app_id.c_str(), LiveApiHost(), device_id_);
    Entry entry;
    entry.adapter = std::make_unique<OstPlayerEngineAdapter>(&param);
    entry.alias_copy = CopyOf(alias);
    // User data and listener are in place before startPlay, because an event without user data has
    // no alias and would be dropped.
    entry.adapter->SetUserdata(entry.alias_copy.get());
    entry.adapter->setPlayerEventListener(this);
    entry.adapter->setVideoRawDataCallback(&CMediaPlayer::OnRawVideo);
    found = players_.emplace(alias, std::move(entry)).first;
  }
  OstPlayerEngineAdapter* adapter = found->second.adapter.get();
  const int32_t result = adapter->startPlay(play_params.c_str());
  if (!speaker_device.empty())
    adapter->SetAudioDevice(speaker_device.c_str());
  // A failed start keeps the adapter; the provider stops the alias before its next play.
  return result;
}

// Leaves the entry with a null adapter, so the caller has to remove it from the map. The
// renderer's key is the adapter's address and must therefore be computed before the reset.
// render_callback_ is read without the lock because it is written only during construction and
// destruction, on this same thread.
int32_t CMediaPlayer::StopEntry(Entry* entry) {
  const int32_t result = entry->adapter->stopPlay();
  if (render_callback_)
    render_callback_->OnRenderStop(KeyOf(entry->adapter.get()));
  // The adapter goes before the alias copy that its event callbacks may still read.
  entry->adapter.reset();
  entry->alias_copy.reset();
  return result;
}

int32_t CMediaPlayer::Stop(const std::string& alias) {
  DCHECK(thread_checker_.CalledOnValidThread());
  auto found = players_.find(alias);
  if (found == players_.end())
    return -1;
  const int32_t result = StopEntry(&found->second);
  players_.erase(found);
  return result;
}

void CMediaPlayer::StopAll() {
  DCHECK(thread_checker_.CalledOnValidThread());
  for (auto& [alias, entry] : players_)
    StopEntry(&entry);
  players_.clear();
}

int32_t CMediaPlayer::SetVolume(const std::string& alias, float volume) {
  DCHECK(thread_checker_.CalledOnValidThread());
  auto found = players_.find(alias);
  return found == players_.end() ? -1 : found->second.adapter->setVolume(volume);
}

int32_t CMediaPlayer::SetAudioDevice(const std::string& alias, const std::string& device) {
  DCHECK(thread_checker_.CalledOnValidThread());
  auto found = players_.find(alias);
  // An empty device name is refused here, while Play takes it to mean that the device is left
  // alone.
  if (found == players_.end() || device.empty())
    return -1;
  return found->second.adapter->SetAudioDevice(device.c_str());
}

bool CMediaPlayer::Find(const std::string& alias) {
  DCHECK(thread_checker_.CalledOnValidThread());
  return players_.count(alias) != 0;
}

uint64_t CMediaPlayer::PlayerKey(const std::string& alias) const {
  auto found = players_.find(alias);
  return found == players_.end() ? 0 : KeyOf(found->second.adapter.get());
}

// static
uint64_t CMediaPlayer::KeyOf(const OstPlayerEngineAdapter* adapter) {
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(adapter));
}

void CMediaPlayer::onPlayerError(OstPlayerEngineAdapter* adapter, unsigned code,
                                 const char* text) {
  PostPlayStatus(adapter, code, text, "CMediaPlayer::onPlayerError");
}

void CMediaPlayer::onPlayerFirstPicture(OstPlayerEngineAdapter* adapter, unsigned code,
                                        const char* text) {
  PostPlayStatus(adapter, code, text, "CMediaPlayer::onPlayerFirstPicture");
}

void CMediaPlayer::PostPlayStatus(OstPlayerEngineAdapter* adapter, unsigned code,
                                  const char* text, const char* function_name) {
  // The engine's text and the alias copy are valid only during this call.
  std::string message = text != nullptr ? text : "";
  const char* alias_copy =
      adapter != nullptr ? static_cast<const char*>(adapter->GetUserdata()) : nullptr;
  std::string alias = alias_copy != nullptr ? alias_copy : "";
  if (alias.empty())
    return;
  // The weak pointer lets an event still queued when the player is destroyed fall away instead of
  // calling into it.
  creator_loop_->PostTask(FROM_HERE_WITH_EXPLICIT_FUNCTION(function_name),
                          base::Bind(&CMediaPlayer::NotifyPlayStatus, weak_this_,
                                     std::move(alias), static_cast<int32_t>(code),
                                     std::move(message)));
}

void CMediaPlayer::NotifyPlayStatus(const std::string& alias, int32_t code,
                                    const std::string& text) {
  DCHECK(thread_checker_.CalledOnValidThread());
  if (delegate_)
    delegate_->OnPlayStatus(code, text);
  LOG(INFO) << "PlayerError: alias = " << alias << " event = " << code << " msg = " << text;
}

// static
void CMediaPlayer::OnRawVideo(OstPlayerEngineAdapter* adapter, char** planes, int width,
                              int height) {
  // The lock is held through the renderer's call, which is what makes the destructor wait for a
  // picture in flight. A renderer must not create or destroy a player from inside OnRenderFrame,
  // as both take this same non-recursive lock.
  base::AutoLock lock(InstanceLock());
  if (g_instance)
    g_instance->SetVideoRawData(adapter, planes, width, height);
}

void CMediaPlayer::SetVideoRawData(OstPlayerEngineAdapter* adapter, char** planes, int width,
                                   int height) {
  InstanceLock().AssertAcquired();
  if (!render_callback_)
    return;
  // A picture the renderer could not read is dropped here rather than handed on.
  if (planes == nullptr || planes[0] == nullptr || planes[1] == nullptr ||
      planes[2] == nullptr || width <= 0 || height <= 0) {
    return;
  }
  LOG(INFO) << "SetVideoRawData:";
  RenderPictureDesc picture;
  picture.y = reinterpret_cast<const uint8_t*>(planes[0]);
  picture.u = reinterpret_cast<const uint8_t*>(planes[1]);
  picture.v = reinterpret_cast<const uint8_t*>(planes[2]);
  picture.y_stride = width;
  picture.u_stride = width / 2;
  picture.v_stride = width / 2;
  picture.width = width;
  picture.height = height;
  const uint32_t w = static_cast<uint32_t>(width);
  const uint32_t h = static_cast<uint32_t>(height);
  // I420 holds a full luma plane and two quarter-size chroma planes: 640 x 360 gives 230400 * 3 /
  // 2 = 345600 bytes.
  picture.byte_count = w * h * 3 / 2;
  render_callback_->OnRenderFrame(KeyOf(adapter), picture);
}

}  // namespace media
