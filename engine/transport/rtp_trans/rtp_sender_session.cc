/*
 * Protects sent media with key-frame copies and XOR parity, resends on NACK and reports on what
 * went out. ProcessFec rebuilds parity from the transport's packet cache, so a packet must be
 * cached before it is passed in if it is to be covered. ProcessMedia records the newest timestamp
 * and send time; OnTimer turns them into sender reports and the two sending flags, and AnswerNack
 * judges a packet's age by them. The steady flag gates GetEstimate, whose estimator is fed by
 * receiver reports from OnRTCP. Both FEC builders share one work buffer, so each packet is sent
 * before the next is begun.
 */
#include "engine/transport/rtp_trans/rtp_sender_session.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/transport/avformat/clock.h"
#include "engine/transport/avformat/rtcp_sdes.h"
#include "engine/transport/avformat/rtcp_sender_report.h"
#include "engine/transport/common/rtp_sequence_order.h"
#include "engine/transport/log/log.h"
#include "engine/transport/media_manager/rtp_block.h"
#include "engine/transport/rtp_trans/fec_payload_xor.h"
#include "engine/transport/rtp_trans/rtp_sender_trans.h"
#include "engine/transport/sdk/transport_config.h"
#include "engine/transport/util/process_settings.h"

namespace ostrel {
namespace {

constexpr uint8_t kRtpVersionByte = 0x80;
constexpr uint8_t kMarkerBit = 0x80;
constexpr int kNalFuA = 28;
constexpr int kNalIdrSlice = 5;
// Trace lines list sequence numbers in a text kept below this size.
constexpr size_t kMemberListLimit = 1000;

uint16_t ReadU16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]); }

uint32_t ReadU32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
         static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
}

void WriteU16(uint8_t* bytes, uint16_t value) {
  bytes[0] = static_cast<uint8_t>(value >> 8);
  bytes[1] = static_cast<uint8_t>(value);
}

void WriteU32(uint8_t* bytes, uint32_t value) {
  bytes[0] = static_cast<uint8_t>(value >> 24);
  bytes[1] = static_cast<uint8_t>(value >> 16);
  bytes[2] = static_cast<uint8_t>(value >> 8);
  bytes[3] = static_cast<uint8_t>(value);
}

void AppendMember(std::string* list, int sequence) {
  char item[16];
  const int written = std::snprintf(item, sizeof(item), "%d,", sequence);
  // A number that would bring the text to the limit is dropped whole, so a long list ends short
  // but not with a cut number.
  if (written > 0 && list->size() + static_cast<size_t>(written) < kMemberListLimit)
    list->append(item, static_cast<size_t>(written));
}

// The XOR of the recovery fields over the members of one FEC packet found so far. The member
// list only feeds the trace lines, so it is only written when they will be: formatting it cost
// more than the rest of the header work together.
struct FecAccumulator {
  explicit FecAccumulator(bool list_members) : list_members(list_members) {}

  const bool list_members;
  bool any = false;
  uint32_t first_timestamp = 0;
  uint8_t payload_type = 0;
  uint8_t marker = 0;
  uint8_t first_byte = 0;
  uint16_t length = 0;
  uint32_t timestamp = 0;
  uint32_t longest = 0;
  std::string members;

  // Needs at least 8 readable bytes; both callers skip members shorter than the 12-byte RTP
  // header. XOR is its own inverse: adding the fields of the members that arrived to these sums
  // leaves the fields of a single lost one.
  void Add(const uint8_t* packet, uint16_t packet_length, uint16_t sequence) {
    const uint32_t packet_timestamp = ReadU32(packet + 4);
    if (!any)
      first_timestamp = packet_timestamp;
    any = true;
    payload_type ^= packet[1] & 0x7F;
    marker ^= packet[1] & kMarkerBit;
    first_byte ^= packet[0];
    length ^= packet_length;
    timestamp ^= packet_timestamp;
    longest = std::max<uint32_t>(longest, packet_length);
    if (list_members)
      AppendMember(&members, sequence);
  }
};

}  // namespace

