/*
 * Checks the report writers against one fixed session and fixed figures. Status texts and headers
 * are compared as exact strings. Bodies go to JudgeReportBody with the JSON object expected in
 * them, and "OK" means they agree; where the spelling of a single number matters, the test
 * searches the body for its percent-encoded form instead. The helpers return a fresh struct on
 * each call, so a test can change its copy without touching the others.
 */
#include "service/content/status_report_texts.h"

#include <cmath>
#include <limits>
#include <string>

#include "base/json/string_escape.h"
#include "gtest/gtest.h"
#include "service/content/test/report_body_judge.h"

namespace content {
namespace {

using test::JudgeReportBody;

// Holds what an unencoded form field would lose: "&" ends the field, "+" reads as a blank, "%"
// opens an escape, and the last two characters take several UTF-8 bytes each.
constexpr char kCameraName[] = "a&b+c%d 直播";

ReportSession Session() {
  ReportSession session;
  session.app_id = 9;
  session.app_version = "6.0.0.1";
  session.os_version = "unknow";
  session.room = 7;
  session.alias = "ab_cd_ef";
  session.stream_id = "0";
  // Nothing derives these members from the alias here, so a test that replaces the alias still
  // finds this session id and device id in the body.
  session.session_id = "1700000000123_ab_cd_ef";
  session.device_id = "cd_00_1A_2B_3C_4D_5E";
  session.device_token = "00:1A:2B:3C:4D:5E";
  session.sc = 42;
  return session;
}

SystemFacts System() {
  SystemFacts facts;
  facts.cpu_info = "Architecture:x86_64, Test CPU, Number of cpu:8";
  facts.memory_info = "Physical Memory:8192MB, Available Physical Memory:6144MB";
  facts.dns = "192.0.2.1 192.0.2.2";
  facts.camera_name = kCameraName;
  facts.logtime_ms = 1700000005000;
  return facts;
}

SendSpeedFacts Speed() {
  SendSpeedFacts facts;
  // The figures all differ, so one written under another's key changes the status text. 0.5 and
  // 12.25 are exact in binary and print without rounding noise.
  facts.app_cpu_usage = 0.5;
  facts.all_cpu_usage = 37;
  facts.memory.system_percent = 25;
  facts.memory.process_percent = 2;
  facts.memory.peak_working_set_mb = 300;
  facts.send_speed = 12.25;
  facts.send_list = 120;
  facts.send_status = 99;
  facts.logtime_ms = 1700000010000;
  return facts;
}

TEST(StatusReportTextsTest, AliasPart) {
  const struct {
    const char* alias;
    const char* part;
  } kCases[] = {
      {"ab_cd_ef", "cd"}, {"ab_cd", "ab"},   {"abc", "abc"},     {"_abc", "_abc"},
      {"a_", "a"},        {"", ""},          {"_", "_"},         {"__", "_"},
      {"a__b", ""},       {"_ab_cd", "_ab"}, {"x_y_z_w", "z"},   {"直_播_流", "播"},
  };
  // In "a__b" the first cut leaves "a_", and nothing follows the "_" at index 1, so the part is
  // empty. "__" is cut to "_", which stays because it stands at index 0.
  for (const auto& test : kCases) EXPECT_EQ(AliasPart(test.alias), test.part) << test.alias;
}

TEST(StatusReportTextsTest, Header) {
  EXPECT_EQ(AppHeader(Session()),
            "appId=9&appVersion=6.0.0.1&osVersion=unknow&deviceToken=00:1A:2B:3C:4D:5E");
  // Without an adapter the token is empty, yet the key must still be there.
  ReportSession no_adapter = Session();
  no_adapter.device_token.clear();
  EXPECT_EQ(AppHeader(no_adapter), "appId=9&appVersion=6.0.0.1&osVersion=unknow&deviceToken=");
}

// The system report's object as the statistics service should read it.
std::string SystemReportObject(const std::string& alias, const std::string& camera_name) {
  // The alias and the camera name are the two members that vary; the rest repeats Session() and
  // System() and has to change with them. GetQuotedJSONString adds the quotes and escapes, so the
  // object stays valid JSON for texts with quotes or line feeds.
  return R"({
      "client_type": "pc", "session_id": "1700000000123_ab_cd_ef",
      "user_agent": "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/39.0.2171.71 Safari/537.36",
      "app_version": "6.0.0.1", "device_token": "00:1A:2B:3C:4D:5E", "os_version": "unknow",
      "app_id": 9, "stream_id": "0", "channel_id": "7",
      "cpu_info": "Architecture:x86_64, Test CPU, Number of cpu:8",
      "memory_info": "Physical Memory:8192MB, Available Physical Memory:6144MB",
      "dns": "192.0.2.1 192.0.2.2", "hard_info": " ", "network_type": " ", "sc": 42,
      "alias": )" +
         base::GetQuotedJSONString(alias) + R"(, "camera_name": )" +
         base::GetQuotedJSONString(camera_name) + "}";
}

TEST(StatusReportTextsTest, SystemReport) {
  std::string body;
  std::string text;
  WriteSystemReport(Session(), System(), &body, &text);
  EXPECT_EQ(text,
            "category=plugin.system&room=7&cpu=Architecture:x86_64, Test CPU, Number of cpu:8"
            "&memory=Physical Memory:8192MB, Available Physical Memory:6144MB"
            "&DNS=192.0.2.1 192.0.2.2&logtime=1700000005000");
  EXPECT_EQ(JudgeReportBody(body, SystemReportObject("ab_cd_ef", kCameraName)), "OK");
}

// With the raw JSON in the field, a form decoder would end the field at the camera name's
// "&" and read "+" as a blank.
TEST(StatusReportTextsTest, PageTextsReachTheServerIntact) {
  // "sent" and "read" differ in the row that is not valid UTF-8. The second row tries to smuggle
  // in another "params" field and a malformed escape. In the last row each "&" grows to "%26", so
  // the alias and the camera name together take 6 MiB of the body.
  const struct {
    std::string sent;
    std::string read;
  } kTexts[] = {
      {kCameraName, kCameraName},
      {"%zz%00+&=&params=x", "%zz%00+&=&params=x"},
      {"<\"\\\n\t>", "<\"\\\n\t>"},
      // Bytes that are no UTF-8 arrive as replacement characters, and the JSON stays valid.
      {"\xff\xfe", "\uFFFD\uFFFD"},
      {std::string(1 << 20, '&'), std::string(1 << 20, '&')},
  };
  for (const auto& test : kTexts) {
    SystemFacts facts = System();
    facts.camera_name = test.sent;
    ReportSession session = Session();
    session.alias = test.sent;
    std::string body;
    std::string text;
    WriteSystemReport(session, facts, &body, &text);
    // Looks at the encoded bytes before a decoder has touched them: none of these characters may
    // stand there raw. The message is cut to 20 bytes to keep the row of a million "&" out of the
    // log.
    EXPECT_EQ(body.find_first_of("&+ \n"), std::string::npos) << test.read.substr(0, 20);
    EXPECT_EQ(JudgeReportBody(body, SystemReportObject(test.read, test.read)), "OK")
        << test.read.substr(0, 20);
  }
}

TEST(StatusReportTextsTest, SendSpeedReport) {
  std::string body;
  std::string text;
  WriteSendSpeedReport(Session(), Speed(), &body, &text);
  // Doubles in the kit's shortest form, with no digit before the point below 1.
  EXPECT_EQ(text,
            "category=plugin.sendSpeed&room=7&cpuUsage=.5&cpuAllusage=37&memoryUsage=2"
            "&memorySize=300&memoryAllusage=25&encoderMode=0&sendSpeed=12.25&sendList=120"
            "&sendStatus=99&isReCon=0&reConTime=0&logtime=1700000010000");
  // The room is the number 7 here but the text "7" in the system report. app_cpu_usage is 0
  // because 0.5 is cut, and app_memory_usage is 1 although the process share in Speed() is 2.
  EXPECT_EQ(JudgeReportBody(body, R"({
      "session_id": "1700000000123_ab_cd_ef", "app_id": 9, "stream_id": "0",
      "alias": "ab_cd_ef", "channel_id": 7, "all_cpu_usage": 37, "app_cpu_usage": 0,
      "memory_size": 300, "all_memory_usage": 25, "app_memory_usage": 1, "send_list": 120,
      "send_speed": 12.25, "send_status": 99, "encoder_mode": 0, "is_re_con": 0,
      "recon_time": 0, "sc": 42})"),
            "OK");

