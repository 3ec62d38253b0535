/*
 * Receiving side of one RTP stream: it works out which sequence numbers are missing, asks for them
 * with NACKs, rebuilds lost packets from FEC and reports loss and bitrate back over RTCP.
 * ProcessMedia lists gaps in `sequence_list_`; a late arrival, a successful rebuild or the size
 * and age limits take numbers off again, and ScanNacks requests what is left. ProcessFec takes
 * media as well as FEC packets and keeps `pkt_history_`, which ProcessMedia consults so that a
 * number already marked there is not listed as missing. OnRTCP computes the loss figures that
 * SendReceiverReport later sends, and OnTimer paces the outgoing reports.
 */
#include "engine/transport/rtp_trans/rtp_receiver_session.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include "engine/transport/avformat/rtcp_nack.h"
#include "engine/transport/avformat/rtcp_receiver_report.h"
#include "engine/transport/avformat/rtcp_remb.h"
#include "engine/transport/avformat/rtcp_report_block_item.h"
#include "engine/transport/avformat/rtcp_report_info.h"
#include "engine/transport/avformat/rtcp_sdes.h"
#include "engine/transport/common/rtp_sequence_order.h"
#include "engine/transport/log/log.h"
#include "engine/transport/media_manager/rtp_block.h"
#include "engine/transport/rtp_trans/fec_payload_xor.h"
#include "engine/transport/rtp_trans/rtp_trans.h"
#include "engine/transport/sdk/transport_config.h"
#include "engine/transport/util/random.h"
#include "engine/transport/util/process_settings.h"

