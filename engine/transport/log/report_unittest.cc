/*
 * Checks reports at the point where they wait to be posted, and the text helpers on their own. The
 * fixture installs its own Reporter as the process-wide one, tests call the exported functions,
 * and the queued form bodies are decoded and parsed back into JSON for comparison. Report, process
 * and log state are global, so the fixture resets them between tests, which is why expected ids
 * can start at 0. Tables drive the cases for categories, base URLs and token texts. The wire form
 * is compared with jsoncpp's FastWriter and with a Python script, so python3 has to be installed.
 */
#include "engine/transport/log/report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/transport/log/log.h"
#include "engine/transport/log/log_internal.h"
#include "engine/transport/log/log_test_support.h"
#include "engine/transport/log/reporter.h"
#include "engine/transport/log/reporter_test_support.h"
#include "engine/transport/util/process_settings.h"
#include "engine/transport/util/time_utils.h"
#include "json/writer.h"

namespace ostrel {
namespace {

using report_testing::CapturedLog;
using report_testing::DecodeFormValue;
using report_testing::FakeReporterClock;
using report_testing::ParseJson;
using report_testing::RunCommand;
using report_testing::WriteFile;

constexpr char kBaseUrl[] = "http://stats.test";

// Reports go to a Reporter that is never started, so they stay in its queue for inspection.
class ReportTest : public ::testing::Test {
 protected:
  // One queue item in successive stages of decoding, so a test can check the raw form text, the
  // exact JSON text or single members.
  struct Queued {
    std::string url;
    std::string body;
    std::string json;  // the form value, decoded
    Json::Value object;
  };

  // The resets come first, so that the counter, the multi-test switch and the process values left
  // by an earlier test cannot reach this one.
  void SetUp() override {
    ResetReportStateForTesting();
    ResetProcessValuesForTesting();
    auto reporter = std::make_unique<Reporter>(std::make_unique<FakeReporterClock>());
    // The raw pointer has to be taken before the move below gives the ownership away.
    reporter_ = reporter.get();
    reporter_->SetUrls(kBaseUrl, "/v1/upload_file");
    ReplaceProcessReporterForTesting(std::move(reporter));
  }

  void TearDown() override {
    // Takes the fixture's Reporter out of the process; reporter_ must not be used after this.
    ReplaceProcessReporterForTesting(nullptr);
    ResetReportStateForTesting();
    ResetProcessValuesForTesting();
    // Some tests change versions, the log level or the log callback, and these would otherwise
    // carry over into later tests.
    ResetLogStateForTesting();
    CapturedLog::Clear();
  }

  // Returns the reports in queue order. The checks inside are EXPECT rather than ASSERT, because a
  // fatal assertion can stand only in a function returning void.
  std::vector<Queued> QueuedReports() const {
    std::vector<Queued> result;
    for (const auto& item : reporter_->QueuedItemsForTesting()) {
      EXPECT_EQ(item->method, ReportItem::kPost);
      EXPECT_EQ(item->path, "");
      std::string json = DecodeFormValue(item->body);
      result.push_back(Queued{item->url, item->body, json, ParseJson(json)});
    }
    return result;
  }

  Queued OnlyReport() const {
    std::vector<Queued> reports = QueuedReports();
    EXPECT_EQ(reports.size(), 1u);
    // A wrong count is recorded as a failure but does not stop the test, so an empty queue must
    // yield an empty Queued instead of reading the front of an empty vector.
    return reports.empty() ? Queued{} : reports.front();
  }

