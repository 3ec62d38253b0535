/*
 * Holds packets in arrival order and trims only when one is taken; Push itself drops nothing, so
 * the limit applies after a take.
 */
#include "service/media/capture/loopback_queue.h"

#include <utility>

namespace media {

LoopbackQueue::LoopbackQueue() = default;
LoopbackQueue::~LoopbackQueue() = default;

void LoopbackQueue::Push(scoped_refptr<Buffer> packet) { packets_.push_back(std::move(packet)); }

scoped_refptr<Buffer> LoopbackQueue::TakeForMix() {
  if (packets_.empty()) return nullptr;
  scoped_refptr<Buffer> oldest = std::move(packets_.front());
  packets_.pop_front();
  // With seven waiting, one is taken, six exceed five, three go and three stay.
  if (packets_.size() > kMaxKeptAfterMix)
    packets_.erase(packets_.begin(), packets_.begin() + kTrimmedWhenOver);
  return oldest;
}

void LoopbackQueue::Clear() { packets_.clear(); }

}  // namespace media
