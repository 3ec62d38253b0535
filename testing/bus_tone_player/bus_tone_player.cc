/*
 * Synthesises a sine tone and keeps a shared-mode render stream supplied with it. Create opens the
 * endpoint, queues a short lead and starts the stream; after that Fill tops it up, called either
 * by the owner or by the thread that waits on the stream's event. The count of frames written
 * carries the phase from one fill to the next, so the fills join without a step.
 */
#include "testing/bus_tone_player/bus_tone_player.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/com/class_registry.h"
#include "platform/com/scoped_com_initializer.h"
#include "platform/com/task_memory.h"
#include "platform/winstub/sync_api.h"
#include "platform/winstub/utf16.h"

namespace sorvetil::testing_tools {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr REFERENCE_TIME kBufferDuration = 10000000;  // one second

}  // namespace

std::unique_ptr<BusTonePlayer> BusTonePlayer::Create(const std::string& endpoint_id,
                                                     double frequency_hz, double amplitude) {
  std::unique_ptr<BusTonePlayer> player(new BusTonePlayer(frequency_hz, amplitude));
  if (!player->Open(endpoint_id)) return nullptr;
  return player;
}

BusTonePlayer::BusTonePlayer(double frequency_hz, double amplitude)
    : frequency_hz_(frequency_hz), amplitude_(amplitude) {}

// The thread uses the client, the format and the event, so it is joined before they go. The null
// checks also cover a player whose Open failed halfway.
BusTonePlayer::~BusTonePlayer() {
  Stop();
  if (client_) client_->Stop();
  CoTaskMemFree(format_);
  if (event_) CloseHandle(event_);
}

bool BusTonePlayer::Open(const std::string& endpoint_id) {
  com::ScopedComPtr<IMMDeviceEnumerator> devices;
  if (FAILED(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL,
                              IID_IMMDeviceEnumerator, devices.ReceiveVoid())))
    return false;
  com::ScopedComPtr<IMMDevice> device;
  const HRESULT found =
      endpoint_id.empty()
          ? devices->GetDefaultAudioEndpoint(eRender, eConsole, device.Receive())
          : devices->GetDevice(winstub::Utf8ToUtf16(endpoint_id).c_str(), device.Receive());
  if (FAILED(found) ||
      FAILED(device->Activate(IID_IAudioClient, CLSCTX_ALL, nullptr, client_.ReceiveVoid())) ||
      FAILED(client_->GetMixFormat(&format_)))
    return false;
  // The bit width alone picks the sample type: 32 bits are written as float, anything else as
  // 16-bit integers.
  floats_ = format_->wBitsPerSample == 32;
  event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  // The order matters: an event-driven stream needs its handle before Start, and Fill needs the
  // render service. The first failure ends the chain.
  return event_ &&
         SUCCEEDED(client_->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK,
                                       kBufferDuration, 0, format_, nullptr)) &&
         SUCCEEDED(client_->SetEventHandle(event_)) &&
         SUCCEEDED(client_->GetService(IID_IAudioRenderClient, render_.ReceiveVoid())) &&
         Fill(20) && SUCCEEDED(client_->Start());
}

bool BusTonePlayer::Fill(int ahead_ms) {
  UINT32 padding = 0;
  if (FAILED(client_->GetCurrentPadding(&padding))) return false;
  // At 48000 Hz, 20 ms is 48 * 20 = 960 frames; with 300 still queued, 660 are added. The lead has
  // to fit the one-second buffer.
  const UINT32 wanted = format_->nSamplesPerSec / 1000 * static_cast<UINT32>(ahead_ms);
  if (padding >= wanted) return true;
  const UINT32 frames = wanted - padding;
  BYTE* data = nullptr;
  if (FAILED(render_->GetBuffer(frames, &data))) return false;
  const int channels = format_->nChannels;
  for (UINT32 frame = 0; frame < frames; ++frame) {
    // With whole-hertz tones each second ends on a full cycle, so the wrap is not heard. At 48000
    // Hz, index 48012 becomes 12, a quarter cycle of 1000 Hz and so its peak.
    const int64_t index = written_.load() + frame;
    // The phase in whole samples of one second, so it stays exact however long it plays.
    const double seconds = static_cast<double>(index % format_->nSamplesPerSec) /
                           static_cast<double>(format_->nSamplesPerSec);
    const double value = amplitude_ * std::sin(2 * kPi * frequency_hz_ * seconds);
    for (int c = 0; c < channels; ++c) {
      BYTE* at = data + (static_cast<size_t>(frame) * channels + c) * (floats_ ? 4 : 2);
      if (floats_) {
        const float sample = static_cast<float>(value);
        std::memcpy(at, &sample, 4);
      } else {
        const int16_t sample = static_cast<int16_t>(std::lrint(value * 32767.0));
        std::memcpy(at, &sample, 2);
      }
    }
  }
  if (FAILED(render_->ReleaseBuffer(frames, 0))) return false;
  written_.fetch_add(frames);
  return true;
}

void BusTonePlayer::StartThread(int ahead_ms) {
  // An earlier thread must be joined before thread_ is assigned again, and since Stop sets the
  // flag, it is cleared only afterwards.
  Stop();
  stopping_.store(false);
  // The opening fill holds only 20 ms; the whole lead is filled here, before the thread is
  // made, so the tone runs on however late the new thread gets its first turn.
  if (!Fill(ahead_ms)) return;
  thread_ = std::thread([this, ahead_ms] {
    com::ScopedCOMInitializer apartment;
    while (!stopping_.load()) {
      // The timeout lets the loop look at stopping_ even when no event comes; a timed-out wait
      // fills nothing.
      if (WaitForSingleObject(event_, 100) == WAIT_OBJECT_0 && !Fill(ahead_ms)) return;
    }
  });
}

// Ends the refilling only; the stream itself runs on until destruction. Without a thread this just
// sets the flag.
void BusTonePlayer::Stop() {
  stopping_.store(true);
  if (thread_.joinable()) thread_.join();
}

}  // namespace sorvetil::testing_tools
