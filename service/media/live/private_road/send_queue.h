// The private sender's queue of FLV pieces waiting for the connection, with the times of the
// queued media so that the sender can tell how much media time waits (the span the quality
// controller watches). Pure: the sender decides when to send; this only keeps order and
// applies the drop rules. Main thread only, like its sender.
#ifndef SERVICE_MEDIA_LIVE_PRIVATE_ROAD_SEND_QUEUE_H_
#define SERVICE_MEDIA_LIVE_PRIVATE_ROAD_SEND_QUEUE_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "base/memory/ref_counted.h"
#include "service/media/base/buffer.h"

namespace media {

struct SendItem {
  enum Kind : int32_t { kHeaderBlock = 0, kVideo = 1, kAudio = 2 };

  Kind kind = kHeaderBlock;
  // The first tag of a key picture.
  bool key = false;
  // The FLV bytes: the header block, or one tag with its previous tag size.
  scoped_refptr<Buffer> data;
};

class SendQueue {
 public:
  // More media time than this waiting means the link is gone rather than slow: the queue is
  // emptied and publishing picks up with what is encoded next.
  static constexpr int64_t kMaxQueuedSpanMs = 30000;

  // Appends the item. The caller appends a media item's time afterwards (AppendTime), so the
  // span rule below weighs the times queued before this item: when more than two are queued
  // and they span more than kMaxQueuedSpanMs, everything queued goes, this item included.
  // True when that happened.
  bool Push(SendItem item);
  void AppendTime(int64_t tag_time_ms);

  // The first item, and the first queued time with it (when there is one). Null when empty.
  std::optional<SendItem> TakeFront();

  // Removes the video items of the first group of pictures: from the first key video item up
  // to the next one (or the end); audio and header blocks keep their places. Then, when more
  // than `max_items` remain, the first item goes too.
  void DropFirstPictureGroup(size_t max_items);

  void Clear();

  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  // Last minus first queued time, as of the last Push that weighed them.
  int64_t span_ms() const { return span_ms_; }
  // For tests and the benchmark: the queued items in order.
  const std::deque<SendItem>& items() const { return items_; }

 private:
  std::deque<SendItem> items_;
  std::deque<int64_t> times_ms_;
  int64_t span_ms_ = 0;
};

}  // namespace media

#endif  // SERVICE_MEDIA_LIVE_PRIVATE_ROAD_SEND_QUEUE_H_
