/*
 * Keeps items in arrival order and a count of the timed ones beside them. Each path that removes
 * items has to adjust that count, since the span is trusted to it, and removals other than taking
 * the front also add to the dropped pictures.
 */
#include "service/media/live/private_road/send_queue.h"

#include <algorithm>
#include <utility>

#include "base/logging.h"

namespace media {

namespace {

bool IsTimed(const SendItem& item) { return item.timed(); }

}  // namespace

std::optional<int64_t> SendQueue::Push(SendItem item) {
  // What waits is weighed before this item joins it.
  const int64_t span = span_ms();
  if (item.timed()) ++media_items_;
  items_.push_back(std::move(item));
  if (span <= kMaxQueuedSpanMs) return std::nullopt;
  Clear();
  return span;
}

std::optional<SendItem> SendQueue::TakeFront() {
  if (items_.empty()) return std::nullopt;
  SendItem front = std::move(items_.front());
  items_.pop_front();
  // The count is adjusted from the moved-out item, as its slot in the queue is already gone.
  Forget(front);
  return front;
}

int64_t SendQueue::span_ms() const {
  // With three or more timed items both searches below must find one, so neither result is an end
  // iterator.
  if (media_items_ <= 2) return 0;
  const auto first = std::find_if(items_.begin(), items_.end(), IsTimed);
  const auto last = std::find_if(items_.rbegin(), items_.rend(), IsTimed);
  return last->time_ms - first->time_ms;
}

void SendQueue::DropFirstPictureGroup(size_t max_items) {
  const auto is_key_video = [](const SendItem& item) {
    return item.kind == SendItem::kVideo && item.key;
  };
  const auto group_begin = std::find_if(items_.begin(), items_.end(), is_key_video);
  if (group_begin != items_.end()) {
    const auto group_end = std::find_if(group_begin + 1, items_.end(), is_key_video);
    // Non-video items move ahead and the video forms a tail to erase: k v a v becomes a k v v,
    // with `kept_end` at the first k. Stability keeps the audio in order and the units of one
    // picture adjacent, which the counting relies on.
    const auto kept_end = std::stable_partition(
        group_begin, group_end, [](const SendItem& item) { return item.kind != SendItem::kVideo; });
    media_items_ -= static_cast<size_t>(group_end - kept_end);
    CountDropped(kept_end, group_end);
    items_.erase(kept_end, group_end);
  }
  if (items_.size() > max_items) {
    Forget(items_.front());
    CountDropped(items_.begin(), items_.begin() + 1);
    items_.pop_front();
    LOG(INFO) << "send_buffers_.pop_front()";
  }
}

// Counting comes first, while the items still exist.
void SendQueue::Clear() {
  CountDropped(items_.begin(), items_.end());
  items_.clear();
  media_items_ = 0;
}

void SendQueue::CountDropped(std::deque<SendItem>::const_iterator begin,
                             std::deque<SendItem>::const_iterator end) {
  // The units of one picture are queued one after another with the picture's time.
  const SendItem* previous = nullptr;
  for (auto it = begin; it != end; ++it) {
    if (it->kind != SendItem::kVideo) continue;
    // Video times 0, 0, 66 add two pictures.
    if (!previous || previous->time_ms != it->time_ms) ++pictures_dropped_;
    previous = &*it;
  }
}

void SendQueue::Forget(const SendItem& item) {
  if (item.timed()) --media_items_;
}

}  // namespace media