namespace ostrel {

namespace {

// One byte for each 16-bit sequence number, so a `uint16_t` index is in range without a check.
constexpr size_t kHistorySize = 65536;
constexpr uint32_t kRtpHeaderSize = RTPTrans::kRtpHeaderSize;
// Sequence-number lists in trace lines stay below this many characters.
constexpr size_t kTraceListLimit = 1000;

uint16_t ReadBe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t ReadBe32(const uint8_t* p) {
  // The casts come before the shifts because a byte promotes to signed int, where a top byte of
  // 0x80 or more shifted by 24 would not fit.
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}
void WriteBe16(uint16_t value, uint8_t* p) {
  p[0] = static_cast<uint8_t>(value >> 8);
  p[1] = static_cast<uint8_t>(value);
}
void WriteBe32(uint32_t value, uint8_t* p) {
  p[0] = static_cast<uint8_t>(value >> 24);
  p[1] = static_cast<uint8_t>(value >> 16);
  p[2] = static_cast<uint8_t>(value >> 8);
  p[3] = static_cast<uint8_t>(value);
}
// Appends `format` with `value` while the text stays below the trace limit.
void AppendNumber(std::string* text, const char* format, int value) {
  // The formats in use, "%d," and "%d ", give at most 12 characters. A longer format must still
  // stay below 16: snprintf returns the untruncated length, and the append below would then read
  // past `piece`.
  char piece[16];
  const int written = std::snprintf(piece, sizeof(piece), format, value);
  // A number that would reach the limit is left out whole, so the list does not end in half a
  // number.
  if (written > 0 && text->size() + static_cast<size_t>(written) < kTraceListLimit)
    text->append(piece, static_cast<size_t>(written));
}

}  // namespace

// The trailing `()` on the history array zeroes it, which marks all numbers as not arrived.
RTPRecvSession::RTPRecvSession(RTPTrans* transport, rtcTransportConfig* config, uint32_t ssrc,
                               int payload_type)
    : RTPSession(transport, config, ssrc, payload_type),
      random_draw_(&Random15),
      pkt_history_(new uint8_t[kHistorySize]()) {}

RTPRecvSession::~RTPRecvSession() = default;

// Age is the 16-bit wrapped distance from the oldest entry up to `sequence`: with the oldest at
// 65530 and `sequence` 3 it is 9. An empty set answers false, which also ends the trimming loop in
// ProcessMedia.
bool RTPRecvSession::OldestReceivedTooOld(uint16_t sequence) const {
  if (received_.empty())
    return false;
  return static_cast<uint16_t>(sequence - OldestReceived()) > TrackedAgeLimit();
}

uint16_t RTPRecvSession::OldestReceived() const { return received_.oldest(); }

// Reads header fields without checking `length`, so the caller must pass at least a whole RTP
// header. The steps depend on their order: a timestamp jump resets the tracking first, then
// duplicates leave early, and `highest_sequence_` moves only after the gap below the new packet
// has been listed.
void RTPRecvSession::ProcessMedia(const uint8_t* packet, uint32_t length, int64_t now_ms) {
  const uint16_t sequence = ReadBe16(packet + 2);
  const uint32_t timestamp = ReadBe32(packet + 4);
  const int payload_type = packet[1] & 0x7F;
  if (highest_sequence_ == 0 && packets_ == 0)
    highest_sequence_ = sequence;

  // Audio and video timestamps run on different clocks, so the jump threshold in ticks depends on
  // the payload type.
  const uint32_t clock_rate = payload_type == kAudioPayloadType
                                  ? transport()->audio_clock_rate()
                                  : transport()->video_clock_rate();
  // A clock rate of 0 turns the jump check off; otherwise the threshold would be 0 and each packet
  // would count as a jump.
  if (clock_rate != 0) {
    // The signed view of the 32-bit difference keeps a timestamp wrap small: from 0xFFFFFFF0 to
    // 0x10 is a step of 32. The next line widens before negating, since the lowest int32 value has
    // no positive counterpart.
    const int32_t jump = static_cast<int32_t>(timestamp - last_rtp_timestamp_);
    const int64_t distance = jump < 0 ? -static_cast<int64_t>(jump) : jump;
    if (distance >= static_cast<int64_t>(kTimestampJumpSeconds) * clock_rate) {
      received_.Clear();
      sequence_list_.clear();
      // A lower number after a jump is taken as a new cycle of the sequence space. Because
      // `highest_sequence_` is then set to `sequence`, the gap across the jump is not listed as
      // missing and the cycle is not added a second time further down.
      if (sequence < highest_sequence_)
        extended_highest_sequence_ += 65536;
      highest_sequence_ = sequence;
    }
  }
  last_rtp_timestamp_ = timestamp;

  // A duplicate raises the packet count but leaves the byte count, the NACK list and the activity
  // time alone.
  if (received_.Contains(sequence)) {
    ++packets_;
    return;
  }
  received_.Insert(sequence);
  // Age is measured from the packet just inserted, not from the newest one, so a late packet trims
  // less than an in-order one.
  while (OldestReceivedTooOld(sequence))
    received_.EraseOldest();

  const bool newer = IsNewerRtpSequence(sequence, highest_sequence_);
  const uint32_t list_limit = LoadConfigField(config()->max_nacklst_size);
  bool counted = true;
  if (list_limit != 0) {
    if (newer) {
      // Only the newest `list_limit` missing numbers can survive the size cap below, so a
      // wide gap costs no more than that many insertions.
      std::vector<uint16_t> missing;
      // Walks down from just below the new packet to the previous highest number: with 10 as the
      // highest and 14 arriving it visits 13, 12 and 11. Numbers already marked in `pkt_history_`,
      // such as those rebuilt from FEC, are skipped.
      for (uint16_t i = static_cast<uint16_t>(sequence - 1);
           i != highest_sequence_ && missing.size() < list_limit; --i) {
        if (pkt_history_[i] == 0)
          missing.push_back(i);
      }
      // `emplace` leaves a number that is already listed untouched, so its request count and last
      // request time survive.
      for (uint16_t i : missing)
        sequence_list_.emplace(i, SequenceListEntry{});
    } else {
      auto listed = sequence_list_.find(sequence);
      if (listed != sequence_list_.end()) {
        // A non-zero time means ScanNacks has requested this number. Such an arrival goes into
        // `retrans_nack_` instead of `packets_`, so it still shows as lost when OnRTCP compares
        // `packets_` with the sender's count. A late packet that was not yet requested counts as a
        // normal arrival.
        const bool asked = listed->second.time_ms != 0;
        sequence_list_.erase(listed);
        if (asked) {
          OSTREL_TRACE(kLogRecover,
                       "NACK_R_RECOVER streamid %s ssrc %u seq %d payload %d timestamp %u len %d",
                       stream_id_text_.c_str(), ReadBe32(packet + 8), sequence, payload_type,
                       timestamp, static_cast<int>(length));
          ++retrans_nack_;
          counted = false;
        }
      }
    }
  }
  if (counted) {
    ++packets_;
    if (newer) {
      // Newer but numerically smaller means the number wrapped. Going from 65535 to 2, the
      // extended value 0x0000FFFF becomes 0x0001FFFF here, and the merge of the low 16 bits below
      // makes it 0x00010002.
      if (sequence < highest_sequence_)
        extended_highest_sequence_ += 65536;
      highest_sequence_ = sequence;
    }
  }
  extended_highest_sequence_ = (extended_highest_sequence_ & 0xFFFF0000u) | highest_sequence_;
  DropOldNackEntries();
  bytes_ += length;
  // Packets that still come in after closing must not make the session look active.
  if (!closed_)
    last_activity_ms_ = now_ms;
}

// Removes one entry per call, with `tag` naming the reason in the trace line. An empty list is
// left alone and traces nothing.
void RTPRecvSession::DropOldestNack(const char* tag) {
  uint16_t oldest = 0;
  if (!OldestSequence(&oldest))
    return;
  sequence_list_.erase(oldest);
  OSTREL_TRACE(kLogRtp, "%s streamid %s ssrc %u seq %d payload %d timestamp %u len %d", tag,
               stream_id_text_.c_str(), ssrc(), oldest, payload_type(), 0u, 0);
}

// The size limit is applied before the age limit, each loop removing from the old end, so the most
// recent gaps are the ones kept.
void RTPRecvSession::DropOldNackEntries() {
  while (NackListTooLarge())
    DropOldestNack("RTP_R_NACK_TOOLARGE_DROP");
  while (OldestNackTooOld())
    DropOldestNack("RTP_R_NACK_TOOOLD_DROP");
}

// Called with media as well as FEC packets. Media marks its own number and may complete a stored
// FEC packet; FEC is tried at once and stored if it yields nothing.
void RTPRecvSession::ProcessFec(const uint8_t* packet, uint32_t length, int64_t /*now_ms*/) {
  const uint16_t first_sequence = ReadBe16(packet + 2);
  // `pkt_history_` does not tell one cycle of the sequence space from the next. Without this reset
  // at the wrap, marks from the previous cycle would make lost packets of the new one look
  // present. Stored FEC refers to the old cycle and goes too.
  if (first_sequence < 50 && highest_sequence_ > 65500) {
    OSTREL_LOG(kLogTrc, "RTCP_R_FECBUFFERRESET  fec buffer reset");
    std::memset(pkt_history_.get(), 0, kHistorySize);
    while (!stored_fec_.empty())
      DropStoredFec(stored_fec_.size() - 1);
  }

  // Holds copies only for the duration of one call, so that a packet rebuilt in this round can
  // serve as a member for the next rebuild.
  recovered_in_round_.clear();
  const int payload_type = packet[1] & 0x7F;
  const uint8_t* rebuilt = nullptr;
  uint32_t rebuilt_length = 0;
  if (IsFecPayloadType(payload_type)) {
    const uint32_t header =
        payload_type == kXorFecPayloadType ? kXorFecHeaderSize : kGroupFecHeaderSize;
    // Too short to hold its header, or beyond what any stored copy may hold: not usable.
    if (length < header || length > kWorkBufferSize)
      return;
    if (payload_type == kXorFecPayloadType) {
      // The member list is built only when the line can be printed; otherwise each FEC packet
      // would pay for the formatting.
      if (LogGetLevel() <= kLogRtcp) {
        std::string members;
        const uint32_t mask = static_cast<uint32_t>(packet[17]) << 16 | packet[18] << 8 | packet[19];
        for (int i = 0; i < 24; ++i) {
          if (mask & (1u << i))
            AppendNumber(&members, "%d,", static_cast<uint16_t>(ReadBe16(packet + 12) + i));
        }
        OSTREL_TRACE(kLogRtcp, "RTCP_R_FEC streamid %s ssrc %u seq %d payload %d seqnumber %s",
                     stream_id_text_.c_str(), ReadBe32(packet + 8), first_sequence,
                     kXorFecPayloadType, members.c_str());
      }
      rebuilt = TryMaskFec(packet, length, &rebuilt_length);
    } else {
      rebuilt = TryGroupFec(packet, length, &rebuilt_length);
    }
    if (rebuilt == nullptr) {
      // Reached whatever the reason for no result: several members missing, none missing, or a
      // member whose bytes could not be found.
      StoreFec(packet, length);
      return;
    }
    HandOver(rebuilt, rebuilt_length);
  } else {
    rebuilt = TryStoredFec(first_sequence, &rebuilt_length);
  }
  // A rebuilt packet counts as arrived media: it may complete further stored FEC packets.
  while (rebuilt != nullptr)
    rebuilt = TryStoredFec(ReadBe16(rebuilt + 2), &rebuilt_length);
}

// Marks `sequence` as arrived, then tries the stored FEC packets in storage order and stops at the
// first rebuild. The result points into `packet_work_buffer_` and holds only until the next
// rebuild, so the caller loops with the rebuilt packet's number to find further completions.
const uint8_t* RTPRecvSession::TryStoredFec(uint16_t sequence, uint32_t* rebuilt_length) {
  pkt_history_[sequence] = 1;
  for (size_t i = 0; i < stored_fec_.size();) {
    const StoredFec& stored = stored_fec_[i];
    // A stored packet is kept only while its own number is newer than the arriving one: FEC 120
    // survives the arrival of 119 and is dropped by 120. The index stays put after a drop because
    // the next entry moves into its place.
    if (!IsNewerRtpSequence(ReadBe16(stored.data.get() + 2), sequence)) {
      DropStoredFec(i);
      continue;
    }
    uint32_t length_out = 0;
    const uint8_t* rebuilt =
        (stored.data[1] & 0x7F) == kXorFecPayloadType
            ? TryMaskFec(stored.data.get(), stored.length, &length_out)
            : TryGroupFec(stored.data.get(), stored.length, &length_out);
    if (rebuilt != nullptr) {
      OSTREL_LOG(kLogDbg, "recover _pkt %d,%d", static_cast<int>(ssrc()), ReadBe16(rebuilt + 2));
      // `stored` refers into the list and must not be used after this. `rebuilt` stays valid
      // because it lies in the work buffer, not in the stored packet.
      DropStoredFec(i);
      HandOver(rebuilt, length_out);
      *rebuilt_length = length_out;
      return rebuilt;
    }
    // A length without a packet is TryGroupFec's sign that the whole group is present, so this FEC
    // packet has nothing left to give. TryMaskFec leaves the length at 0, so a complete mask group
    // stays until its number is passed or it is evicted.
    if (length_out != 0) {
      OSTREL_LOG(kLogDbg, "delete fec_pkt %d,", static_cast<int>(ssrc()));
      DropStoredFec(i);
      continue;
    }
    ++i;
  }
  return nullptr;
}

// The history mark lets other FEC groups count this packet as present, and the copy keeps its
// bytes for FindMember once the work buffer is reused. The transport receives the work buffer
// itself, so that pointer is good only until the next rebuild.
void RTPRecvSession::HandOver(const uint8_t* rebuilt, uint32_t length) {
  pkt_history_[ReadBe16(rebuilt + 2)] = 1;
  recovered_in_round_.emplace_back(rebuilt, rebuilt + length);
  transport()->OnRecoveredRTP(ssrc(), rebuilt, length);
}

// Looks among this round's rebuilt packets before asking the transport's cache. In the cache case
// the pointer comes from `block`, so the caller must keep `block` alive while it reads.
const uint8_t* RTPRecvSession::FindMember(uint16_t sequence, media_manager::RTPBlock* block,
                                          uint16_t* length) {
  for (const std::vector<uint8_t>& packet : recovered_in_round_) {
    // Reading at offset 2 needs no length check, as Rebuild returns no packet shorter than an RTP
    // header.
    if (ReadBe16(packet.data() + 2) == sequence) {
      *length = static_cast<uint16_t>(packet.size());
      return packet.data();
    }
  }
  *block = transport()->GetCachedRTP(ssrc(), sequence, length);
  *length = block->length();
  return block->data();
}

// Keeps a private copy, since `fec` belongs to the caller. When the list is full, index 0 goes,
// which is the packet stored longest ago.
void RTPRecvSession::StoreFec(const uint8_t* fec, uint32_t length) {
  if (stored_fec_.size() >= kMaxStoredFecPackets)
    DropStoredFec(0);
  StoredFec stored;
  stored.length = static_cast<uint16_t>(length < kWorkBufferSize ? length : kWorkBufferSize);
  if (spare_fec_buffers_.empty()) {
    // Only the first `length` bytes are ever read, so the rest stays as it is.
    stored.data.reset(new uint8_t[kWorkBufferSize]);
  } else {
    // Buffers all have the full work-buffer size, so a recycled one fits whatever packet comes
    // next.
    stored.data = std::move(spare_fec_buffers_.back());
    spare_fec_buffers_.pop_back();
  }
  std::memcpy(stored.data.get(), fec, stored.length);
  stored_fec_.push_back(std::move(stored));
}

// The buffer moves to the spare list before the entry is erased; erasing first would free it.
// Later entries shift down by one, so indexes and references into the list are stale afterwards.
void RTPRecvSession::DropStoredFec(size_t index) {
  spare_fec_buffers_.push_back(std::move(stored_fec_[index].data));
  stored_fec_.erase(stored_fec_.begin() + static_cast<std::ptrdiff_t>(index));
}

// Bit i of the 24-bit mask, counted from the lowest, stands for `base` + i, wrapping at 65535.
// With base 100 and mask 0x000005 the members are 100 and 102; if only 100 has arrived, 102 is
// rebuilt. XOR can restore just one packet, so any other number of absent members gives null.
const uint8_t* RTPRecvSession::TryMaskFec(const uint8_t* fec, uint32_t fec_length,
                                          uint32_t* rebuilt_length) {
  *rebuilt_length = 0;
  if (fec_length < kXorFecHeaderSize || fec_length > kWorkBufferSize)
    return nullptr;
  const uint16_t base = ReadBe16(fec + 12);
  const uint32_t mask = static_cast<uint32_t>(fec[17]) << 16 | fec[18] << 8 | fec[19];
  int absent = 0;
  uint16_t missing = 0;
  for (uint32_t i = 0; i < 24; ++i) {
    const uint16_t member = static_cast<uint16_t>(base + i);
    if ((mask & (1u << i)) && pkt_history_[member] != 1) {
      ++absent;
      missing = member;
    }
  }
  if (absent != 1)
    return nullptr;
  return RecoverFromMaskFec(missing, fec, fec_length, rebuilt_length);
}

// Members are spaced `step` apart: base 200, step 5 and count 4 mean 200, 205, 210 and 215. A step
// byte of 0 or 255 is read as 1. As with the mask form, exactly one member must be absent.
const uint8_t* RTPRecvSession::TryGroupFec(const uint8_t* fec, uint32_t fec_length,
                                           uint32_t* rebuilt_length) {
  *rebuilt_length = 0;
  if (fec_length < kGroupFecHeaderSize || fec_length > kWorkBufferSize)
    return nullptr;
  const uint16_t base = ReadBe16(fec + 28);
  OSTREL_LOG(kLogDbg, "fec sn %d , ", pkt_history_[base]);
  // Without both top bits set the packet is not evaluated. The length stays 0, so TryStoredFec
  // keeps it instead of taking the group for complete.
  if ((fec[12] & 0xC0) != 0xC0)
    return nullptr;
  const uint32_t step = fec[31] >= 1 && fec[31] <= 254 ? fec[31] : 1;
  const uint32_t count = fec[30];
  int absent = 0;
  uint16_t missing = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint16_t member = static_cast<uint16_t>(base + i * step);
    OSTREL_LOG(kLogDbg, "_pkt_history %d,%d,%d", static_cast<int>(ssrc()), member,
               pkt_history_[member]);
    if (pkt_history_[member] != 1) {
      ++absent;
      missing = member;
    }
  }
  // Null with a non-zero length tells TryStoredFec that the group is complete and the FEC packet
  // can go.
  if (absent == 0) {
    *rebuilt_length = count;
    return nullptr;
  }
  if (absent != 1)
    return nullptr;
  return RecoverFromGroupFec(missing, fec, fec_length, rebuilt_length);
}