  // Not owned; valid from SetUp until TearDown replaces the process Reporter.
  Reporter* reporter_ = nullptr;
};

// ---- Names and paths by category ----

struct CategoryCase {
  // Becomes part of the test's name, so it has to be unique in the table and limited to letters,
  // digits and underscores.
  const char* name;
  int category;
  const char* direction;  // given by the caller
  const char* event;      // given by the caller
  const char* expected_direction;
  const char* expected_event;  // null: no "event" member
  const char* expected_path;
};

// The rows cover both sides of the limits: 13 is the last upload number, 14 the first download
// number, and 8 and 14 have a path but no names. 0 and -4 show the empty direction in the path.
// The rows with caller names show that two names together win while one alone is ignored, and that
// the path follows the category even then. The multi-test case below walks the same table.
constexpr CategoryCase kCategoryCases[] = {
    {"SdpUpload", 2, nullptr, nullptr, "upload", "ReportCategorySDKUploadRTPSDP",
     "/v1/log/sdk/upload/rtp/event"},
    {"UploadCounter", 7, nullptr, nullptr, "upload", "ReportCategorySDKUploadRTPCounter",
     "/v1/log/sdk/upload/rtp/counter"},
    {"UploadStop", 9, nullptr, nullptr, "upload", "ReportCategorySDKUploadRTPStop",
     "/v1/log/sdk/upload/rtp/stop"},
    {"UploadConfig", 13, nullptr, nullptr, "upload", "ReportCategorySDKUploadRTPConfig",
     "/v1/log/sdk/upload/rtp/event"},
    {"UnknownInUploadRange", 8, nullptr, nullptr, "error", "8", "/v1/log/sdk/upload/rtp/event"},
    {"UnknownFirstDownloadNumber", 14, nullptr, nullptr, "error", "14",
     "/v1/log/sdk/download/rtp/event"},
    {"PlayList", 18, nullptr, nullptr, "download", "ReportCategorySDKDownloadRTPPlayList",
     "/v1/log/sdk/download/rtp/event"},
    {"DownloadCounter", 21, nullptr, nullptr, "download", "ReportCategorySDKDownloadRTPCounter",
     "/v1/log/sdk/download/rtp/counter"},
    {"DownloadStop", 22, nullptr, nullptr, "download", "ReportCategorySDKDownloadRTPStop",
     "/v1/log/sdk/download/rtp/stop"},
    {"DownloadConfig", 33, nullptr, nullptr, "download", "ReportCategorySDKDownloadRTPConfig",
     "/v1/log/sdk/download/rtp/event"},
    {"OutsideEngineNamed", 20, "download", "x", "download", "x",
     "/v1/log/sdk/download/rtp/event"},
    {"OutsideEngineUnnamed", 20, nullptr, nullptr, "download", nullptr,
     "/v1/log/sdk/download/rtp/event"},
    {"OutsideEngineDirectionOnly", 20, "download", nullptr, "download", nullptr,
     "/v1/log/sdk/download/rtp/event"},
    {"BothNamesWinOverTheCategory", 7, "sideways", "custom", "sideways", "custom",
     "/v1/log/sdk/upload/rtp/counter"},
    {"OneNameAloneIsIgnored", 2, nullptr, "custom", "upload", "ReportCategorySDKUploadRTPSDP",
     "/v1/log/sdk/upload/rtp/event"},
    {"Zero", 0, nullptr, nullptr, "error", "0", "/v1/log/sdk//rtp/event"},
    {"Negative", -4, nullptr, nullptr, "error", "-4", "/v1/log/sdk//rtp/event"},
    {"BeyondTheTable", 1000, nullptr, nullptr, "error", "1000",
     "/v1/log/sdk/download/rtp/event"},
};

// Each row runs as its own test with a new fixture, so OnlyReport finds just the report of that
// row.
class ReportCategoryTest : public ReportTest,
                           public ::testing::WithParamInterface<CategoryCase> {};

TEST_P(ReportCategoryTest, NamesAndPath) {
  const CategoryCase& c = GetParam();
  Json::Value body(Json::objectValue);
  OstrelSendReport(c.category, c.direction, c.event, &body, nullptr);

  Queued report = OnlyReport();
  EXPECT_EQ(report.url, std::string(kBaseUrl) + c.expected_path);
  EXPECT_EQ(report.object["direction"], c.expected_direction);
  if (c.expected_event != nullptr) {
    EXPECT_EQ(report.object["event"], c.expected_event);
  } else {
    // Asked through isMember, because operator[] on a non-const value would itself add a null
    // "event" member.
    EXPECT_FALSE(report.object.isMember("event")) << report.json;
  }
  // Asks for the path directly as well, so a wrong path can be told apart from a wrongly joined
  // URL.
  EXPECT_EQ(GetReportPath(c.category), c.expected_path);
}

INSTANTIATE_TEST_SUITE_P(Categories, ReportCategoryTest, ::testing::ValuesIn(kCategoryCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReportTest, MultiTestModeMovesEveryPathToV2) {
  EXPECT_FALSE(OstrelGetReportMultiTest());
  OstrelSetReportMultiTest(true);
  EXPECT_TRUE(OstrelGetReportMultiTest());
  for (const CategoryCase& c : kCategoryCases) {
    // Adding 3 skips "/v1", so "/v1/log/sdk/upload/rtp/stop" is expected as
    // "/v2/log/sdk/upload/rtp/stop".
    std::string expected = std::string("/v2") + (c.expected_path + 3);
    EXPECT_EQ(GetReportPath(c.category), expected) << c.name;
  }
  Json::Value body(Json::objectValue);
  // One real send shows that the switch also reaches the URL in the queue, beyond the path
  // function.
  OstrelSendReport(21, nullptr, nullptr, &body, nullptr);
  EXPECT_EQ(OnlyReport().url, std::string(kBaseUrl) + "/v2/log/sdk/download/rtp/counter");

  // Switching off has to restore the old paths, since the version digit is set on a new string at
  // each call.
  OstrelSetReportMultiTest(false);
  EXPECT_EQ(GetReportPath(21), "/v1/log/sdk/download/rtp/counter");
}

// ---- Common members ----

TEST_F(ReportTest, CommonMembersReplaceTheCallersAndTheCallersObjectStaysAsItWas) {
  SetDeviceId("device-1");
  LogSetSdkVersion("2.0.1");
  LogSetOsVersion("TestOS 1");
  LogSetWebrtcVersion("cindral 7");
  // Downloads go up twice, down once and up once, which leaves 2; uploads go up three times and
  // down once, which also leaves 2. Mixing the order shows that both directions of counting work
  // and that the two counters are separate.
  OstrelIstanceDownloadCountIncrease();
  OstrelIstanceDownloadCountIncrease();
  OstrelIstanceUploadCountIncrease();
  OstrelIstanceUploadCountIncrease();
  OstrelIstanceUploadCountIncrease();
  OstrelIstanceUploadCountDecrease();
  OstrelIstanceDownloadCountDecrease();
  OstrelIstanceDownloadCountIncrease();

  Json::Value body(Json::objectValue);
  // "time", "direction" and "report_id" collide with common members and must be replaced in the
  // report, while "alias" and "nested" must pass through.
  body["time"] = 5;
  body["direction"] = "caller's";
  body["report_id"] = 77;
  body["alias"] = "stream-a";
  body["nested"]["list"].append(1);
  // A deep copy for comparison after the sends; it shows that the names and common members were
  // written to a copy of the body.
  const Json::Value original = body;
  ParameterException error("bad alias");

  // The clock is read before and after the two sends, so the reported times can be checked against
  // a range without a fake clock.
  TimeOfDay before = GetTimeOfDay();
  OstrelSendReport(7, nullptr, nullptr, &body, &error);
  OstrelSendReport(7, nullptr, nullptr, &body, nullptr);
  TimeOfDay after = GetTimeOfDay();
  EXPECT_EQ(body, original);

  std::vector<Queued> reports = QueuedReports();
  ASSERT_EQ(reports.size(), 2u);
  const Json::Value& first = reports[0].object;
  ASSERT_TRUE(first.isObject()) << reports[0].json;
  // getMemberNames returns the names sorted, so one comparison finds missing members as well as
  // unexpected ones. The list has to stay in alphabetical order.
  std::vector<std::string> expected_names = {
      "absolutetime", "alias", "deviceid", "direction", "event", "instance_download_count",
      "instance_upload_count", "last_error_str", "nested", "os_version", "report_id",
      "sdk_version", "time", "webrtc_version"};
  EXPECT_EQ(first.getMemberNames(), expected_names);
  EXPECT_EQ(first["direction"], "upload");
  EXPECT_EQ(first["event"], "ReportCategorySDKUploadRTPCounter");
  EXPECT_EQ(first["alias"], "stream-a");
  EXPECT_EQ(first["nested"], original["nested"]);
  EXPECT_EQ(first["deviceid"], "device-1");
  EXPECT_EQ(first["sdk_version"], "2.0.1");
  EXPECT_EQ(first["os_version"], "TestOS 1");
  EXPECT_EQ(first["webrtc_version"], "cindral 7");
  EXPECT_EQ(first["instance_download_count"], 2);
  EXPECT_EQ(first["instance_upload_count"], 2);
  EXPECT_EQ(first["last_error_str"], "ParameterException: bad alias");

  // The type is checked first, since seconds must go out as a number and milliseconds as a string.
  ASSERT_TRUE(first["time"].isUInt());
  EXPECT_GE(first["time"].asInt64(), before.seconds);
  EXPECT_LE(first["time"].asInt64(), after.seconds);
  ASSERT_TRUE(first["absolutetime"].isString());
  const std::string absolute = first["absolutetime"].asString();
  ASSERT_FALSE(absolute.empty());
  // stoll would accept a number followed by other text, so the digits are checked separately.
  EXPECT_EQ(absolute.find_first_not_of("0123456789"), std::string::npos) << absolute;
  // Uses the same rounding down to whole milliseconds as the report; comparing with unrounded
  // bounds could fail within a single millisecond.
  int64_t before_ms = int64_t{before.seconds} * 1000 + before.microseconds / 1000;
  int64_t after_ms = int64_t{after.seconds} * 1000 + after.microseconds / 1000;
  EXPECT_GE(std::stoll(absolute), before_ms);
  EXPECT_LE(std::stoll(absolute), after_ms);

  EXPECT_EQ(first["report_id"], 0);
  // The second send used the same body without an error. Its id is the next one, and the error
  // text of the first send has not stuck to the body.
  EXPECT_EQ(reports[1].object["report_id"], 1);
  EXPECT_FALSE(reports[1].object.isMember("last_error_str"));
}

TEST_F(ReportTest, DefaultsBeforeAnythingIsSet) {
  Json::Value body(Json::objectValue);
  OstrelSendReport(2, nullptr, nullptr, &body, nullptr);
  Json::Value report = OnlyReport().object;
  EXPECT_EQ(report["deviceid"], "");
  EXPECT_EQ(report["sdk_version"], "1.10.10");
  // Compared with the getter instead of a fixed text, and required to be non-empty, as nothing has
  // set it in this test.
  EXPECT_EQ(report["os_version"], LogGetOsVersion());
  EXPECT_NE(report["os_version"], "");
  EXPECT_EQ(report["webrtc_version"], "");
  EXPECT_EQ(report["instance_download_count"], 0);
  EXPECT_EQ(report["instance_upload_count"], 0);
  EXPECT_EQ(report["report_id"], 0);
}

TEST_F(ReportTest, MissingOrNonObjectBodyStillGivesAReport) {
  // A non-empty array is valid JSON but cannot take named members, so it has to be replaced by an
  // empty object instead of being copied.
  Json::Value list(Json::arrayValue);
  list.append(1);
  OstrelSendReport(2, nullptr, nullptr, nullptr, nullptr);
  OstrelSendReport(2, nullptr, nullptr, &list, nullptr);
  std::vector<Queued> reports = QueuedReports();
  ASSERT_EQ(reports.size(), 2u);
  for (const Queued& report : reports) {
    EXPECT_EQ(report.object["event"], "ReportCategorySDKUploadRTPSDP") << report.json;
  }
  // Both sends took an id, so neither was dropped or counted twice.
  EXPECT_EQ(reports[1].object["report_id"], 1);
}

TEST_F(ReportTest, ReportIdsStayUniqueUnderConcurrentReports) {
  constexpr int kThreads = 8;
  constexpr int kReportsPerThread = 100;  // within the queue bound
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread has its own body, so the threads share just the state inside the reporting code.
    // The loop limit is a constant expression and needs no capture.
    threads.emplace_back([] {
      Json::Value body(Json::objectValue);
      for (int i = 0; i < kReportsPerThread; ++i) {
        OstrelSendReport(7, nullptr, nullptr, &body, nullptr);
      }
    });
  }
  // The queue is inspected after all threads have ended, so no send is still running.
  for (std::thread& thread : threads) thread.join();

  // A set drops duplicates, so 800 entries from 8 times 100 reports mean that no id was given
  // twice. With 0 as the smallest and 799 as the largest, there is no gap either.
  std::set<int> ids;
  for (const Queued& report : QueuedReports()) ids.insert(report.object["report_id"].asInt());
  ASSERT_EQ(ids.size(), static_cast<size_t>(kThreads * kReportsPerThread));
  EXPECT_EQ(*ids.begin(), 0);
  EXPECT_EQ(*ids.rbegin(), kThreads * kReportsPerThread - 1);
}

TEST_F(ReportTest, OpenSendReportIsAnUploadExceptionReport) {
  // The caller passes no category or direction; both come from the exception category. The error
  // text is the name and the text joined by a colon and a space.
  OstrelOpenSendReport("RtpEncException", "nalu too large", "rtp_enc SendNalu");
  Queued report = OnlyReport();
  EXPECT_EQ(report.url, std::string(kBaseUrl) + "/v1/log/sdk/upload/rtp/event");
  EXPECT_EQ(report.object["direction"], "upload");
  EXPECT_EQ(report.object["event"], "ReportCategorySDKUploadRTPException");
  EXPECT_EQ(report.object["location"], "rtp_enc SendNalu");
  EXPECT_EQ(report.object["last_error_str"], "RtpEncException: nalu too large");
}

// ---- Wire form ----

TEST(CompactJsonTest, MatchesTheFastWriterByteForByte) {
  Json::Value value(Json::objectValue);
  // Covers two-, three- and four-byte UTF-8, the last of which JSON escapes as a surrogate pair,
  // along with a slash, quotes, a backslash and a control character, where writers could differ.
  value["zeta"] = "a&b+c=d \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 / \"quoted\" \\ \x01";
  value["alpha"] = -3;
  // 1099511627776, a number that does not fit into 32 bits.
  value["big"] = Json::UInt64(1) << 40;
  value["half"] = 0.5;
  value["none"] = Json::Value();
  value["empty_list"] = Json::Value(Json::arrayValue);
  value["empty_object"] = Json::Value(Json::objectValue);
  value["nested"]["b"].append(true);
  value["nested"]["a"] = "x";
  value["nested"]["b"].append("y");
  // The value carries a comment that a writer with comments enabled would print; the expected text
  // has none.
  value["alpha"].setComment(std::string("// not on the wire"), Json::commentBefore);

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  // FastWriter is deprecated in jsoncpp, so the warning is switched off for these two lines alone.
  Json::FastWriter fast_writer;
  const std::string fast = fast_writer.write(value);
#pragma GCC diagnostic pop
  EXPECT_EQ(WriteCompactJson(value), fast);
  // Checks the reference itself, so the equality above also proves the closing line feed.
  EXPECT_EQ(fast.back(), '\n');
}

// Python's urllib.parse.parse_qs and json are the judges: the body is a well-formed form whose
// one value is the report, sorted and compact, with every member intact.
TEST_F(ReportTest, FormBodyDecodesWithPythonToTheIntactSortedCompactReport) {
  // Holds characters with a meaning in forms and URLs: a bare "&" would end the value, "+" would
  // be read as a space, and "%" would start an escape.
  const std::string alias = "a&b+c=d \xC3\xA9\xE2\x82\xAC 100% ?#";
  const std::string url = "http://sdp.test/s?x=1&y=a+b";
  Json::Value body(Json::objectValue);
  body["alias"] = alias;
  body["url"] = url;
  // Sorts behind the common members, so the report must place them between the caller's own.
  body["zz_last"] = 1;
  OstrelSendReport(18, nullptr, nullptr, &body, nullptr);
  Queued report = OnlyReport();
  // Any of these characters in the body would mean that percent-encoding was skipped. The script
  // decodes the body as ASCII and so rejects the remaining high bytes too.
  EXPECT_EQ(report.body.find_first_of("&+ \x80"), std::string::npos) << report.body;

  log_testing::ScopedTempDir dir;
  WriteFile(dir.path() + "/body", report.body);
  // The expected texts go through files, because the shell would interpret characters such as "&"
  // and "#" on the command line.
  WriteFile(dir.path() + "/alias", alias);
  WriteFile(dir.path() + "/url", url);
  // strict_parsing makes a malformed field an error. Serialising the parsed report again with
  // sorted keys, tight separators and ASCII escapes must give the same text, which checks order,
  // spacing and escaping in one comparison.
  WriteFile(dir.path() + "/check.py", R"(
import json, sys, urllib.parse
d = sys.argv[1]
body = open(d + "/body", "rb").read().decode("ascii")
form = urllib.parse.parse_qs(body, keep_blank_values=True, strict_parsing=True)
assert list(form) == ["params"], list(form)
assert len(form["params"]) == 1
text = form["params"][0]
report = json.loads(text)
assert report["alias"] == open(d + "/alias", encoding="utf-8").read(), report["alias"]
assert report["url"] == open(d + "/url", encoding="utf-8").read(), report["url"]
assert report["event"] == "ReportCategorySDKDownloadRTPPlayList"
canonical = json.dumps(report, sort_keys=True, separators=(",", ":"), ensure_ascii=True)
assert canonical + "\n" == text, (canonical, text)
print("ok")
)");
  std::string output;
  // Error output is merged into the captured text, so a failed assertion in the script appears in
  // the test's message.
  EXPECT_EQ(RunCommand("python3 " + dir.path() + "/check.py " + dir.path() + " 2>&1", &output),
            0)
      << output;
  // "ok" is printed after the last assertion, so this also shows that the script ran to its end.
  EXPECT_EQ(output, "ok\n");
}

// ---- Base URL ----

struct ReportUrlCase {
  const char* name;
  // A std::string, since one case builds a host of 300 characters at run time.
  std::string host;
  const char* path;
  std::string expected_base;
};

class ReportUrlTest : public ReportTest, public ::testing::WithParamInterface<ReportUrlCase> {};

TEST_P(ReportUrlTest, BaseUrlAndUploadPath) {
  const ReportUrlCase& c = GetParam();
  OstrelSetReportUrl(c.host.c_str(), c.path);
  // The setting is checked in the Reporter itself first and then, below, through the URL of a
  // queued report.
  EXPECT_EQ(reporter_->base_url(), c.expected_base);
  EXPECT_EQ(reporter_->upload_path(), c.path);
  Json::Value body(Json::objectValue);
  OstrelSendReport(2, nullptr, nullptr, &body, nullptr);
  EXPECT_EQ(OnlyReport().url, c.expected_base + "/v1/log/sdk/upload/rtp/event");
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, ReportUrlTest,
    ::testing::Values(
        ReportUrlCase{"BareHost", "192.0.2.7", "/v1/upload_file", "http://192.0.2.7"},
        ReportUrlCase{"HostAndPort", "127.0.0.1:8902", "/v1/upload_file",
                      "http://127.0.0.1:8902"},
        ReportUrlCase{"HttpKeptAsGiven", "http://stats:8902", "/v9/files", "http://stats:8902"},
        ReportUrlCase{"HttpAnywhereCounts", "relay/http://stats", "/f", "relay/http://stats"},
        ReportUrlCase{"HttpsIsNotRecognised", "https://h", "/f", "http://https://h"},
        ReportUrlCase{"BuiltUrlIsCutAt255", std::string(300, 'a'), "/f",
                      "http://" + std::string(248, 'a')}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Tokens ----

struct TokenCase {
  const char* name;
  const char* text;
  const char* expected;
};

// Needs no fixture, because the function works on its argument alone and reads no shared state.
class BlankUrlTokensTest : public ::testing::TestWithParam<TokenCase> {};

TEST_P(BlankUrlTokensTest, Blanks) {
  EXPECT_EQ(BlankUrlTokens(GetParam().text), GetParam().expected);
}

// The cases cover a token in the middle and at the end of a query, a fragment, two URLs in one
// text, and a quote that ends the URL. In "tokenizer=1&mytoken=2&token" just the middle value
// goes, since the first name does not end in "token" and the last has no "=". Text outside a URL
// or without a query stays unchanged.
INSTANTIATE_TEST_SUITE_P(
    Texts, BlankUrlTokensTest,
    ::testing::Values(
        TokenCase{"PlaySchedule",
                  "url: http://h/Play?Action=Schedule&AppId=1&Token=secret&Format=Rtp",
                  "url: http://h/Play?Action=Schedule&AppId=1&Token=&Format=Rtp"},
        TokenCase{"UploadUrlLastParameter", "http://h/v1/get_upload_url?app_id=1&upload_token=s3",
                  "http://h/v1/get_upload_url?app_id=1&upload_token="},
        TokenCase{"FragmentStays", "https://h/x?token=a#frag", "https://h/x?token=#frag"},
        TokenCase{"TwoUrlsInOneText", "see http://a/?PlayToken=1 and https://b/?UploadToken=2&k=v",
                  "see http://a/?PlayToken= and https://b/?UploadToken=&k=v"},
        TokenCase{"QuotedUrlEndsAtTheQuote", "{\"u\":\"http://h/?Token=abc\",\"t\":\"x&token=1\"}",
                  "{\"u\":\"http://h/?Token=\",\"t\":\"x&token=1\"}"},
        TokenCase{"OnlyNamesEndingInToken", "http://h/?tokenizer=1&mytoken=2&token",
                  "http://h/?tokenizer=1&mytoken=&token"},
        TokenCase{"NoQueryNoChange", "http://h/path/token=1", "http://h/path/token=1"},
        TokenCase{"NoUrlNoChange", "alias x&token=1", "alias x&token=1"}),
    [](const auto& info) { return std::string(info.param.name); });

// A schedule failure quotes its request URL in the exception and in the caller's members; the
// report and the trace line carry neither token.
TEST_F(ReportTest, TokensOfQuotedUrlsReachNeitherTheReportNorTheLog) {
  // At a less verbose level the trace line would not be written, and the log half of this test
  // would have nothing to check.
  LogSetLevel(kLogTrc);
  LogSetCallback(&CapturedLog::Sink, "", kPlayerTypeDefault);
  BaseException error("HTTPStatusException",
                      "request url failed, _http_code: 404, url: "
                      "http://h/Play?Action=Schedule&Token=secret1&Format=Rtp");
  Json::Value body(Json::objectValue);
  // The secrets sit in three places, the exception text, a string member and an array element, so
  // both blanking passes and the descent into arrays are exercised. "alias" has no URL and must
  // keep its value.
  body["url"] = "http://h/v1/get_upload_url?app_id=1&upload_token=secret2";
  body["list"].append("https://h/?PlayToken=secret3");
  body["alias"] = "x&token=kept";
  OstrelSendReport(6, nullptr, nullptr, &body, &error);

  Queued report = OnlyReport();
  // The secrets share one prefix, so a single search over the whole JSON text finds any of them,
  // in whichever member it appears.
  EXPECT_EQ(report.json.find("secret"), std::string::npos) << report.json;
  EXPECT_EQ(report.object["last_error_str"],
            "HTTPStatusException: request url failed, _http_code: 404, url: "
            "http://h/Play?Action=Schedule&Token=&Format=Rtp");
  EXPECT_EQ(report.object["url"], "http://h/v1/get_upload_url?app_id=1&upload_token=");
  EXPECT_EQ(report.object["list"][0], "https://h/?PlayToken=");
  EXPECT_EQ(report.object["alias"], "x&token=kept");

  // Without this flag the loop would also pass if no report line had been logged at all.
  bool traced = false;
  for (const CapturedLog::Line& line : CapturedLog::Lines()) {
    // Applies to each captured line, not just the report line, so other log output of the send is
    // covered as well.
    EXPECT_EQ(line.text.find("secret"), std::string::npos) << line.text;
    if (line.format == "report string %s") {
      traced = true;
      EXPECT_EQ(line.level, kLogTrc);
      EXPECT_EQ(line.file, "log.cc");
      // The line quotes the report as it was sent, its line end and backslashes escaped.
      EXPECT_NE(log_testing::ReadLogEscapes(line.text).find(report.json), std::string::npos)
          << line.text;
    }
  }
  EXPECT_TRUE(traced);
}

}  // namespace
}  // namespace ostrel
