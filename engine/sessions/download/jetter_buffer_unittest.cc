#include "engine/sessions/download/jetter_buffer.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/transport/log/log.h"
#include "engine/transport/log/log_internal.h"
#include "engine/transport/log/test_log_capture.h"
#include "gtest/gtest.h"

namespace ostrel {
namespace {

using media_manager::RTPBlock;

// Video as the play session configures it.
constexpr uint32_t kVideoTimeBase = 90000;
constexpr uint32_t kBufferMs = 500;
// 500 ms at 90 kHz.
constexpr uint32_t kDurationTicks = 45000;

RTPBlock Packet(uint16_t sequence, uint32_t timestamp) {
  const uint8_t bytes[16] = {0x80, 96,
                             static_cast<uint8_t>(sequence >> 8), static_cast<uint8_t>(sequence),
                             static_cast<uint8_t>(timestamp >> 24),
                             static_cast<uint8_t>(timestamp >> 16),
                             static_cast<uint8_t>(timestamp >> 8), static_cast<uint8_t>(timestamp),
                             0x11, 0x22, 0x33, 0x44,
                             0xDE, 0xAD, 0xBE, 0xEF};
  return RTPBlock(bytes, sizeof(bytes));
}

// The jitter buffer's own log lines.
class CapturedLog {
 public:
  bool Has(int level, std::string_view message) const {
    return capture_.Has(level, "jetter_buffer.cc", message);
  }

 private:
  TestLogCapture capture_;
};

// One step of a script: put a packet in, take one out, or reset.
struct Step {
  enum Kind { kPut, kGet, kReset } kind;
  uint16_t sequence = 0;
  uint32_t timestamp = 0;
};
Step Put(uint16_t sequence, uint32_t timestamp) { return {Step::kPut, sequence, timestamp}; }
const Step kGet{Step::kGet};
const Step kReset{Step::kReset};

// Runs the script and writes what each take gave: the sequence number, or "-" for none.
std::string RunScript(JitterBuffer& buffer, const std::vector<Step>& steps) {
  std::string taken;
  for (const Step& step : steps) {
    switch (step.kind) {
      case Step::kPut:
        buffer.SetRTPPacket(Packet(step.sequence, step.timestamp));
        break;
      case Step::kReset:
        buffer.Reset();
        break;
      case Step::kGet: {
        std::optional<RTPBlock> block = buffer.GetRTPPacket();
        if (!taken.empty())
          taken += ' ';
        if (!block.has_value()) {
          taken += '-';
        } else {
          EXPECT_EQ(block->length(), 16);
          taken += std::to_string(rtp_sequence(*block));
        }
        break;
      }
    }
  }
  return taken;
}

class JitterBufferTest : public testing::Test {
 protected:
  JitterBufferTest() {
    buffer_->SetTimeBase(kVideoTimeBase);
    buffer_->SetBufferDuration(kBufferMs);
  }

