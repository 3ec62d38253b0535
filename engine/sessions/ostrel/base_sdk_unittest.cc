/*
 * Runs the base facade over a bare session and schedule and looks at both sides after each kind of
 * call: stream id texts, session ids, setters and copies. The last test uses a base with neither
 * object behind it.
 */
#include "engine/sessions/ostrel/base_sdk.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/transport/log/test_log_capture.h"
#include "engine/transport/sdk/base_schedule.h"
#include "engine/transport/sdk/base_sdk_internal.h"

namespace ostrel {
namespace {

// A facade over a bare session and schedule, as the derived facades set them up.
class TestFacade : public BaseSDK {
 public:
  // Both objects are members, so they are destroyed before ~BaseSDK runs; that destructor must not
  // reach through the pointers.
  TestFacade() {
    session_ = &session;
    schedule_ = &schedule;
  }
  const char* session_id_text() const { return session_id_; }
  BaseSDKInternal* session_pointer() const { return session_; }

  BaseSDKInternal session;
  BaseSchedule schedule;
};

TEST(BaseSDKTest, StreamIdTextsReadBothFormsAndWriteHex) {
  TestFacade facade;
  EXPECT_STREQ(facade.GetStreamId(), "00000000000000000000000000000000");
  // A short text of digits is read as a decimal number: 12345 is 0x3039, padded with zeros to 32
  // digits.
  EXPECT_EQ(facade.SetStreamId("12345"), 0);
  EXPECT_STREQ(facade.GetStreamId(), "00000000000000000000000000003039");
  EXPECT_EQ(facade.SetStreamId("0102030405060708090A0B0C0D0E0F10"), 0);
  EXPECT_STREQ(facade.GetStreamId(), "0102030405060708090a0b0c0d0e0f10");
  // The bytes are stored in reverse of the text, so the last pair of digits, 10, lands in
  // bytes[0].
  EXPECT_EQ(facade.session.session_info().stream_id.bytes[0], 0x10);
}

TEST(BaseSDKTest, SessionIdsAreHexGroupsSharedWithTheSchedule) {
  TestFacade facade;
  EXPECT_STREQ(facade.session_id_text(), "");
  // The ids are drawn anew each round, so repeated rounds make a digit out of range more likely to
  // show.
  for (int round = 0; round < 20; ++round) {
    facade.UpdateSessionId();
    const std::string id = facade.session_id_text();
    ASSERT_EQ(id.size(), 32u);
    for (size_t i = 0; i < id.size(); ++i) {
      const char c = id[i];
      ASSERT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << id;
      // Each group is a 15-bit draw.
      if (i % 4 == 0) {
        // The largest 15-bit value is 0x7fff, so the first of a group's four digits cannot pass 7.
        ASSERT_LE(c, '7') << id;
      }
    }
    EXPECT_EQ(facade.session.session_info().session_id, id);
    EXPECT_EQ(facade.schedule.session_info().session_id, id);
  }
}

TEST(BaseSDKTest, IdentitySettersReachSessionAndSchedule) {
  TestFacade facade;
  // The default host is read and copied first, so the null case can be checked without spelling
  // the default out here.
  const std::string default_host = facade.GetQapiUrl();
  EXPECT_EQ(facade.SetQapiUrl(nullptr), 0);
  EXPECT_EQ(facade.GetQapiUrl(), default_host);
  facade.SetQapiUrl("127.0.0.1:9999");
  EXPECT_STREQ(facade.GetQapiUrl(), "127.0.0.1:9999");

  facade.SetUserAgent("host-app/2");
  EXPECT_EQ(facade.session.session_info().user_agent, "host-app/2");
  EXPECT_EQ(facade.schedule.session_info().user_agent, "host-app/2");
  facade.SetUserAgent(nullptr);
  EXPECT_EQ(facade.session.session_info().user_agent, "host-app/2");

  facade.schedule.mutable_session_info()->alias = "stage_1";
  EXPECT_STREQ(facade.GetStreamAlias(), "stage_1");
}

TEST(BaseSDKTest, CopiesNameTheSameSessionAndTexts) {
  TestFacade facade;
  facade.UpdateSessionId();
  facade.SetStreamId("77");
  facade.GetStreamId();
  BaseSDK copy(facade);
  EXPECT_STREQ(copy.GetStreamId(), "0000000000000000000000000000004d");
  BaseSDK assigned;
  assigned = facade;
  // The id 78, 0x4e, set through the assigned object shows up in the original, because both reach
  // the same session.
  assigned.SetStreamId("78");
  EXPECT_STREQ(facade.GetStreamId(), "0000000000000000000000000000004e");
}

TEST(BaseSDKTest, ABaseWithoutSessionAnswersHarmlessly) {
  // The capture sits outside the inner block so that it is still there when the base's destructor
  // writes its line.
  TestLogCapture log;
  {
    BaseSDK base;
    EXPECT_STREQ(base.GetStreamId(), "00000000000000000000000000000000");
    EXPECT_EQ(base.SetStreamId("5"), 0);
    EXPECT_STREQ(base.GetStreamAlias(), "");
    EXPECT_STREQ(base.GetQapiUrl(), "");
    base.UpdateSessionId();
  }
  EXPECT_TRUE(log.Has(kLogInf, "base_sdk.cc", "~BaseSDK()"));
}

}  // namespace
}  // namespace ostrel