RTPSendSession::XorFecShape RTPSendSession::ClampXorFecShape(uint32_t count,
                                                             uint32_t interleave) {
  if (count == 0 || interleave == 0)
    return {count, interleave};
  // Mask bit (count - 1) x interleave must exist: keep the interleave within the mask and
  // then as many packets per FEC packet as still fit.
  interleave = std::min(interleave, kXorFecMaskBits);
  // With an interleave of 5 this allows 23 / 5 + 1 = 5 packets, the last at mask bit 20, so a
  // configured 10 x 5 becomes 5 x 5. An interleave of 30 is first cut to 24, which leaves room for
  // one packet.
  count = std::min(count, (kXorFecMaskBits - 1) / interleave + 1);
  return {count, interleave};
}

uint32_t RTPSendSession::ClampGroupFecField(uint32_t value) {
  // Larger values would be cut by the byte casts when the header is written; 256 would go out as
  // 0.
  return std::min(value, kMaxGroupFecField);
}

RTPSendSession::RTPSendSession(RTPSendTrans* transport, rtcTransportConfig* config,
                               uint32_t ssrc, int payload_type)
    : RTPSession(transport, config, ssrc, payload_type),
      send_transport_(transport),
      estimator_(std::make_unique<SendSideBandwidthEstimation>()) {
  // Comes last because a registered session can be given a bitrate, which needs estimator_ to
  // exist.
  send_transport_->RegisterSession(this);
}

RTPSendSession::~RTPSendSession() { send_transport_->UnregisterSession(this); }

void RTPSendSession::ProcessFec(const uint8_t* packet, uint32_t length, int64_t now_ms) {
  SendKeyFrameCopies(packet, length);

  const int packet_type = packet[1] & 0x7F;
  uint32_t count = LoadConfigField(config()->fec_rtp_count);
  if (count == 0) {
    if (packet_type != kAudioPayloadType)
      return;
    count = 4;
  }
  const uint32_t interleave = LoadConfigField(config()->fec_interleave_package_val);
  if (interleave == 0) {
    ProcessGroupFec(packet, length, now_ms);
    return;
  }
  const XorFecShape shape = ClampXorFecShape(count, interleave);
  // Parity over one member is no more than that packet's own content, so a plain second copy is
  // sent, which needs no FEC decoding.
  if (shape.count == 1 && shape.interleave == 1) {
    transport()->SendRTP(ssrc(), packet, length);
    bytes_ += length;
    return;
  }
  const uint16_t sequence = ReadU16(packet + 2);
  // FEC goes out once per full block: with 5 x 4, sequence 20 closes the block 1 to 20. Sequence 0
  // is a multiple of every span and is ruled out by name.
  if (sequence == 0 || sequence % (shape.count * shape.interleave) != 0)
    return;
  SendXorFec(sequence, shape);
}

void RTPSendSession::SendKeyFrameCopies(const uint8_t* packet, uint32_t length) {
  const uint32_t copies = LoadConfigField(config()->keyframe_redundancy);
  if ((packet[1] & 0x7F) != kVideoPayloadType || copies == 0)
    return;
  uint32_t offset = 12;
  if (packet[0] & 0x10) {
    if (length < 16)
      return;
    // The extension header is 4 bytes and its length field counts 32-bit words, so a value of 2
    // moves the payload start from 12 to 24.
    offset += 4 + 4 * static_cast<uint32_t>(ReadU16(packet + 14));
  }
  if (offset >= length)
    return;
  int nal_type = packet[offset] & 0x1F;
  if (nal_type == kNalFuA) {
    if (offset + 1 >= length)
      return;
    nal_type = packet[offset + 1] & 0x1F;
  }
  if (nal_type != kNalIdrSlice)
    return;
  for (uint32_t i = 0; i < copies; ++i) {
    transport()->SendRTP(ssrc(), packet, length);
    bytes_ += length;
  }
}

