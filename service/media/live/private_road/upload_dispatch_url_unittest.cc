/*
 * Checks the request URL by letting an independent parser, python3's urllib, take it apart again,
 * so an encoding mistake cannot hide behind a matching mistake in the test. ParsedByPython returns
 * the scheme, host and path as pairs with an empty name, followed by the query's parameters, and
 * the tests compare that list in order. The endpoint and the blanked log forms are compared as
 * plain text and need no python3.
 */
#include "service/media/live/private_road/upload_dispatch_url.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "json/json.h"
#include "testing/media_tools/outside_tool.h"
#include "testing/peer_process/json_text.h"

namespace media {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The query as python3's urllib.parse reads it, pair by pair in order.
Pairs ParsedByPython(const std::string& url) {
  // A writable array, since mkstemp puts the name it chose in place of the X's.
  char path[] = "/tmp/dispatch_url_XXXXXX";
  const int fd = ::mkstemp(path);
  EXPECT_GE(fd, 0);
  ::close(fd);
  // The temporary stream closes at the end of this statement, so the URL is on disk before python3
  // reads it. Going through a file also keeps the URL's '&' and '#' away from the shell.
  std::ofstream(path) << url;
  const std::string output = sorvetil::media_tools::RunCapture(
      std::string("python3 -c 'import json, sys, urllib.parse; "
                  "parts = urllib.parse.urlsplit(open(sys.argv[1]).read()); "
                  "print(json.dumps([parts.scheme, parts.netloc, parts.path] + "
                  "urllib.parse.parse_qsl(parts.query, keep_blank_values=True, "
                  "strict_parsing=True)))' ") + path);
  ::unlink(path);
  const std::optional<Json::Value> parsed = sorvetil::peer_process::ParseJson(output);
  EXPECT_TRUE(parsed && parsed->isArray()) << output;
  // EXPECT does not leave the function, so output that fails to parse goes on as an empty array
  // and the caller's comparison fails too.
  const Json::Value value = parsed.value_or(Json::Value(Json::arrayValue));
  Pairs pairs;
  for (Json::ArrayIndex i = 0; i < value.size(); ++i) {
    // The script prints the three URL parts as strings and each parameter as a two-element array.
    if (value[i].isString()) {
      pairs.emplace_back("", value[i].asString());
    } else {
      pairs.emplace_back(value[i][0].asString(), value[i][1].asString());
    }
  }
  return pairs;
}

std::tm SampleTime() {
  std::tm time{};
  time.tm_year = 2026 - 1900;
  time.tm_mon = 0;
  time.tm_mday = 5;
  time.tm_hour = 7;
  time.tm_min = 8;
  time.tm_sec = 9;
  return time;
}

// Each value holds characters that would change the query if left raw: '&' would add a second
// Action, '#' would cut off the rest as a fragment, and '+' would be read back as a space.
LiveParams SampleParams() {
  LiveParams params;
  params.app_id = "app 1&Action=Delete";
  params.token = "tok=en/+ü";
  params.stream_name = "stream#1?x";
  return params;
}

TEST(UploadDispatchUrlTest, PairsInOrderWithEveryValueEncoded) {
  // Stops the test here with a text about the missing tool, before a failed run of python3 could
  // look like a wrong URL.
  ASSERT_TRUE(sorvetil::media_tools::ToolInPath("python3"))
      << sorvetil::media_tools::MissingToolText("python3");
  const std::string url =
      BuildUploadDispatchUrl("http://127.0.0.1:8903/Upload", SampleParams(), SampleTime());
  const Pairs expected = {
      {"", "http"},
      {"", "127.0.0.1:8903"},
      {"", "/Upload"},
      {"Version", "2.0"},
      {"Timestamp", "2026-01-05T07:08:09Z"},
      {"Caller", "Plugin"},
      {"CallerVersion", "6.0.0.1"},
      {"AppId", "app 1&Action=Delete"},
      {"Token", "tok=en/+ü"},
      {"Action", "Schedule"},
      {"StreamName", "stream#1?x"},
  };
  EXPECT_EQ(ParsedByPython(url), expected);
}

TEST(UploadDispatchUrlTest, ExpectedServerPairsOnlyWhenGiven) {
  struct Case {
    const char* idc;
    const char* ip;
    Pairs tail;
  };
  const Case cases[] = {
      {"", "", {}},
      {"", "10.0.0.1", {{"ExpectIp", "10.0.0.1"}}},
      {"idc&1", "", {{"ExpectIdc", "idc&1"}}},
      {"idc", "10.0.0.2", {{"ExpectIdc", "idc"}, {"ExpectIp", "10.0.0.2"}}},
  };
  for (const Case& c : cases) {
    LiveParams params = SampleParams();
    params.expected_idc = c.idc;
    params.expected_ip = c.ip;
    Pairs pairs = ParsedByPython(BuildUploadDispatchUrl("http://h/Upload", params, SampleTime()));
    // Three URL parts and eight fixed parameters make 11. The check has to end the test when it
    // fails, because `begin() + 11` on a shorter list would be out of bounds.
    ASSERT_GE(pairs.size(), 11u);
    EXPECT_EQ(Pairs(pairs.begin() + 11, pairs.end()), c.tail) << c.idc << " " << c.ip;
  }
}

TEST(UploadDispatchUrlTest, EndpointJoinsUploadAfterOneSlash) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://127.0.0.1:8903/", "http://127.0.0.1:8903/Upload"},
      {"http://127.0.0.1:8903", "http://127.0.0.1:8903/Upload"},
      {"http://h/api//", "http://h/api/Upload"},
  };
  for (const auto& [base, joined] : cases) EXPECT_EQ(JoinUploadPath(base), joined);
  ::setenv(kUploadAddressUrlVariable, "http://127.0.0.1:1/x/", 1);
  EXPECT_EQ(UploadDispatchEndpoint(), "http://127.0.0.1:1/x/Upload");
  ::setenv(kUploadAddressUrlVariable, "", 1);
  // An empty variable counts as unset. The expected text holds only in a build whose default URL
  // is this host and port, with or without trailing slashes.
  EXPECT_EQ(UploadDispatchEndpoint(), "http://127.0.0.1:8903/Upload");
  ::unsetenv(kUploadAddressUrlVariable);
}

