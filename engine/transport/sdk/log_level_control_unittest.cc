/*
 * Checks the log-control code from request URL to applied answer. The URL is compared with exact
 * text and then parsed by python3, whose independent decoder must give back the values put in. A
 * table of answers runs through ParseLogControl on a freshly initialised config, and the log
 * level, the transport fields and the captured log lines are compared with the expected result.
 * The log level is process-wide, so the tests that apply answers create a TestLogCapture before
 * they touch it.
 */
#include "engine/transport/sdk/log_level_control.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/transport/log/test_log_capture.h"
#include "engine/transport/sdk/transport_config.h"
#include "engine/transport/sdk/transport_key_test_support.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "json/reader.h"
#include "json/value.h"
#include "rapidjson/document.h"

namespace ostrel {
namespace {

using ::testing::HasSubstr;
using transport_key_testing::kTransportKeys;
using transport_key_testing::TransportKey;

// ---- The request URL ----

TEST(LogLevelUrlTest, ExactTextForBothClientTypes) {
  // The alias shows the escapes that matter: "&" becomes %26, "=" becomes %3D and a space becomes
  // %20, not "+". The device id holds a two-byte UTF-8 letter, which is escaped byte by byte as
  // %C3%A9.
  EXPECT_EQ(BuildLogLevelUrl("127.0.0.1:8901", "0123456789abcdef0123456789abcdef", "a&b=c d",
                             true, "d\xC3\xA9v"),
            "http://127.0.0.1:8901/log_control/v1/request_log_level/client"
            "?stream_id=0123456789abcdef0123456789abcdef&alias=a%26b%3Dc%20d"
            "&client_type=uploader&device_id=d%C3%A9v&os_platform=windows");
  // Empty values keep their parameter names, so the query has the same five names whatever the
  // caller knows.
  EXPECT_EQ(BuildLogLevelUrl("live.example:80", "", "", false, ""),
            "http://live.example:80/log_control/v1/request_log_level/client"
            "?stream_id=&alias=&client_type=downloader&device_id=&os_platform=windows");
}

// Runs python3's own URL parser over `url` and returns what it found, as JSON:
// {"scheme", "netloc", "path", "fragment", "query": [[name, value], ...]}. The URL must be
// plain ASCII and its query strictly well formed, or python3 fails.
Json::Value ParseUrlWithPython(const std::string& url) {
  // mkdtemp replaces the X characters in place, so this must be a writable array, and dir points
  // into it afterwards.
  char dir_pattern[] = "/tmp/ostrel_sdk_url_XXXXXX";
  const char* dir = mkdtemp(dir_pattern);
  if (dir == nullptr) return Json::Value();
  const std::string url_path = std::string(dir) + "/url.txt";
  const std::string script_path = std::string(dir) + "/parse.py";
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before python3 opens it.
  std::ofstream(url_path, std::ios::binary) << url;
  // The script is strict on purpose: a non-ASCII byte, a query field without "=" or an escape that
  // is not valid UTF-8 raises an exception, and python3 then exits with a nonzero status.
  std::ofstream(script_path) << "import json, sys, urllib.parse\n"
                                "url = open(sys.argv[1], encoding='ascii').read()\n"
                                "p = urllib.parse.urlsplit(url)\n"
                                "q = urllib.parse.parse_qsl(p.query, keep_blank_values=True,\n"
                                "    strict_parsing=True, encoding='utf-8', errors='strict')\n"
                                "print(json.dumps({'scheme': p.scheme, 'netloc': p.netloc,\n"
                                "    'path': p.path, 'fragment': p.fragment, 'query': q}))\n";
  const std::string command = "python3 " + script_path + " " + url_path;
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof(chunk), pipe)) > 0) output.append(chunk, got);
    // A failed run drops whatever was printed, so the JSON parse below fails too and the caller
    // gets a null value instead of a partial result.
    if (pclose(pipe) != 0) output.clear();
  }
  // rmdir removes only an empty directory, so both files have to go first.
  std::remove(url_path.c_str());
  std::remove(script_path.c_str());
  rmdir(dir);

  Json::Value parsed;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::istringstream in(output);
  if (!Json::parseFromStream(builder, in, &parsed, &errors)) return Json::Value();
  return parsed;
}

