/*
 * Checks how an HTTP status and a body of JSON text turn into publish parameters or into an
 * ordered list of failures. Small builders put the body together from raw member text, so a case
 * can hold a wrong type or an out-of-range number as easily as a good answer. Each call also fills
 * a LiveParams that outlives the answer: a good answer writes the stream's number there and, when
 * the text is long enough, its identifier, while a failed one must leave both alone. Every call
 * gets a fresh LiveParams, so no case depends on another.
 */
#include "service/media/live/private_road/upload_dispatch_answer.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "net/ip_endpoint.h"

namespace media {
namespace {

// 32 hex digits, thus 16 bytes. Read as a decimal number it is 1, because the digits end at the
// "f".
constexpr char kStreamId[] = "1f000000000000000000000000000000";

// `head` brings its own trailing comma, so an empty `head` still gives a well-formed object
// holding "Data" alone.
std::string Body(const std::string& data_members, const std::string& head = R"("Code":"Success",)") {
  return "{" + head + R"("Data":{)" + data_members + "}}";
}

// `port` goes in without quotes, as a JSON number, so that "-1" or "70000" tests the port's range
// and not its type.
std::string DataWithPort(const std::string& port, const std::string& stream_id = kStreamId) {
  return R"("StreamId":")" + stream_id +
         R"(","UploadToken":"up-tok","ServerIP":"127.0.0.1","ServerTcpPort":)" + port;
}

std::string GoodData(const std::string& stream_id = kStreamId) {
  return DataWithPort("4464", stream_id);
}

struct FailureCase {
  const char* name;
  int status;
  std::string body;
  std::vector<int32_t> events;  // reported in this order
};

TEST(UploadDispatchAnswerTest, FailuresAreClearStatuses) {
  // A body without a "Data" object gives two failures, the missing data first. The port 70000 is
  // chosen because 70000 - 65536 = 4464, the port of GoodData: a reader keeping only the low 16
  // bits would return a plausible address.
  const FailureCase cases[] = {
      {"not found", 404, Body(GoodData()), {kReportEventDispatchFailed}},
      {"no response", -1, "", {kReportEventDispatchFailed}},
      {"not json", 200, "<html>", {kReportEventAnswerUnreadable}},
      {"truncated", 200, Body(GoodData()).substr(0, 40), {kReportEventAnswerUnreadable}},
      {"code not success", 200, Body(GoodData(), R"("Code":"Busy",)"),
       {kReportEventAnswerUnreadable}},
      {"no data", 200, R"({"Code":"Success"})",
       {kReportEventAnswerWithoutData, kReportEventAnswerUnreadable}},
      {"data not object", 200, R"({"Data":[1]})",
       {kReportEventAnswerWithoutData, kReportEventAnswerUnreadable}},
      {"array root", 200, "[]", {kReportEventAnswerWithoutData, kReportEventAnswerUnreadable}},
      {"port as text", 200,
       Body(R"("StreamId":"1","UploadToken":"t","ServerIP":"1.2.3.4","ServerTcpPort":"80")"),
       {kReportEventAnswerUnreadable}},
      {"port as fraction", 200,
       Body(R"("StreamId":"1","UploadToken":"t","ServerIP":"1.2.3.4","ServerTcpPort":8.5)"),
       {kReportEventAnswerUnreadable}},
      {"missing token", 200, Body(R"("StreamId":"1","ServerIP":"1.2.3.4","ServerTcpPort":80)"),
       {kReportEventAnswerUnreadable}},
      {"stream id as number", 200,
       Body(R"("StreamId":1,"UploadToken":"t","ServerIP":"1.2.3.4","ServerTcpPort":80)"),
       {kReportEventAnswerUnreadable}},
      {"host name", 200,
       Body(R"("StreamId":"1","UploadToken":"t","ServerIP":"media.example","ServerTcpPort":80)"),
       {kReportEventAnswerUnreadable}},
      {"ipv6", 200,
       Body(R"("StreamId":"1","UploadToken":"t","ServerIP":"::1","ServerTcpPort":80)"),
       {kReportEventAnswerUnreadable}},
      {"ip with a zero byte", 200,
       Body(R"("StreamId":"1","UploadToken":"t","ServerIP":"1.2.3.4\u0000x","ServerTcpPort":80)"),
       {kReportEventAnswerUnreadable}},
      {"stream id not hex", 200, Body(GoodData("1f00000000000000000000000000000g")),
       {kReportEventAnswerUnreadable}},
      // A port past the 16 bits of a TCP port names no server: taken modulo 65536 it would
      // send the stream to another port than the one the answer named.
      {"port 65536 above a good one", 200, Body(DataWithPort("70000")),
       {kReportEventAnswerUnreadable}},
      {"port 65536", 200, Body(DataWithPort("65536")), {kReportEventAnswerUnreadable}},
      {"negative port", 200, Body(DataWithPort("-1")), {kReportEventAnswerUnreadable}},
      {"largest integer as port", 200, Body(DataWithPort("2147483647")),
       {kReportEventAnswerUnreadable}},
  };
  for (const FailureCase& c : cases) {
    LiveParams kept;
    // Marks that a write would change: the good body's identifier has 0 in byte 3, and its number
    // is 1.
    kept.stream_id[3] = 7;
    kept.numeric_stream_id = 5;
    const DispatchAnswer answer = ReadUploadDispatchAnswer(c.status, c.body, &kept);
    EXPECT_FALSE(answer.params.has_value()) << c.name;
    std::vector<int32_t> events;
    for (const DispatchFailure& failure : answer.failures) {
      events.push_back(failure.report_event);
      const bool dispatch = failure.report_event == kReportEventDispatchFailed;
      // Two codes cover three events: missing data and an unreadable body share the parse code,
      // and only the event and the text tell them apart.
      EXPECT_EQ(failure.code, dispatch ? kUploadStatusDispatchFailed
                                       : kUploadStatusDispatchParseFailed)
          << c.name;
      EXPECT_EQ(failure.text, dispatch ? kDispatchFailedText
                              : failure.report_event == kReportEventAnswerWithoutData
                                  ? kDispatchDataParseFailedText
                                  : kDispatchParseFailedText)
          << c.name;
    }
    // Comparing whole vectors checks the order and also catches a failure reported twice or too
    // many.
    EXPECT_EQ(events, c.events) << c.name;
    EXPECT_EQ(kept.stream_id[3], 7) << c.name << ": a failed answer keeps the stream";
    EXPECT_EQ(kept.numeric_stream_id, 5) << c.name;
  }
}

