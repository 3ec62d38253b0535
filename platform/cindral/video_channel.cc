/*
 * Carries packets through to pictures and notifications. OnPacket puts each packet into the
 * reorder buffer, and Release moves whatever is ready through the depacketizer to HandleUnit,
 * which decodes it and passes the pictures to Show. OnTick calls Release too, because a gap's wait
 * can run out while no packet arrives. waiting_for_key_ decides which units reach the decoder, and
 * the drop counters gather until the next tick reports them.
 */
#include "platform/cindral/video_channel.h"

#include <limits>
#include <utility>

#include "platform/cindral/engine_callbacks.h"
#include "platform/cindral/rtp_packet_parser.h"

namespace cindral {

namespace {

// Saturates instead of wrapping, since notifications take int arguments: 3000000000 becomes
// 2147483647.
int ClampToInt(int64_t value) {
  if (value > std::numeric_limits<int>::max())
    return std::numeric_limits<int>::max();
  if (value < std::numeric_limits<int>::min())
    return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

}  // namespace

std::shared_ptr<VideoChannel> VideoChannel::Create(void* user, int reorder_wait_ms) {
  // The decoder is made first, so a channel that exists has one.
  std::unique_ptr<VideoDecoder> decoder = VideoDecoder::Create();
  if (!decoder)
    return nullptr;
  return std::shared_ptr<VideoChannel>(
      new VideoChannel(user, reorder_wait_ms, std::move(decoder)));
}

VideoChannel::VideoChannel(void* user, int reorder_wait_ms, std::unique_ptr<VideoDecoder> decoder)
    : user_(user), reorder_(kReorderCapacity, reorder_wait_ms), decoder_(std::move(decoder)) {}

void VideoChannel::OnPacket(std::vector<uint8_t> packet, int64_t arrival_ms, int /*mark*/) {
  RtpPacketView view;
  if (!ParseRtpPacket(packet.data(), packet.size(), &view))
    return;
  // The buffer needs just the sequence number and SSRC for ordering; Release parses the bytes
  // again when their turn comes.
  BufferedRtpPacket buffered{std::move(packet), view.sequence_number, view.ssrc, arrival_ms};
  const RtpReorderBuffer::InsertOutcome outcome = reorder_.Insert(std::move(buffered), arrival_ms);
  // Duplicates are not counted. Two packets late by 30 and 50 ms add 2 to the count and 80 to the
  // delay.
  if (outcome.result == RtpReorderBuffer::InsertResult::kLate) {
    ++dropped_packets_;
    dropped_delay_ms_ += outcome.late_by_ms;
  }
  Release(arrival_ms);
}

void VideoChannel::OnTick(int64_t now_ms) {
  const int refused = TakeRefusedCount();
  // Refused packets raise the count but add no delay; taking them before ReportDrops puts them
  // into this tick's report.
  dropped_packets_ += refused;
  Release(now_ms);
  ReportDrops();
}

void VideoChannel::Release(int64_t now_ms) {
  std::vector<H264AccessUnit> units;
  for (BufferedRtpPacket& packet : reorder_.PopReady(now_ms)) {
    RtpPacketView view;
    if (ParseRtpPacket(packet.data.data(), packet.data.size(), &view))
      depacketizer_.AddPacket(view, packet.arrival_ms, &units);
  }
  for (H264AccessUnit& unit : units)
    HandleUnit(std::move(unit));
}

void VideoChannel::HandleUnit(H264AccessUnit unit) {
  const EngineCallbacks& callbacks = EngineCallbacks::Get();
  // A damaged unit is dropped even when it is a key unit. For key, damaged, non-key, key, the
  // first and last are decoded and the two between are each notified as failed.
  if (unit.damaged || (waiting_for_key_ && !unit.key)) {
    // Later units refer to this one: the pictures resume with the next key unit.
    waiting_for_key_ = true;
    callbacks.Notify(user_, kNotifyVideoFrameFailed, unit.key ? 1 : 0, 0);
    return;
  }
  // Sent before decoding, so a key unit that the decoder then refuses has still been reported.
  if (unit.key)
    callbacks.Notify(user_, kNotifyKeyFrameSize, ClampToInt(static_cast<int64_t>(unit.annexb.size())), 0);
  std::vector<I420Picture> pictures;
  if (!decoder_->Decode(unit.annexb.data(), unit.annexb.size(), &pictures)) {
    CINDRAL_LOG(kLogWarning, "decoding a video frame of %zu bytes failed", unit.annexb.size());
    callbacks.Notify(user_, kNotifyVideoDecoderFailed, 0, 0);
    waiting_for_key_ = true;
  } else {
    waiting_for_key_ = false;
  }
  // Runs after a failed decode too: pictures that came out before the failure are still shown.
  for (I420Picture& picture : pictures)
    Show(&picture, unit);
}

void VideoChannel::Show(I420Picture* picture, const H264AccessUnit& unit) {
  const EngineCallbacks& callbacks = EngineCallbacks::Get();
  // The size starts at 0x0 and decoded pictures have positive sizes, so the first picture is
  // announced before it is handed over.
  if (picture->width != width_ || picture->height != height_) {
    width_ = picture->width;
    height_ = picture->height;
    CINDRAL_LOG(kLogInfo, "video size %dx%d", width_, height_);
    callbacks.Notify(user_, kNotifyVideoResolution, width_, height_);
  }
  // Loaded once, so the pointer tested for null is the one called even if another thread changes
  // the callback meanwhile.
  const RawVideoCallback raw_video = callbacks.raw_video.load();
  if (raw_video != nullptr) {
    // The planes point into the picture itself, which is gone once HandleUnit returns.
    char* planes[3] = {reinterpret_cast<char*>(picture->y.data()),
                       reinterpret_cast<char*>(picture->u.data()),
                       reinterpret_cast<char*>(picture->v.data())};
    raw_video(user_, planes, picture->width, picture->height);
  }
  callbacks.Notify(user_, kNotifyVideoFrameShown, 0, 0);
  // Sent once per channel. Without a window the flag stays false, so a window set later gets it
  // with the next picture.
  if (!announced_rendered_ && window_.load() != nullptr) {
    announced_rendered_ = true;
    callbacks.Notify(user_, kNotifyFirstVideoRendered, 0, 0);
  }
  if (unit.wall_clock_stamp) {
    // The delay runs from the stamp's arrival to now: arrived at 1000 and shown at 1040 gives 40.
    callbacks.Notify(user_, kNotifyPlayDelaySample, *unit.wall_clock_stamp,
                     ClampToInt(NowMs() - unit.stamp_arrival_ms));
  }
}

void VideoChannel::ReportDrops() {
  if (dropped_packets_ == 0)
    return;
  EngineCallbacks::Get().Notify(user_, kNotifyVideoJitterDrops, dropped_packets_,
                                ClampToInt(dropped_delay_ms_));
  // Cleared so that each report covers just the time since the one before.
  dropped_packets_ = 0;
  dropped_delay_ms_ = 0;
}

}  // namespace cindral