// Sends one parity packet for each interleave column of the block that ends at `sequence`, so a
// burst of up to `interleave` losses takes at most one member from each column. With 5 x 4 and
// sequence 20 the columns run from 1, 5, 9, 13, 17 to 4, 8, 12, 16, 20.
void RTPSendSession::SendXorFec(uint16_t sequence, const XorFecShape& shape) {
  const uint32_t span = shape.count * shape.interleave;
  const bool tracing = LogGetLevel() <= kLogRtcp;
  for (uint32_t i = 0; i < shape.interleave; ++i) {
    // Only the header needs clearing: the payload field is written whole by FecPayloadXor up
    // to the longest member, which is where the packet ends.
    std::memset(packet_work_buffer_, 0, kXorFecHeaderSize);
    packet_work_buffer_[0] = kRtpVersionByte;
    packet_work_buffer_[1] = kMarkerBit | kXorFecPayloadType;
    // The cast wraps modulo 65536, so a block that began before a sequence wrap still names the
    // right members. For sequence 20, span 20 and i = 2 the base is 3.
    const uint16_t base = static_cast<uint16_t>(sequence + 1 + i - span);
    FecAccumulator fec(tracing);
    FecPayloadXor payload(packet_work_buffer_ + kXorFecHeaderSize);
    uint32_t mask = 0;
    for (uint32_t j = 0; j < shape.count; ++j) {
      const uint16_t member = static_cast<uint16_t>(base + j * shape.interleave);
      uint16_t member_length = 0;
      const media_manager::RTPBlock block =
          transport()->GetCachedRTP(ssrc(), member, &member_length);
      const uint8_t* bytes = block.Data(&member_length);
      // A member that cannot be carried whole behind the header is left out like a missing
      // one: a cut copy would restore a wrong packet.
      if (bytes == nullptr || member_length < 12 || member_length > kMaxFecMemberLength)
        continue;
      fec.Add(bytes, member_length, member);
      payload.Add(bytes + 12, member_length - 12u);
      // Bits count from this column's own base, and the clamped shape keeps the shift at 23 or
      // less.
      mask |= 1u << (j * shape.interleave);
    }
    if (!fec.any)
      continue;
    uint8_t* out = packet_work_buffer_;
    const uint16_t fec_sequence = static_cast<uint16_t>(base + shape.count - 1);
    WriteU16(out + 2, fec_sequence);
    WriteU32(out + 4, fec.first_timestamp);
    WriteU32(out + 8, ssrc());
    WriteU16(out + 12, base);
    // Low byte first, unlike the fields that go through WriteU16.
    out[14] = static_cast<uint8_t>(fec.length);
    out[15] = static_cast<uint8_t>(fec.length >> 8);
    out[16] = static_cast<uint8_t>(0x80 | fec.payload_type);
    out[17] = static_cast<uint8_t>(mask >> 16);
    out[18] = static_cast<uint8_t>(mask >> 8);
    out[19] = static_cast<uint8_t>(mask);
    WriteU32(out + 20, fec.timestamp);
    // RTP version 2 leaves bit 0x40 of the first byte clear, which frees it to carry the marker
    // parity.
    out[24] = static_cast<uint8_t>((fec.first_byte & ~0x40) | (fec.marker ? 0x40 : 0));
    // Bytes 0 to 24 are header and the payload is the longest member less its 12 fixed bytes,
    // hence + 13: a longest member of 1000 gives 1013.
    SendFecPacket(fec.longest + 13, fec_sequence, kXorFecPayloadType, fec.first_timestamp,
                  fec.members.c_str());
  }
}

