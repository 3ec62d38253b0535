/*
 * Tests the flat functions on a null handle, on a player without a session and on a player with
 * one. The fixture makes and destroys the player through the API under test, while effects are
 * read back through the getters or straight from the player's facade and session. Callbacks and
 * the network type are process-wide, so the tests that register callbacks reset them to null at
 * their end.
 */
#include "engine/sessions/superlogic/rtp_player_api.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/sessions/download/download_schedule.h"
#include "engine/sessions/download/play_network_type.h"
#include "engine/sessions/download/rtp_download_internal.h"
#include "engine/sessions/ostrel/rtp_download.h"
#include "engine/sessions/superlogic/rtp_player.h"
#include "engine/sessions/superlogic/rtp_player_test_support.h"
#include "engine/sessions/superlogic/rtp_windows_player.h"

namespace ostrel {
namespace {

using player_testing::FakeEngine;
using player_testing::MessageLog;

// The engine is a member, so it exists before SetUp creates the player and is destroyed only after
// TearDown has deleted it.
class FlatPlayerApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    player_ = rtcCreatePlayer("flat");
    ASSERT_NE(player_, nullptr);
  }
  // Runs even when the assertion in SetUp failed; the null player is then accepted by
  // rtcDestroyPlayer.
  void TearDown() override { rtcDestroyPlayer(player_); }

  // A player with a session whose Init failed on its alias: the session exists without any
  // network work.
  void InitWithSession() {
    ASSERT_EQ(rtcAdvancedInitPlayer(player_, "app", "bad alias", "127.0.0.1:1", "tok", "dev", 2,
                                    1),
              -1);
    // The failed Init must still leave the facade in place, because the session tests work on it.
    ASSERT_NE(player_->facade(), nullptr);
  }
  // Follows the facade without a check, so InitWithSession must have run first and the player must
  // not be stopped.
  bool Scheduling() { return player_->facade()->session()->schedule()->scheduling_enabled(); }

  FakeEngine engine_;
  Player_SDK* player_ = nullptr;
};

TEST_F(FlatPlayerApiTest, NullHandlesAnswerWithoutEffect) {
  Player_SDK* none = nullptr;
  // The functions that answer -1 share one signature here and can run in a loop. Those that answer
  // with texts, ports, pointers or nothing are checked one by one below.
  const std::vector<std::function<int()>> minus_one = {
      [&] { return rtcStartPlay(none, "a", "b", "c", "d", "e", 2, ""); },
      [&] { return rtcAdvancedInitPlayer(none, "a", "b", "c", "d", "e", 2, 1); },
      [&] { return rtcAdvancedStartPlay(none); },
      [&] { return rtcStopPlay(none); },
      [&] { return rtcSetPlayerWindow(none, nullptr); },
      [&] { return rtcPausePlay(none); },
      [&] { return rtcResumePlay(none); },
      [&] { return rtcSetAVMute(none, 1); },
      [&] { return rtcSnapShot(none, "/tmp/x.jpg"); },
      [&] { return rtcSetNetworkChanged(none); },
      [&] { return rtcGetAvgKeyFrameSize(none); },
      [&] { return rtcGetVideoBitRate(none); },
      [&] { return rtcGetVideoFPS(none); },
      [&] { return rtcGetStutteringCount(none); },
      [&] { return rtcSetPlayerToken(none, "t"); },
      [&] { return rtcSetReportPlayDelay(none, 1); },
      [&] { return rtcAdvancedSetDownloadReportPlayDelay(none, 1); },
      [&] { return rtcAdvancedPlayerEnableSchedule(none, 1); },
      [&] { return rtcAdvancedSetDownloadQapiUrl(none, "h"); },
      [&] { return rtcAdvancedSetDownloadToken(none, "t"); },
      [&] { return rtcAdvancedSetDownloadNetworkProto(none, "TCP"); },
      [&] { return rtcAdvancedSetDownloadLostRate(none, 5); },
      [&] { return rtcAdvancedSetDownloadReportIntervalMs(none, 5); },
      [&] { return rtcAdvancedSetDownloadBuffer(none, 5); },
      [&] { return rtcAdvancedSetStreamId(none, "00"); },
      [&] { return rtcAdvancedSetDownloadIp(none, "1.2.3.4"); },
      [&] { return rtcAdvancedSetDownloadSDPUrl(none, "http://x/"); },
      [&] { return rtcSetNetworkType(none, 1); },
  };
  // The lambdas have no names, so the index identifies a failure; it counts from 0, so call 5 is
  // rtcPausePlay.
  for (size_t i = 0; i < minus_one.size(); ++i) EXPECT_EQ(minus_one[i](), -1) << "call " << i;
  // The one int function with a handle that answers 0 for null.
  EXPECT_EQ(rtcDestroyPlayer(none), 0);
  EXPECT_EQ(rtcGetPlayerUserdata(none), nullptr);
  EXPECT_EQ(rtcGetPlayerConfig(none), nullptr);
  EXPECT_EQ(rtcGetPlaylist(none), nullptr);
  EXPECT_STREQ(rtcAdvancedGetDownloadIp(none), "");
  EXPECT_STREQ(rtcAdvancedGetDownloadToken(none), "");
  EXPECT_STREQ(rtcAdvancedGetStreamId(none), "");
  EXPECT_STREQ(rtcAdvancedGetDownloadNetworkProto(none), "");
  EXPECT_EQ(rtcAdvancedGetDownloadUDPPort(none), 0xFFFF);
  EXPECT_EQ(rtcAdvancedSetDownloadUDPPort(none, 5), 0xFFFF);
  EXPECT_EQ(rtcAdvancedGetDownloadTCPPort(none), 0xFFFF);
  EXPECT_EQ(rtcAdvancedSetDownloadTCPPort(none, 5), 0xFFFF);
  // Returns nothing, so the check is only that the call comes back.
  rtcSetPlayerUserdata(none, this);
}