TEST(UploadDispatchAnswerTest, StreamIdAndAddressOfAGoodAnswer) {
  LiveParams kept;
  const DispatchAnswer answer = ReadUploadDispatchAnswer(200, Body(GoodData()), &kept);
  ASSERT_TRUE(answer.failures.empty());
  ASSERT_TRUE(answer.params.has_value());
  EXPECT_EQ(answer.params->stream_number, 1);
  EXPECT_EQ(answer.params->upload_token, "up-tok");
  ASSERT_EQ(answer.params->addresses.size(), 1u);
  EXPECT_EQ(answer.params->addresses.front().ToString(), "127.0.0.1:4464");
  // Both ends of the port range are ports.
  for (const char* port : {"0", "65535"}) {
    LiveParams also_kept;
    const DispatchAnswer edge =
        ReadUploadDispatchAnswer(200, Body(DataWithPort(port)), &also_kept);
    ASSERT_TRUE(edge.params.has_value()) << port;
    EXPECT_EQ(edge.params->addresses.front().port(), std::atoi(port)) << port;
  }
  // The bytes are kept in reverse: the text's first pair, "1f", lands in byte 15, and the zeros
  // after it fill the rest.
  std::array<uint8_t, 16> expected{};
  expected[15] = 0x1f;
  EXPECT_EQ(kept.stream_id, expected);
  EXPECT_EQ(kept.numeric_stream_id, 1);
}

// One text gives two results by different rules. The number comes from the leading decimal digits:
// "…12ab" gives 12 and "abc", having none, gives 0. The identifier needs 32 hex digits, and text
// after them does no harm.
TEST(UploadDispatchAnswerTest, StreamIdForms) {
  struct Case {
    std::string stream_id;
    int32_t number;
    bool id_taken;
  };
  const Case cases[] = {
      {"000000000000000000000000000012abEXTRA", 12, true},
      {std::string(31, '1'), INT32_MAX, false},  // shorter than 32: the id stays as it was
      {"abc", 0, false},
      {"99999999999999999999999999999999", INT32_MAX, true},  // saturated, never wrapped
  };
  for (const Case& c : cases) {
    LiveParams kept;
    // Marks an untouched identifier. None of the texts below holds the pair "ee", so a taken
    // identifier cannot leave this value in byte 0 by chance.
    kept.stream_id.fill(0xEE);
    const DispatchAnswer answer = ReadUploadDispatchAnswer(
        200, Body(GoodData(c.stream_id), ""), &kept);  // no "Code": success
    ASSERT_TRUE(answer.params.has_value()) << c.stream_id;
    EXPECT_EQ(answer.params->stream_number, c.number) << c.stream_id;
    EXPECT_EQ(kept.numeric_stream_id, c.number) << c.stream_id;
    // A short identifier is no failure: the answer still has its parameters and the number is
    // still kept, only the identifier's bytes stay as they were.
    if (c.id_taken) {
      EXPECT_NE(kept.stream_id[0], 0xEE) << c.stream_id;
    } else {
      EXPECT_EQ(kept.stream_id[0], 0xEE) << c.stream_id;
    }
  }
  LiveParams kept;
  // Sixteen different pairs make the reversal visible at both ends: "00", first in the text, goes
  // to byte 15 and "ff", the last, to byte 0.
  ReadUploadDispatchAnswer(200, Body(GoodData("00112233445566778899aabbccddeeff")), &kept);
  EXPECT_EQ(kept.stream_id[15], 0x00);
  EXPECT_EQ(kept.stream_id[14], 0x11);
  EXPECT_EQ(kept.stream_id[0], 0xff);
}

}  // namespace
}  // namespace media
