#include "engine/transport/network/http_debug_trace.h"

#include <string>
#include <vector>

#include "engine/transport/log/test_log_capture.h"
#include "gtest/gtest.h"

namespace ostrel {
namespace {

// Each kind of piece gets its prefix and exactly its bytes, its line ends written as escapes so
// that a server's header cannot start a log line; TLS data is left out. Headers and texts quote
// the request URL, whose tokens are blanked; bodies are logged as they are.
TEST(HttpDebugTraceTest, OneLinePerPieceBehindItsPrefix) {
  const struct {
    curl_infotype type;
    const char* data;
    size_t size;
    const char* logged;  // the message part of the line, or null for no line
  } kCases[] = {
      {CURLINFO_TEXT, "Connected to 127.0.0.1 port 80XXXX", 30,
       "[TEXT]Connected to 127.0.0.1 port 80"},
      {CURLINFO_HEADER_IN, "HTTP/1.1 200 OK\r\n", 17, "[HEADER_IN]HTTP/1.1 200 OK\\r\\n"},
      {CURLINFO_HEADER_OUT, "GET /v1/get_upload_url?alias=a&upload_token=t1 HTTP/1.1\r\n", 57,
       "[HEADER_OUT]GET /v1/get_upload_url?alias=a&upload_token= HTTP/1.1\\r\\n"},
      {CURLINFO_HEADER_IN, "Location: http://h/p?token=t2\r\n", 31,
       "[HEADER_IN]Location: http://h/p?token=\\r\\n"},
      {CURLINFO_DATA_IN, "{\"a\":1}", 7, "[DATA_IN]{\"a\":1}"},
      {CURLINFO_DATA_OUT, "a=1&b=2", 3, "[DATA_OUT]a=1"},
      {CURLINFO_SSL_DATA_IN, "secret", 6, nullptr},
      {CURLINFO_SSL_DATA_OUT, "secret", 6, nullptr},
  };
  for (const auto& c : kCases) {
    TestLogCapture log(kLogDbg);
    std::string data(c.data);
    EXPECT_EQ(HttpDebugTrace(nullptr, c.type, data.data(), c.size, nullptr), 0);
    const std::vector<TestLogCapture::Line> lines = log.Take();
    if (c.logged == nullptr) {
      EXPECT_TRUE(lines.empty()) << c.data;
      continue;
    }
    ASSERT_EQ(lines.size(), 1u) << c.data;
    EXPECT_EQ(lines[0].file, "http_client.cc");
    const std::string& line = lines[0].text;
    // "... [http_client.cc:N] MESSAGE\r\n" with an empty device id.
    size_t tag = line.find("[http_client.cc:");
    ASSERT_NE(tag, std::string::npos) << line;
    size_t message = line.find("] ", tag) + 2;
    EXPECT_EQ(line.substr(message), std::string(c.logged) + "\r\n");
    EXPECT_NE(line.find(" DBG "), std::string::npos) << line;
  }
}

TEST(HttpDebugTraceTest, NothingAboveDebugLevel) {
  TestLogCapture log(kLogInf);
  char data[] = "GET / HTTP/1.1\r\n";
  HttpDebugTrace(nullptr, CURLINFO_HEADER_OUT, data, sizeof(data) - 1, nullptr);
  EXPECT_TRUE(log.Take().empty());
}

}  // namespace
}  // namespace ostrel
