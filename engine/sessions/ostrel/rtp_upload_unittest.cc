/*
 * Drives the exported publish class from the host's side and checks where each call ends up.
 * Values set through it are read back from the session it owns, from the process-wide getters or
 * from captured log lines. The only Init here is one refused for its alias, so the tests see the
 * state a host meets before any server is known. Process-wide values outlive a single RTPUpload,
 * so the fixture resets them around each test.
 */
#include "engine/sessions/ostrel/rtp_upload.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sessions/ostrel/reconnect_count_setting.h"
#include "engine/sessions/upload/rtp_upload_internal.h"
#include "engine/sessions/upload/rtp_upload_schedule.h"
#include "engine/transport/log/test_log_capture.h"
#include "engine/transport/util/process_settings.h"

namespace ostrel {
namespace {

// Only its address matters: the tests compare it with the registered pointer.
void SomeCallback(unsigned, const char*) {}

// Resets on both sides, so a test neither sees values left by earlier code nor leaves its own
// behind.
class RTPUploadTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetProcessValuesForTesting(); }
  void TearDown() override {
    // A registered function must not stay in the process-wide slot for the next test.
    SetUploadStateCallback(nullptr);
    ResetProcessValuesForTesting();
  }
};

TEST_F(RTPUploadTest, ConstructionSetsTheProcessWideValues) {
  // Registered before construction, so that the null found below shows the constructor clearing
  // it; without this line the check would pass by itself.
  SetUploadStateCallback(&SomeCallback);
  {
    // 600 characters exceed the 511 that are kept, so this one value shows both the setting and
    // the cut.
    RTPUpload upload(std::string(600, 'd').c_str(), 1, false);
    EXPECT_EQ(GetDeviceId(), std::string(511, 'd'));
    // The session's construction cleared the callback: a host registers after constructing.
    EXPECT_EQ(GetUploadStateCallback(), nullptr);
    EXPECT_EQ(GetInstanceCount(InstanceKind::kUpload), 1);
    upload.RegisterOnStateCallback(&SomeCallback);
    EXPECT_EQ(GetUploadStateCallback(), &SomeCallback);
    {
      // A second live session raises the count to 2 and clears the callback registered for the
      // first one. Leaving the inner scope must bring the count back to 1, and leaving the outer
      // one to 0.
      RTPUpload second(nullptr, 2, false);
      EXPECT_EQ(GetDeviceId(), std::string(511, 'd')) << "a null device id leaves it";
      EXPECT_EQ(GetInstanceCount(InstanceKind::kUpload), 2);
      EXPECT_EQ(GetUploadStateCallback(), nullptr);
    }
    EXPECT_EQ(GetInstanceCount(InstanceKind::kUpload), 1);
  }
  EXPECT_EQ(GetInstanceCount(InstanceKind::kUpload), 0);
}

TEST_F(RTPUploadTest, OnlyVersionOneSelectsTheOldLiveApi) {
  // The last three rows show that the choice is a test for 1 and not a range check: 0, 3 and -1
  // all end up as 2.
  const struct {
    int given;
    int used;
  } cases[] = {{1, 1}, {2, 2}, {0, 2}, {3, 2}, {-1, 2}};
  for (const auto& c : cases) {
    RTPUpload upload("dev", c.given, false);
    EXPECT_EQ(upload.session()->schedule()->qapi_version(), c.used) << c.given;
  }
}

TEST_F(RTPUploadTest, ServerDataReachesTheSessionAndTheTokenStaysOutOfTheLog) {
  TestLogCapture log;
  RTPUpload upload("dev", 2, false);
  EXPECT_EQ(upload.SetReceiverIP("127.0.0.9"), 0);
  EXPECT_EQ(upload.SetReceiverSDPUrl("http://127.0.0.1:1/sdp/x"), 0);
  // Port setters return the port they were given, while the text setters return 0. Three different
  // numbers make a mix-up between the ports visible.
  EXPECT_EQ(upload.SetReceiverUDPPort(7002), 7002);
  EXPECT_EQ(upload.SetReceiverTCPPort(7001), 7001);
  EXPECT_EQ(upload.SetReceiverHTTPPort(8080), 8080);
  EXPECT_EQ(upload.SetUploadToken("s3cret-token"), 0);

  EXPECT_STREQ(upload.GetReceiverIP(), "127.0.0.9");
  EXPECT_STREQ(upload.GetReceiverSDPUrl(), "http://127.0.0.1:1/sdp/x");
  EXPECT_EQ(upload.GetReceiverUDPPort(), 7002);
  EXPECT_EQ(upload.GetReceiverTCPPort(), 7001);
  EXPECT_EQ(upload.GetReceiverHTTPPort(), 8080);
  EXPECT_STREQ(upload.GetUploadToken(), "s3cret-token");

  EXPECT_TRUE(log.Has(kLogInf, "rtp_upload.cc", "set Receiver IP, 127.0.0.9"));
  EXPECT_TRUE(log.Has(kLogInf, "rtp_upload.cc", "set Receiver SDP url, http://127.0.0.1:1/sdp/x"));
  EXPECT_TRUE(log.Has(kLogInf, "rtp_upload.cc", "SetReceiverUDPPort, 7002"));
  EXPECT_TRUE(log.Has(kLogInf, "rtp_upload.cc", "SetReceiverTCPPort, 7001"));
  EXPECT_TRUE(log.Has(kLogInf, "rtp_upload.cc", "SetUploadToken"));
  // Lines from every source file are searched, not just those of rtp_upload.cc, so a token logged
  // deeper in the session fails the test too. The search uses a fragment, which also catches a
  // token that was logged cut short.
  for (const TestLogCapture::Line& line : log.Take())
    EXPECT_EQ(line.text.find("s3cret"), std::string::npos) << line.text;
}

