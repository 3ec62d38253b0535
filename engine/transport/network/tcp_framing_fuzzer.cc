// Feeds arbitrary bytes into a CMDTCPChannel's framing and reads control packets until the
// channel gives up: whatever the peer sends, the channel never writes beyond the caller's
// capacity, never hands out a packet that disagrees with its header, and never stalls. The
// bytes come from memory in reads of a size the input chooses (as a socket hands them over in
// pieces), through the channel's own receive path, so one input takes microseconds.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/transport/log/log.h"
#include "engine/transport/network/tcp.h"
#include "engine/transport/util/base_exception.h"
#include "engine/transport/util/data_buffer.h"

namespace {

// A connected channel whose peer sends the bytes of one Feed in reads of at most `read_size`
// bytes and then closes the connection. One channel serves every input: its two 1 MiB
// buffers are made once, and each Feed starts from an empty receive buffer as a new
// connection would.
class MemoryFedChannel : public network::CMDTCPChannel {
 public:
  MemoryFedChannel() { state_.store(network::kChannelConnected); }

  void Feed(const uint8_t* data, size_t size, size_t read_size) {
    data_ = data;
    size_ = size;
    read_size_ = read_size;
    at_ = 0;
    fresh_ = true;
  }

 protected:
  int FillReceiveBuffer(ostrel::DataBuffer* buffer) override {
    if (fresh_) {
      buffer->Clear();
      fresh_ = false;
    }
    if (at_ == size_)
      return -1;  // what a read of 0 bytes from a closed peer gives
    // As DataBuffer::RecvFrom: never more than the free tail, nor than the channel's size.
    const size_t room = std::min<size_t>(buffer->free_tail(),
                                         static_cast<size_t>(kChannelBufferSize) - buffer->pending());
    const size_t count = std::min({read_size_, size_ - at_, room});
    if (count == 0)
      return 0;
    std::memcpy(buffer->tail(), data_ + at_, count);
    buffer->CommitTail(static_cast<uint32_t>(count));
    at_ += count;
    return static_cast<int>(count);
  }

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t read_size_ = 0;
  size_t at_ = 0;
  bool fresh_ = false;
};

uint32_t ReadU32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    ostrel::LogSetLevel(ostrel::kLogNon);
    return true;
  }();
  (void)quiet;
  if (size < 3) return 0;
  // The first two bytes choose the caller's capacity, so the drop of over-long packets is
  // reached too; the third the size of each read (0: everything at once).
  const int capacity = 8 + ((data[0] << 8) | data[1]) % 4096;
  const size_t read_size = data[2] == 0 ? size : data[2];
  data += 3;
  size -= 3;

  static MemoryFedChannel* const channel = new MemoryFedChannel();
  channel->Feed(data, size, read_size);
  // A guard area behind the caller's buffer shows any write beyond the capacity.
  std::vector<uint8_t> out(capacity + 64, 0xA5);
  bool ended = false;
  try {
    // Each call takes input or hands out a packet, so the peer's close ends the loop within
    // this many calls.
    for (size_t calls = 0; calls < 2 * size + 16; ++calls) {
      const int length = channel->Receive(out.data(), capacity);
      if (length < 0) std::abort();  // a connected channel never reports "not connected"
      if (length > capacity) std::abort();
      if (length > 0 && (length < 8 || ReadU32(out.data() + 4) != static_cast<uint32_t>(length))) {
        std::abort();
      }
      for (int i = capacity; i < capacity + 64; ++i) {
        if (out[i] != 0xA5) std::abort();
      }
    }
  } catch (const ostrel::BaseException&) {
    // A closed peer or a bad header: the channel is done, as it should be.
    ended = true;
  }
  // A channel that did not see the peer's close within the bound has stalled.
  if (!ended) std::abort();
  return 0;
}