  // The process share is cut to a whole number in the body only.
  SendSpeedFacts busy = Speed();
  // Cutting gives 87 where rounding would give 88, so this value tells the two apart.
  busy.app_cpu_usage = 87.9;
  busy.send_speed = 0;
  busy.send_status = -1;
  WriteSendSpeedReport(Session(), busy, &body, &text);
  // The "&" on both sides pins the whole value, so a longer number such as 87.95 would not match.
  EXPECT_NE(text.find("&cpuUsage=87.9&"), std::string::npos) << text;
  EXPECT_NE(text.find("&sendSpeed=0&"), std::string::npos) << text;
  EXPECT_NE(text.find("&sendStatus=-1&"), std::string::npos) << text;
  // Decoded, this is "app_cpu_usage":87 and a comma. The comma rules out 87.9, and it is there
  // because "app_id" follows in key order.
  EXPECT_NE(body.find("%22app_cpu_usage%22%3A87%2C"), std::string::npos) << body;
}

TEST(StatusReportTextsTest, EncoderParamsReport) {
  std::string body;
  EncoderFacts facts;
  facts.frame_rate = 25;
  // 812.75 is exact in a float, so the expected 812 comes from the cut alone; rounding would give
  // 813.
  facts.bit_rate = 812.75f;
  WriteEncoderParamsReport(Session(), facts, &body);
  // This has to stop the test, since back() on an empty string is undefined.
  ASSERT_FALSE(body.empty());
  EXPECT_EQ(body.back(), '\n');
  EXPECT_EQ(JudgeReportBody(body, R"({
      "deviceid": "cd_00_1A_2B_3C_4D_5E", "alias": "ab_cd_ef", "deviceInfo": "unknow",
      "encoder_fps": 25, "encoder_bitrate": 812, "upload_host": "",
      "event": "ReportCategoryWindowsEncoderSetParams"})",
                            "\n"),
            "OK");

  // Rates no int can hold are held at its ends, and no rate at all is 0.
  const struct {
    float rate;
    const char* encoded;
  } kRates[] = {
      {std::numeric_limits<float>::quiet_NaN(), "%22encoder_bitrate%22%3A0%2C"},
      {1e30f, "%22encoder_bitrate%22%3A2147483647%2C"},
      {-1e30f, "%22encoder_bitrate%22%3A-2147483648%2C"},
      {-0.9f, "%22encoder_bitrate%22%3A0%2C"},
  };
  // 1e30 is finite in a float but far beyond int, so those rows test the clamp and not infinity.
  // -0.9 must give 0, where rounding down would give -1. Each pattern ends in an encoded comma, as
  // "encoder_fps" comes next in key order, so a longer number cannot match.
  for (const auto& test : kRates) {
    facts.bit_rate = test.rate;
    WriteEncoderParamsReport(Session(), facts, &body);
    EXPECT_NE(body.find(test.encoded), std::string::npos) << test.rate << " " << body;
  }
}

}  // namespace
}  // namespace content
