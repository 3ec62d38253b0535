#include "engine/sessions/download/jetter_buffer.h"

#include <algorithm>
#include <utility>

#include "engine/transport/log/log.h"

namespace ostrel {

using media_manager::RTPBlock;

JitterBuffer::JitterBuffer() = default;

JitterBuffer::~JitterBuffer() {
  std::lock_guard<std::mutex> lock(mutex_);
  ResetLocked();
  OSTREL_LOGI("close jitter buffer time_base %d max_buffer_time %d", static_cast<int>(time_base_),
              static_cast<int>(largest_need_));
  state_ = kClosed;
}

void JitterBuffer::SetBufferDuration(uint32_t milliseconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  buffer_duration_ = milliseconds;
}

void JitterBuffer::SetTimeBase(uint32_t hertz) {
  std::lock_guard<std::mutex> lock(mutex_);
  time_base_ = hertz;
}

void JitterBuffer::SetRTPPacket(RTPBlock block) {
  // A dropped block is released when `block` goes out of scope.
  std::lock_guard<std::mutex> lock(mutex_);
  if (time_base_ == 0) {
    OSTREL_LOGD("SetRTPPacket  skipped,timebased 0");
    return;
  }
  // Shorter blocks are treated as headerless: their sequence number and timestamp would be
  // read from bytes that are not part of the packet.
  if (!HasRtpHeader(block)) {
    OSTREL_LOGD("SetRTPPacket  skipped,rtpheader NULL");
    return;
  }
  if (state_ == kClosed)
    return;
  const uint16_t sequence = rtp_sequence(block);
  const uint32_t timestamp = rtp_timestamp(block);
  if (state_ == kRunning) {
    AcceptRunning(block, sequence, timestamp);
    return;
  }
  // Idle: the first packet after construction or a reset fixes the complete mark, unless it
  // lies before what already went out.
  if (out_.is_set() && IsNewerRtpSequence(out_.sequence(), sequence)) {
    OSTREL_LOGD("recv %d too late last %d,droped need buffer %d", sequence, out_.sequence(),
                static_cast<int>((out_.timestamp() - timestamp) / time_base_));
    return;
  }
  complete_.Set(block);
  newest_.Advance(block);
  queue_.push(QueuedPacket{sequence, timestamp, std::move(block)});
  state_ = kRunning;
}

void JitterBuffer::AcceptRunning(const RTPBlock& block, uint16_t sequence, uint32_t timestamp) {
  if (IsNewerRtpSequence(sequence, newest_.sequence())) {
    for (uint16_t missing = newest_.sequence() + 1; missing != sequence; ++missing)
      missing_.insert(missing);
  }

  if (out_.is_set() && IsNewerRtpSequence(out_.sequence(), sequence)) {
    const uint32_t need = MillisecondsOf(newest_.timestamp() - timestamp);
    OSTREL_LOGD("recv %d too late last %d droped,timebase %d ,need buffer %d", sequence,
                out_.sequence(), static_cast<int>(time_base_), static_cast<int>(need));
    // Only a packet that went missing behind a hole tells how much buffer was lacking; one
    // that arrives after everything before it went out in order is a plain stray.
    if (!(complete_ == out_))
      largest_need_ = std::max(largest_need_, need);
    if (need > buffer_duration_)
      ++late_drops_beyond_;
    else
      ++late_drops_within_;
    OSTREL_LOGI("max_buffer need %u, buffer_duration is %u, lost num is %llu, the rest lost num is %llu",
                largest_need_, buffer_duration_,
                static_cast<unsigned long long>(late_drops_within_),
                static_cast<unsigned long long>(late_drops_beyond_));
    return;
  }

  if (sequence == static_cast<uint16_t>(complete_.sequence() + 1)) {
    queue_.push(QueuedPacket{sequence, timestamp, block});
    if (missing_.empty()) {
      complete_.Set(block);
    } else {
      OSTREL_LOGD("recv retrans %d ,timebase %d ts %d queue size %d", sequence,
                  static_cast<int>(time_base_), static_cast<int>(timestamp),
                  static_cast<int>(missing_.size()));
      auto found = missing_.find(sequence);
      if (found == missing_.end()) {
        OSTREL_LOGD("lost queue not contain %d %d", sequence, *missing_.begin());
      } else {
        missing_.erase(found);
      }
      if (!missing_.empty()) {
        complete_.set_sequence(static_cast<uint16_t>(*missing_.begin() - 1));
        OSTREL_LOGD("update jetter by lost queue %d %d %d", sequence, complete_.sequence(),
                    static_cast<int>(missing_.size()));
      } else {
        complete_ = newest_;
        OSTREL_LOGD("lost queue empty last seq %d ts %d out seq %d ts %d", newest_.sequence(),
                    static_cast<int>(newest_.timestamp()), out_.sequence(),
                    static_cast<int>(out_.timestamp()));
      }
      OSTREL_LOGD("recv retrans %d ts %d ,timebase %d jitter %d %d", sequence,
                  static_cast<int>(timestamp), static_cast<int>(time_base_),
                  complete_.sequence(), static_cast<int>(complete_.timestamp()));
    }
  } else {
    OSTREL_LOGT("recv other lost %d %d %d", sequence, static_cast<int>(time_base_),
                complete_.sequence());
    missing_.erase(sequence);
    queue_.push(QueuedPacket{sequence, timestamp, block});
  }
  newest_.Advance(block);
}

std::optional<RTPBlock> JitterBuffer::GetRTPPacket() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::optional<RTPBlock> result;
  if (state_ == kRunning) {
    if (!queue_.empty()) {
      const bool hole_open = !(complete_ == newest_);
      // While a hole is open the oldest packet waits until the newest one is a buffer
      // duration of media time ahead of it; then the hole is given up.
      const bool may_wait =
          hole_open &&
          MillisecondsOf(newest_.timestamp() - queue_.top().timestamp) < buffer_duration_;
      if (!may_wait)
        TakeNext(&result);
    }
    GiveUpPassedHoles();
  }
  if (queue_.size() > kMaxQueuedPackets) {
    OSTREL_LOGW("buffer too large ,rebuffer toggled, check rate %d and ts last %d top %d correct",
                static_cast<int>(time_base_), static_cast<int>(newest_.timestamp()),
                static_cast<int>(queue_.empty() ? 0 : queue_.top().timestamp));
    ResetLocked();
  }
  return result;
}

