/*
 * Lends out a loopback stream's packets one at a time, without copying them. GetBuffer holds the
 * stream's current packet and returns a pointer into it; ReleaseBuffer then either consumes that
 * packet or puts it back. The held packet, guarded by the lock, is what tells an in-order call
 * from an out-of-order one.
 */
#include "platform/wasapi/capture_client.h"

#include "platform/wasapi/core_audio_faults.h"

namespace wasapi {

CaptureClient::CaptureClient(IAudioClient* client, std::shared_ptr<audio_bus::Endpoint> endpoint,
                             std::shared_ptr<audio_bus::LoopbackStream> stream)
    : client_(client), endpoint_(std::move(endpoint)), stream_(std::move(stream)) {}

CaptureClient::~CaptureClient() {
  // A client destroyed between GetBuffer and ReleaseBuffer consumes its packet, as a full release
  // would.
  if (held_) stream_->ReleasePacket();
}

void* CaptureClient::CastTo(REFIID iid) {
  return iid == IID_IAudioCaptureClient ? static_cast<IAudioCaptureClient*>(this) : nullptr;
}

HRESULT CaptureClient::GetBuffer(BYTE** data, UINT32* frames, DWORD* flags,
                                 UINT64* device_position, UINT64* counter_position) {
  if (!data || !frames || !flags) return E_POINTER;
  *data = nullptr;
  *frames = 0;
  *flags = 0;
  // Runs before lock_ is taken, so a hook that blocks this thread does not stall a ReleaseBuffer
  // on another.
  const HRESULT fault = CoreAudioFaults::Get().PacketFault();
  if (FAILED(fault)) return fault;
  if (endpoint_->removed() || stream_->invalidated()) return AUDCLNT_E_DEVICE_INVALIDATED;
  std::lock_guard<std::mutex> hold(lock_);
  if (held_) return AUDCLNT_E_OUT_OF_ORDER;
  held_ = stream_->HoldPacket();
  // This is a success code, so FAILED() does not catch it; callers must look at the zero frame
  // count or the code itself.
  if (!held_) return AUDCLNT_S_BUFFER_EMPTY;
  *data = const_cast<BYTE*>(held_->data.data());
  *frames = static_cast<UINT32>(held_->frames);
  *flags = (held_->silent ? AUDCLNT_BUFFERFLAGS_SILENT : 0) |
           (held_->discontinuity ? AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY : 0);
  if (device_position) *device_position = held_->position;
  if (counter_position) *counter_position = held_->time;
  return S_OK;
}

HRESULT CaptureClient::ReleaseBuffer(UINT32 frames) {
  if (endpoint_->removed() || stream_->invalidated()) return AUDCLNT_E_DEVICE_INVALIDATED;
  std::lock_guard<std::mutex> hold(lock_);
  if (!held_) return AUDCLNT_E_OUT_OF_ORDER;
  // Nothing taken: the packet stays for the next GetBuffer.
  if (frames == 0) {
    held_ = nullptr;
    stream_->UnholdPacket();
    return S_OK;
  }
  // No partial release: a 480-frame packet takes 480 or 0, and after 200 it stays held for another
  // try.
  if (frames != held_->frames) return AUDCLNT_E_INVALID_SIZE;
  held_ = nullptr;
  stream_->ReleasePacket();
  return S_OK;
}

HRESULT CaptureClient::GetNextPacketSize(UINT32* frames) {
  if (!frames) return E_POINTER;
  const HRESULT fault = CoreAudioFaults::Get().PacketFault();
  if (FAILED(fault)) return fault;
  if (endpoint_->removed() || stream_->invalidated()) return AUDCLNT_E_DEVICE_INVALIDATED;
  *frames = static_cast<UINT32>(stream_->NextPacketFrames());
  return S_OK;
}

}  // namespace wasapi
