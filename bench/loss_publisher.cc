/*
 * Wraps each media packet and sends it straight to the channel, then shows the packet to the send
 * transport, which adds FEC and resends of its own. Publish fills the cache that the transport is
 * given in the constructor, and OnControlPacket unwraps relayed RTCP and hands it to that same
 * transport. CountingSendTrans sees what the transport sends and adds to the publisher's counters
 * through its owner pointer.
 */
#include "bench/loss_publisher.h"

#include <algorithm>

#include "bench/bench_rtp_wire.h"
#include "engine/transport/avformat/clock.h"
#include "engine/transport/common/rtp_u2r_codec.h"
#include "engine/transport/rtp_trans/rtp_session.h"

namespace sorvetil::bench {
namespace {

constexpr uint16_t kCmdRtcpU2r = 503;

}  // namespace

int LossPublisher::CountingSendTrans::SendRTP(uint32_t ssrc, const uint8_t* packet,
                                              uint32_t length) {
  // The FEC check runs only when at least two bytes are present; a shorter packet counts as a
  // resend.
  if (length >= 2 && IsFecPacket(packet))
    ++owner_->fec_packets_;
  else
    ++owner_->resends_;
  return ostrel::RTPSendTrans::SendRTP(ssrc, packet, length);
}

// trans_ is built before the counters are initialised, so its constructor may only store `this`,
// not count through it.
LossPublisher::LossPublisher(rtcUploadConfig* config, avformat::Clock* clock,
                             const ostrel::StreamId& stream_id,
                             std::shared_ptr<network::BaseNetworkChannel> channel)
    : clock_(clock != nullptr ? clock : avformat::GetRealTimeClock()),
      stream_id_(stream_id),
      channel_(std::move(channel)),
      cache_(std::make_shared<media_manager::RTPMediaCache>(stream_id)),
      trans_(config, stream_id, clock, this),
      wrap_buffer_(ostrel::RTPTrans::kSendBufferSize) {
  cache_->SetSDP(kBenchSdp);
  trans_.SetChannel(channel_);
  trans_.SetPacketCache(cache_);
}

void LossPublisher::Publish(const std::vector<uint8_t>& packet) {
  const uint32_t length = static_cast<uint32_t>(packet.size());
  int error = 0;
  cache_->InsertRTP(packet.data(), length, &error);
  wrap_buffer_.Clear();
  // The length is narrowed to 16 bits here, so a packet must not exceed 65535 bytes.
  if (ostrel::encode_rtp_u2r_packet(&stream_id_, packet.data(), static_cast<uint16_t>(length),
                                    &wrap_buffer_) == 0) {
    channel_->Send(wrap_buffer_.data(), static_cast<int>(wrap_buffer_.pending()));
  }
  ++media_packets_;
  trans_.OnRTP(packet.data(), length);
}

void LossPublisher::OnControlPacket(const uint8_t* bytes, size_t size) {
  if (ControlCommandOf(bytes, size) != kCmdRtcpU2r)
    return;
  ostrel::DataBuffer buffer(static_cast<int>(size));
  buffer.Append(bytes, static_cast<uint32_t>(size));
  ostrel::StreamId stream_id;
  if (ostrel::decode_rtcp_u2r_packet(&stream_id, &buffer) != 0)
    return;
  const int64_t now_ms = clock_->NowMs();
  // Zero means no RTCP has arrived yet, so the first packet only starts the measurement: arrivals
  // at 1000, 1100 and 1350 ms give a longest gap of 250.
  if (last_rtcp_ms_ != 0)
    longest_rtcp_gap_ms_ = std::max(longest_rtcp_gap_ms_, now_ms - last_rtcp_ms_);
  last_rtcp_ms_ = now_ms;
  trans_.OnRTCP(buffer.data(), buffer.pending(), nullptr);
}

}  // namespace sorvetil::bench