TEST_F(FlatPlayerApiTest, APlayerWithoutSessionAnswersWhatNeedsNoSession) {
  EXPECT_EQ(rtcGetPlaylist(player_), nullptr);
  EXPECT_STREQ(rtcAdvancedGetDownloadIp(player_), "");
  EXPECT_STREQ(rtcAdvancedGetDownloadSDPUrl(player_), "");
  EXPECT_EQ(rtcAdvancedSetDownloadUDPPort(player_, 4000), 0xFFFF);
  EXPECT_EQ(rtcAdvancedSetDownloadIp(player_, "1.2.3.4"), -1);
  EXPECT_EQ(rtcSnapShot(player_, "/tmp/x.jpg"), -1);
  EXPECT_EQ(rtcGetVideoFPS(player_), -1);
  // Succeeds although there is no session to switch; only a null handle gives -1.
  EXPECT_EQ(rtcAdvancedPlayerEnableSchedule(player_, 1), 0);
  EXPECT_EQ(rtcSetAVMute(player_, 2), 0);
  EXPECT_EQ(player_->mute_mode(), 2);
  EXPECT_EQ(rtcGetPlayerConfig(player_), player_->config());
  int value = 0;
  rtcSetPlayerUserdata(player_, &value);
  EXPECT_EQ(rtcGetPlayerUserdata(player_), &value);
  // 8 and 9 cannot come from the flat functions, whose own failure value is -1. They show that the
  // engine's result is passed through and that no session is needed.
  EXPECT_EQ(rtcPausePlay(player_), 8);
  EXPECT_EQ(rtcResumePlay(player_), 9);
  // The network type set before the session exists is cleared when Init creates it.
  EXPECT_EQ(rtcSetNetworkType(player_, 2), 0);
  EXPECT_EQ(GetPlayNetworkType(), 2);
  InitWithSession();
  EXPECT_EQ(GetPlayNetworkType(), 0);
}

