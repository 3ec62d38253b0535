// One player's video: packets are put back in order, rebuilt into access units, decoded and
// shown, which here means handed to the raw-video callback. The channel's thread sends the
// video notifications: 1203 before the first picture and at every size change, 1200 for every
// picture shown, 1208 for the first picture shown while a window is set, 1204 for a picture
// whose unit carried the sender's wall-clock stamp, 1205 for every key unit, 1201 for a unit
// lost to packet loss or waiting for a key unit, 1202 when the decoder fails, 1209 for packets
// that came too late for the reorder buffer.
#ifndef PLATFORM_CINDRAL_VIDEO_CHANNEL_H_
#define PLATFORM_CINDRAL_VIDEO_CHANNEL_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/cindral/channel_worker.h"
#include "platform/cindral/h264_depacketizer.h"
#include "platform/cindral/rtp_reorder_buffer.h"
#include "platform/cindral/video_decoder.h"

namespace cindral {

class VideoChannel : public ChannelWorker {
 public:
  // Enough for a large key frame in flight behind a gap.
  static constexpr size_t kReorderCapacity = 2048;

  // `reorder_wait_ms`: how long packets behind a gap wait for the missing ones.
  static std::shared_ptr<VideoChannel> Create(void* user, int reorder_wait_ms);

  void SetWindow(void* window) { window_.store(window); }

 protected:
  void OnPacket(std::vector<uint8_t> packet, int64_t arrival_ms, int mark) override;
  void OnTick(int64_t now_ms) override;

 private:
  VideoChannel(void* user, int reorder_wait_ms, std::unique_ptr<VideoDecoder> decoder);

  void Release(int64_t now_ms);
  void HandleUnit(H264AccessUnit unit);
  void Show(I420Picture* picture, const H264AccessUnit& unit);
  void ReportDrops();

  void* const user_;
  std::atomic<void*> window_{nullptr};  // set by the host's thread, read by the channel's
  // The rest belongs to the channel's thread.
  RtpReorderBuffer reorder_;
  H264Depacketizer depacketizer_;
  std::unique_ptr<VideoDecoder> decoder_;
  bool waiting_for_key_ = true;
  bool announced_rendered_ = false;
  int width_ = 0;
  int height_ = 0;
  int dropped_packets_ = 0;
  int64_t dropped_delay_ms_ = 0;
};

}  // namespace cindral

#endif  // PLATFORM_CINDRAL_VIDEO_CHANNEL_H_