const uint8_t* RTPRecvSession::RecoverFromMaskFec(uint16_t missing, const uint8_t* fec,
                                                  uint32_t fec_length,
                                                  uint32_t* rebuilt_length) {
  *rebuilt_length = 0;
  if (fec_length < kXorFecHeaderSize || fec_length > kWorkBufferSize)
    return nullptr;
  FecGroup group;
  // `step` is not set here and keeps its FecGroup default, which has to be 1 for Rebuild to visit
  // the same members as TryMaskFec.
  group.is_mask = true;
  group.base = ReadBe16(fec + 12);
  group.mask = static_cast<uint32_t>(fec[17]) << 16 | fec[18] << 8 | fec[19];
  group.count = 24;
  // Rebuild writes every header field and the whole recovered payload.
  std::memset(packet_work_buffer_, 0, kRtpHeaderSize);
  // Byte 24 packs two recovery values: its low six bits belong to the first RTP byte, and bit 6
  // moves up to bit 7 of the second, the marker. 0x80 fixes the RTP version at 2.
  packet_work_buffer_[0] = static_cast<uint8_t>(0x80 | (fec[24] & 0x3F));
  packet_work_buffer_[1] = static_cast<uint8_t>((fec[24] & 0x40) << 1);
  // The recovery length is read low byte first, unlike the big-endian fields around it.
  return Rebuild(missing, group, fec, fec_length, kXorFecHeaderSize,
                 static_cast<uint32_t>(fec[14] | fec[15] << 8), fec[16] & 0x7F,
                 ReadBe32(fec + 20), rebuilt_length);
}

