#include "service/media/live/private_road/send_queue.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"

namespace media {
namespace {

// One letter per item: 'h' header block, 'a' audio, 'k' key video, 'v' video; media items at
// `time_ms`.
SendItem ItemOf(char code, int64_t time_ms = 0) {
  const uint8_t byte = static_cast<uint8_t>(code);
  SendItem item;
  item.kind = code == 'h' ? SendItem::kHeaderBlock
                          : (code == 'a' ? SendItem::kAudio : SendItem::kVideo);
  item.key = code == 'k';
  item.data = Buffer::CopyFrom(&byte, 1);
  if (code != 'h') item.time_ms = time_ms;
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

// Every picture that leaves unsent is counted once, however many video items (units) it
// took, and whatever took it: a dropped group, the item cut at the limit, an emptied queue.
TEST(SendQueueTest, PicturesThatLeaveUnsentAreCountedOnce) {
  SendQueue queue;
  // Pictures at 0 (two units), 66 and 133; audio between them.
  for (const auto& [code, time] : std::vector<std::pair<char, int64_t>>{
           {'k', 0}, {'v', 0}, {'a', 10}, {'v', 66}, {'a', 50}, {'k', 133}, {'v', 200}})
    queue.Push(ItemOf(code, time));
  queue.DropFirstPictureGroup(10000);
  EXPECT_EQ(Codes(queue), "aakv");
  EXPECT_EQ(queue.pictures_dropped(), 2u) << "the picture at 0 and the one at 66";
  queue.DropFirstPictureGroup(1);
  EXPECT_EQ(Codes(queue), "a");
  EXPECT_EQ(queue.pictures_dropped(), 4u) << "the group at 133, then the first item (audio)";
  ASSERT_TRUE(queue.TakeFront());
  queue.Push(ItemOf('k', 300));
  queue.Push(ItemOf('v', 366));
  ASSERT_TRUE(queue.TakeFront());
  EXPECT_EQ(queue.pictures_dropped(), 4u) << "a picture taken to be sent is no drop";
  queue.Clear();
  EXPECT_EQ(queue.pictures_dropped(), 5u);
  // The span rule empties the queue: every picture queued goes unsent.
  for (int64_t time : {0, 15000, 30001}) queue.Push(ItemOf('v', time));
  EXPECT_EQ(queue.pictures_dropped(), 5u);
  queue.Push(ItemOf('a', 30010));
  EXPECT_TRUE(queue.empty());
  EXPECT_EQ(queue.pictures_dropped(), 8u);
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
    for (int64_t time : c.times_ms) EXPECT_FALSE(queue.Push(ItemOf('a', time)).has_value());
    const size_t before = queue.size();
    const int64_t weighed = c.times_ms.back() - c.times_ms.front();
    const std::optional<int64_t> emptied_by = queue.Push(ItemOf('k', c.times_ms.back() + 40));
    EXPECT_EQ(emptied_by.has_value(), c.emptied);
    if (c.emptied) {
      EXPECT_EQ(*emptied_by, weighed);
    }
    EXPECT_EQ(queue.size(), c.emptied ? 0u : before + 1) << "the pushed item goes with them";
    // Nothing waits once the queue is emptied.
    EXPECT_EQ(queue.span_ms(), c.emptied ? 0 : c.times_ms.back() + 40 - c.times_ms.front());
  }
}

TEST(SendQueueTest, TakingAnItemTakesItsTime) {
  SendQueue queue;
  queue.Push(ItemOf('h'));  // a header block has no time of its own
  for (int64_t time : {0, 20000, 29000, 31000}) queue.Push(ItemOf('a', time));
  EXPECT_EQ(queue.TakeFront()->kind, SendItem::kHeaderBlock);
  EXPECT_EQ(queue.span_ms(), 31000) << "the header block took no media time";
  EXPECT_EQ(queue.TakeFront()->time_ms, 0);
  // Times 20000..31000 remain, so the next push weighs 11000 ms and keeps everything.
  EXPECT_FALSE(queue.Push(ItemOf('a', 31040)).has_value());
  EXPECT_EQ(queue.span_ms(), 11040);
  EXPECT_EQ(Codes(queue), "aaaa");
  queue.Clear();
  EXPECT_FALSE(queue.TakeFront().has_value());
}

// The span is always that of the media queued now, whichever way the items left: a link that
// stalled for 9.5 s and came back (the queue emptied by the lost connection, a stop or a
// restart, or drained by sending) has nothing waiting, and the controller must see 0.
TEST(SendQueueTest, SpanIsThatOfTheMediaQueuedNow) {
  const struct {
    const char* name;
    // One letter per operation: 't' TakeFront, 'c' Clear, 'd' DropFirstPictureGroup, 'p' a
    // Push of audio 40 ms after the last time queued.
    const char* operations;
    int64_t span_ms;
    size_t left;
  } cases[] = {
      {"as stalled", "", 9500, 7},
      {"emptied (connection lost, stop, restart)", "c", 0, 0},
      {"emptied, then one new picture and audio", "cpp", 0, 2},
      {"drained to two media items", "ttttt", 0, 2},
      {"drained to three", "tttt", 9500 - 9460, 3},
      {"one sent", "t", 9500 - 20, 6},
      {"the header block sent takes no time", "tt", 9500 - 40, 5},
      {"the first group of pictures dropped", "d", 9500 - 40, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SendQueue queue;
    // A stalled link's queue: media from 0 to 9.5 s, a header block among it.
    const std::pair<char, int64_t> queued[] = {{'k', 0}, {'v', 20}, {'h', 0}, {'a', 40},
                                               {'a', 9460}, {'k', 9480}, {'a', 9500}};
    for (const auto& [code, time] : queued) ASSERT_FALSE(queue.Push(ItemOf(code, time)));
    int64_t last_ms = 9500;
    for (const char* operation = c.operations; *operation; ++operation) {
      switch (*operation) {
        case 't':
          queue.TakeFront();
          break;
        case 'c':
          queue.Clear();
          break;
        case 'd':
          queue.DropFirstPictureGroup(10000);
          break;
        case 'p':
          last_ms += 40;
          ASSERT_FALSE(queue.Push(ItemOf('a', last_ms)));
          break;
      }
    }
    EXPECT_EQ(queue.span_ms(), c.span_ms);
    EXPECT_EQ(queue.size(), c.left);
  }
  // A header block between media items that left takes no media time with it: what waits
  // after it spans 1 s to 31.001 s, and the next push empties the queue.
  SendQueue queue;
  const std::pair<char, int64_t> queued[] = {{'a', 0}, {'h', 0}, {'a', 1000}, {'a', 2000},
                                             {'a', 31001}};
  for (const auto& [code, time] : queued) ASSERT_FALSE(queue.Push(ItemOf(code, time)));
  queue.TakeFront();
  queue.TakeFront();
  EXPECT_EQ(queue.span_ms(), 30001);
  EXPECT_EQ(queue.Push(ItemOf('a', 31041)), std::optional<int64_t>(30001));
}

}  // namespace
}  // namespace media