TEST(UploadDispatchUrlTest, LogFormsHaveNoSecrets) {
  const std::string url =
      BuildUploadDispatchUrl("http://h/Upload", SampleParams(), SampleTime());
  const std::string blanked = BlankQueryValue(url, "Token");
  // The search is case-sensitive: it finds the start of the token's value, "tok", but not the
  // parameter name "Token", which stays.
  EXPECT_EQ(blanked.find("tok"), std::string::npos) << blanked;
  EXPECT_NE(blanked.find("&Token=&Action=Schedule"), std::string::npos) << blanked;
  EXPECT_NE(blanked.find("AppId=app%201%26Action%3DDelete"), std::string::npos) << blanked;

  // In order: an escaped quote inside the value, a repeated and nested member with spaces around
  // the colon, a number that stays, a value cut off before its closing quote, a value ending in a
  // lone backslash, and an empty text.
  const std::pair<const char*, const char*> bodies[] = {
      {R"({"Data":{"UploadToken":"s3cr\"et","ServerIP":"1.2.3.4"}})",
       R"({"Data":{"UploadToken":"","ServerIP":"1.2.3.4"}})"},
      {R"({"UploadToken" : "a", "x": {"UploadToken":"b"}})",
       R"({"UploadToken" : "", "x": {"UploadToken":""}})"},
      {R"({"UploadToken": 12})", R"({"UploadToken": 12})"},
      {R"(not json "UploadToken":"cut-off)", R"(not json "UploadToken":")"},
      {R"("UploadToken":"ends\)", R"("UploadToken":")"},
      {"", ""},
  };
  for (const auto& [body, expected] : bodies) {
    EXPECT_EQ(BlankJsonStringMember(body, "UploadToken"), expected) << body;
  }
}

}  // namespace
}  // namespace media