// Builds at most one parity packet per call, over either a run of consecutive packets or a column
// of packets `step` apart. With group size 5, step 5 and interleaved size 4, sequence 10 covers 6
// to 10 and sequence 16 covers 1, 6, 11 and 16.
void RTPSendSession::ProcessGroupFec(const uint8_t* packet, uint32_t /*length*/,
                                     int64_t /*now_ms*/) {
  const uint32_t group_size = ClampGroupFecField(LoadConfigField(config()->group_fec_size));
  const uint32_t step = ClampGroupFecField(LoadConfigField(config()->group_fec_step));
  const uint32_t interleaved_size =
      ClampGroupFecField(LoadConfigField(config()->group_fec_interleaved_size));
  const uint16_t sequence = ReadU16(packet + 2);
  // Either size at 1 or below switches off both kinds, and the test keeps zero from becoming a
  // divisor below.
  if (group_size <= 1 || interleaved_size <= 1 || step == 0 || sequence == 0)
    return;

  uint32_t count = 0;
  uint32_t member_step = 1;
  uint8_t step_byte = 0;
  uint16_t base = 0;
  // The run is tested first and wins when both match: with group size 5 and step 3, sequence 10
  // sends only the run.
  if (sequence % group_size == 0) {
    count = group_size;
    base = static_cast<uint16_t>(sequence - group_size + 1);
  } else if ((sequence - 1u) % step == 0) {
    count = interleaved_size;
    member_step = step;
    step_byte = static_cast<uint8_t>(step);
    base = static_cast<uint16_t>(sequence - (interleaved_size - 1) * step);
  } else {
    return;
  }

  std::memset(packet_work_buffer_, 0, kGroupFecHeaderSize);
  packet_work_buffer_[0] = kRtpVersionByte;
  packet_work_buffer_[1] = kMarkerBit | kGroupFecPayloadType;
  FecAccumulator fec(LogGetLevel() <= kLogRtcp);
  FecPayloadXor payload(packet_work_buffer_ + kGroupFecHeaderSize);
  for (uint32_t i = 0; i < count; ++i) {
    const uint16_t member = static_cast<uint16_t>(base + i * member_step);
    uint16_t member_length = 0;
    const media_manager::RTPBlock block = transport()->GetCachedRTP(ssrc(), member, &member_length);
    const uint8_t* bytes = block.Data(&member_length);
    if (bytes == nullptr || member_length < 12 || member_length > kMaxFecMemberLength)
      continue;
    fec.Add(bytes, member_length, member);
    payload.Add(bytes + 12, member_length - 12u);
  }
  if (!fec.any)
    return;
  uint8_t* out = packet_work_buffer_;
  const uint16_t fec_sequence = static_cast<uint16_t>(base + (count - 1) * member_step);
  WriteU16(out + 2, fec_sequence);
  WriteU32(out + 4, fec.first_timestamp);
  WriteU32(out + 8, ssrc());
  out[12] = 0xC0;
  out[13] = static_cast<uint8_t>(fec.marker | fec.payload_type);
  out[14] = static_cast<uint8_t>(fec.length);
  out[15] = static_cast<uint8_t>(fec.length >> 8);
  WriteU32(out + 16, fec.timestamp);
  WriteU16(out + 28, base);
  out[30] = static_cast<uint8_t>(count);
  out[31] = step_byte;
  SendFecPacket(fec.longest + 20, fec_sequence, kGroupFecPayloadType, fec.first_timestamp,
                fec.members.c_str());
}

void RTPSendSession::SendFecPacket(uint32_t length, uint16_t sequence, int payload_type,
                                   uint32_t timestamp, const char* members) {
  transport()->SendRTP(ssrc(), packet_work_buffer_, length);
  bytes_ += length;
  if (LogGetLevel() <= kLogRtcp) {
    const std::string stream = send_transport_->stream_id_text();
    OSTREL_TRACE(kLogRtcp, "RTCP_S_FEC streamid %s ssrc %u seq %d payload %d seqnumber %s",
                 stream.c_str(), ssrc(), static_cast<int>(sequence), payload_type, members);
    OSTREL_TRACE(kLogRtp, "RTP_S_FEC streamid %s ssrc %u seq %d payload %d timestamp %u len %d",
                 stream.c_str(), ssrc(), static_cast<int>(sequence), payload_type, timestamp,
                 static_cast<int>(length));
  }
}

