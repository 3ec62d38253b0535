// The service's MediaDelegate: turns each media event into one message to the plug-in, and
// owns the shared section through which preview pictures reach it.
//
// Preview hand-over: the section is an anonymous sealed memory file of width x height x 6
// bytes, made once and made anew only when a picture does not fit. At most one picture per
// 65 ms is copied to its start (24-bit pixels blue, green, red, rows of width x 3 bytes, bottom
// row first) and announced by MSG_Render with a read-only descriptor of the section (a
// duplicate of one read-only reopen, kept with the section), its byte count and the picture's
// size; pictures in between are dropped before any copy. The plug-in maps the descriptor
// read-only and closes it; the next picture overwrites the section.
//
// Main thread only.
#ifndef SERVICE_CONTENT_MEDIA_HANDLER_H_
#define SERVICE_CONTENT_MEDIA_HANDLER_H_

#include <cstdint>
#include <string>

#include "base/process/shared_memory.h"
#include "base/threading/thread_checker.h"
#include "service/media/media_delegate.h"

namespace base {
class TickClock;
}  // namespace base

namespace content {

class MediaHandler final : public media::MediaDelegate {
 public:
  static constexpr uint32_t kRenderIntervalMs = 65;
  // Pictures and page views larger than this on either side make no section.
  static constexpr int32_t kMaxSectionSide = 4096;
  static constexpr int32_t kInitialWidth = 320;
  static constexpr int32_t kInitialHeight = 240;

  // Pictures are paced by the milliseconds of `tick_clock` cut to 32 bits, as the system's
  // tick counter runs; null takes the system's clock. Not owned; it outlives the handler.
  explicit MediaHandler(const base::TickClock* tick_clock = nullptr);
  ~MediaHandler();
  MediaHandler(const MediaHandler&) = delete;
  MediaHandler& operator=(const MediaHandler&) = delete;

  // Makes the section anew for width x height x 6 bytes. A side below 0 or above
  // kMaxSectionSide, or a section that cannot be made, leaves no section and size 0.
  void ResizeSection(int32_t width, int32_t height);

  // The bytes requested for the current section; 0 when there is none.
  uint32_t section_size() const { return section_size_; }
  // The service's own descriptor of the section, -1 when there is none.
  int section_handle() const { return section_.handle(); }
  // The MSG_Render messages sent so far.
  int64_t pictures_handed_over() const { return pictures_handed_over_; }

  // media::MediaDelegate:
  void OnVolume(double volume) override;
  void OnRender(const uint8_t* data, int32_t length, int32_t width, int32_t height) override;
  void OnLiveStatus(bool ok, const std::string& text) override;
  void OnDeviceResult(int32_t width, int32_t height) override;
  void OnUploadStatus(int32_t code, const std::string& text) override;
  void OnPlayStatus(int32_t code, const std::string& text) override;

 private:
  uint32_t TickCount() const;
  void CloseReadOnlySection();

  const base::TickClock* const tick_clock_;
  uint32_t section_size_ = 0;
  base::SharedMemory section_;
  // A read-only reopen of the section, made at its first hand-over and kept until the section
  // goes; -1 when there is none.
  int read_only_section_ = -1;
  // The tick count of the last hand-over; set by the first picture, which is dropped.
  bool paced_ = false;
  uint32_t last_hand_over_ = 0;
  int64_t pictures_handed_over_ = 0;
  base::ThreadChecker thread_checker_;
};

}  // namespace content

#endif  // SERVICE_CONTENT_MEDIA_HANDLER_H_
