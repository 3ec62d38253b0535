// The private sender's queue of FLV pieces waiting for the connection. Each media item carries
// its tag time, so the queue can tell how much media time waits (the span the quality
// controller watches) for exactly what it holds: an item that leaves, by sending, a drop or
// the queue being emptied, takes its time along. Pure: the sender decides when to send; this
// only keeps order and applies the drop rules. Main thread only, like its sender.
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
  // The tag time of a media item in whole milliseconds; a header block has none.
  int64_t time_ms = 0;

  bool timed() const { return kind != kHeaderBlock; }
};

class SendQueue {
 public:
  // More media time than this waiting means the link is gone rather than slow: the queue is
  // emptied and publishing picks up with what is encoded next.
  static constexpr int64_t kMaxQueuedSpanMs = 30000;

  // Appends the item. The span rule weighs the media queued before it: when more than two
  // media items are queued and they span more than kMaxQueuedSpanMs, everything queued goes,
  // this item included. Answers the span that emptied the queue, none when it was kept.
  std::optional<int64_t> Push(SendItem item);

  // The first item. Null when empty.
  std::optional<SendItem> TakeFront();

  // Removes the video items of the first group of pictures: from the first key video item up
  // to the next one (or the end); audio and header blocks keep their places. Then, when more
  // than `max_items` remain, the first item goes too.
  void DropFirstPictureGroup(size_t max_items);

  void Clear();

  // The pictures that left the queue unsent (dropped, cut or emptied away) since it was made:
  // a picture counts once however many video items it took.
  uint64_t pictures_dropped() const { return pictures_dropped_; }

  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  // The last queued media item's time minus the first one's: the media time waiting now. 0 with
  // two media items queued or fewer, as the span rule weighs them.
  int64_t span_ms() const;
  // For tests and the benchmark: the queued items in order.
  const std::deque<SendItem>& items() const { return items_; }

 private:
  void Forget(const SendItem& item);
  // Counts the pictures among items_[begin, end), which are about to leave unsent.
  void CountDropped(std::deque<SendItem>::const_iterator begin,
                    std::deque<SendItem>::const_iterator end);

  std::deque<SendItem> items_;
  // The timed items among them.
  size_t media_items_ = 0;
  uint64_t pictures_dropped_ = 0;
};

}  // namespace media

#endif  // SERVICE_MEDIA_LIVE_PRIVATE_ROAD_SEND_QUEUE_H_