void RTPSendSession::ProcessMedia(const uint8_t* packet, uint32_t length, int64_t now_ms) {
  const uint16_t sequence = ReadU16(packet + 2);
  // Before the first packet the stored 0 is no real sequence number, so the first one is taken as
  // it is, even a number such as 40000 that wrap-aware order would place before 0.
  if ((highest_sequence_ == 0 && packets_ == 0) ||
      IsNewerRtpSequence(sequence, highest_sequence_)) {
    highest_sequence_ = sequence;
  }
  reference_rtp_timestamp_ = ReadU32(packet + 4);
  reference_time_ms_ = now_ms;
  bytes_ += length;
  packets_ += 1;
  uint16_t oldest = 0;
  while ((NackListTooLarge() || OldestNackTooOld()) && OldestSequence(&oldest))
    sequence_list_.erase(oldest);
  last_send_time_ms_ = now_ms;
  // The flag changes only in OnTimer, so the start keeps moving until the next timer round:
  // packets at 1000 and 1020 with a round at 1030 leave the period starting at 1020.
  if (!sending_recently_)
    sending_period_start_ms_ = now_ms;
}

void RTPSendSession::OnTimer(int64_t now_ms) {
  const int64_t interval = LoadConfigField(config()->rtcp_interval_ms);
  if ((report_time_ms_ == 0 || now_ms - report_time_ms_ > interval) && reference_time_ms_ != 0) {
    avformat::SenderReport report;
    report.SetSenderSsrc(ssrc());
    uint32_t seconds = 0;
    uint32_t fraction = 0;
    clock()->NowNtp(&seconds, &fraction);
    report.SetNtp(seconds, fraction);
    const uint32_t per_ms = payload_type() == kAudioPayloadType ? 48 : 90;
    // Carries the last packet's timestamp forward to the present at 90 ticks per ms, or 48 for
    // audio: a report 100 ms after a video packet adds 9000.
    report.SetRtpTimestamp(static_cast<uint32_t>(now_ms - reference_time_ms_) * per_ms +
                           reference_rtp_timestamp_);
    report.SetPacketCount(packets_);
    report.SetOctetCount(bytes_);
    avformat::Sdes sdes;
    sdes.WithCName(ssrc(), GetDeploymentSetting(DeploymentSetting::kRtcpCName));
    report.Append(&sdes);
    transport()->SendRTCP(ssrc(), &report);
    report_time_ms_ = now_ms;
  }
  sending_recently_ = now_ms - last_send_time_ms_ < kSendingPauseMs ? 1 : 0;
  // Reads the flag set just above, so the order matters. Steady means the current period is more
  // than 3000 ms old and has not paused.
  sending_steadily_ =
      (sending_recently_ && now_ms - sending_period_start_ms_ > kSendingPauseMs) ? 1 : 0;
  SampleBitrate(now_ms);
}

// Mirrors the tests in OnTimer and must change with them: a time that is too early causes a round
// that does nothing, and one that is too late delays a report or a flag.
std::optional<int64_t> RTPSendSession::NextTimerDueMs(int64_t now_ms) const {
  int64_t due = NextSampleDueMs();
  if (reference_time_ms_ != 0) {
    const int64_t interval = LoadConfigField(config()->rtcp_interval_ms);
    // OnTimer wants strictly more than the interval, hence the extra 1: after a report at 10000
    // with an interval of 1000, the next is due at 11001.
    due = std::min(due, report_time_ms_ == 0 ? now_ms : report_time_ms_ + interval + 1);
  }
  const bool recently = now_ms - last_send_time_ms_ < kSendingPauseMs;
  if (recently != (sending_recently_ != 0)) return now_ms;  // media came since the last round
  if (recently) {
    due = std::min(due, last_send_time_ms_ + kSendingPauseMs);
    // For media last sent at 5000 in a period begun at 4000, the recent flag falls at 8000 and the
    // steady flag rises at 7001, since one test is < and the other is >.
    if (sending_steadily_ == 0) due = std::min(due, sending_period_start_ms_ + kSendingPauseMs + 1);
  }
  return due;
}

