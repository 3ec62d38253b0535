#include "plugins/launcher/page_site_lock.h"

#include <stdlib.h>

#include "gtest/gtest.h"
#include "plugins/launcher/deployment_settings.h"

namespace launcher {
namespace {

TEST(PageSiteLockTest, OnlyHttpPagesOnOrBelowThePageDomains) {
  const std::vector<std::string> domains = {"sorvetil.local", "pages.test"};
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"http://sorvetil.local/", true},
      {"https://sorvetil.local/room?id=7#x", true},
      {"https://live.sorvetil.local:8443/a", true},
      {"http://a.b.pages.test/", true},
      {"HTTP://LIVE.SORVETIL.LOCAL/", true},
      {"http://evilsorvetil.local/", false},
      {"http://sorvetil.local.evil.test/", false},
      {"http://sorvetil.local@evil.test/", false},
      {"http://evil.test\\.sorvetil.local/", false},
      // A browser reads '\' as '/': the host is evil.test, whatever follows the '@'.
      {"http://evil.test\\@sorvetil.local/", false},
      {"https://evil.test\\@live.sorvetil.local:443/room", false},
      {"http://user\\x@sorvetil.local/", false},
      {"http:\\\\sorvetil.local/", false},
      {"http://sorvetil.local:80\\@evil.test/", false},
      // After the path has begun a backslash is the page's own business.
      {"http://sorvetil.local/a\\b", true},
      {"http://sorvetil.local/?q=\\@evil.test", true},
      {"http://evil.test%2F.sorvetil.local/", false},
      {"http://sorvetil.local./", false},
      {"http://.sorvetil.local/", false},
      {"http://a..sorvetil.local/", false},
      {"ftp://sorvetil.local/", false},
      {"file:///sorvetil.local/", false},
      {"javascript:alert(1)//sorvetil.local", false},
      {"about:blank", false},
      {"", false},
      {"sorvetil.local", false},
      {"http://[::1]/", false},
      {"http://127.0.0.1/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(IsPageOnDomains(c.url, domains), c.allowed);
  }
  EXPECT_FALSE(IsPageOnDomains("http://sorvetil.local/", {}));
  // A malformed domain in the setting matches nothing, not everything.
  EXPECT_FALSE(IsPageOnDomains("http://a.b/", {"", ".", "b."}));
}

TEST(PageSiteLockTest, TheDomainsComeFromTheDeploymentSetting) {
  ::setenv(kPageDomainsVariable, " Own.Test ,, other.test ", 1);
  EXPECT_EQ(PageDomains(), (std::vector<std::string>{"own.test", "other.test"}));
  EXPECT_TRUE(PageMayCall("http://x.own.test/", "Launch"));
  EXPECT_FALSE(PageMayCall("http://sorvetil.local/", "Launch"));
  ::unsetenv(kPageDomainsVariable);
  EXPECT_TRUE(PageMayCall("http://sorvetil.local/", "Launch"));
}

}  // namespace
}  // namespace launcher
