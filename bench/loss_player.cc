/*
 * Unwraps control packets, stores their media in a packet cache and feeds their RTP and RTCP to a
 * receive transport that shares this cache. Packets the transport rebuilds come back through a
 * callback. Both roads end in one bookkeeping step, which counts a sequence number once, for
 * whichever road brought it first.
 */
#include "bench/loss_player.h"

#include <utility>

#include "bench/bench_rtp_wire.h"
#include "engine/transport/avformat/clock.h"
#include "engine/transport/common/rtp_d2p_codec.h"
#include "engine/transport/rtp_trans/rtp_session.h"
#include "engine/transport/util/data_buffer.h"

namespace sorvetil::bench {
namespace {

constexpr uint16_t kCmdRtpD2p = 602;
constexpr uint16_t kCmdRtcpD2p = 603;

}  // namespace

// Both tables have 65536 entries, so any uint16_t sequence indexes them without a bounds check.
LossPlayer::LossPlayer(rtcTransportConfig* config, avformat::Clock* clock,
                       const ostrel::StreamId& stream_id,
                       std::shared_ptr<network::BaseNetworkChannel> channel, Checker checker)
    : clock_(clock != nullptr ? clock : avformat::GetRealTimeClock()),
      cache_(std::make_shared<media_manager::RTPMediaCache>(stream_id)),
      trans_(config, stream_id, clock),
      delivered_(65536, 0),
      first_delivered_ms_(65536, 0),
      checker_(std::move(checker)) {
  cache_->SetSDP(kBenchSdp);
  trans_.SetChannel(std::move(channel));
  trans_.SetPacketCache(cache_);
  trans_.SetRecoveredPacketCallback(&LossPlayer::OnRecovered, this);
}

// The transport holds a raw `this`, and checker_ and the tables are destroyed before trans_, so
// the callback is cleared first.
LossPlayer::~LossPlayer() { trans_.SetRecoveredPacketCallback(nullptr, nullptr); }

void LossPlayer::OnControlPacket(const uint8_t* bytes, size_t size) {
  const uint16_t command = ControlCommandOf(bytes, size);
  if (command != kCmdRtpD2p && command != kCmdRtcpD2p)
    return;
  ostrel::DataBuffer buffer(static_cast<int>(size));
  buffer.Append(bytes, static_cast<uint32_t>(size));
  ostrel::StreamId stream_id;
  if (command == kCmdRtcpD2p) {
    if (ostrel::decode_rtcp_d2p_packet(&stream_id, &buffer) == 0)
      trans_.OnRTCP(buffer.data(), buffer.pending(), nullptr);
    return;
  }
  // The header must be whole before the FEC test and the sequence number are read from it.
  if (ostrel::decode_rtp_d2p_packet(&stream_id, &buffer) != 0 ||
      buffer.pending() < ostrel::RTPTrans::kRtpHeaderSize) {
    return;
  }
  const uint8_t* packet = buffer.data();
  const uint32_t length = buffer.pending();
  if (!IsFecPacket(packet)) {
    int error = 0;
    cache_->InsertRTP(packet, length, &error);
    Deliver(packet, length, false);
  }
  // FEC packets come here too, uncached and uncounted; media is already in the shared cache by
  // now.
  trans_.OnRTP(packet, length);
}

void LossPlayer::OnRecovered(const uint8_t* packet, uint32_t length, void* user_data) {
  auto* self = static_cast<LossPlayer*>(user_data);
  if (length < ostrel::RTPTrans::kRtpHeaderSize)
    return;
  int error = 0;
  self->cache_->InsertRTP(packet, length, &error);
  self->Deliver(packet, length, true);
}

void LossPlayer::Deliver(const uint8_t* packet, uint32_t length, bool rebuilt) {
  // Checked before the duplicate test, so a corrupted packet leaves its number open: a good copy
  // arriving later still counts as first.
  if (checker_ && !checker_(packet, length)) {
    ++corrupted_;
    return;
  }
  const uint16_t sequence = RtpSequenceOf(packet);
  if (delivered_[sequence])
    return;
  delivered_[sequence] = 1;
  first_delivered_ms_[sequence] = clock_->NowMs();
  if (rebuilt)
    ++rebuilt_first_;
  else
    ++received_first_;
}

}  // namespace sorvetil::bench
