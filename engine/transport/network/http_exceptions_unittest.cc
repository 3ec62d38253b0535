/*
 * Checks what a handler can read from the two HTTP exceptions once they are thrown. A table of
 * throwing lambdas drives one loop, whose catch clauses compare the URL, the integer and the text;
 * connection rows check the joined string, status rows the base class getters. A separate test
 * builds a status exception directly, with a very long URL.
 */
#include "engine/transport/network/http_exceptions.h"

#include <functional>
#include <string>

#include "gtest/gtest.h"

namespace ostrel {
namespace {

struct Case {
  // A callable rather than an exception object, so that rows of one table can throw different
  // types.
  std::function<void()> raise;
  const char* name;
  const char* message;
  const char* url;
  int integer;
};

// The callers catch the base class and log ToString(): name, message and the integer must
// survive that, and a token of the URL must not reach the text.
TEST(HttpExceptionsTest, MessagesUrlsAndIntegers) {
  const Case kCases[] = {
      {[] { throw HTTPConnectionException("http://127.0.0.1:9/x", 7); },
       "HTTPConnectionException", "request url failed, error_code: 7, url: http://127.0.0.1:9/x",
       "http://127.0.0.1:9/x", 7},
      {[] { throw HTTPStatusException("http://h/p?a=1", 205); }, "HTTPStatusException",
       "request url failed, _http_code: 205, url: http://h/p?a=1", "http://h/p?a=1", 205},
      {[] { throw HTTPStatusException("", 0); }, "HTTPStatusException",
       "request url failed, _http_code: 0, url: ", "", 0},
      {[] { throw HTTPConnectionException("http://h/Play?Token=s3cret&AppId=a", -1); },
       "HTTPConnectionException",
       "request url failed, error_code: -1, url: http://h/Play?Token=&AppId=a",
       "http://h/Play?Token=&AppId=a", -1},
      {[] { throw HTTPStatusException("http://h/u?upload_token=s3cret", 403); },
       "HTTPStatusException", "request url failed, _http_code: 403, url: http://h/u?upload_token=",
       "http://h/u?upload_token=", 403},
  };
  for (const Case& c : kCases) {
    try {
      c.raise();
      // Reached only when raise returns normally; the failure is not fatal, so the remaining rows
      // still run.
      ADD_FAILURE() << "nothing thrown for " << c.message;
    } catch (const HTTPConnectionException& e) {
      EXPECT_EQ(e.url(), c.url);
      EXPECT_EQ(e.error_code(), c.integer);
      EXPECT_EQ(e.ToString(), std::string(c.name) + ": " + c.message);
    } catch (const HTTPStatusException& e) {
      EXPECT_EQ(e.url(), c.url);
      EXPECT_EQ(e.http_code(), c.integer);
      // Reading through a base reference shows that the name and message were handed to
      // BaseException.
      const BaseException& base = e;
      EXPECT_EQ(base.GetName(), c.name);
      EXPECT_EQ(base.GetMessage(), c.message);
    }
  }
}

// A URL far longer than any fixed buffer is kept whole.
TEST(HttpExceptionsTest, LongUrlIsNotCut) {
  // Nine characters plus 5000 make a URL of 5009.
  std::string url = "http://h/" + std::string(5000, 'a');
  HTTPStatusException e(url, 500);
  EXPECT_EQ(e.GetMessage(), "request url failed, _http_code: 500, url: " + url);
}

}  // namespace
}  // namespace ostrel
