#include "service/content/media_handler.h"

#include <unistd.h>

#include <cstring>

#include "base/logging.h"
#include "base/strings/utf_string_conversions.h"
#include "base/time/default_tick_clock.h"
#include "ipc_messages/broadcast_messages.h"
#include "service/content/broadcast/broadcast_thread.h"
#include "service/content/broadcast_context.h"
#include "service/content/media_controllor.h"
#include "service/content/read_only_section_descriptor.h"
#include "service/content/send_to_plugin.h"

namespace content {

namespace {

// Two pictures of the view size fit, as the plug-in's view may grow.
constexpr uint64_t kSectionBytesPerPixel = 6;

}  // namespace

MediaHandler::MediaHandler(const base::TickClock* tick_clock)
    : tick_clock_(tick_clock ? tick_clock : base::DefaultTickClock::GetInstance()) {
  ResizeSection(kInitialWidth, kInitialHeight);
}

MediaHandler::~MediaHandler() { CloseReadOnlySection(); }

void MediaHandler::CloseReadOnlySection() {
  if (read_only_section_ >= 0) ::close(read_only_section_);
  read_only_section_ = -1;
}

void MediaHandler::ResizeSection(int32_t width, int32_t height) {
  CloseReadOnlySection();
  section_.Unmap();
  section_.Close();
  section_size_ = 0;
  // A page's view size reaches here unchecked: the product is taken in 64 bits, where it
  // cannot wrap, and only for sides a picture can have.
  if (width < 0 || height < 0 || width > kMaxSectionSide || height > kMaxSectionSide) return;
  const uint64_t bytes =
      static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * kSectionBytesPerPixel;
  if (bytes == 0) return;
  // Without a section the size stays 0, so the next picture makes one of its own size.
  if (section_.CreateAndMapAnonymous(static_cast<size_t>(bytes)))
    section_size_ = static_cast<uint32_t>(bytes);
  else
    section_.Close();
}

void MediaHandler::OnVolume(double volume) {
  DCHECK((volume >= 0.0) && (volume <= 1.0));
  SendToPlugin(new MSG_Volume(IPC::MSG_ROUTING_NONE, volume));
}

void MediaHandler::OnRender(const uint8_t* data, int32_t length, int32_t width, int32_t height) {
  DCHECK(BroadcastThread::CurrentlyOn(BroadcastThread::UI));
  if (!data || length <= 0) return;
  const uint32_t bytes = static_cast<uint32_t>(length);
  if (bytes > section_size_) ResizeSection(width, height);

  const uint32_t now = TickCount();
  if (!paced_) {
    // The first picture only starts the clock.
    paced_ = true;
    last_hand_over_ = now;
    return;
  }
  // Unsigned difference: the counter's wrap does no harm.
  if (now - last_hand_over_ < kRenderIntervalMs) return;
  last_hand_over_ = TickCount();

  if (!section_.memory() || section_size_ < bytes) return;
  std::memcpy(section_.memory(), data, bytes);
  // One read-only reopen serves every picture of the section: a reopen walks the /proc path
  // each time, about 15 times a second.
  if (read_only_section_ < 0)
    read_only_section_ = OpenReadOnlySectionDescriptor(section_.handle());
  // Without a descriptor the plug-in would have nothing to map: nothing is announced.
  if (read_only_section_ < 0) return;
  // The message holds a duplicate of its own.
  SendToPlugin(new MSG_Render(IPC::MSG_ROUTING_NONE,
                              IPC::FileDescriptorForTransit{read_only_section_}, bytes,
                              RenderParam{width, height}));
  ++pictures_handed_over_;
}

void MediaHandler::OnLiveStatus(bool ok, const std::string& text) {
  DCHECK(BroadcastThread::CurrentlyOn(BroadcastThread::UI));
  SendToPlugin(new MSG_LiveStatus(IPC::MSG_ROUTING_NONE, ok, base::UTF8ToUTF16(text)));
}

void MediaHandler::OnDeviceResult(int32_t width, int32_t height) {
  BroadcastContext* context = GetBroadcastContext();
  if (context && context->media_controllor())
    context->media_controllor()->OnDeviceResult(width, height);
}

void MediaHandler::OnUploadStatus(int32_t code, const std::string& text) {
  DCHECK(BroadcastThread::CurrentlyOn(BroadcastThread::UI));
  SendToPlugin(new MSG_UploadStatus(IPC::MSG_ROUTING_NONE, code, base::UTF8ToUTF16(text)));
}

void MediaHandler::OnPlayStatus(int32_t code, const std::string& text) {
  DCHECK(BroadcastThread::CurrentlyOn(BroadcastThread::UI));
  SendToPlugin(new MSG_PlayStatus(IPC::MSG_ROUTING_NONE, code, base::UTF8ToUTF16(text)));
  LOG(INFO) << "OnPlayStatus:" << code << "  " << text;
}

uint32_t MediaHandler::TickCount() const {
  return static_cast<uint32_t>(
      static_cast<uint64_t>(tick_clock_->NowTicks().ToInternalValue() / 1000));
}

}  // namespace content