TEST_F(FlatPlayerApiTest, ServerDataSettersTurnSchedulingOffAndTheSdpUrlTurnsItOn) {
  InitWithSession();
  // The state before matters as much as the one after. A setter that switches scheduling off must
  // start from on, and the SDP URL setter from off, or the check would pass without any effect.
  struct Case {
    const char* name;
    std::function<void()> set;
    bool scheduling_after;
    bool scheduling_before = true;
  };
  // The "qapi url" and "player token" rows start and end with scheduling on, which shows that
  // these setters do not switch it off. The "proto" row uses a text that selects no protocol, and
  // scheduling still goes off.
  const std::vector<Case> cases = {
      {"token", [&] {
         rtcAdvancedSetDownloadToken(player_, "ptok");
         EXPECT_STREQ(rtcAdvancedGetDownloadToken(player_), "ptok");
       }, false},
      {"ip", [&] { rtcAdvancedSetDownloadIp(player_, "127.0.0.1"); }, false},
      {"udp", [&] { rtcAdvancedSetDownloadUDPPort(player_, 4000); }, false},
      {"tcp", [&] { rtcAdvancedSetDownloadTCPPort(player_, 4001); }, false},
      {"stream id", [&] { rtcAdvancedSetStreamId(player_, "00112233445566778899aabbccddeeff"); },
       false},
      {"proto", [&] { rtcAdvancedSetDownloadNetworkProto(player_, "tcp"); }, false},
      {"qapi url", [&] { rtcAdvancedSetDownloadQapiUrl(player_, "127.0.0.1:9"); }, true},
      {"player token", [&] { rtcSetPlayerToken(player_, "t2"); }, true},
      {"sdp url", [&] { rtcAdvancedSetDownloadSDPUrl(player_, "http://127.0.0.1:9/sdp"); },
       true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row sets its own starting state, because the row before may have left scheduling off.
    rtcAdvancedPlayerEnableSchedule(player_, c.scheduling_before ? 1 : 0);
    ASSERT_EQ(Scheduling(), c.scheduling_before);
    c.set();
    EXPECT_EQ(Scheduling(), c.scheduling_after);
  }
  // The low 8 bits decide.
  rtcAdvancedPlayerEnableSchedule(player_, 0x100);
  // The last row left scheduling on, so false here proves that 0x100 was read as 0.
  EXPECT_FALSE(Scheduling());

  // Read after all rows have run, so this also shows that later setters left the earlier values
  // alone.
  EXPECT_STREQ(rtcAdvancedGetDownloadIp(player_), "127.0.0.1");
  EXPECT_EQ(rtcAdvancedGetDownloadUDPPort(player_), 4000);
  EXPECT_EQ(rtcAdvancedGetDownloadTCPPort(player_), 4001);
  EXPECT_STREQ(rtcAdvancedGetStreamId(player_), "00112233445566778899aabbccddeeff");
  EXPECT_STREQ(rtcAdvancedGetDownloadQapiUrl(player_), "127.0.0.1:9");
  EXPECT_STREQ(rtcAdvancedGetDownloadSDPUrl(player_), "http://127.0.0.1:9/sdp");
  // The playlist is the same text as the SDP URL just set.
  EXPECT_STREQ(rtcGetPlaylist(player_), "http://127.0.0.1:9/sdp");
}

TEST_F(FlatPlayerApiTest, TheProtocolTextIsReadByItsBeginning) {
  InitWithSession();
  struct Case {
    const char* text;
    const char* after;
  };
  // The order of the rows matters, as the protocol carries over from one to the next. "tcp" and ""
  // select nothing and show the TCP left by "TCPX"; "UDP6" then changes it again.
  const Case cases[] = {{"TCP", "TCP"}, {"UDP", "UDP"}, {"TCPX", "TCP"},
                        {"tcp", "TCP"}, {"", "TCP"},    {"UDP6", "UDP"}};
  for (const Case& c : cases) {
    EXPECT_EQ(rtcAdvancedSetDownloadNetworkProto(player_, c.text), 0);
    EXPECT_STREQ(rtcAdvancedGetDownloadNetworkProto(player_), c.after) << c.text;
  }
}

TEST_F(FlatPlayerApiTest, SessionSettingsReachTheSession) {
  InitWithSession();
  RTPDownloadInternal* session = player_->facade()->session();
  EXPECT_EQ(rtcAdvancedSetDownloadReportIntervalMs(player_, -1), 0);
  EXPECT_EQ(session->counter_interval_ms(), -1) << "sign-extended";
  // 2 stands for any non-zero value. It also leaves the flag on, so that the next call has
  // something to switch off.
  EXPECT_EQ(rtcSetReportPlayDelay(player_, 2), 0);
  EXPECT_TRUE(session->report_play_delay());
  EXPECT_EQ(rtcAdvancedSetDownloadReportPlayDelay(player_, 0x100), 0);
  EXPECT_FALSE(session->report_play_delay()) << "only the low 8 bits count";
  EXPECT_EQ(rtcAdvancedSetDownloadBuffer(player_, 700), 0);
  EXPECT_EQ(rtcAdvancedSetDownloadLostRate(player_, 10), 0);
  // 0 is the answer of an idle session; the same call gives -1 after the stop below.
  EXPECT_EQ(rtcGetVideoBitRate(player_), 0);
  EXPECT_EQ(rtcGetStutteringCount(player_), 0);
  // The same call gave -1 in the test without a session.
  EXPECT_EQ(rtcSnapShot(player_, "/tmp/x.jpg"), 0);
  EXPECT_EQ(rtcStopPlay(player_), 0);
  // Stopping removes the facade, while the player itself lives on until TearDown.
  EXPECT_EQ(player_->facade(), nullptr);
  EXPECT_EQ(rtcGetVideoBitRate(player_), -1);
}

TEST_F(FlatPlayerApiTest, StartPlaySetsTheNackModeAndReturnsTheFirstFailure) {
  // Starts from no callback, so that a registration left by another test cannot satisfy the check
  // below.
  Player_SDK::SetMessageCallback(nullptr);
  ASSERT_EQ(rtcRegisterOnMessageCallback(&MessageLog::Callback), 0);
  ASSERT_EQ(rtcRegisterOnMessageCallback(nullptr), 0);
  EXPECT_EQ(Player_SDK::message_callback(), &MessageLog::Callback) << "null keeps the last";
  // Drops messages logged earlier, so that the codes compared below come from this start alone.
  MessageLog::Get().Clear();
  player_->config()->webrtc_nack_mode = 3;
  EXPECT_EQ(rtcStartPlay(player_, "app", "bad alias", "127.0.0.1:1", "tok", "dev", 2, ""), -1);
  // One entry means the mode was sent exactly once, and it arrived although Init failed
  // afterwards.
  EXPECT_EQ(engine_.nack_modes(), std::vector<uint8_t>{3});
  // The comparison covers the order as well: 1001 must come before 100.
  EXPECT_EQ(MessageLog::Get().TakeCodes(), (std::vector<unsigned>{1001, 100}));
  // The start time is set before Init, so it is there although playing never began.
  EXPECT_GT(player_->start_time_ms(), 0);

  // An adapter takes the message callback over.
  OstRtpPlayerParam param{};
  OstPlayerEngineAdapter adapter(&param);
  EXPECT_NE(Player_SDK::message_callback(), &MessageLog::Callback);
  // The callback is static and would otherwise outlive this test.
  Player_SDK::SetMessageCallback(nullptr);
}

TEST_F(FlatPlayerApiTest, RawVideoCallbackRegistrationKeepsTheLastRealOne) {
  auto callback = [](Player_SDK*, char**, int, int) {};
  // A lambda without captures converts to a plain function pointer; the variable keeps it for the
  // comparison below.
  rtcOnGetVideoRawDataCallback function = callback;
  EXPECT_EQ(rtcRegisterOnGetVideoRawDataCallback(function), 0);
  EXPECT_EQ(rtcRegisterOnGetVideoRawDataCallback(nullptr), 0);
  EXPECT_EQ(Player_SDK::raw_video_callback(), function);
  Player_SDK::SetRawVideoCallback(nullptr);
  EXPECT_EQ(rtcGetLogStat(0), -1);
  EXPECT_EQ(rtcGetLogStat(1), 0);
  // Any non-zero value will do, so the address of the test serves.
  EXPECT_EQ(rtcResizeRenderWnd(reinterpret_cast<intptr_t>(this)), 0);
  EXPECT_EQ(rtcSetAVModeNet(7), 0);
}

}  // namespace
}  // namespace ostrel