const uint8_t* RTPRecvSession::RecoverFromGroupFec(uint16_t missing, const uint8_t* fec,
                                                   uint32_t fec_length,
                                                   uint32_t* rebuilt_length) {
  *rebuilt_length = 0;
  if (fec_length < kGroupFecHeaderSize || fec_length > kWorkBufferSize)
    return nullptr;
  FecGroup group;
  group.base = ReadBe16(fec + 28);
  group.step = fec[31] >= 1 && fec[31] <= 254 ? fec[31] : 1;
  group.count = fec[30];
  // Rebuild writes every header field and the whole recovered payload.
  std::memset(packet_work_buffer_, 0, kRtpHeaderSize);
  // These low bits are provisional: Rebuild replaces them with those of the first member it reads.
  packet_work_buffer_[0] = static_cast<uint8_t>(0x80 | (fec[0] & 0x3F));
  packet_work_buffer_[1] = static_cast<uint8_t>(fec[13] & 0x80);
  return Rebuild(missing, group, fec, fec_length, kGroupFecHeaderSize,
                 static_cast<uint32_t>(fec[14] | fec[15] << 8), fec[13] & 0x7F,
                 ReadBe32(fec + 16), rebuilt_length);
}

// XORs the FEC payload and recovery fields with each present member, which leaves the missing
// packet. With members of 100 and 120 bytes the recovery length is 28; 28 ^ 100 gives back 120.
// Until the final length check passes, only the work buffer is changed, so a failed attempt leaves
// the NACK list and counters as they were.
const uint8_t* RTPRecvSession::Rebuild(uint16_t missing, const FecGroup& group,
                                       const uint8_t* fec, uint32_t fec_length,
                                       uint32_t header_size, uint32_t recovery_length,
                                       uint8_t recovery_type, uint32_t recovery_timestamp,
                                       uint32_t* rebuilt_length) {
  uint8_t* work = packet_work_buffer_;
  const uint32_t payload_room = kWorkBufferSize - kRtpHeaderSize;
  // Cannot wrap below zero, because both callers have checked `fec_length` against their header
  // size.
  const uint32_t fec_payload = fec_length - header_size;
  // The rebuilt packet ends within the FEC payload (checked below), so member bytes beyond it
  // are never part of the result and need no XOR.
  const uint32_t payload_end =
      kRtpHeaderSize + (fec_payload < payload_room ? fec_payload : payload_room);
  std::memcpy(work + kRtpHeaderSize, fec + header_size, payload_end - kRtpHeaderSize);
  // Sequence number and SSRC are already known, so they are written directly instead of being
  // recovered.
  WriteBe16(missing, work + 2);
  WriteBe32(ssrc(), work + 8);

  uint32_t length = recovery_length;
  uint8_t type = recovery_type;
  uint32_t timestamp = recovery_timestamp;
  // The group format carries no recovery value for these bits; a present member's are the
  // stream's (a packet of this engine never varies them within a group).
  bool header_bits_from_member = !group.is_mask;
  // Only the XOR format's recovery line lists the members.
  const bool list_members = group.is_mask && LogGetLevel() <= kLogRecover;
  std::string members;
  for (uint32_t i = 0; i < group.count; ++i) {
    if (group.is_mask && !(group.mask & (1u << i)))
      continue;
    const uint16_t member = static_cast<uint16_t>(group.base + i * group.step);
    if (member == missing)
      continue;
    uint16_t member_length = 0;
    media_manager::RTPBlock block;
    // A mark in `pkt_history_` does not guarantee that the bytes can still be found, so the lookup
    // has to be checked.
    const uint8_t* bytes = FindMember(member, &block, &member_length);
    // A member the work buffer cannot hold, or without a whole header, is as good as missing.
    if (bytes == nullptr || member_length < kRtpHeaderSize || member_length > kWorkBufferSize) {
      OSTREL_LOG(kLogDbg, "get rtp error %d", member);
      return nullptr;
    }
    // A member shorter than the FEC payload acts as if padded with zeros, since XOR with zero
    // changes nothing.
    const uint32_t member_end = member_length < payload_end ? member_length : payload_end;
    XorBytesInto(work + kRtpHeaderSize, bytes + kRtpHeaderSize, member_end - kRtpHeaderSize);
    type ^= bytes[1] & 0x7F;
    length ^= member_length;
    timestamp ^= ReadBe32(bytes + 4);
    work[1] ^= bytes[1] & 0x80;
    if (header_bits_from_member) {
      work[0] = static_cast<uint8_t>(0x80 | (bytes[0] & 0x3F));
      header_bits_from_member = false;
    } else if (group.is_mask) {
      work[0] ^= bytes[0] & 0x3F;
    }
    if (list_members)
      AppendNumber(&members, "%d ", member);
    OSTREL_LOG(kLogDbg,
               group.is_mask ? "fec recover fec ts %d mask %d,tmp seq %d ts %d,target ts %d"
                             : "fec recover fec ts %d sn %d,tmp seq %d ts %d,target ts %d",
               static_cast<int>(ReadBe32(fec + 4)),
               static_cast<int>(group.is_mask ? group.mask : i * group.step), member,
               static_cast<int>(ReadBe32(bytes + 4)), static_cast<int>(timestamp));
  }
  length &= 0xFFFF;
  // A length outside a whole RTP packet, or one that claims more payload than the FEC packet
  // carried, comes from a corrupted or mismatched group: nothing sensible can be rebuilt.
  if (length < kRtpHeaderSize || length > kWorkBufferSize ||
      length - kRtpHeaderSize > fec_payload) {
    OSTREL_LOG(kLogDbg, "fec recover bad length %u seq %d", length, missing);
    return nullptr;
  }
  // The packet is back, so it must not be requested by NACK any more.
  sequence_list_.erase(missing);
  WriteBe32(timestamp, work + 4);
  work[1] = static_cast<uint8_t>((work[1] & 0x80) | (type & 0x7F));
  if (group.is_mask) {
    OSTREL_TRACE(kLogRecover,
                 "FEC_R_RECOVER streamid %s ssrc %u seq %d payload %d timestamp %u len %d "
                 "seqnumbers: %s",
                 stream_id_text_.c_str(), ssrc(), missing, type & 0x7F, timestamp,
                 static_cast<int>(length), members.c_str());
  } else {
    OSTREL_TRACE(kLogRecover,
                 "FEC_R_RECOVER streamid %s ssrc %u seq %d payload %d timestamp %u len %d",
                 stream_id_text_.c_str(), ssrc(), missing, type & 0x7F, timestamp,
                 static_cast<int>(length));
  }
  ++fec_recover_;
  *rebuilt_length = length;
  return work;
}

