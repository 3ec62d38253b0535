/*
 * Checks GURL through two tables: texts that must parse, with their normalised form and parts, and
 * texts that must be refused.
 */
#include "url/gurl.h"

#include "gtest/gtest.h"

namespace {

TEST(GURLTest, PartsOfValidURLs) {
  struct Case {
    const char* text;
    const char* normalized;
    const char* scheme;
    const char* host;
    int effective_port;
    const char* path;
    const char* query;
  } cases[] = {
      {"http://127.0.0.1:8903/Upload?Version=2.0&AppId=1", "http://127.0.0.1:8903/Upload?Version=2.0&AppId=1",
       "http", "127.0.0.1", 8903, "/Upload", "Version=2.0&AppId=1"},
      {"HTTPS://Example.COM", "https://example.com/", "https", "example.com", 443, "/", ""},
      {"http://h/p#frag", "http://h/p#frag", "http", "h", 80, "/p", ""},
      {"http://user:pw@h:1/a?", "http://user:pw@h:1/a?", "http", "h", 1, "/a", ""},
      {"http://[::1]:8080/x", "http://[::1]:8080/x", "http", "[::1]", 8080, "/x", ""},
      {"file:///etc/hosts", "file:///etc/hosts", "file", "", -1, "/etc/hosts", ""},
      {"ftp://files.local/a/b", "ftp://files.local/a/b", "ftp", "files.local", 21, "/a/b", ""},
  };
  for (const Case& c : cases) {
    GURL url(c.text);
    // Fatal, because an invalid GURL has only empty parts and the comparisons after it would say
    // nothing more.
    ASSERT_TRUE(url.is_valid()) << c.text;
    EXPECT_EQ(url.text(), c.normalized);
    EXPECT_EQ(url.scheme(), c.scheme);
    EXPECT_EQ(url.host(), c.host);
    EXPECT_EQ(url.EffectiveIntPort(), c.effective_port);
    EXPECT_EQ(url.path(), c.path);
    EXPECT_EQ(url.query(), c.query);
  }
  // query() is empty for both of these URLs, so only has_query() tells a bare '?' from none.
  EXPECT_TRUE(GURL("http://h/a?").has_query());
  EXPECT_FALSE(GURL("http://h/a").has_query());
  // IntPort reports only a written port; the scheme's default comes from EffectiveIntPort.
  EXPECT_EQ(GURL("http://h").IntPort(), -1);
  EXPECT_TRUE(GURL("https://h").SchemeIsHTTPOrHTTPS());
  EXPECT_FALSE(GURL("file://h/etc").SchemeIsHTTPOrHTTPS());
}

// Each text breaks a rule of Parse, such as the letter o in the port "8o" or the digit that opens
// "1http".
TEST(GURLTest, InvalidTexts) {
  const char* cases[] = {"", "no scheme", "127.0.0.1:80/x", "http:/one-slash", "http://",
                         "http://h:99999/", "http://h:8o/", "http://h:/", "1http://h/",
                         "http://h/a b", "http://h/\n", "http://[::1/", "http://ho st/",
                         "mailto:someone"};
  for (const char* text : cases) {
    GURL url(text);
    EXPECT_FALSE(url.is_valid()) << text;
    EXPECT_TRUE(url.text().empty()) << text;
    EXPECT_TRUE(url.host().empty()) << text;
  }
}

}  // namespace
