/*
 * Keeps what the sending and receiving sides of one SSRC have in common, while the derived sides
 * do the actual packet, report and timer work through virtual calls. Incoming packets pass through
 * OnRTP to the FEC and media handlers, and a report ends in OnRTCP, which settles closing and
 * activity. The sequence list is judged relative to highest_sequence_, so both must come from the
 * same stream. Nothing here locks, because callers already hold the transport's mutex.
 */
#include "engine/transport/rtp_trans/rtp_session.h"

#include <algorithm>

#include "engine/transport/avformat/clock.h"
#include "engine/transport/avformat/rtcp_bye.h"
#include "engine/transport/log/log.h"
#include "engine/transport/common/rtp_sequence_order.h"
#include "engine/transport/rtp_trans/fec_payload_xor.h"
#include "engine/transport/rtp_trans/rtp_trans.h"
#include "engine/transport/sdk/transport_config.h"

namespace ostrel {

RTPSession::RTPSession(RTPTrans* transport, rtcTransportConfig* config, uint32_t ssrc,
                       int payload_type)
    : ssrc_(ssrc),
      transport_(transport),
      config_(config),
      payload_type_(IsFecPayloadType(payload_type) ? 0 : payload_type),
      media_seen_(!IsFecPayloadType(payload_type)),
      clock_(transport->clock()) {
  // Counting creation as activity gives a new session the full alive time before the transport's
  // timer can find it dead.
  last_activity_ms_ = clock_->NowMs();
}

RTPSession::~RTPSession() = default;

void RTPSession::OnRTP(const uint8_t* packet, uint32_t length, int64_t now_ms) {
  const int payload_type = packet[1] & 0x7F;
  const bool media = !IsFecPayloadType(payload_type);
  if (media && !media_seen_) {
    payload_type_ = payload_type;
    media_seen_ = true;
  }
  // FEC handling runs before media handling, and after the payload type is settled, so both
  // handlers see the final payload_type().
  ProcessFec(packet, length, now_ms);
  if (media)
    ProcessMedia(packet, length, now_ms);
}

void RTPSession::OnRTCP(const avformat::RtcpReportInfo& info, int64_t now_ms) {
  if (info.flags & avformat::kRtcpFlagBye)
    closed_ = 1;
  if (!closed_)
    last_activity_ms_ = now_ms;
}

bool RTPSession::NackListTooLarge() const {
  const uint32_t limit = LoadConfigField(config_->max_nacklst_size);
  return limit != 0 && sequence_list_.size() > limit;
}

bool RTPSession::OldestNackTooOld() const {
  uint16_t oldest = 0;
  if (!OldestSequence(&oldest))
    return false;
  return RtpSequenceAge(highest_sequence_, oldest) > TrackedAgeLimit();
}

uint32_t RTPSession::TrackedAgeLimit() const {
  const uint32_t limit = LoadConfigField(config_->max_packet_age);
  return limit == 0 ? kLongestTrackedAge : std::min(limit, kLongestTrackedAge);
}

void RTPSession::SendBye() {
  avformat::Bye bye;
  bye.SetSenderSsrc(ssrc_);
  transport_->SendRTCP(ssrc_, &bye);
  OSTREL_LOG(kLogDbg, "send byte, ssrc %u", ssrc_);
}

void RTPSession::XorFecAccumulate(const uint8_t* source, uint32_t length, uint8_t* destination) {
  // Zero padding to whole units XORs nothing, so only the source's own bytes are touched.
  XorBytesInto(destination, source, std::min<uint32_t>(length, kWorkBufferSize));
}

bool RTPSession::OldestSequence(uint16_t* sequence) const {
  if (sequence_list_.empty())
    return false;
  // The oldest number is the one of greatest age: walking up from just after the newest one
  // (age 65535) towards it (age 0), wrapping at 65535, meets the entries oldest first.
  const uint16_t after_newest = static_cast<uint16_t>(highest_sequence_ + 1);
  // With newest 5 and entries {3, 65530} the search starts at 6 and finds 65530. With newest 1000
  // and the single entry 1000 it runs off the end and wraps to the beginning.
  auto oldest = sequence_list_.lower_bound(after_newest);
  if (oldest == sequence_list_.end())
    oldest = sequence_list_.begin();
  *sequence = oldest->first;
  return true;
}

std::optional<int64_t> RTPSession::NextTimerDueMs(int64_t /*now_ms*/) const {
  return std::nullopt;
}

void RTPSession::SampleBitrate(int64_t now_ms) {
  const int64_t elapsed = now_ms - last_sample_time_ms_;
  if (elapsed <= kRateSampleIntervalMs)
    return;
  // Unsigned subtraction keeps the difference right when bytes_ wraps past 32 bits between
  // samples.
  const uint32_t counted = bytes_ - bytes_at_last_sample_;
  // Bytes per millisecond times 8 is kbit/s, and the division truncates first: 250000 bytes in
  // 2000 ms give 125 * 8 = 1000, while 1999 bytes in 1001 ms give 8.
  bitrate_ = static_cast<uint32_t>(counted / static_cast<uint64_t>(elapsed)) * 8;
  bytes_at_last_sample_ = bytes_;
  last_sample_time_ms_ = now_ms;
}

}  // namespace ostrel
