#include "engine/sessions/upload/rtp_upload_schedule_answer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/sessions/upload/rtp_upload_test_support.h"

namespace ostrel {
namespace {

using upload_testing::ScopedLocale;

// Where an HTTP client goes for a URL of an answer: the host after any userinfo, as libcurl
// reads it, and the port it connects to, so that the media go where the SDP goes.
TEST(UploadScheduleAnswerTest, HttpUrlTargetIsTheHostTheClientReaches) {
  constexpr int kRefused = -1;
  const struct {
    std::string url;
    std::string host;
    int port;  // kRefused when the URL cannot be used
  } cases[] = {
      {"https://10.0.0.5:8080/sdp/x", "10.0.0.5", 8080},
      // Without a port, the scheme's.
      {"http://media.example/sdp/x", "media.example", 80},
      {"https://media.example/sdp/x", "media.example", 443},
      {"HTTPS://media.example?x=1", "media.example", 443},
      {"HTTP://Media.Example:81", "Media.Example", 81},
      // Userinfo, with and without a password, and empty: the host is after it.
      {"http://127.0.0.3:x@127.0.0.1:7001/sdp/loop", "127.0.0.1", 7001},
      {"http://127.0.0.3@127.0.0.1/sdp/loop", "127.0.0.1", 80},
      {"https://user:pa:ss@h2:9/", "h2", 9},
      {"http://@127.0.0.1:7/", "127.0.0.1", 7},
      // Two '@' leave it open which host is meant: the client refuses such a URL.
      {"http://127.0.0.3@127.0.0.4@127.0.0.1/", "", kRefused},
      // An '@' or ':' after the authority is path, query or fragment.
      {"http://h/p?x=a:17b", "h", 80},
      {"http://h/p?u=127.0.0.3@b:1", "h", 80},
      {"http://h#@127.0.0.3:5", "h", 80},
      // IPv6 literals, given to the resolver without their brackets.
      {"http://[::1]:8080/x", "::1", 8080},
      {"https://u:p@[::1]/sdp", "::1", 443},
      {"http://[::1/x", "", kRefused},
      // Ports: at most 65535, decimal digits only; a ':' without digits names none.
      {"http://h:/sdp", "h", 80},
      {"http://h:0/", "h", 0},
      {"http://h:65535/", "h", 65535},
      {"http://h:65537/", "", kRefused},
      {"http://h:80a/", "", kRefused},
      // Without a scheme the client takes http.
      {"media.example:9000/sdp", "media.example", 9000},
      {"127.0.0.1:8901/upload_address", "127.0.0.1", 8901},
      {"media.example/sdp", "media.example", 80},
      // Percent escapes in the host are decoded, as the client decodes them.
      {"http://127.0.0.%31:5/", "127.0.0.1", 5},
      // A name of other characters is looked up in its ASCII (IDNA) form, as the client looks
      // it up: fullwidth full stops are full stops, a circled letter is the letter.
      {"http://127．0．0．1:7001/sdp/loop", "127.0.0.1", 7001},
      {"https://ⓛocalhost/sdp", "localhost", 443},
      {"http://bücher.example/", "xn--bcher-kva.example", 80},
      {"http://127.0.0%EF%BC%8E1:5/", "127.0.0.1", 5},
      {"http://xn--bcher-kva.example/", "xn--bcher-kva.example", 80},
      // Bytes that are no UTF-8, and a character IDNA does not know, have no ASCII form:
      // nobody can reach them.
      {"http://127.0.0.\xff/", "", kRefused},
      {"http://ab\u0378/", "", kRefused},
      // What the client cannot fetch.
      {"", "", kRefused},
      {"http://:80/", "", kRefused},
      {"http://h h/", "", kRefused},
      {"http://h/sdp\r\n", "", kRefused},
      {"ftp://h/x", "", kRefused},
      {"file:///etc/passwd", "", kRefused},
      {"file:/etc/passwd", "", kRefused},
      {"xhttp://abc:1/z", "", kRefused},
      // No scheme given, and the client guesses ftp from the name.
      {"ftp.example.com/x", "", kRefused},
  };
  // Names of other characters are read in the locale the service runs in.
  ScopedLocale locale;
  ASSERT_TRUE(locale.set());
  for (const auto& test : cases) {
    SCOPED_TRACE(test.url);
    const std::optional<HttpUrlTarget> target = ReadHttpUrlTarget(test.url);
    if (test.port == kRefused) {
      EXPECT_FALSE(target.has_value()) << target->host;
      EXPECT_EQ(HostOfScheduleUrl(test.url), "");
      EXPECT_EQ(SdpPortOfUrl(test.url), 80);
      continue;
    }
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(target->host, test.host);
    EXPECT_EQ(target->port, test.port);
    EXPECT_EQ(HostOfScheduleUrl(test.url), test.host);
    EXPECT_EQ(SdpPortOfUrl(test.url), test.port);
  }
}

// The URL the session fetches names the host its media go to: a host of ASCII characters
// leaves the URL as the answer wrote it, any other is written in the ASCII form looked up.
TEST(UploadScheduleAnswerTest, HttpUrlTargetUrlNamesTheHostLookedUp) {
  const struct {
    const char* url;
    const char* fetched;
  } cases[] = {
      {"http://127.0.0.3:x@127.0.0.1:7001/sdp/loop", "http://127.0.0.3:x@127.0.0.1:7001/sdp/loop"},
      {"HTTP://Media.Example:81", "HTTP://Media.Example:81"},
      {"127.0.0.1:8901/upload_address", "127.0.0.1:8901/upload_address"},
      {"http://127．0．0．1:7001/sdp/loop?token=t",
       "http://127.0.0.1:7001/sdp/loop?token=t"},
      {"https://ⓛocalhost/sdp", "https://localhost/sdp"},
  };
  ScopedLocale locale;
  ASSERT_TRUE(locale.set());
  for (const auto& test : cases) {
    SCOPED_TRACE(test.url);
    const std::optional<HttpUrlTarget> target = ReadHttpUrlTarget(test.url);
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(target->url, test.fetched);
  }
}

// Where the process's locale cannot read other characters, neither can the client: such a
// host is refused, not handed to the resolver as it is.
TEST(UploadScheduleAnswerTest, HostOfOtherCharactersIsRefusedWithoutAUtf8Locale) {
  ScopedLocale locale("C");
  ASSERT_TRUE(locale.set());
  EXPECT_FALSE(ReadHttpUrlTarget("http://127．0．0．1/").has_value());
  EXPECT_EQ(HostOfScheduleUrl("http://127.0.0.1/"), "127.0.0.1");
}

TEST(UploadScheduleAnswerTest, OnlyHttpAndHttpsSchemesAreFetched) {
  for (const char* url : {"http://h/x", "HTTPS://h/x", "https://h:1/x?u=file://y", "h:80/x",
                          "127.0.0.1:8901/upload_address", "/relative", "localhost:8080",
                          "h:80?x=1", "http:/h/x"}) {
    EXPECT_TRUE(IsHttpOrHttpsUrl(url)) << url;
  }
  for (const char* url : {"file:///etc/passwd", "ftp://h/x", "gopher://h:70/", "dict://h/",
                          "FILE://localhost/etc/passwd", "http+unix://x", "file:/etc/passwd",
                          "file:etc/passwd", "data:text/plain,v=0", "h:/x", "h:80x/y"}) {
    EXPECT_FALSE(IsHttpOrHttpsUrl(url)) << url;
  }
}

TEST(UploadScheduleAnswerTest, BlankAnswerTokensEmptiesTokenMembersAndQueryTokens) {
  const struct {
    const char* text;
    const char* blanked;
  } cases[] = {
      {R"({"params":{"token":"s3cr\"et","uploader_ip":"1.2.3.4"}})",
       R"({"params":{"token":"","uploader_ip":"1.2.3.4"}})"},
      {R"({"Data":{"UploadToken" : "abc", "Url":"http://h/sdp?token=xyz&a=1"}})",
       R"({"Data":{"UploadToken" : "", "Url":"http://h/sdp?token=&a=1"}})"},
      {R"({"token":12345,"x":[1,2]})", R"({"token":"","x":[1,2]})"},
      {R"({"tokens":"keep","list":["token","x"]})", R"({"tokens":"keep","list":["token","x"]})"},
      {"not json, token=abc", "not json, token=abc"},
      {R"(cut off {"token":"abc)", R"(cut off {"token":"")"},
  };
  for (const auto& test : cases) EXPECT_EQ(BlankAnswerTokens(test.text), test.blanked);
}

TEST(UploadScheduleAnswerTest, NumbersFollowTheAnswerReadingRules) {
  std::optional<Json::Value> root = ParseAnswerObject(
      R"({"i":7001,"r":7002.9,"b":true,"s":"7003","neg":-1,"big":1e12,"id":123,"hex":"ab"})");
  ASSERT_TRUE(root.has_value());
  EXPECT_EQ(ReadAnswerNumber(*root, "i"), 7001u);
  EXPECT_EQ(ReadAnswerNumber(*root, "r"), 7002u);
  EXPECT_EQ(ReadAnswerNumber(*root, "b"), 1u);
  EXPECT_EQ(ReadAnswerNumber(*root, "s"), 0u);        // text is not a number
  EXPECT_EQ(ReadAnswerNumber(*root, "missing"), 0u);
  EXPECT_THROW(ReadAnswerNumber(*root, "neg"), Json::Exception);
  EXPECT_THROW(ReadAnswerNumber(*root, "big"), Json::Exception);
  EXPECT_EQ(ReadAnswerStreamId(*root, "id"), "123");
  EXPECT_EQ(ReadAnswerStreamId(*root, "hex"), "ab");
  EXPECT_EQ(ReadAnswerStreamId(*root, "missing"), "");
  EXPECT_THROW(ReadAnswerStreamId(*root, "neg"), Json::Exception);
  EXPECT_EQ(ReadAnswerText(*root, "s"), "7003");
  EXPECT_EQ(ReadAnswerText(*root, "i"), "");

  EXPECT_FALSE(ParseAnswerObject("[1,2]").has_value());
  EXPECT_FALSE(ParseAnswerObject("\"text\"").has_value());
  EXPECT_FALSE(ParseAnswerObject("{broken").has_value());
}

// A port is read as a number is, but one outside 0..65535 is refused rather than cut to its low
// 16 bits, which would name another port (P + 65536 would publish to, or play from, P).
TEST(UploadScheduleAnswerTest, PortsOutsideSixteenBitsAreRefused) {
  struct Case {
    const char* value;
    std::optional<uint16_t> port;  // nullopt: refused
  };
  const Case cases[] = {
      {"7001", 7001},
      {"72537", std::nullopt},  // 7001 + 65536
      {"-1", std::nullopt},
      {"65535", 65535},
      {"0", 0},
      {"65536", std::nullopt},
      {"4294967295", std::nullopt},
      {"1e300", std::nullopt},
      {"\"7001\"", 0},  // a text is no number: 0, as the reading rules say
      {"7002.9", 7002},
      {"65535.5", 65535},
      {"65536.5", std::nullopt},
      {"-0.5", std::nullopt},
      {"true", 1},
      {"null", 0},
      {"[7001]", 0},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.value);
    std::optional<Json::Value> root =
        ParseAnswerObject(std::string("{\"ServerUdpPort\":") + test.value + "}");
    ASSERT_TRUE(root.has_value());
    if (test.port.has_value()) {
      EXPECT_EQ(ReadAnswerPort(*root, "ServerUdpPort"), *test.port);
    } else {
      EXPECT_THROW(ReadAnswerPort(*root, "ServerUdpPort"), Json::Exception);
    }
  }
  std::optional<Json::Value> root = ParseAnswerObject("{}");
  ASSERT_TRUE(root.has_value());
  EXPECT_EQ(ReadAnswerPort(*root, "ServerUdpPort"), 0);
}

}  // namespace
}  // namespace ostrel
