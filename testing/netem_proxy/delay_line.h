// The timer heap of the relay: packets waiting for their release time, whichever direction
// and connection they belong to. The event loop sleeps until the earliest one is due.
#ifndef TESTING_NETEM_PROXY_DELAY_LINE_H_
#define TESTING_NETEM_PROXY_DELAY_LINE_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "testing/netem_proxy/direction.h"

namespace sorvetil::netem {

struct HeldPacket {
  int64_t release_us = 0;
  Direction direction = Direction::kForward;
  // The connection pair the packet belongs to (framed TCP); 0 for UDP.
  uint64_t connection = 0;
  std::vector<uint8_t> bytes;
};

class DelayLine {
 public:
  void Hold(HeldPacket packet);

  bool empty() const { return heap_.empty(); }
  size_t size() const { return heap_.size(); }
  // Release time of the earliest packet; only meaningful when not empty.
  int64_t next_release_us() const;

  // Removes the packets due at `now_us` and returns them earliest first; packets with the same
  // release time leave in the order they were held.
  std::vector<HeldPacket> TakeDue(int64_t now_us);

 private:
  struct Entry {
    HeldPacket packet;
    uint64_t order;
  };
  // Heap order: the entry that leaves first is at the front.
  static bool LeavesLater(const Entry& a, const Entry& b);

  std::vector<Entry> heap_;
  uint64_t next_order_ = 0;
};

}  // namespace sorvetil::netem

#endif  // TESTING_NETEM_PROXY_DELAY_LINE_H_