  CapturedLog log_;
  std::unique_ptr<JitterBuffer> buffer_ = std::make_unique<JitterBuffer>();
};

struct OrderCase {
  const char* name;
  std::vector<Step> steps;
  const char* taken;
  // A debug line that must have been written; empty for none.
  const char* log_line;
};

void PrintTo(const OrderCase& c, std::ostream* out) { *out << c.name; }

class JitterBufferOrderTest : public JitterBufferTest,
                              public testing::WithParamInterface<OrderCase> {};

TEST_P(JitterBufferOrderTest, TakesPacketsOutInSequenceOrderWhenDue) {
  EXPECT_EQ(RunScript(*buffer_, GetParam().steps), GetParam().taken);
  if (*GetParam().log_line != '\0') {
    EXPECT_TRUE(log_.Has(kLogDbg, GetParam().log_line));
  }
}

const OrderCase kOrderCases[] = {
    {"InOrderGoesOutAtOnce",
     {Put(1, 0), kGet, Put(2, 3000), kGet, Put(3, 6000), kGet, kGet},
     "1 2 3 -", ""},
    {"HoleFilledByRetransmission",
     {Put(1, 0), kGet, Put(2, 3000), kGet, Put(4, 9000), kGet, Put(3, 6000), kGet, kGet, kGet},
     "1 2 - 3 4 -", "recv retrans 3 ts 6000 ,timebase 90000 jitter 4 9000"},
    {"HoleGivenUpOnceNewestIsADurationAhead",
     {Put(1, 0), kGet, Put(2, 3000), kGet, Put(4, 9000), kGet, Put(50, 54000), kGet, kGet},
     "1 2 - 4 -", "remove form lost queue 3 out 4 timebase 90000"},
    {"HoleHeldUntilExactlyTheDuration",
     {Put(1, 0), kGet, Put(3, 3000), kGet, Put(4, 3000 + kDurationTicks - 1), kGet,
      Put(5, 3000 + kDurationTicks), kGet, kGet, kGet},
     "1 - - 3 4 5", "remove form lost queue 2 out 3"},
    {"ReorderedWithinTheWindow",
     {Put(10, 0), kGet, Put(13, 9000), Put(12, 6000), Put(11, 3000), kGet, kGet, kGet, kGet},
     "10 11 12 13 -", ""},
    {"PartialRetransmissionWaitsForTheRest",
     {Put(1, 0), kGet, Put(4, 9000), kGet, Put(2, 3000), kGet, Put(3, 6000), kGet, kGet, kGet},
     "1 - - 2 3 4", "update jetter by lost queue 2 2 1"},
    {"DuplicateQueuedTogetherComesOutOnce",
     {Put(1, 0), Put(1, 0), Put(2, 3000), kGet, kGet, kGet},
     "1 2 -", ""},
    {"DuplicateOfLastTakenIsDropped",
     {Put(1, 0), kGet, Put(1, 0), kGet, Put(2, 3000), kGet},
     "1 - 2", ""},
    {"DuplicateBehindAHoleComesOutOnce",
     {Put(1, 0), kGet, Put(3, 6000), Put(3, 6000), kGet, Put(2, 3000), kGet, kGet, kGet},
     "1 - 2 3 -", ""},
    {"WrapInOrder",
     {Put(65534, 0), kGet, Put(65535, 3000), kGet, Put(0, 6000), kGet, Put(1, 9000), kGet},
     "65534 65535 0 1", ""},
    {"WrapReordered",
     {Put(65534, 0), kGet, Put(0, 6000), kGet, Put(65535, 3000), kGet, kGet, Put(1, 9000), kGet},
     "65534 - 65535 0 1", ""},
    // Sequence number 0 is an ordinary position, not "nothing handed out yet".
    {"StreamStartingAtZero",
     {Put(0, 0), kGet, Put(1, 3000), kGet},
     "0 1", ""},
    {"HoleBeforeAnythingWentOutIsKept",
     {Put(64990, 0), Put(64992, 6000), kGet, kGet, Put(64991, 3000), kGet, kGet, kGet},
     "- - 64990 64991 64992", ""},
    {"OlderThanTakenDroppedAfterReset",
     {Put(5, 0), kGet, kReset, Put(3, 0), kGet, Put(6, 3000), kGet},
     "5 - 6", "recv 3 too late last 5,droped need buffer 0"},
    // The buffer duration survives a reset, so reordering goes on after a reconnect.
    {"ReorderedAfterReset",
     {Put(1, 0), kGet, kReset, Put(5, 12000), kGet, Put(7, 18000), kGet, Put(6, 15000), kGet,
      kGet},
     "1 5 - 6 7", ""},
    {"HeldForTheConfiguredDurationAfterReset",
     {Put(1, 0), kGet, kReset, Put(10, 30000), kGet, Put(12, 36000), kGet,
      Put(13, 36000 + kDurationTicks - 1), kGet, Put(14, 36000 + kDurationTicks), kGet, kGet},
     "1 10 - - 12 13", "remove form lost queue 11 out 12"},
};

INSTANTIATE_TEST_SUITE_P(Cases, JitterBufferOrderTest, testing::ValuesIn(kOrderCases),
                         [](const testing::TestParamInfo<OrderCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(JitterBufferTest, LatePacketsAreDroppedAndCounted) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    const char* taken;
    uint64_t within;
    uint64_t beyond;
    uint32_t largest_need;
    // What is left queued: the late packet must not be among it.
    size_t queued;
    const char* log_line;
  } cases[] = {
      // Given up behind a hole: it needed (54000 - 6000) / 90 = 533 ms of buffer.
      {"behind a given-up hole",
       {Put(1, 0), kGet, Put(2, 3000), kGet, Put(4, 9000), kGet, Put(50, 54000), kGet,
        Put(3, 6000), kGet},
       "1 2 - 4 -", 0, 1, 533, 1, "recv 3 too late last 4 droped,timebase 90000 ,need buffer 533"},
      // A stray copy after everything went out in order does not tell of a short buffer.
      {"stray after in-order output",
       {Put(1, 0), kGet, Put(2, 3000), kGet, Put(3, 6000), kGet, Put(1, 0), kGet},
       "1 2 3 -", 1, 0, 0, 0, "recv 1 too late last 3 droped,timebase 90000 ,need buffer 66"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JitterBuffer buffer;
    buffer.SetTimeBase(kVideoTimeBase);
    buffer.SetBufferDuration(kBufferMs);
    EXPECT_EQ(RunScript(buffer, c.steps), c.taken);
    EXPECT_EQ(buffer.late_drops_within(), c.within);
    EXPECT_EQ(buffer.late_drops_beyond(), c.beyond);
    EXPECT_EQ(buffer.largest_need(), c.largest_need);
    EXPECT_EQ(buffer.queued_count(), c.queued);
    EXPECT_TRUE(log_.Has(kLogDbg, c.log_line));
  }
  EXPECT_TRUE(log_.Has(kLogInf, "max_buffer need 533, buffer_duration is 500, lost num is 0, "
                                "the rest lost num is 1"));
  EXPECT_TRUE(log_.Has(kLogInf, "close jitter buffer time_base 90000 max_buffer_time 533"));
}

TEST_F(JitterBufferTest, MissingNumbersAreTrackedAndGivenUpWhenSkipped) {
  RunScript(*buffer_, {Put(1, 0), kGet, Put(2, 3000), kGet, Put(4, 9000)});
  EXPECT_EQ(buffer_->missing_count(), 1u);
  RunScript(*buffer_, {Put(50, 54000)});
  EXPECT_EQ(buffer_->missing_count(), 46u);  // 3 and 5 to 49
  EXPECT_EQ(RunScript(*buffer_, {kGet}), "4");
  EXPECT_EQ(buffer_->missing_count(), 45u);
  // A retransmission of a number that is still missing is welcome and leaves the set.
  EXPECT_EQ(RunScript(*buffer_, {Put(5, 12000), kGet}), "-");
  EXPECT_EQ(buffer_->missing_count(), 44u);
  // Once the newest packet is a duration ahead, everything before it goes and the rest of the
  // holes are given up one by one.
  EXPECT_EQ(RunScript(*buffer_, {kGet, Put(51, 57000 + kDurationTicks), kGet, kGet, kGet, kGet}),
            "- 5 50 51 -");
  EXPECT_EQ(buffer_->missing_count(), 0u);
  EXPECT_TRUE(log_.Has(kLogDbg, "remove form lost queue 6 out 50 timebase 90000"));
  EXPECT_TRUE(log_.Has(kLogDbg, "remove form lost queue 49 out 50 timebase 90000"));
  EXPECT_EQ(buffer_->late_drops_within() + buffer_->late_drops_beyond(), 0u);
}

TEST_F(JitterBufferTest, RejectsPacketsItCannotOrder) {
  const uint8_t short_packet[11] = {0x80, 96, 0, 1, 0, 0, 0, 0, 1, 2, 3};
  struct Case {
    const char* name;
    uint32_t time_base;
    RTPBlock block;
    const char* log_line;
  } cases[] = {
      {"no time base", 0, Packet(1, 0), "SetRTPPacket  skipped,timebased 0"},
      {"empty block", kVideoTimeBase, RTPBlock(), "SetRTPPacket  skipped,rtpheader NULL"},
      {"shorter than a header", kVideoTimeBase, RTPBlock(short_packet, sizeof(short_packet)),
       "SetRTPPacket  skipped,rtpheader NULL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CapturedLog log;
    JitterBuffer buffer;
    buffer.SetTimeBase(c.time_base);
    buffer.SetBufferDuration(kBufferMs);
    buffer.SetRTPPacket(c.block);
    EXPECT_EQ(buffer.queued_count(), 0u);
    EXPECT_FALSE(buffer.GetRTPPacket().has_value());
    EXPECT_TRUE(log.Has(kLogDbg, c.log_line));
  }
}

TEST_F(JitterBufferTest, TooManyQueuedPacketsStartTheBufferAgainWithItsDuration) {
  RunScript(*buffer_, {Put(1, 0), kGet});
  // Everything behind the hole at 2 carries one timestamp, so nothing is ever due.
  uint16_t sequence = 3;
  for (; sequence < 3 + JitterBuffer::kMaxQueuedPackets; ++sequence)
    buffer_->SetRTPPacket(Packet(sequence, 3000));
  EXPECT_EQ(RunScript(*buffer_, {kGet}), "-");
  EXPECT_EQ(buffer_->queued_count(), JitterBuffer::kMaxQueuedPackets);

  buffer_->SetRTPPacket(Packet(sequence, 3000));
  EXPECT_EQ(RunScript(*buffer_, {kGet}), "-");
  EXPECT_TRUE(log_.Has(kLogWrn,
                       "buffer too large ,rebuffer toggled, check rate 90000 and ts last 3000 "
                       "top 3000 correct"));
  EXPECT_EQ(buffer_->queued_count(), 0u);
  EXPECT_EQ(buffer_->missing_count(), 0u);
  EXPECT_EQ(buffer_->buffer_duration(), kBufferMs);
  // The next packet starts the buffer again, and holes are still waited for.
  EXPECT_EQ(RunScript(*buffer_, {Put(6000, 10000), kGet, Put(6002, 16000), kGet, Put(6001, 13000),
                           kGet, kGet}),
            "6000 - 6001 6002");
}

TEST_F(JitterBufferTest, TimeBaseBelowOneKilohertzCountsTicksAsMilliseconds) {
  buffer_->SetTimeBase(500);
  EXPECT_EQ(RunScript(*buffer_, {Put(1, 0), kGet, Put(3, 100), kGet, Put(4, 599), kGet, Put(5, 600),
                           kGet}),
            "1 - - 3");
}

TEST_F(JitterBufferTest, ClosedBufferLogsItsLargestNeed) {
  RunScript(*buffer_, {Put(1, 0), kGet});
  buffer_.reset();
  EXPECT_TRUE(log_.Has(kLogInf, "close jitter buffer time_base 90000 max_buffer_time 0"));
}

// The network thread puts packets in while the data-callback thread takes them out. Every
// second pair arrives swapped and some packets twice; a swap is filled by the very next packet,
// long before a buffer duration of media time passes, so the taken sequence is exact whatever
// the interleaving of the threads.
TEST_F(JitterBufferTest, OneThreadPutsWhileAnotherTakes) {
  LogSetLevel(kLogWrn);
  constexpr int kPackets = 20000;
  constexpr uint16_t kFirst = 60000;  // crosses the wrap
  std::atomic<bool> putting_done{false};
  std::vector<uint16_t> taken;

  std::thread taker([&] {
    while (taken.size() < static_cast<size_t>(kPackets)) {
      const bool done = putting_done.load();
      std::optional<RTPBlock> block = buffer_->GetRTPPacket();
      if (block.has_value()) {
        taken.push_back(rtp_sequence(*block));
      } else if (done) {
        break;
      } else {
        std::this_thread::yield();
      }
    }
  });
  std::thread putter([&] {
    for (int i = 0; i < kPackets; i += 2) {
      // Keeps the queue far below the size that resets it when the taker falls behind.
      while (buffer_->queued_count() > 1000)
        std::this_thread::yield();
      const uint16_t first = static_cast<uint16_t>(kFirst + i);
      const uint16_t second = static_cast<uint16_t>(first + 1);
      const bool swapped = (i / 2) % 2 == 1;
      buffer_->SetRTPPacket(Packet(swapped ? second : first, 3000u * (swapped ? i + 1 : i)));
      buffer_->SetRTPPacket(Packet(swapped ? first : second, 3000u * (swapped ? i : i + 1)));
      if (i % 14 == 0)
        buffer_->SetRTPPacket(Packet(first, 3000u * i));
    }
    putting_done.store(true);
  });
  putter.join();
  taker.join();

  ASSERT_EQ(taken.size(), static_cast<size_t>(kPackets));
  for (int i = 0; i < kPackets; ++i)
    ASSERT_EQ(taken[i], static_cast<uint16_t>(kFirst + i)) << "at " << i;
  EXPECT_EQ(buffer_->late_drops_beyond(), 0u);
  EXPECT_EQ(buffer_->queued_count(), 0u);
}

}  // namespace
}  // namespace ostrel
