#include "service/media/live/private_road/send_queue.h"

#include <algorithm>
#include <utility>

#include "base/logging.h"

namespace media {

bool SendQueue::Push(SendItem item) {
  items_.push_back(std::move(item));
  if (times_ms_.size() <= 2) return false;
  span_ms_ = times_ms_.back() - times_ms_.front();
  if (span_ms_ <= kMaxQueuedSpanMs) return false;
  Clear();
  return true;
}

void SendQueue::AppendTime(int64_t tag_time_ms) { times_ms_.push_back(tag_time_ms); }

std::optional<SendItem> SendQueue::TakeFront() {
  if (items_.empty()) return std::nullopt;
  SendItem front = std::move(items_.front());
  items_.pop_front();
  if (!times_ms_.empty()) times_ms_.pop_front();
  return front;
}

void SendQueue::DropFirstPictureGroup(size_t max_items) {
  const auto is_key_video = [](const SendItem& item) {
    return item.kind == SendItem::kVideo && item.key;
  };
  const auto group_begin = std::find_if(items_.begin(), items_.end(), is_key_video);
  if (group_begin != items_.end()) {
    const auto group_end = std::find_if(group_begin + 1, items_.end(), is_key_video);
    const auto kept_end = std::stable_partition(
        group_begin, group_end, [](const SendItem& item) { return item.kind != SendItem::kVideo; });
    items_.erase(kept_end, group_end);
  }
  if (items_.size() > max_items) {
    items_.pop_front();
    LOG(INFO) << "send_buffers_.pop_front()";
  }
}

void SendQueue::Clear() {
  items_.clear();
  times_ms_.clear();
}

}  // namespace media
