/*
 * Checks the exact script URLs and repaint rectangles HostProvider gives the browser. The fixture
 * installs a function table with two recording entries, so a call runs through the real wrappers
 * and ends in g_urls or g_rects, which the tests then compare. The last test empties the table
 * first and expects nothing to be recorded.
 */
#include "plugins/npapi/host_provider.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "plugins/npapi/browser_functions.h"

namespace npapi {
namespace {

// Globals, because the entries of the browser table are plain function pointers and carry no test
// object with them.
std::vector<std::string> g_urls;
std::vector<NPRect> g_rects;

NPError RecordUrl(NPP, const char* url, const char* target) {
  g_urls.push_back(std::string(url) + " -> " + target);
  return NPERR_NO_ERROR;
}

// Copies the rectangle, since the pointer leads to a local variable of Invalidate that is gone
// when the test looks.
void RecordRect(NPP, NPRect* rect) { g_rects.push_back(*rect); }

class HostProviderTest : public ::testing::Test {
 protected:
  // The lists outlive a single test, so they are emptied here. The table may be local because
  // KeepBrowserFunctions copies it; its version stays 0, which passes the major version check.
  HostProviderTest() {
    g_urls.clear();
    g_rects.clear();
    NPNetscapeFuncs table = {};
    table.size = sizeof(table);
    table.geturl = &RecordUrl;
    table.invalidaterect = &RecordRect;
    EXPECT_EQ(KeepBrowserFunctions(&table), NPERR_NO_ERROR);
  }
  ~HostProviderTest() override { ForgetBrowserFunctions(); }

  // Declared before provider_, whose initializer takes its address.
  NPP_t instance_ = {nullptr, nullptr};
  HostProvider provider_{&instance_};
};

// Every event's call text, the ones no service message raises included.
TEST_F(HostProviderTest, EachEventIsOneCallOfTheSelfFrame) {
  provider_.PromptHint(u"提示 \"x\"");
  provider_.ReceiveVolume(0.1);
  provider_.ReceiveVolume(-3);
  provider_.ReceiveVolume(1e21);
  // The lowest int is written as a difference because 2147483648 does not fit an int, so negating
  // it would not give an int constant.
  provider_.NotifyError(-2147483647 - 1, u"");
  provider_.UploadSuccessDone(1000, u"ok");
  // A raw line break would end the JavaScript string early, so the expected text has the two
  // escapes instead.
  provider_.PlayStatus(0, u"\r\n");
  provider_.ReportStatus("k", "v\\");
  provider_.OnSetDeviceResult(false, u"d", u"i");
  provider_.ReceiveDevicesV2({}, {}, {});
  provider_.StopDone();
  EXPECT_EQ(g_urls, (std::vector<std::string>{
                        "javascript:DVPlugin.PromptHint(\"提示 \\\"x\\\"\") -> _self",
                        "javascript:DVPlugin.ReceiveVolume(.1) -> _self",
                        "javascript:DVPlugin.ReceiveVolume(-3) -> _self",
                        "javascript:DVPlugin.ReceiveVolume(1e21) -> _self",
                        "javascript:DVPlugin.NotifyError(-2147483648,\"\") -> _self",
                        "javascript:DVPlugin.UploadSuccessDone(1000,\"ok\") -> _self",
                        "javascript:DVPlugin.PlayStatus(0,\"\\r\\n\") -> _self",
                        "javascript:DVPlugin.ReportStatus(\"k\",\"v\\\\\") -> _self",
                        "javascript:DVPlugin.OnSetDeviceResult(0, \"d\", \"i\") -> _self",
                        "javascript:DVPlugin.ReceiveDevicesV2([],[],[]) -> _self",
                        "javascript:DVPlugin.StopDone() -> _self",
                    }));
}

TEST_F(HostProviderTest, InvalidateAsksForTheViewsSizeAtTheOrigin) {
  provider_.Invalidate({10, 20, 530, 410});
  provider_.Invalidate({0, 0, 100000, -5});  // beyond 16 bits and inverted: clamped
  // Stops the test here if a rectangle is missing, before g_rects[1] is read.
  ASSERT_EQ(g_rects.size(), 2u);
  EXPECT_EQ(g_rects[0].top, 0);
  EXPECT_EQ(g_rects[0].left, 0);
  EXPECT_EQ(g_rects[0].bottom, 390);
  EXPECT_EQ(g_rects[0].right, 520);
  EXPECT_EQ(g_rects[1].bottom, 0);
  EXPECT_EQ(g_rects[1].right, 65535);
}

TEST_F(HostProviderTest, WithoutBrowserEntriesNothingIsCalled) {
  ForgetBrowserFunctions();
  // The empty table makes BrowserGetURL answer NPERR_GENERIC_ERROR, which CallPageScript turns
  // into false.
  EXPECT_FALSE(provider_.CallPageScript("DVPlugin.StopDone()"));
  provider_.Invalidate({0, 0, 1, 1});
  EXPECT_TRUE(g_urls.empty());
  EXPECT_TRUE(g_rects.empty());
}

}  // namespace
}  // namespace npapi
