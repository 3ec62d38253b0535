#include "service/media/live/private_road/send_queue.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace media {
namespace {

// One letter per item: 'h' header block, 'a' audio, 'k' key video, 'v' video.
SendItem ItemOf(char code) {
  const uint8_t byte = static_cast<uint8_t>(code);
  SendItem item;
  item.kind = code == 'h' ? SendItem::kHeaderBlock
                          : (code == 'a' ? SendItem::kAudio : SendItem::kVideo);
  item.key = code == 'k';
  item.data = Buffer::CopyFrom(&byte, 1);
  return item;
}

std::string Codes(const SendQueue& queue) {
  std::string codes;
  for (const SendItem& item : queue.items()) codes += static_cast<char>(item.data->data()[0]);
  return codes;
}

TEST(SendQueueTest, DropFirstPictureGroupKeepsAudioAndHeadersInOrder) {
  const struct {
    const char* queued;
    size_t max_items;
    const char* kept;
  } cases[] = {
      {"akvak", 10000, "aak"},     // the group up to the next key picture
      {"hkvavv", 10000, "ha"},     // the first group runs to the end
      {"vvakvvk", 10000, "vvak"},  // video before the first key picture stays
      {"avav", 10000, "avav"},     // no key picture: nothing to drop
      {"", 10000, ""},
      {"kvk", 10000, "k"},
      {"akvak", 2, "ak"},  // still above the limit: the first item goes too
      {"akvak", 3, "aak"},
  };
  for (const auto& c : cases) {
    SendQueue queue;
    for (const char* code = c.queued; *code; ++code) queue.Push(ItemOf(*code));
    queue.DropFirstPictureGroup(c.max_items);
    EXPECT_EQ(Codes(queue), c.kept) << c.queued << " limit " << c.max_items;
  }
}

TEST(SendQueueTest, SpanAboveThirtySecondsEmptiesTheQueueAtTheNextPush) {
  const struct {
    std::vector<int64_t> times_ms;
    bool emptied;
  } cases[] = {
      {{0, 10000, 30001}, true},
      {{0, 10000, 30000}, false},
      {{5, 30006}, false},  // two times are not weighed
      {{100, 100, 100, 30100}, false},
      {{100, 100, 100, 30101}, true},
  };
  for (const auto& c : cases) {
    SendQueue queue;
    for (int64_t time : c.times_ms) {
      EXPECT_FALSE(queue.Push(ItemOf('a')));
      queue.AppendTime(time);
    }
    const size_t before = queue.size();
    EXPECT_EQ(queue.Push(ItemOf('k')), c.emptied);
    EXPECT_EQ(queue.size(), c.emptied ? 0u : before + 1) << "the pushed item goes with them";
    EXPECT_EQ(queue.span_ms(), c.times_ms.size() > 2 ? c.times_ms.back() - c.times_ms.front() : 0);
  }
}

TEST(SendQueueTest, TakingAnItemTakesTheOldestTime) {
  SendQueue queue;
  queue.Push(ItemOf('h'));  // a header block has no time of its own
  for (int64_t time : {0, 20000, 29000, 31000}) {
    queue.Push(ItemOf('a'));
    queue.AppendTime(time);
  }
  EXPECT_EQ(queue.TakeFront()->kind, SendItem::kHeaderBlock);
  // Times 20000..31000 remain, so the next push weighs 11000 ms and keeps everything.
  EXPECT_FALSE(queue.Push(ItemOf('a')));
  EXPECT_EQ(queue.span_ms(), 11000);
  EXPECT_EQ(Codes(queue), "aaaaa");
  queue.Clear();
  EXPECT_FALSE(queue.TakeFront().has_value());
}

}  // namespace
}  // namespace media
