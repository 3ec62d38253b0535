// The play end of the loss benchmark: what the play session's down thread does with each
// control packet (602: media into the packet cache, then every RTP packet to the receive
// transport; 603: RTCP to the transport) and with each packet FEC rebuilds (into the cache).
// It notes which media sequence numbers reached the player by any road, and when first.
#ifndef BENCH_LOSS_PLAYER_H_
#define BENCH_LOSS_PLAYER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/transport/common/stream_id.h"
#include "engine/transport/media_manager/rtp_block_cache.h"
#include "engine/transport/network/base_network_channel.h"
#include "engine/transport/rtp_trans/rtp_receiver_trans.h"

namespace sorvetil::bench {

class LossPlayer {
 public:
  // True when a media packet is byte for byte the one sent under its sequence number.
  using Checker = std::function<bool(const uint8_t* packet, uint32_t length)>;

  // `config` and `clock` outlive the player; null `clock` is the real one.
  LossPlayer(rtcTransportConfig* config, avformat::Clock* clock, const ostrel::StreamId& stream_id,
             std::shared_ptr<network::BaseNetworkChannel> channel, Checker checker);
  ~LossPlayer();

  void OnControlPacket(const uint8_t* bytes, size_t size);
  void OnTimer() { trans_.OnTimer(); }

  // Whether media of `sequence` arrived or was rebuilt; one flag per 16-bit sequence number,
  // so a measured window must be shorter than 65536 packets.
  bool delivered(uint16_t sequence) const { return delivered_[sequence] != 0; }
  // The clock's time when media of `sequence` was first delivered; only for delivered ones.
  int64_t first_delivered_ms(uint16_t sequence) const { return first_delivered_ms_[sequence]; }
  // First arrivals by road.
  uint64_t received_first() const { return received_first_; }
  uint64_t rebuilt_first() const { return rebuilt_first_; }
  // Media packets whose bytes differ from what was sent under that number; not delivered.
  uint64_t corrupted() const { return corrupted_; }

 private:
  static void OnRecovered(const uint8_t* packet, uint32_t length, void* user_data);
  void Deliver(const uint8_t* packet, uint32_t length, bool rebuilt);

  avformat::Clock* const clock_;
  std::shared_ptr<media_manager::RTPMediaCache> cache_;
  ostrel::RTPRecvTrans trans_;
  std::vector<uint8_t> delivered_;
  std::vector<int64_t> first_delivered_ms_;
  uint64_t received_first_ = 0;
  uint64_t rebuilt_first_ = 0;
  uint64_t corrupted_ = 0;
  const Checker checker_;
};

}  // namespace sorvetil::bench

#endif  // BENCH_LOSS_PLAYER_H_