TEST(LogLevelUrlTest, OutsideValuesStayInsideTheirOwnQueryValue) {
  struct Case {
    std::string stream_id;
    std::string alias;
    std::string device_id;
    bool is_uploader;
  };
  // Each value tries to break out of its place. Unescaped, "#" would start the fragment, "+" would
  // decode to a space, and "&os_platform=linux" would add a second os_platform pair.
  const Case kCases[] = {
      {"str&eam=1", "a&b=c d#e+f%g?h/\xE6\xB5\x81\xC3\xA9", "dev ice&os_platform=linux", true},
      {"&&==", " ", "\xC3\xBC;x=y", false},
      {"0123456789abcdef0123456789abcdef", "plain", "device-1", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.alias);
    const Json::Value parsed = ParseUrlWithPython(
        BuildLogLevelUrl("127.0.0.1:8901", c.stream_id, c.alias, c.is_uploader, c.device_id));
    // A null value here means that the helper failed at some step, so the checks below would say
    // nothing about the URL.
    ASSERT_TRUE(parsed.isObject()) << "python3 could not parse the URL";
    EXPECT_EQ(parsed["scheme"].asString(), "http");
    EXPECT_EQ(parsed["netloc"].asString(), "127.0.0.1:8901");
    EXPECT_EQ(parsed["path"].asString(), "/log_control/v1/request_log_level/client");
    EXPECT_EQ(parsed["fragment"].asString(), "");

    const std::vector<std::pair<std::string, std::string>> expected = {
        {"stream_id", c.stream_id},
        {"alias", c.alias},
        {"client_type", c.is_uploader ? "uploader" : "downloader"},
        {"device_id", c.device_id},
        {"os_platform", "windows"},
    };
    // The query is a list of pairs rather than an object, so a repeated name or a changed order
    // shows up.
    const Json::Value& query = parsed["query"];
    // The sizes must match before the loop, which indexes expected by the query's own length.
    ASSERT_EQ(query.size(), expected.size());
    for (Json::ArrayIndex i = 0; i < query.size(); ++i) {
      EXPECT_EQ(query[i][0].asString(), expected[i].first);
      EXPECT_EQ(query[i][1].asString(), expected[i].second) << expected[i].first;
    }
  }
}

// ---- Level names ----

TEST(LogLevelFromNameTest, OnlyTheExactNamesAreLevels) {
  // After the nine valid names come near misses: other case, a longer word, spaces, nothing and a
  // digit. The last entry passes its length explicitly, because a plain literal would stop at the
  // NUL and become the valid "INF".
  const std::map<std::string, std::optional<LogLevel>> kNames = {
      {"NON", kLogNon},   {"ERR", kLogErr},       {"WRN", kLogWrn},   {"INF", kLogInf},
      {"DBG", kLogDbg},   {"RECOVER", kLogRecover}, {"RTCP", kLogRtcp}, {"RTP", kLogRtp},
      {"TRC", kLogTrc},   {"dbg", std::nullopt},  {"Dbg", std::nullopt}, {"DEBUG", std::nullopt},
      {"INF ", std::nullopt}, {" INF", std::nullopt}, {"", std::nullopt}, {"6", std::nullopt},
      {std::string("INF\0", 4), std::nullopt},
  };
  for (const auto& [name, level] : kNames) {
    EXPECT_EQ(LogLevelFromName(name), level) << "'" << name << "'";
  }
}

// ---- Applying an answer ----

std::map<std::string, uint32_t> TransportValues(const rtcTransportConfig& config) {
  std::map<std::string, uint32_t> values;
  // Each table entry pairs a key name with a pointer to member, so the fields are read by name and
  // two configs can be compared as maps.
  for (const TransportKey& key : kTransportKeys) values[key.name] = config.*key.field;
  return values;
}