TEST_F(RTPUploadTest, TransportSettersWriteTheSessionsRecord) {
  RTPUpload upload("dev", 2, false);
  upload.SetFecParams(5, 3);
  upload.SetNackParams(250, 900);
  upload.SetKeyframeRedundancy(2);
  upload.EnableInteractive(true);
  upload.EnableDropVideo(true);
  const rtcUploadConfig* config = upload.GetRTPTransConfig();
  // The pointer must be the session's own record and not a copy: it is read again after the later
  // EnableDropVideo(false) and has to show that change.
  ASSERT_EQ(config, upload.session()->config());
  EXPECT_EQ(config->fec_rtp_count, 5u);
  EXPECT_EQ(config->fec_interleave_package_val, 3u);
  EXPECT_EQ(config->max_nacklst_size, 250u);
  EXPECT_EQ(config->max_packet_age, 900u);
  EXPECT_EQ(config->keyframe_redundancy, 2u);
  EXPECT_EQ(config->is_Interactive, 1);
  EXPECT_EQ(config->drop_video, 1);
  upload.EnableDropVideo(false);
  EXPECT_EQ(config->drop_video, 0);

  upload.SetNetworkProto(kNetworkProtoTcp);
  EXPECT_EQ(upload.session()->network_proto(), kNetworkProtoTcp);
  // This setter returns its argument, so the 0 is the value passed in and not a status.
  EXPECT_EQ(upload.SetInitNetworkChange(0), 0);
  EXPECT_EQ(upload.session()->network_changed(), 0);
  upload.SetOnTimeOutSecond(4, 9);
  EXPECT_EQ(upload.session()->connect_timeout_seconds(), 4);
  EXPECT_EQ(upload.session()->reconnect_timeout_seconds(), 9);
  upload.SetReportIntervalMs(2500);
  EXPECT_EQ(upload.session()->report_interval_ms(), 2500);
  upload.SetVideoExpectBitrate(640000);
  EXPECT_EQ(upload.session()->expected_bitrate(), 640000u);

  // The outputs start at 1, so a bitrate of 0 proves that the call wrote it.
  unsigned bitrate = 1;
  uint8_t lost = 1;
  int64_t rtt = 1;
  upload.GetVideoEstimate(&bitrate, &lost, &rtt);
  EXPECT_EQ(bitrate, 0u) << "no transport yet";
  EXPECT_NE(upload.GetSenderReport(), nullptr);
}

TEST_F(RTPUploadTest, LifecycleBeforeAnyServerIsKnown) {
  TestLogCapture log;
  RTPUpload upload("dev", 2, false);
  EXPECT_EQ(upload.GetState(), kUploadStateCreated);
  // A null packet gives 0 whatever the session's state, while a real packet at the same moment
  // gets the session's own "not ready" result.
  EXPECT_EQ(upload.SendRTP(nullptr, 100), 0);
  std::vector<uint8_t> packet(100, 0);
  EXPECT_EQ(upload.SendRTP(packet.data(), 100), RTPUploadInternal::kSendRtpNotReady);

  // Init makes a new session id even when the session then refuses the alias.
  EXPECT_EQ(upload.Init("app", "bad-alias", "token", ""), -1);
  // 32 characters are eight groups of four hex digits. The schedule holds session information of
  // its own, which must carry the same id.
  EXPECT_EQ(upload.session()->session_info().session_id.size(), 32u);
  EXPECT_EQ(upload.session()->schedule()->session_info().session_id,
            upload.session()->session_info().session_id);

  EXPECT_EQ(upload.SetNetworkChanged(), 0);
  EXPECT_TRUE(log.Has(kLogInf, "rtp_upload.cc", "newwork changed"));
  EXPECT_EQ(upload.Stop(), 0);
  EXPECT_EQ(upload.GetState(), kUploadStateStopped);
}

TEST_F(RTPUploadTest, StaticSettersChangeTheProcessWideValues) {
  EXPECT_EQ(RTPUpload::setNetworkType(2), 0);
  EXPECT_EQ(GetUploadNetworkType(), 2);
  RTPUpload::setNetworkType(0);

  RTPUpload::SetHttpProxy("proxy.test", 3128);
  EXPECT_EQ(GetHttpProxy().host, "proxy.test");
  EXPECT_EQ(GetHttpProxy().port, 3128);
  // A null host clears the proxy even though a port is given with it.
  RTPUpload::SetHttpProxy(nullptr, 8080);
  EXPECT_EQ(GetHttpProxy().host, "");

  EXPECT_EQ(GetReconnectCountSetting(), kDefaultReconnectCountSetting);
  OAPISetReconnectCount(7);
  EXPECT_EQ(GetReconnectCountSetting(), 7);
  // Put back by hand, so that later tests in this process start from the default count.
  OAPISetReconnectCount(kDefaultReconnectCountSetting);
}

}  // namespace
}  // namespace ostrel