// A last time of 0 means the task has not run yet, so it runs on the first call. After that the
// interval must be exceeded, not just reached: with 100 ms and a last run at 1000, it runs at 1101
// but not at 1100.
void RTPRecvSession::OnTimer(int64_t now_ms) {
  const int64_t nack_interval = LoadConfigField(config()->nack_interval_ms);
  if (last_nack_scan_time_ms_ == 0 || now_ms - last_nack_scan_time_ms_ > nack_interval)
    ScanNacks(now_ms);
  const int64_t rr_interval = LoadConfigField(config()->rtcp_interval_ms);
  if (last_rr_time_ms_ == 0 || now_ms - last_rr_time_ms_ > rr_interval)
    SendReceiverReport(now_ms);
  const int64_t remb_interval = LoadConfigField(config()->remb_interval_ms);
  if (last_remb_time_ms_ == 0 || now_ms - last_remb_time_ms_ > remb_interval) {
    SendRemb();
    // Set here because SendRemb does not record its time, whereas ScanNacks and SendReceiverReport
    // record their own.
    last_remb_time_ms_ = now_ms;
  }
  SampleBitrate(now_ms);
}

// Puts all numbers that are due into one NACK, after bringing the list within its size limit.
void RTPRecvSession::ScanNacks(int64_t now_ms) {
  if (!sequence_list_.empty()) {
    while (NackListTooLarge())
      DropOldestNack("RTP_R_NACK_TOOLARGE_DROP");
    const int64_t retry_interval = LoadConfigField(config()->nack_retry_interval_ms);
    std::vector<uint16_t> request;
    auto visit = [&](SequenceListEntry& entry, uint16_t sequence) {
      // Due means not requested yet, or last requested longer ago than the retry interval. An
      // entry that has used up its requests stays listed, so a later arrival is still recognised
      // as a retransmission.
      if ((entry.time_ms != 0 && now_ms - entry.time_ms <= retry_interval) ||
          entry.count >= kMaxNackCount) {
        return;
      }
      // From this count on, an odd draw skips the entry, about every second time. Its time and
      // count stay unchanged, so the next scan draws again.
      if (entry.count >= kThrottledNackCount && (random_draw_() & 1) != 0)
        return;
      request.push_back(sequence);
      entry.time_ms = now_ms;
      ++entry.count;
    };
    // Oldest first: from just after the newest number upwards, wrapping at 65535.
    auto split = sequence_list_.lower_bound(static_cast<uint16_t>(highest_sequence_ + 1));
    // With 5 as the highest number and 3, 4 and 65530 listed, the split falls at 65530, and the
    // order becomes 65530, 3, 4.
    for (auto it = split; it != sequence_list_.end(); ++it)
      visit(it->second, it->first);
    for (auto it = sequence_list_.begin(); it != split; ++it)
      visit(it->second, it->first);
    if (!request.empty()) {
      avformat::Nack nack;
      nack.SetSenderSsrc(ssrc());
      nack.SetMediaSsrc(0);
      nack.WithList(request.data(), request.size());
      transport()->SendRTCP(ssrc(), &nack);
      if (LogGetLevel() <= kLogRtcp) {
        std::string text;
        for (uint16_t sequence : request)
          AppendNumber(&text, "%d,", sequence);
        OSTREL_TRACE(kLogRtcp, "RTCP_R_NACK streamid %s ssrc %u seq %d payload %d seqnumber %s",
                     stream_id_text_.c_str(), ssrc(), 0, payload_type(), text.c_str());
      }
    }
    OSTREL_LOG(kLogTrc, "rtp session send nack rtcp, ssrc: %u size %d rtt %d ms ", ssrc(),
               static_cast<int>(sequence_list_.size()), static_cast<int>(_rtt_ms));
  }
  last_nack_scan_time_ms_ = now_ms;
}

