/*
 * Tests how a schedule takes its host, builds its report object and is destroyed. The host comes
 * from an environment variable read while the schedule is constructed, so a test that cares about
 * it sets the variable first. The report tests write the identity or the report through the
 * mutable accessors, then call GetReport or FillReportBase and check which members result. A small
 * derived class shows that deletion through a base pointer runs the derived destructor too.
 */
#include "engine/transport/sdk/base_schedule.h"

#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/transport/log/test_log_capture.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace ostrel {
namespace {

using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

// The deployment's live-API host for one test.
class ScopedLiveApiHost {
 public:
  // Must be constructed before the schedule under test, because BaseSchedule copies the host in
  // its constructor and a later change of the variable would not reach it.
  explicit ScopedLiveApiHost(const char* host) { setenv("SORVETIL_LIVE_API_HOST", host, 1); }
  ~ScopedLiveApiHost() { unsetenv("SORVETIL_LIVE_API_HOST"); }
};

TEST(BaseScheduleTest, FreshScheduleTakesTheDeploymentHost) {
  ScopedLiveApiHost live_api("live-api.test:8123");
  BaseSchedule schedule;
  EXPECT_EQ(schedule.host(), "live-api.test:8123");
  EXPECT_EQ(schedule.session_info().user_agent, "ostrel 1.0");
  EXPECT_EQ(schedule.session_info().stream_id, StreamId());
  // The report starts as JSON null, not as an empty object; its size is 0 either way, which is
  // what makes the first GetReport fill it.
  EXPECT_TRUE(schedule.report().isNull());
  EXPECT_EQ(schedule.state_callback(), nullptr);
  EXPECT_EQ(schedule.state_callback_user(), nullptr);
}

TEST(BaseScheduleTest, SetHostIgnoresNull) {
  ScopedLiveApiHost live_api("live-api.test:8123");
  BaseSchedule schedule;
  EXPECT_EQ(schedule.SetHost(nullptr), 0);
  EXPECT_EQ(schedule.host(), "live-api.test:8123");
  // The host is stored exactly as given, scheme and path included. An empty string also replaces
  // it; only a null pointer leaves the old value.
  EXPECT_EQ(schedule.SetHost("http://other.test/qapi"), 0);
  EXPECT_EQ(schedule.host(), "http://other.test/qapi");
  EXPECT_EQ(schedule.SetHost(""), 0);
  EXPECT_EQ(schedule.host(), "");
}

TEST(BaseScheduleTest, GetReportFillsOnceFromTheIdentity) {
  BaseSchedule schedule;
  SessionInfo* info = schedule.mutable_session_info();
  info->session_id = "session-1";
  info->app_id = "app-7";
  info->alias = "room 5";
  info->stream_id.bytes[15] = 0xAB;
  info->stream_id.bytes[0] = 0x01;

  Json::Value report;
  schedule.GetReport(&report);
  ASSERT_TRUE(report.isObject());
  EXPECT_THAT(report.getMemberNames(),
              UnorderedElementsAre("session_id", "user_agent", "app_id", "streamid", "alias"));
  EXPECT_EQ(report["session_id"].asString(), "session-1");
  EXPECT_EQ(report["user_agent"].asString(), "ostrel 1.0");
  EXPECT_EQ(report["app_id"].asString(), "app-7");
  // The text form starts with bytes[15] and ends with bytes[0], so 0xAB at index 15 gives the
  // leading "ab" and 0x01 at index 0 the trailing "01".
  EXPECT_EQ(report["streamid"].asString(), "ab000000000000000000000000000001");
  EXPECT_EQ(report["alias"].asString(), "room 5");

  // Once filled, the report is handed out as it stands.
  info->alias = "changed";
  Json::Value again;
  schedule.GetReport(&again);
  EXPECT_EQ(again, report);
}

TEST(BaseScheduleTest, GetReportKeepsWhatTheScheduleBuilt) {
  BaseSchedule schedule;
  (*schedule.mutable_report())["location"] = "UploadQapi2Report";
  Json::Value report;
  schedule.GetReport(&report);
  // One member is enough to stop the filling: the size is 1, so none of the identity members are
  // added.
  EXPECT_THAT(report.getMemberNames(), UnorderedElementsAre("location"));
}

TEST(BaseScheduleTest, FillReportBaseStartsAfreshFromAnyValue) {
  // The three start values are an object with a stale alias and an extra member, an array and a
  // string. After the fill, "upload" must be gone and "alias" must read "new".
  std::vector<Json::Value> earlier(3);
  earlier[0]["upload"]["url"] = "http://x/";
  earlier[0]["alias"] = "old";
  earlier[1].append("item");  // an array cannot take named members
  earlier[2] = "text";
  for (const Json::Value& value : earlier) {
    BaseSchedule schedule;
    schedule.mutable_session_info()->alias = "new";
    *schedule.mutable_report() = value;
    schedule.FillReportBase("given-id");
    const Json::Value& report = schedule.report();
    ASSERT_TRUE(report.isObject());
    EXPECT_THAT(report.getMemberNames(),
                UnorderedElementsAre("session_id", "user_agent", "app_id", "streamid", "alias"));
    EXPECT_EQ(report["streamid"].asString(), "given-id");
    EXPECT_EQ(report["alias"].asString(), "new");
  }
}

class RecordingSchedule : public BaseSchedule {
 public:
  explicit RecordingSchedule(bool* destroyed) : destroyed_(destroyed) {}
  // Writes through a pointer to the test's own flag, since the object is gone by the time the flag
  // is read.
  ~RecordingSchedule() override { *destroyed_ = true; }

 private:
  bool* destroyed_;
};

TEST(BaseScheduleTest, DestroyedWholeThroughTheBaseAndLogged) {
  TestLogCapture log(std::nullopt);
  bool destroyed = false;
  std::unique_ptr<BaseSchedule> schedule = std::make_unique<RecordingSchedule>(&destroyed);
  schedule.reset();
  EXPECT_TRUE(destroyed);
  const std::vector<TestLogCapture::Line> lines = log.Take();
  // Exactly one line, as the derived destructor logs nothing itself.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, kLogInf);
  EXPECT_THAT(lines[0].text, HasSubstr("~BaseSchedule()"));
}

}  // namespace
}  // namespace ostrel
