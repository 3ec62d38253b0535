/*
 * Checks loss, grade and speed against a table of reports, then the outputs of a call without one.
 */
#include "service/media/live/send_speed.h"

#include <gtest/gtest.h>

namespace media {
namespace {

TEST(SendSpeedTest, LossGradesAndKilobytesPerSecond) {
  struct Case {
    float loss_rate;
    uint32_t bitrate;
    int32_t loss_percent;
    int32_t grade;
    float speed;
  };
  // Neighbouring rows straddle the grade limits: a loss of 14 gives 100 and 15 gives 93, 35 gives
  // 93 and 36 gives 85.
  const Case cases[] = {
      {0.2f, 800000, 20, 93, 100.0f},  {0.0f, 0, 0, 100, 0.0f},
      {0.149f, 7999, 14, 100, 0.0f},   {0.15f, 8000, 15, 93, 1.0f},
      {0.35f, 1000000, 35, 93, 125.0f}, {0.36f, 4000000000u, 36, 85, 500000.0f},
      {1.0f, 123456, 100, 85, 15.0f},
  };
  for (const Case& c : cases) {
    ostrel::SenderReport report;
    report.loss_rate = c.loss_rate;
    report.bitrate = c.bitrate;
    // No row expects -1, so an output left unwritten fails the checks below.
    float speed = -1.0f;
    int32_t loss = -1;
    int32_t grade = -1;
    ReadSendSpeed(&report, &speed, &loss, &grade);
    EXPECT_EQ(loss, c.loss_percent) << c.loss_rate;
    EXPECT_EQ(grade, c.grade) << c.loss_rate;
    EXPECT_FLOAT_EQ(speed, c.speed) << c.bitrate;
  }
}

TEST(SendSpeedTest, WithoutAReportTheLastSpeedAndGradeStayAndTheLossIsZero) {
  float speed = 42.0f;
  // Starts nonzero so that the reset to 0 shows.
  int32_t loss = 7;
  int32_t grade = 93;
  ReadSendSpeed(nullptr, &speed, &loss, &grade);
  EXPECT_FLOAT_EQ(speed, 42.0f);
  EXPECT_EQ(loss, 0);
  EXPECT_EQ(grade, 93);
  // Null outputs are skipped.
  ostrel::SenderReport report;
  ReadSendSpeed(&report, nullptr, nullptr, nullptr);
}

}  // namespace
}  // namespace media