// Loss values are the ones OnRTCP stored at the last sender report; nothing is recomputed here.
// The SDES with the CNAME is appended so that both leave in one compound packet.
void RTPRecvSession::SendReceiverReport(int64_t now_ms) {
  avformat::ReportBlockItem block;
  block.source_ssrc = ssrc();
  block.fraction_lost = fraction_lost_;
  block.cumulative_lost = lost_count_;
  block.extended_highest_sequence = extended_highest_sequence_;
  block.jitter = 0;
  block.last_sr = static_cast<uint32_t>(last_sr_time_ms_);
  block.delay_since_last_sr = static_cast<uint32_t>(
      static_cast<uint64_t>(now_ms - report_time_ms_) << 16);
  avformat::ReceiverReport report;
  report.SetSenderSsrc(ssrc());
  report.WithReportBlock(block);
  avformat::Sdes sdes;
  sdes.WithCName(ssrc(), GetDeploymentSetting(DeploymentSetting::kRtcpCName));
  report.Append(&sdes);
  transport()->SendRTCP(ssrc(), &report);
  last_rr_time_ms_ = now_ms;
}

void RTPRecvSession::SendRemb() {
  avformat::Remb remb;
  remb.SetSenderSsrc(ssrc());
  remb.SetBitrate(bitrate_);
  transport()->SendRTCP(ssrc(), &remb);
}