void JitterBuffer::TakeNext(std::optional<RTPBlock>* result) {
  while (!queue_.empty()) {
    QueuedPacket top = queue_.top();
    queue_.pop();
    // A second copy of the packet that just went out.
    if (out_.is_set() && top.sequence == out_.sequence())
      continue;
    out_ = SeqMark(top.timestamp, top.sequence);
    *result = std::move(top.block);
    if (out_.sequence() == complete_.sequence()) {
      if (missing_.empty()) {
        complete_ = newest_;
      } else {
        missing_.erase(out_.sequence());
        PointCompleteAtOldestMissing();
      }
    }
    return;
  }
}

void JitterBuffer::GiveUpPassedHoles() {
  // A missing number before the last packet handed out can no longer go out in order.
  while (!missing_.empty() && out_.is_set() &&
         IsNewerRtpSequence(out_.sequence(), *missing_.begin())) {
    OSTREL_LOGD("remove form lost queue %d out %d timebase %d", *missing_.begin(),
                out_.sequence(), static_cast<int>(time_base_));
    missing_.erase(missing_.begin());
    PointCompleteAtOldestMissing();
  }
}

void JitterBuffer::PointCompleteAtOldestMissing() {
  if (missing_.empty())
    complete_ = newest_;
  else
    complete_.set_sequence(*missing_.begin());
}

void JitterBuffer::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  ResetLocked();
}

void JitterBuffer::ResetLocked() {
  // The buffer duration stays: the owner configured it once, and reordering must go on after
  // a reconnect or a reset for size.
  queue_ = {};
  missing_.clear();
  complete_.Clear();
  newest_.Clear();
  state_ = kIdle;
}

uint32_t JitterBuffer::MillisecondsOf(uint32_t ticks) const {
  // A time base below 1000 Hz is not a valid RTP clock rate; dividing by at least 1 keeps it
  // from stopping the process.
  return ticks / std::max<uint32_t>(time_base_ / 1000, 1);
}

uint32_t JitterBuffer::buffer_duration() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return buffer_duration_;
}

uint32_t JitterBuffer::time_base() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return time_base_;
}

size_t JitterBuffer::queued_count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.size();
}

size_t JitterBuffer::missing_count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return missing_.size();
}

uint32_t JitterBuffer::largest_need() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return largest_need_;
}

uint64_t JitterBuffer::late_drops_within() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return late_drops_within_;
}

uint64_t JitterBuffer::late_drops_beyond() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return late_drops_beyond_;
}

}  // namespace ostrel
