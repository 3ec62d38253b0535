// The service's IM forwarding against a real receiving program in another process.
#include <chrono>
#include <string>

#include "base/test/scoped_log_capture.h"
#include "gtest/gtest.h"
#include "platform/winstub/test_helper/helper_process.h"
#include "platform/winstub/test_helper/scoped_test_folders.h"
#include "service/content/im_text_forwarder.h"

namespace content {
namespace {

class ImForwardingTest : public testing::Test {
 protected:
  winstub::ScopedTestFolders folders_;
};

TEST_F(ImForwardingTest, PeerGetsTheUtf8BytesUpToTheFirstNul) {
  winstub::HelperProcess peer({});
  ASSERT_EQ(peer.ReadLine(), "ready");
  const struct {
    std::u16string text;
    std::string line;
  } kCases[] = {
      {u"{\"msg\":\"hi\"}", "copydata 0 0 12 7b226d7367223a226869227d"},
      {u"直播", "copydata 0 0 6 e79bb4e692ad"},
      {std::u16string(u"ab\0cd", 5), "copydata 0 0 2 6162"},
      {u"", "copydata 0 0 0 -"},
      {std::u16string(u"\0", 1), "copydata 0 0 0 -"},
      // A lone surrogate reaches the receiver as U+FFFD, never as broken bytes.
      {std::u16string(1, char16_t(0xd800)), "copydata 0 0 3 efbfbd"},
  };
  const ImTextForwarder forwarder;
  for (const auto& c : kCases) {
    EXPECT_TRUE(forwarder.Forward(c.text));
    EXPECT_EQ(peer.ReadLine(), c.line);
  }

  // An ASCII text is sent with as many bytes as it has characters. (The peer prints the line
  // before it answers, so the line has to fit the pipe while this side waits for the answer.)
  const std::u16string long_text(20000, u'x');
  EXPECT_TRUE(forwarder.Forward(long_text));
  std::string hex;
  for (size_t i = 0; i < long_text.size(); ++i)
    hex += "78";
  EXPECT_EQ(peer.ReadLine(), "copydata 0 0 20000 " + hex);

  // A flood of texts arrives whole and in order.
  for (int i = 0; i < 300; ++i) {
    ASSERT_TRUE(forwarder.Forward(u"n" + std::u16string(1, char16_t(u'0' + i % 10))));
    ASSERT_EQ(peer.ReadLine(), "copydata 0 0 2 6e3" + std::to_string(i % 10)) << i;
  }
}

TEST_F(ImForwardingTest, NoWindowSendsNothing) {
  base::ScopedLogCapture log;
  EXPECT_FALSE(ImTextForwarder().Forward(u"nobody listens"));
  EXPECT_TRUE(log.lines().empty());

  // A receiver that has gone is not found either.
  {
    winstub::HelperProcess peer({});
    ASSERT_EQ(peer.ReadLine(), "ready");
    peer.CloseInput();
    peer.Reap();
  }
  EXPECT_FALSE(ImTextForwarder().Forward(u"gone"));
}

// A receiver that never dispatches is given up after the bounded wait, logged, and the
// forwarding thread goes on; the next text to a pumping receiver arrives.
TEST_F(ImForwardingTest, SilentReceiverIsGivenUpAfterTwoSeconds) {
  base::ScopedLogCapture log;
  {
    winstub::HelperProcess silent({"--no-pump"});
    ASSERT_EQ(silent.ReadLine(), "ready");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(ImTextForwarder().Forward(u"anyone?"));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(ImTextForwarder::kSendTimeoutMs));
    EXPECT_LT(waited, std::chrono::seconds(10));
    EXPECT_EQ(log.Count("did not take the text within 2000 ms"), 1u);
    EXPECT_EQ(silent.ReadLine(200), "<timeout>");
  }
  winstub::HelperProcess peer({});
  ASSERT_EQ(peer.ReadLine(), "ready");
  EXPECT_TRUE(ImTextForwarder().Forward(u"next"));
  EXPECT_EQ(peer.ReadLine(), "copydata 0 0 4 6e657874");
}

}  // namespace
}  // namespace content
