#include "service/media/live/private_road/quality_controller.h"

#include <vector>

#include "base/message_loop/message_loop.h"
#include "base/test/simple_test_tick_clock.h"
#include "gtest/gtest.h"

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

}  // namespace
}  // namespace media
