/*
 * Insert files each packet under its unwrapped sequence number, and PopReady releases the run that
 * starts at `next_`. Insert hands nothing back, so PopReady must also be called as time passes, or
 * a gap would never time out. Places given up are remembered for a while, which lets Insert tell
 * late packets from duplicates. There is no locking, so calls must not overlap.
 */
#include "platform/cindral/rtp_reorder_buffer.h"

#include <algorithm>

#include "platform/cindral/rtp_sequence.h"

namespace cindral {

namespace {

// Enough to recognise the late packets of a burst loss; older places count as duplicates.
constexpr size_t kRememberedSkips = 1024;

}  // namespace

RtpReorderBuffer::RtpReorderBuffer(size_t capacity, int64_t max_wait_ms)
    : capacity_(std::max<size_t>(capacity, 1)), max_wait_ms_(std::max<int64_t>(max_wait_ms, 0)) {}

RtpReorderBuffer::InsertOutcome RtpReorderBuffer::Insert(BufferedRtpPacket packet,
                                                         int64_t now_ms) {
  InsertOutcome outcome;
  if (!started_) {
    started_ = true;
    ssrc_ = packet.ssrc;
    next_ = packet.sequence_number;
    start_arrival_ms_ = now_ms;
  }
  int64_t place = UnwrapSequence(packet.sequence_number, next_);
  // Checked in both directions, since a restarted sender may number higher or lower than before.
  if (packet.ssrc != ssrc_ || place - next_ > kRestartDistance ||
      next_ - place > kRestartDistance) {
    ssrc_ = packet.ssrc;
    Restart(packet.sequence_number);
    place = next_;
  }
  if (place < next_ && !released_any_) {
    // If 12 came first and 10 follows before any release, the stream now starts at 10.
    next_ = place;  // nothing went on yet: the stream starts earlier than it seemed
  } else if (place < next_) {
    const auto skip = std::find_if(skipped_.begin(), skipped_.end(),
                                   [place](const auto& entry) { return entry.first == place; });
    if (skip == skipped_.end()) {
      outcome.result = InsertResult::kDuplicate;
    } else {
      outcome.result = InsertResult::kLate;
      outcome.late_by_ms = std::max<int64_t>(now_ms - skip->second, 0);
      // Forgetting the place makes a second copy of the same late packet count as a duplicate.
      skipped_.erase(skip);
    }
    return outcome;
  }
  if (held_.count(place) != 0) {
    outcome.result = InsertResult::kDuplicate;
    return outcome;
  }
  held_.emplace(place, std::move(packet));
  return outcome;
}

std::vector<BufferedRtpPacket> RtpReorderBuffer::PopReady(int64_t now_ms) {
  std::vector<BufferedRtpPacket> ready = std::move(released_by_restart_);
  released_by_restart_.clear();
  // The opening hold ends early once the buffer is full, so it cannot outgrow its capacity while
  // waiting.
  if (!released_any_ && held_.size() < capacity_ &&
      now_ms - start_arrival_ms_ < std::min(max_wait_ms_, kStartHoldMs))
    return ready;
  while (!held_.empty()) {
    released_any_ = true;
    auto first = held_.begin();
    if (first->first != next_) {
      // The wait is measured from the arrival of the first packet behind the gap, not from when
      // the gap was noticed.
      const bool waited_enough = now_ms - first->second.arrival_ms >= max_wait_ms_;
      if (!waited_enough && held_.size() < capacity_)
        break;
      // With 5 expected and 8 first in line, places 5, 6 and 7 are given up and 8 goes on at once.
      RememberSkipped(next_, first->first, now_ms);
      next_ = first->first;
    }
    ready.push_back(std::move(first->second));
    held_.erase(first);
    ++next_;
  }
  return ready;
}

void RtpReorderBuffer::Restart(int64_t new_next) {
  // Packets of the old stream are not lost: the next PopReady returns them ahead of the new ones.
  for (auto& entry : held_)
    released_by_restart_.push_back(std::move(entry.second));
  held_.clear();
  // The old places belong to the previous numbering and could be mistaken for late packets of the
  // new one.
  skipped_.clear();
  next_ = new_next;
}

void RtpReorderBuffer::RememberSkipped(int64_t from, int64_t to, int64_t now_ms) {
  skipped_count_ += to - from;
  // The full gap is already counted, but only its newest places are stored: for 0 to 3000 that is
  // 1976 onwards.
  from = std::max(from, to - static_cast<int64_t>(kRememberedSkips));
  for (int64_t place = from; place < to; ++place)
    skipped_.emplace_back(place, now_ms);
  while (skipped_.size() > kRememberedSkips)
    skipped_.pop_front();
}

}  // namespace cindral
