/*
 * Keeps held packets in a binary heap with the earliest release in front; Hold numbers each packet
 * to break ties, and TakeDue pops until the front is not yet due.
 */
#include "testing/netem_proxy/delay_line.h"

#include <algorithm>
#include <utility>

namespace sorvetil::netem {

// The standard heap functions put the greatest element in front, so "greater" here means leaving
// later.
bool DelayLine::LeavesLater(const Entry& a, const Entry& b) {
  if (a.packet.release_us != b.packet.release_us) return a.packet.release_us > b.packet.release_us;
  return a.order > b.order;
}

void DelayLine::Hold(HeldPacket packet) {
  heap_.push_back(Entry{std::move(packet), next_order_++});
  std::push_heap(heap_.begin(), heap_.end(), &LeavesLater);
}

int64_t DelayLine::next_release_us() const {
  return heap_.empty() ? 0 : heap_.front().packet.release_us;
}

std::vector<HeldPacket> DelayLine::TakeDue(int64_t now_us) {
  std::vector<HeldPacket> due;
  while (!heap_.empty() && heap_.front().packet.release_us <= now_us) {
    // pop_heap moves the front entry to the back, where it can be moved out.
    std::pop_heap(heap_.begin(), heap_.end(), &LeavesLater);
    due.push_back(std::move(heap_.back().packet));
    heap_.pop_back();
  }
  return due;
}

}  // namespace sorvetil::netem
