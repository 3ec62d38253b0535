#include "engine/transport/rtp_trans/received_sequence_set.h"

#include <cstdint>
#include <random>
#include <set>

#include "engine/transport/common/rtp_sequence_order.h"
#include "gtest/gtest.h"

namespace ostrel {
namespace {

// The ordered set the receive session kept before: raw numbers in a std::set, the oldest found
// by walking up from just after the newest entry.
class ReferenceSet {
 public:
  bool Contains(uint16_t s) const { return set_.count(s) != 0; }
  void Insert(uint16_t s) {
    if (set_.empty() || IsNewerRtpSequence(s, newest_))
      newest_ = s;
    set_.insert(s);
  }
  uint16_t oldest() const {
    auto it = set_.lower_bound(static_cast<uint16_t>(newest_ + 1));
    return it == set_.end() ? *set_.begin() : *it;
  }
  void EraseOldest() { set_.erase(oldest()); }
  void Clear() { set_.clear(); }
  size_t size() const { return set_.size(); }
  uint16_t newest() const { return newest_; }

 private:
  std::set<uint16_t> set_;
  uint16_t newest_ = 0;
};

void ExpectSame(const ReceivedSequenceSet& set, const ReferenceSet& reference) {
  ASSERT_EQ(set.size(), reference.size());
  ASSERT_EQ(set.empty(), reference.size() == 0);
  if (reference.size() != 0) {
    ASSERT_EQ(set.newest(), reference.newest());
    ASSERT_EQ(set.oldest(), reference.oldest());
  }
}

TEST(ReceivedSequenceSetTest, OrdersAcrossTheWrap) {
  ReceivedSequenceSet set;
  EXPECT_TRUE(set.empty());
  for (uint16_t s : {65534, 65535, 0, 1})
    set.Insert(s);
  EXPECT_EQ(set.newest(), 1);
  EXPECT_EQ(set.oldest(), 65534);
  set.EraseOldest();
  EXPECT_EQ(set.oldest(), 65535);
  EXPECT_FALSE(set.Contains(65534));
  EXPECT_TRUE(set.Contains(0));
  // A late packet older than every entry becomes the oldest; the newest stays.
  set.Insert(65000);
  EXPECT_EQ(set.oldest(), 65000);
  EXPECT_EQ(set.newest(), 1);
  set.Clear();
  EXPECT_TRUE(set.empty());
  EXPECT_FALSE(set.Contains(0));
}

TEST(ReceivedSequenceSetTest, JumpAheadPastOldEntriesReordersThem) {
  ReceivedSequenceSet set;
  set.Insert(100);
  set.Insert(40000);  // more than half the space ahead: older than 100
  EXPECT_EQ(set.newest(), 100);
  EXPECT_EQ(set.oldest(), 40000);
  set.Insert(30000);  // newer than 100; 40000 is still met first after 30000
  EXPECT_EQ(set.newest(), 30000);
  EXPECT_EQ(set.oldest(), 40000);
  set.Insert(50000);  // newer than 30000 and beyond 40000: the walk now starts at 50001
  EXPECT_EQ(set.newest(), 50000);
  EXPECT_EQ(set.oldest(), 100);
}

TEST(ReceivedSequenceSetTest, EmptySetIgnoresEraseAndFullSetStaysConsistent) {
  ReceivedSequenceSet set;
  set.EraseOldest();
  EXPECT_TRUE(set.empty());
  // Every number once, in order: the oldest is the first, then they leave in order.
  for (uint32_t s = 0; s < 65536; ++s)
    set.Insert(static_cast<uint16_t>(s));
  EXPECT_EQ(set.size(), 65536u);
  EXPECT_EQ(set.oldest(), 0);
  for (uint32_t s = 0; s < 65535; ++s) {
    set.EraseOldest();
    ASSERT_EQ(set.oldest(), static_cast<uint16_t>(s + 1));
  }
  set.EraseOldest();
  EXPECT_TRUE(set.empty());
}

// A stream as a receive session meets it: mostly in order with loss and late resends, now and
// then a jump (a restarted sender) or an arbitrary number from a hostile peer, trimmed by age
// as the session trims; after every step both sets agree.
TEST(ReceivedSequenceSetTest, AgreesWithTheOrderedSetOnMixedStreams) {
  for (uint32_t seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    ReceivedSequenceSet set;
    ReferenceSet reference;
    uint16_t next = static_cast<uint16_t>(random());
    const uint16_t max_age = seed == 4 ? 40000 : 450;
    for (int step = 0; step < 200000; ++step) {
      const uint32_t draw = random() % 1000;
      uint16_t s;
      if (draw < 900) {
        s = next++;
        if (random() % 20 == 0)
          continue;  // lost
      } else if (draw < 980) {
        s = static_cast<uint16_t>(next - 1 - random() % 600);  // late or resent
      } else if (draw < 995) {
        next = static_cast<uint16_t>(next + random() % 65536);  // jump
        s = next++;
      } else if (draw < 999) {
        s = static_cast<uint16_t>(random());  // anything
      } else {
        set.Clear();
        reference.Clear();
        continue;
      }
      ASSERT_EQ(set.Contains(s), reference.Contains(s));
      if (reference.Contains(s))
        continue;
      set.Insert(s);
      reference.Insert(s);
      ExpectSame(set, reference);
      while (reference.size() != 0 &&
             static_cast<uint16_t>(s - reference.oldest()) > max_age) {
        reference.EraseOldest();
        set.EraseOldest();
        ExpectSame(set, reference);
      }
    }
  }
}

}  // namespace
}  // namespace ostrel