void RTPSendSession::OnRTCP(const avformat::RtcpReportInfo& info, int64_t now_ms) {
  if (info.flags & avformat::kRtcpFlagNack)
    AnswerNack(info, now_ms);
  if (info.flags & avformat::kRtcpFlagRr) {
    // The record is a local of the transport's report handling, built for this session; the
    // measured round-trip time is written into it for what reads the record after us.
    avformat::RtcpReportInfo& record = const_cast<avformat::RtcpReportInfo&>(info);
    TakeReceiverReport(&record, now_ms);
  }
  if (info.flags & avformat::kRtcpFlagRemb)
    peer_bitrate_ = info.remb_bitrate;
  if (info.flags & avformat::kRtcpFlagBye) {
    // Players report under the SSRC of the stream they play, so a BYE that reaches a send
    // session is a player saying it leaves; the source itself goes on. Taken as our own end it
    // would close the session, and the publisher would reconnect whenever a viewer stops.
    avformat::RtcpReportInfo tail = info;
    tail.flags &= ~avformat::kRtcpFlagBye;
    RTPSession::OnRTCP(tail, now_ms);
    return;
  }
  RTPSession::OnRTCP(info, now_ms);
}

void RTPSendSession::AnswerNack(const avformat::RtcpReportInfo& info, int64_t now_ms) {
  const std::vector<uint16_t> list = info.nack_list;
  const bool tracing = LogGetLevel() <= kLogRtcp;
  std::string stream;
  std::string text;
  if (tracing) {
    stream = send_transport_->stream_id_text();
    for (uint16_t sequence : list)
      AppendMember(&text, sequence);
    OSTREL_TRACE(kLogRtcp, "RTCP_S_NACK streamid %s ssrc %u seq %d payload %d seqnumber %s",
                 stream.c_str(), ssrc(), 0, payload_type(), text.c_str());
  }
  if (payload_type() == kVideoPayloadType && LoadConfigField(config()->drop_video) != 0 &&
      send_transport_->degraded() && tracing) {
    OSTREL_TRACE(kLogRtcp,
                 "RTP_S_NACK_DROP1 streamid %s ssrc %u seq %d payload %d seqnumber %s",
                 stream.c_str(), ssrc(), 0, payload_type(), text.c_str());
  }
  const uint32_t max_age = LoadConfigField(config()->max_packet_age);
  const int64_t retry_ms = LoadConfigField(config()->nack_retry_interval_ms);
  // A repeated request inside about two thirds of a round trip may have crossed the first resend
  // on its way. With a retry of 20 ms and a mean of 90 ms the gap is 60, so a request 61 ms after
  // the resend is answered.
  const int64_t min_gap_ms = std::max<int64_t>(retry_ms, send_transport_->mean_rtt_ms() * 2 / 3);
  for (uint16_t sequence : list) {
    if (max_age != 0 && RtpSequenceAge(highest_sequence_, sequence) > max_age) {
      if (tracing) {
        OSTREL_TRACE(kLogRtcp, "RTP_S_NACK_DROP2 streamid %s ssrc %u seq %d payload %d",
                     stream.c_str(), ssrc(), static_cast<int>(sequence), payload_type());
      }
      continue;
    }
    uint16_t length = 0;
    const media_manager::RTPBlock block = transport()->GetCachedRTP(ssrc(), sequence, &length);
    const uint8_t* packet = block.Data(&length);
    if (packet == nullptr || length < 12)
      continue;
    const int packet_type = packet[1] & 0x7F;
    const uint32_t rate = packet_type == kAudioPayloadType ? transport()->audio_clock_rate()
                                                           : transport()->video_clock_rate();
    const uint32_t packet_timestamp = ReadU32(packet + 4);
    const int64_t media_gap =
        static_cast<int32_t>(reference_rtp_timestamp_ - packet_timestamp);
    // Packets 20 seconds or more of media time from the newest one are not resent, which is
    // 1800000 ticks at 90000 Hz. The signed 32-bit difference holds across a timestamp wrap, and a
    // zero rate skips the test.
    if (rate != 0 && (media_gap < 0 ? -media_gap : media_gap) >= 20 * static_cast<int64_t>(rate))
      continue;
    uint32_t limit = 9;
    // Resends allowed per sequence number are 5 or 7 for video and 9 otherwise. The length is
    // tested first because only 12 bytes are certain here.
    if (packet_type == kVideoPayloadType)
      limit = (length > 18 && (packet[18] & 0x80)) ? 7 : 5;
    SequenceListEntry& entry = sequence_list_[sequence];
    if (entry.count >= limit || now_ms - entry.time_ms <= min_gap_ms)
      continue;
    const int sent = transport()->SendRTP(ssrc(), packet, length);
    if (sent > 0)
      bytes_ += static_cast<uint32_t>(sent);
    // Counted even when the send fails, so failures use up the limit too.
    entry.count += 1;
    entry.time_ms = now_ms;
    if (LogGetLevel() <= kLogRtp) {
      if (stream.empty())
        stream = send_transport_->stream_id_text();
      OSTREL_TRACE(kLogRtp, "RTP_S_NACK streamid %s ssrc %u seq %d payload %d timestamp %u len %d",
                   stream.c_str(), ssrc(), static_cast<int>(sequence), packet_type,
                   packet_timestamp, static_cast<int>(length));
    }
  }
}

