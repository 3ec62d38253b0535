// The publish end of the loss benchmark: what the publish session does with each packet (cache
// it, send it as command 502, then give it to the send transport for FEC and bookkeeping) and
// with the RTCP the media server relays back (503 to the transport, which answers NACKs from
// the cache). The transport and the cache are the engine's own.
#ifndef BENCH_LOSS_PUBLISHER_H_
#define BENCH_LOSS_PUBLISHER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/transport/common/stream_id.h"
#include "engine/transport/media_manager/rtp_block_cache.h"
#include "engine/transport/network/base_network_channel.h"
#include "engine/transport/rtp_trans/rtp_sender_trans.h"
#include "engine/transport/util/data_buffer.h"

namespace sorvetil::bench {

class LossPublisher {
 public:
  // `config` and `clock` outlive the publisher; null `clock` is the real one.
  LossPublisher(rtcUploadConfig* config, avformat::Clock* clock, const ostrel::StreamId& stream_id,
                std::shared_ptr<network::BaseNetworkChannel> channel);

  void Publish(const std::vector<uint8_t>& packet);
  // One control packet from the link; RTCP (503) goes to the transport, the rest is ignored.
  void OnControlPacket(const uint8_t* bytes, size_t size);
  void OnTimer() { trans_.OnTimer(); }

  // RTP sent besides the first copy of each media packet: resends and FEC.
  uint64_t resends() const { return resends_; }
  uint64_t fec_packets() const { return fec_packets_; }
  uint64_t media_packets() const { return media_packets_; }
  // The longest time without RTCP from the player, up to the last RTCP packet. Beyond the
  // session alive time (3 s by default) the publish transport would count the stream as dead
  // and the publish session would reconnect.
  int64_t longest_rtcp_gap_ms() const { return longest_rtcp_gap_ms_; }

 private:
  // Counts what the sessions send on top of the media before wrapping it.
  class CountingSendTrans : public ostrel::RTPSendTrans {
   public:
    CountingSendTrans(rtcUploadConfig* config, const ostrel::StreamId& stream_id,
                      avformat::Clock* clock, LossPublisher* owner)
        : ostrel::RTPSendTrans(config, stream_id, clock), owner_(owner) {}
    int SendRTP(uint32_t ssrc, const uint8_t* packet, uint32_t length) override;

   private:
    LossPublisher* const owner_;
  };

  avformat::Clock* const clock_;
  const ostrel::StreamId stream_id_;
  std::shared_ptr<network::BaseNetworkChannel> channel_;
  std::shared_ptr<media_manager::RTPMediaCache> cache_;
  CountingSendTrans trans_;
  ostrel::DataBuffer wrap_buffer_;
  uint64_t media_packets_ = 0;
  uint64_t resends_ = 0;
  uint64_t fec_packets_ = 0;
  int64_t last_rtcp_ms_ = 0;
  int64_t longest_rtcp_gap_ms_ = 0;
};

}  // namespace sorvetil::bench

#endif  // BENCH_LOSS_PUBLISHER_H_
