// The engine channel of one end of the simulated link: what a transport sends goes straight
// into the link, and the RTP it carries is counted by kind (first sends, resends, FEC) so the
// table can show what the recovery cost on the wire.
#ifndef BENCH_LINK_CHANNEL_H_
#define BENCH_LINK_CHANNEL_H_

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "engine/transport/network/base_network_channel.h"

namespace sorvetil::bench {

class LinkChannel : public network::BaseNetworkChannel {
 public:
  using Sink = std::function<void(const uint8_t* bytes, size_t size)>;

  explicit LinkChannel(Sink sink) : sink_(std::move(sink)) {}

  int Send(const void* data, int length) override {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    ++sends_;
    bytes_sent_ += static_cast<uint64_t>(length);
    sink_(bytes, static_cast<size_t>(length));
    return length;
  }
  int Flush() override { return 0; }
  int Connect(int, network::AddressList) override { return 0; }
  int Open(const std::string&, uint16_t, bool) override { return 0; }
  int Receive(void*, int) override { return 0; }
  int Close() override { return 0; }
  int CheckConnected() override { return 0; }

  uint64_t sends() const { return sends_; }
  uint64_t bytes_sent() const { return bytes_sent_; }

 private:
  Sink sink_;
  uint64_t sends_ = 0;
  uint64_t bytes_sent_ = 0;
};

}  // namespace sorvetil::bench

#endif  // BENCH_LINK_CHANNEL_H_
