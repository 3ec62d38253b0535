/*
 * Writes one AAC frame as one RTP packet and decides its time stamp. A call first settles which
 * stream the frame belongs to, then refuses bad input, and only then takes a place on the timeline
 * and a sequence number, so a refused frame uses up neither.
 */
#include "engine/sessions/superlogic/rtp_enc_aac_packetizer.h"

#include <cstring>

#include "engine/transport/common/big_endian.h"

namespace ostrel {
namespace {

constexpr char kLocation[] = "Package_AAC_RTP";
constexpr uint32_t kAudioClockKhz = 48;
// Drift, in ms, beyond which the count follows the capture clock again.
constexpr int kMaxDriftMs = 200;
constexpr uint8_t kAacRtpVersionWithExtension = 0x90;
constexpr int kAacExtensionWords = 2;
// The tag fills the last two bytes of the 24: 12 of RTP header, 4 of extension header and 8 for
// the two extension words.
constexpr int kTagOffset = 22;

}  // namespace

uint32_t AacRtpPacketizer::PlaceOnTimeline(uint32_t timestamp_ms, uint32_t step) {
  const uint32_t ideal = (timestamp_ms - first_timestamp_ms_) * kAudioClockKhz;
  // The subtraction wraps in 32 bits and is then read as signed, so a frame behind the count gives
  // a small negative distance.
  const int32_t diff = static_cast<int32_t>(ideal - frame_count_ * step);
  const int32_t drift_ms = diff / static_cast<int32_t>(kAudioClockKhz);
  const int64_t two_steps = 2 * int64_t{step};
  if (drift_ms > kMaxDriftMs || drift_ms < -kMaxDriftMs) {
    // The count is not advanced here, so the next frame on time repeats this stamp. With step
    // 2048, a frame 1000 ms after the origin gives 48000 / 2048 = 23.
    frame_count_ = ideal / step;
    return frame_count_ * step;
  }
  // With a count of 3 and step 2048, a frame at 300 ms is 14400 - 6144 = 8256 units ahead, over
  // the limit of 4096. It gets stamp 4 * 2048, and the count becomes 5.
  if (diff > two_steps) {
    const uint32_t timestamp = (frame_count_ + 1) * step;
    frame_count_ += 2;
    return timestamp;
  }
  // Repeats the previous stamp and leaves the count alone, so the capture clock can catch up.
  if (diff < -two_steps)
    return (frame_count_ - 1) * step;
  return frame_count_++ * step;
}

int AacRtpPacketizer::Packetize(uint32_t ssrc, const uint8_t* data, int size, uint8_t* out,
                                uint32_t timestamp_ms, int tag, int step, RtpEncErrorSink* sink) {
  if (!had_first_call_) {
    had_first_call_ = true;
    first_timestamp_ms_ = timestamp_ms;
    last_ssrc_ = ssrc;
  } else if (ssrc != last_ssrc_) {
    last_ssrc_ = ssrc;
    frame_count_ = 0;
    first_timestamp_ms_ = timestamp_ms;
    sequence_number_ = 0;
  }
  if (size > kMaxFrameSize) {
    sink->OnError(kAacRtpError, kLocation, FormatRtpEncError("too large aac  frame size %d", size));
    return 0;
  }
  // Nothing to place without a frame length, and nothing to copy without bytes.
  if (step <= 0 || size < 0 || out == nullptr || (data == nullptr && size > 0)) {
    sink->OnError(kAacRtpError, kLocation,
                  FormatRtpEncError("invalid aac frame size %d step %d", size, step));
    return 0;
  }
  const uint32_t rtp_timestamp = PlaceOnTimeline(timestamp_ms, static_cast<uint32_t>(step));

  // The zeros also serve as content: the extension's first three bytes and the bytes in front of
  // the tag are not written again.
  std::memset(out, 0, kHeaderSize);
  out[0] = kAacRtpVersionWithExtension;
  out[1] = kPayloadType;
  store_be16(out + 2, sequence_number_);
  store_be32(out + 4, rtp_timestamp);
  store_be32(out + 8, ssrc);
  out[15] = kAacExtensionWords;
  store_be16(out + kTagOffset, static_cast<uint16_t>(tag));
  if (size > 0)
    std::memcpy(out + kHeaderSize, data, static_cast<size_t>(size));
  ++sequence_number_;
  return size + kHeaderSize;
}

}  // namespace ostrel
