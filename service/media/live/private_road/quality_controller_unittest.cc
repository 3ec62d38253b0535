#include "service/media/live/private_road/quality_controller.h"

#include <vector>

#include "base/message_loop/message_loop.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/simple_test_tick_clock.h"
#include "gtest/gtest.h"
#include "service/media/live/private_road/send_queue.h"

namespace media {
namespace {

class LevelRecordingHandler : public LiveEventHandler {
 public:
  void OnLiveStarted() override {}
  void OnQualityLevel(int32_t level) override { levels.push_back(level); }
  void OnLiveError(int32_t, const std::string&) override {}
  void OnUploadStatus(int32_t, const std::string&) override {}
  std::vector<int32_t> levels;
};

class FixedSource : public QualityController::Source {
 public:
  float SendRate() const override { return send_rate; }
  float EncodeRate() const override { return encode_rate; }
  int64_t QueuedSpanMs() const override { return span_ms; }
  float send_rate = 100;
  float encode_rate = 50;
  int64_t span_ms = 0;
};

// The sender's queue as the controller sees it.
class QueueSource : public QualityController::Source {
 public:
  float SendRate() const override { return 100; }
  float EncodeRate() const override { return 50; }
  int64_t QueuedSpanMs() const override { return queue.span_ms(); }

  // What a stalled link leaves waiting: 9.5 s of audio.
  void Stall() {
    for (int64_t time_ms = 0; time_ms <= 9500; time_ms += 23) {
      SendItem item;
      item.kind = SendItem::kAudio;
      item.data = Buffer::CopyFrom(reinterpret_cast<const uint8_t*>("!"), 1);
      item.time_ms = time_ms;
      queue.Push(item);
    }
  }
  SendQueue queue;
};

class QualityControllerTest : public ::testing::Test {
 protected:
  QualityControllerTest() { loop_.SetTickClockForTesting(&clock_); }

  // Moves the clock a second at a time and runs what became due.
  void AdvanceSeconds(int seconds) {
    for (int i = 0; i < seconds; ++i) {
      clock_.Advance(base::TimeDelta::FromSeconds(1));
      loop_.RunUntilIdle();
    }
  }

  base::SimpleTestTickClock clock_;
  base::MessageLoop loop_;
  LevelRecordingHandler handler_;
  FixedSource source_;
};

TEST_F(QualityControllerTest, OneDecisionEveryThreeSeconds) {
  QualityController controller(&handler_);
  controller.Start(&source_);
  source_.span_ms = 6000;
  AdvanceSeconds(2);
  EXPECT_TRUE(handler_.levels.empty());
  AdvanceSeconds(1);
  // Three good seconds and 6 s of queued media: drop half the P-frames.
  EXPECT_EQ(handler_.levels, std::vector<int32_t>({2}));
  source_.send_rate = 30;  // below the encode rate and below the terrible speed
  source_.span_ms = 20000;
  AdvanceSeconds(6);
  EXPECT_EQ(handler_.levels, std::vector<int32_t>({2, 100, 100}));
  controller.Stop();
  EXPECT_FALSE(controller.IsRunning());
  AdvanceSeconds(6);
  EXPECT_EQ(handler_.levels.size(), 3u);
}

TEST_F(QualityControllerTest, StartAgainRestartsTheCount) {
  QualityController controller(&handler_);
  controller.Start(&source_);
  AdvanceSeconds(2);
  controller.Start(&source_);
  AdvanceSeconds(2);
  EXPECT_TRUE(handler_.levels.empty());
  AdvanceSeconds(1);
  EXPECT_EQ(handler_.levels, std::vector<int32_t>({0}));
}

// Once the queue of a stalled link has been emptied (the connection dropped, the live stopped or
// started again) or drained by sending, no decision drops anything.
TEST_F(QualityControllerTest, NoDropOnceTheStalledQueueIsGone) {
  QueueSource source;
  QualityController controller(&handler_);
  controller.Start(&source);
  source.Stall();
  AdvanceSeconds(3);
  EXPECT_EQ(handler_.levels, std::vector<int32_t>({2})) << "the stall is seen";

  base::ScopedLogCapture log;
  // The link drops: the sender empties its queue and says so. The encoder is told at once to
  // drop nothing, and only once.
  source.queue.Clear();
  controller.OnQueueEmptied();
  EXPECT_EQ(handler_.levels, std::vector<int32_t>({2, 0}));
  controller.OnQueueEmptied();
  AdvanceSeconds(3);
  EXPECT_EQ(handler_.levels, std::vector<int32_t>({2, 0, 0}));
  // Another stall, drained by sending.
  source.Stall();
  while (source.queue.size() > 2) source.queue.TakeFront();
  AdvanceSeconds(3);
  controller.OnQueueEmptied();
  EXPECT_EQ(handler_.levels, std::vector<int32_t>({2, 0, 0, 0}));
  EXPECT_EQ(log.Count("PPP:"), 0u);
  EXPECT_EQ(log.Count("III:"), 0u);
}

}  // namespace
}  // namespace media