void RTPSendSession::TakeReceiverReport(avformat::RtcpReportInfo* info, int64_t now_ms) {
  uint32_t rtt = 0;
  const bool tracing = LogGetLevel() <= kLogRtcp;
  const std::string stream = tracing ? send_transport_->stream_id_text() : std::string();
  for (const avformat::RtcpReportBlock& block : info->report_blocks) {
    const uint32_t delay = block.delay_since_last_sr >> 16;
    const uint32_t last = block.last_sr;
    const uint32_t used = static_cast<uint32_t>(clock()->NowNtpMs()) - last;
    OSTREL_TRACE(kLogRtcp, "RTCP_S_RTT streamid %s ssrc %u delay_rr_ms %d time_used %d lastSR %d ",
                 stream.c_str(), ssrc(), static_cast<int>(delay), static_cast<int>(used),
                 static_cast<int>(last));
    // A zero last_sr means the peer has had no sender report to measure from; comparing first
    // keeps the unsigned difference from wrapping.
    const uint32_t block_rtt = (used > delay && last != 0) ? used - delay : 0;
    // The slowest block sets the round-trip time, while the loss figures below are left at those
    // of the last block. A report without blocks stores a time of 0.
    rtt = std::max(rtt, block_rtt);
    fraction_lost_ = block.fraction_lost;
    lost_count_ = block.cumulative_lost;
  }
  _rtt_ms = rtt;
  OSTREL_TRACE(kLogRtcp, "RTCP_S_RTT streamid %s ssrc %u _rtt_ms %u lost %f paylod %d",
               stream.c_str(), ssrc(), _rtt_ms, fraction_lost_ / 255.0, payload_type());
  info->round_trip_time_ms = rtt;
  estimator_->OnReceiverBlocks(info->report_blocks, rtt, now_ms);
}

void RTPSendSession::set_expect_bitrate(uint32_t bitrate) {
  OSTREL_LOG(kLogTrc, "RTPSendSession::set_expect_bitrate, bitrate=%u", bitrate);
  // A tenth of the target, but at least 50000 unless the target itself is lower: 1000000 gives
  // 100000, 300000 gives 50000 and 30000 gives 30000, so the floor cannot pass the ceiling.
  const uint32_t floor = std::max(bitrate / 10, std::min<uint32_t>(bitrate, 50000));
  estimator_->SetBounds(floor, bitrate);
  estimator_->ResetEstimate(bitrate);
}

void RTPSendSession::ResetEstimate(uint32_t bitrate) { estimator_->ResetEstimate(bitrate); }

bool RTPSendSession::GetEstimate(uint32_t* bitrate, uint8_t* fraction_lost, int64_t* rtt_ms) {
  if (!sending_steadily_)
    return false;
  estimator_->GetEstimate(bitrate, fraction_lost, rtt_ms);
  return true;
}

}  // namespace ostrel