// One answer with the state before it and the result after it. The fields list only what differs,
// so a case with empty changed and null error_line also asserts that no listed transport field
// moved and nothing was logged.
struct LogControlAnswerCase {
  const char* name;
  const char* answer;
  bool interactive;
  // The level the host set with LogSetLevel before the answer, if any.
  std::optional<LogLevel> host_level;
  // When neither the host nor the answer sets a level, this is kLogInf, the level a case starts
  // from.
  LogLevel expected_level;
  // The transport fields the answer changes, with their new values; all others keep theirs.
  std::map<std::string, uint32_t> changed;
  // The one ERR line the answer produces, if any; otherwise the answer logs nothing.
  const char* error_line;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// the struct's raw bytes.
void PrintTo(const LogControlAnswerCase& c, std::ostream* os) { *os << c.name; }

// The cases follow the order of decisions: error code, level, then settings. A text code counts by
// its leading number, so "ok" reads as 0 and "7 failed" does not. In interactive mode a setting
// changes only when both its plain and its interactive key are present, and the interactive value
// wins. Out-of-range integers are clamped, as 2147483647 to 24 for fec_rtp_count, while 4294967296
// does not fit 32 bits and is skipped like a mistyped value.
const LogControlAnswerCase kLogControlAnswerCases[] = {
    {"IntegerErrorCodeSetsLevel", R"({"error_code":0,"log_level":"DBG"})", false, std::nullopt,
     kLogDbg, {}, nullptr},
    {"TextErrorCodeZero", R"({"error_code":"0","log_level":"ERR","max_packet_age":300})", false,
     std::nullopt, kLogErr, {{"max_packet_age", 300}}, nullptr},
    {"TextWithoutDigitsReadsAsZero", R"({"error_code":"ok","log_level":"TRC"})", false,
     std::nullopt, kLogTrc, {}, nullptr},
    {"EveryLevelNameIsExact", R"({"error_code":0,"log_level":"RECOVER"})", false, std::nullopt,
     kLogRecover, {}, nullptr},
    {"MissingErrorCodeIgnoredSilently", R"({"log_level":"DBG","max_packet_age":300})", false,
     std::nullopt, kLogInf, {}, nullptr},
    {"FractionErrorCodeIgnoredSilently", R"({"error_code":0.0,"log_level":"DBG"})", false,
     std::nullopt, kLogInf, {}, nullptr},
    {"BooleanErrorCodeIgnoredSilently", R"({"error_code":false,"max_packet_age":300})", false,
     std::nullopt, kLogInf, {}, nullptr},
    {"AnswerNotAnObjectIgnoredSilently", R"([{"error_code":0,"log_level":"DBG"}])", false,
     std::nullopt, kLogInf, {}, nullptr},
    {"ErrorCodeOneLogsWholeAnswer",
     R"({"error_code":1,"log_level":"DBG","max_packet_age":300})", false, std::nullopt, kLogInf,
     {}, R"(parse ParseLogControl error,[{"error_code":1,"log_level":"DBG","max_packet_age":300}])"},
    {"TextErrorCodeNotZero", R"({"error_code":"7 failed","log_level":"NON"})", false,
     std::nullopt, kLogInf, {},
     R"(parse ParseLogControl error,[{"error_code":"7 failed","log_level":"NON"}])"},
    {"LowerCaseLevelKeepsLevel", R"({"error_code":0,"log_level":"dbg","keyframe_redundancy":2})",
     false, std::nullopt, kLogInf, {{"keyframe_redundancy", 2}}, nullptr},
    {"UnknownLevelKeepsLevel", R"({"error_code":0,"log_level":"VERBOSE"})", false, std::nullopt,
     kLogInf, {}, nullptr},
    {"NumericLevelIsNoLevel", R"({"error_code":0,"log_level":12,"max_nacklst_size":100})", false,
     std::nullopt, kLogInf, {{"max_nacklst_size", 100}}, nullptr},
    {"HostLevelStays", R"({"error_code":0,"log_level":"DBG","max_packet_age":300})", false,
     kLogWrn, kLogWrn, {{"max_packet_age", 300}}, nullptr},
    {"HostLevelStaysEvenWhenSameAsDefault", R"({"error_code":0,"log_level":"DBG"})", false,
     kLogInf, kLogInf, {}, nullptr},
    {"AllTransportKeys",
     R"({"error_code":0,"max_nacklst_size":100,"max_packet_age":300,"fec_rtp_count":4,)"
     R"("fec_interleave_package_val":3,"keyframe_redundancy":1})",
     false, std::nullopt, kLogInf,
     {{"max_nacklst_size", 100}, {"max_packet_age", 300}, {"fec_rtp_count", 4},
      {"fec_interleave_package_val", 3}, {"keyframe_redundancy", 1}},
     nullptr},
    {"PlainKeysIgnoreInteractiveOnesOutsideInteractiveMode",
     R"({"error_code":0,"fec_rtp_count":2,"interactive_fec_rtp_count":3,)"
     R"("interactive_max_packet_age":10})",
     false, std::nullopt, kLogInf, {{"fec_rtp_count", 2}}, nullptr},
    {"InteractiveKeyWins", R"({"error_code":0,"fec_rtp_count":2,"interactive_fec_rtp_count":3})",
     true, std::nullopt, kLogInf, {{"fec_rtp_count", 3}}, nullptr},
    {"InteractiveKeyAloneChangesNothing", R"({"error_code":0,"interactive_fec_rtp_count":3})",
     true, std::nullopt, kLogInf, {}, nullptr},
    {"PlainKeyAloneChangesNothingInInteractiveMode",
     R"({"error_code":0,"max_nacklst_size":100})", true, std::nullopt, kLogInf, {}, nullptr},
    {"MistypedKeySkipsOnlyItself",
     R"({"error_code":0,"max_packet_age":"300","fec_rtp_count":1.5,"keyframe_redundancy":2})",
     false, std::nullopt, kLogInf, {{"keyframe_redundancy", 2}}, nullptr},
    {"NegativeValueClampedToZero", R"({"error_code":0,"max_nacklst_size":-5})", false,
     std::nullopt, kLogInf, {{"max_nacklst_size", 0}}, nullptr},
    {"ValueBeyond32BitsIsNotAnInteger",
     R"({"error_code":0,"max_packet_age":4294967296,"fec_rtp_count":2147483647})", false,
     std::nullopt, kLogInf, {{"fec_rtp_count", 24}}, nullptr},
    {"ValuesBeyondTheirRangesAreHeldToIt",
     R"({"error_code":0,"max_nacklst_size":2000000000,"max_packet_age":-3,)"
     R"("keyframe_redundancy":2000000000,"fec_interleave_package_val":100})",
     false, std::nullopt, kLogInf,
     {{"max_nacklst_size", 3000}, {"max_packet_age", 0}, {"keyframe_redundancy", 3},
      {"fec_interleave_package_val", 23}},
     nullptr},
};

// GoogleTest builds a new fixture for every case, so the capture is in place before the body sets
// a level. Cases that expect kLogInf rely on no level carrying over from an earlier one.
class ParseLogControlTest : public ::testing::TestWithParam<LogControlAnswerCase> {
 protected:
  TestLogCapture log_{std::nullopt};
};

TEST_P(ParseLogControlTest, AppliesTheAnswer) {
  const LogControlAnswerCase& c = GetParam();
  // The host level has to come before the answer, since the cases check that a remote level does
  // not replace it.
  if (c.host_level) LogSetLevel(*c.host_level);
  rtcUploadConfig config;
  InitTransportConfig(&config);
  // The mode is set after the defaults so that initialisation cannot overwrite it.
  config.is_Interactive = c.interactive ? 1 : 0;
  // The expectation starts from the values before the answer and overlays the listed changes, so
  // an unexpected change in another field fails as well. A misspelled key in the table would add
  // an entry and fail the comparison.
  std::map<std::string, uint32_t> expected = TransportValues(config);
  for (const auto& [key, value] : c.changed) expected[key] = value;

  rapidjson::Document answer;
  // A malformed literal in the table stops the case here instead of passing as an ignored answer.
  ASSERT_FALSE(answer.Parse(c.answer).HasParseError());
  // The upload record converts to its rtcTransportConfig base, which selects the transport
  // overload.
  ParseLogControl(answer, &config);

  EXPECT_EQ(LogGetLevel(), c.expected_level);
  EXPECT_EQ(TransportValues(config), expected);
  // The answer is interpreted by this flag but must not change it.
  EXPECT_EQ(config.is_Interactive, c.interactive ? 1 : 0);

  const std::vector<TestLogCapture::Line> lines = log_.Take();
  if (c.error_line == nullptr) {
    // The streamed message is evaluated only when the check fails, so front() is not called on an
    // empty vector.
    EXPECT_TRUE(lines.empty()) << lines.front().text;
  } else {
    // The count must be asserted before lines[0] is read.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, kLogErr);
    EXPECT_THAT(lines[0].text, HasSubstr(c.error_line));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ParseLogControlTest, ::testing::ValuesIn(kLogControlAnswerCases),
    [](const ::testing::TestParamInfo<LogControlAnswerCase>& info) {
      // This makes the case name part of the test name, so names in the table must be unique and
      // use only letters, digits and underscores.
      return std::string(info.param.name);
    });

// The first answer shows that remote control works, which gives the second half its meaning: after
// LogSetLevel, the remote TRC is refused while max_packet_age from the same answer still becomes
// 77.
TEST(ParseLogControlLevelTest, HostLevelEndsRemoteControlForLaterAnswers) {
  TestLogCapture log(std::nullopt);
  rtcUploadConfig config;
  InitTransportConfig(&config);
  rapidjson::Document answer;
  answer.Parse(R"({"error_code":0,"log_level":"DBG"})");
  ParseLogControl(answer, &config);
  EXPECT_EQ(LogGetLevel(), kLogDbg);

  LogSetLevel(kLogErr);
  // Parsing again replaces the document's previous content, so "DBG" is gone from this answer.
  answer.Parse(R"({"error_code":0,"log_level":"TRC","max_packet_age":77})");
  ParseLogControl(answer, &config);
  EXPECT_EQ(LogGetLevel(), kLogErr);
  EXPECT_EQ(config.max_packet_age, 77u);  // the transport settings still follow the server
}

TEST(ParseLogControlLevelTest, ErrorLineFollowsTheLevel) {
  TestLogCapture log(std::nullopt);
  // With the level at kLogNon even the ERR line for a nonzero error code is filtered out.
  LogSetLevel(kLogNon);
  rtcUploadConfig config;
  InitTransportConfig(&config);
  rapidjson::Document answer;
  answer.Parse(R"({"error_code":1})");
  ParseLogControl(answer, &config);
  EXPECT_TRUE(log.Take().empty());
}

// Interactive mode takes 600 from the interactive key over the plain 1. The two playout delay keys
// carry 900, yet the player's own 500 must survive, because only the transport part is handed on.
TEST(ParseLogControlPlayerTest, PlayRecordTakesTheTransportPartOnly) {
  TestLogCapture log(std::nullopt);
  rtcPlayerConfig config;
  InitTransportConfig(&config);
  config.playout_delay_ms = 500;
  config.transport.is_Interactive = 1;
  rapidjson::Document answer;
  answer.Parse(R"({"error_code":0,"max_packet_age":1,"interactive_max_packet_age":600,)"
               R"("cindral_playout_delay_ms":900,"playout_delay_ms":900})");
  ParseLogControl(answer, &config);
  EXPECT_EQ(config.transport.max_packet_age, 600u);
  EXPECT_EQ(config.playout_delay_ms, 500u);
}

}  // namespace
}  // namespace ostrel
