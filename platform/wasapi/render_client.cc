/*
 * Lends the caller a private buffer to fill and, on release, writes it to the endpoint's render
 * stream. GetBuffer and ReleaseBuffer must alternate, which held_ enforces under the lock.
 */
#include "platform/wasapi/render_client.h"

#include <algorithm>

namespace wasapi {

RenderClient::RenderClient(IAudioClient* client, std::shared_ptr<audio_bus::Endpoint> endpoint,
                           std::shared_ptr<audio_bus::RenderStream> stream)
    : client_(client), endpoint_(std::move(endpoint)), stream_(std::move(stream)) {}

void* RenderClient::CastTo(REFIID iid) {
  return iid == IID_IAudioRenderClient ? static_cast<IAudioRenderClient*>(this) : nullptr;
}

HRESULT RenderClient::GetBuffer(UINT32 frames, BYTE** data) {
  if (!data) return E_POINTER;
  *data = nullptr;
  if (endpoint_->removed() || stream_->invalidated()) return AUDCLNT_E_DEVICE_INVALIDATED;
  std::lock_guard<std::mutex> hold(lock_);
  if (held_) return AUDCLNT_E_OUT_OF_ORDER;
  // Only free space may be asked for: with a capacity of 960 and 480 queued, 481 frames are
  // refused.
  if (frames > stream_->capacity_frames() - stream_->queued_frames())
    return AUDCLNT_E_BUFFER_TOO_LARGE;
  // Zeroed each time, so frames the caller leaves unwritten play as silence. For 480 frames of
  // 16-bit stereo this is 480 * 4 = 1920 bytes.
  buffer_.assign(static_cast<size_t>(frames) * stream_->format().bytes_per_frame(), 0);
  held_ = true;
  requested_ = frames;
  *data = buffer_.data();
  return S_OK;
}

HRESULT RenderClient::ReleaseBuffer(UINT32 frames, DWORD flags) {
  if (endpoint_->removed() || stream_->invalidated()) return AUDCLNT_E_DEVICE_INVALIDATED;
  std::lock_guard<std::mutex> hold(lock_);
  if (!held_) return AUDCLNT_E_OUT_OF_ORDER;
  // The buffer stays held after this error, so the caller can release again with a valid count.
  if (frames > requested_) return AUDCLNT_E_INVALID_SIZE;
  held_ = false;
  if (flags & AUDCLNT_BUFFERFLAGS_SILENT) std::fill(buffer_.begin(), buffer_.end(), 0);
  // The space was there at GetBuffer, and only this client fills the stream.
  return stream_->Write(buffer_.data(), frames) ? S_OK : AUDCLNT_E_BUFFER_TOO_LARGE;
}

}  // namespace wasapi