// Compares the sender's packet count with `packets_` and derives the fraction lost over a recent
// stretch of packets, not over the whole session.
void RTPRecvSession::OnRTCP(const avformat::RtcpReportInfo& info, int64_t now_ms) {
  if (info.flags & avformat::kRtcpFlagSr) {
    report_time_ms_ = now_ms;
    // 4294967.296 is 2^32 / 1000, which turns the NTP fraction into milliseconds; 0.5 rounds to
    // the nearest. A fraction of 0x80000000 gives 500.
    last_sr_time_ms_ = static_cast<int64_t>(info.ntp_seconds) * 1000 +
                       static_cast<int64_t>(info.ntp_fraction / 4294967.296 + 0.5);
    const uint32_t sent = info.sender_packet_count;
    lost_count_ = sent - packets_;
    if (sent > packets_) {
      const uint32_t window = payload_type() == kVideoPayloadType ? 160 : 100;
      uint32_t reference = 0;
      uint32_t reference_lost = 0;
      // `sr_history_` maps a sender packet count to the loss at that point. The search runs from
      // the highest count down to the first entry more than `window` packets back: for video at
      // 1000 with entries 700, 800 and 900 it picks 800. If none is that far back, the lowest
      // entry serves.
      if (!sr_history_.empty()) {
        auto chosen = sr_history_.begin();
        for (auto it = sr_history_.rbegin(); it != sr_history_.rend(); ++it) {
          if (sent - it->first > window) {
            // `base()` of a reverse iterator points one past its element, so `prev` is needed to
            // reach the same entry.
            chosen = std::prev(it.base());
            break;
          }
        }
        reference = chosen->first;
        reference_lost = chosen->second;
      }
      // Also keeps the divisor below from being zero.
      if (sent > reference) {
        while (sr_history_.size() > 10)
          sr_history_.erase(sr_history_.begin());
        sr_history_[sent] = lost_count_;
        // If the loss has shrunk since the reference, the unsigned difference wraps: 15 - 20
        // becomes 4294967291, which the 10000 limit turns into a fraction of 0. The limit also
        // keeps the product with 255 within 32 bits.
        const uint32_t lost_since = lost_count_ - reference_lost;
        if (lost_since > 10000) {
          fraction_lost_ = 0;
        } else {
          // Scaled so that 255 means everything lost: 40 lost out of 200 sent gives 51.
          const uint32_t fraction = lost_since * 255 / (sent - reference);
          fraction_lost_ = static_cast<uint8_t>(fraction < 255 ? fraction : 255);
        }
        const double recovered = static_cast<double>(fec_recover_ + retrans_nack_);
        // With nothing recovered yet, both shares are 0 instead of the result of dividing by zero.
        const double fec_share = recovered == 0 ? 0.0 : fec_recover_ / recovered;
        const double nack_share = recovered == 0 ? 0.0 : retrans_nack_ / recovered;
        OSTREL_TRACE(kLogRtcp,
                     "RTCP_R_LOSTRATE streamid %s ssrc %u seq %d payload %d frac_lost_ssrc %u "
                     "sendPacketCount %u total_rtp_packetcount %u fec_recover %llu rate %4.4f "
                     "allrate %4.4f retrans_nack %llu rate %4.4f allrate %4.4f total_lost %u "
                     "rate %4.4f bitrate %u",
                     stream_id_text_.c_str(), ssrc(), 0, payload_type(),
                     static_cast<unsigned>(fraction_lost_), sent, packets_,
                     static_cast<unsigned long long>(fec_recover_), fec_share,
                     fec_share * fraction_lost_ / 255.0,
                     static_cast<unsigned long long>(retrans_nack_), nack_share,
                     nack_share * fraction_lost_ / 255.0, lost_count_, fraction_lost_ / 255.0,
                     bitrate_);
      }
    }
  }
  // Runs for reports without a sender report too, so the base class sees each one.
  RTPSession::OnRTCP(info, now_ms);
}

}  // namespace ostrel
