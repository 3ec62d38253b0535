/*
 * Drives Player_SDK through construction, Init, Start, media and Stop, with a fake engine below it
 * and a loopback HTTP peer in place of the live servers. Tests stand in for both neighbours: they
 * call the static packet and state entry points as the session would, and raise engine events with
 * the user pointer that Init gave the engine. Results are read from two records, the fake's call
 * lists and the process-wide message log. That log and the callbacks outlive a single test, so the
 * fixture resets them around each one. The last test runs with no engine at all.
 */
#include "engine/sessions/superlogic/rtp_player.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/sessions/download/download_schedule.h"
#include "engine/sessions/download/rtp_download_internal.h"
#include "engine/sessions/ostrel/rtp_download.h"
#include "engine/sessions/superlogic/rtp_player_engine_api.h"
#include "engine/sessions/superlogic/rtp_player_test_support.h"
#include "engine/transport/log/log.h"
#include "engine/transport/log/test_log_capture.h"
#include "engine/transport/network/http_test_support.h"
#include "testing/http_peer/http_peer_client.h"

namespace ostrel {
namespace {

using player_testing::FakeEngine;
using player_testing::MessageLog;
using sorvetil::http_peer::Answer;
using sorvetil::http_peer::HttpPeer;

// An RTP packet of `length` bytes with the payload type `payload_type`.
std::vector<uint8_t> Rtp(int payload_type, int length) {
  // `length` must be at least 2. The first byte, 0x80, is RTP version 2 with no padding, extension
  // or contributing sources. The type is stored as a whole byte, so 96 | 0x80 yields a packet with
  // the marker bit set.
  std::vector<uint8_t> packet(static_cast<size_t>(length), 0);
  packet[0] = 0x80;
  packet[1] = static_cast<uint8_t>(payload_type);
  return packet;
}

// A loopback live-API peer that keeps every schedule request waiting, so sessions stay quiet
// until they are stopped; and the fake engine as the process's engine.
class PlayerTest : public ::testing::Test {
 protected:
  // One peer serves the whole suite. Its port is known once Start has succeeded, so the two host
  // variables are set after that and before any player of the suite exists.
  static void SetUpTestSuite() {
    http_testing::ClearProxyEnvironment();
    peer_ = new HttpPeer;
    std::string error;
    ASSERT_TRUE(peer_->Start(&error)) << error;
    const std::string host = "127.0.0.1:" + std::to_string(peer_->port());
    setenv("SORVETIL_LIVE_API_HOST", host.c_str(), 1);
    setenv("SORVETIL_STATS_HOST", host.c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete peer_;
    peer_ = nullptr;
  }
  // The schedule request is held, so a session gets no playlist and raises no media events of its
  // own, while reports and log control are answered at once. The message log is shared by the
  // process, so it is emptied here to drop what an earlier test left.
  void SetUp() override {
    ASSERT_TRUE(peer_->Reset());
    peer_->SetDefault(sorvetil::http_peer::kPlayScheduleRoute, Answer::Hold(20000));
    peer_->SetDefault(sorvetil::http_peer::kReportRoute, Answer::Status(200, "{}"));
    peer_->SetDefault(sorvetil::http_peer::kLogControlRoute, Answer::Status(200, "{}"));
    Player_SDK::SetMessageCallback(&MessageLog::Callback);
    Player_SDK::SetRawVideoCallback(nullptr);
    MessageLog::Get().Clear();
  }
  // Runs after the test's local players are gone and before `engine_` is destroyed.
  void TearDown() override { Player_SDK::SetMessageCallback(nullptr); }

  int InitPlayer(Player_SDK* player, const char* alias = "live_1") {
    const std::string url = peer_->Url("/");
    return player->Init("app", alias, url.c_str(), "tok", "dev", 2, "", true);
  }
  // A player that is playing (its session waits for the schedule).
  std::unique_ptr<Player_SDK> PlayingPlayer() {
    // EXPECT is used because gtest's ASSERT macros return without a value and do not compile in a
    // function that returns one. The log is cleared at the end so a test does not see the messages
    // of Init and Start.
    auto player = std::make_unique<Player_SDK>("p");
    EXPECT_EQ(InitPlayer(player.get()), 0);
    EXPECT_EQ(player->Start(), 0);
    MessageLog::Get().Clear();
    return player;
  }

  // Shared by the suite, whereas `engine_` is built anew for each test: its lists start empty and
  // its table is in place before the test body constructs a player.
  static inline HttpPeer* peer_ = nullptr;
  FakeEngine engine_;
};

// Checks what a player has right after construction, before any Init: the shared table, registered
// callbacks, default settings and no channels.
TEST_F(PlayerTest, ConstructionLoadsTheEngineAndSetsThePlayersDefaults) {
  Player_SDK player("first");
  EXPECT_EQ(player.name(), "first");
  EXPECT_EQ(player.engine(), &engine_.api());
  EXPECT_EQ(engine_.inits(), 1);
  EXPECT_TRUE(engine_.callbacks_registered());
  EXPECT_STREQ(LogGetWebrtcVersion(), "fake-engine");
  const rtcPlayerConfig& config = *player.config();
  EXPECT_EQ(config.playout_delay_ms, 500u);
  EXPECT_EQ(config.download_connect_timeout_ms, 10000u);
  EXPECT_EQ(config.video_stutterring_threshold_ms, 200u);
  EXPECT_EQ(config.audio_stutterring_threshold_ms, 100u);
  EXPECT_EQ(config.webrtc_nack_mode, 1);
  EXPECT_EQ(config.webrtc_decoder_hardware, 1);
  EXPECT_EQ(config.is_yuvDump, 0u);
  EXPECT_EQ(player.play_state(), Player_SDK::kIdle);
  EXPECT_EQ(player.audio_channel(), -1);
  EXPECT_EQ(player.video_channel(), -1);
  // The getters the engine may call answer from the configuration.
  player.config()->playout_delay_ms = 650;
  // Goes through the base class because that is the type behind the user pointer the engine holds.
  // The changed delay, 650, shows that the getter reads the configuration live and not a copy made
  // at construction.
  WebrtcPlayerBase* base = &player;
  EXPECT_EQ(base->GetPlayoutDelay(), 650);
  EXPECT_EQ(base->GetVideoStutterThreshold(), 200);
  EXPECT_EQ(base->GetAudioFrameSize(), 0) << "no session yet";
  // A second player shares the engine and registers again.
  Player_SDK second("second");
  EXPECT_EQ(second.engine(), player.engine());
  // The table is shared, but the engine's init is called once for each player constructed.
  EXPECT_EQ(engine_.inits(), 2);
}

// Follows one player through Init, a second Init, Start and Stop, checking channels, facade and
// state at each step.
TEST_F(PlayerTest, InitOpensTheChannelsAndStopClosesThemAndDeletesTheFacade) {
  Player_SDK player("p");
  player.config()->playout_delay_ms = 800;
  ASSERT_EQ(InitPlayer(&player), 0);
  EXPECT_EQ(MessageLog::Get().TakeCodes(), std::vector<unsigned>{1001});
  // The delay is taken from the configuration when Init opens the channels, so it has to be set
  // before Init.
  EXPECT_EQ(engine_.start_delays(), std::vector<int>{800});
  // The engine keeps this as a `void*` and it is cast back to WebrtcPlayerBase*. It must therefore
  // be the base pointer, which need not equal the address of the derived object.
  EXPECT_EQ(engine_.user(), static_cast<WebrtcPlayerBase*>(&player));
  EXPECT_EQ(player.audio_channel(), 3);
  EXPECT_EQ(player.video_channel(), 4);
  EXPECT_EQ(player.play_state(), Player_SDK::kInitialised);
  ASSERT_NE(player.facade(), nullptr);
  EXPECT_EQ(player.facade()->GetRTPTransConfig(), player.config());

  // Init again stops first: the old channels close and new ones open (opening closes the
  // none-channels first).
  ASSERT_EQ(InitPlayer(&player), 0);
  // Traced: the first Init closes {-1, -1} before opening; the second stops the player, closing
  // {3, 4}, and then closes {-1, -1} again before it opens.
  EXPECT_EQ(engine_.stops(), (std::vector<std::pair<int, int>>{{-1, -1}, {3, 4}, {-1, -1}}));
  EXPECT_EQ(engine_.start_delays().size(), 2u);

  // Any non-null value will do, as the fake records the handle without following it.
  void* window = reinterpret_cast<void*>(0x1234);
  EXPECT_EQ(player.SetWindow(window), 0) << "not playing: only stored";
  ASSERT_EQ(player.Start(), 0);
  EXPECT_EQ(player.play_state(), Player_SDK::kPlaying);
  // One entry proves both halves: SetWindow before Start did not reach the engine, and Start
  // passed the stored window on with video channel 4.
  EXPECT_EQ(engine_.windows(), (std::vector<std::pair<void*, int>>{{window, 4}}));
  EXPECT_EQ(player.SetWindow(nullptr), 11) << "playing: the engine's answer";

  EXPECT_EQ(player.Stop(), 0);
  EXPECT_EQ(player.facade(), nullptr);
  EXPECT_EQ(player.play_state(), Player_SDK::kIdle);
  EXPECT_EQ(player.audio_channel(), -1);
  EXPECT_EQ(player.video_channel(), -1);
  // The ids reach the engine before the player resets its own copies to -1.
  EXPECT_EQ(engine_.stops().back(), std::make_pair(3, 4));
  EXPECT_EQ(player.Start(), -1) << "no facade";
  // Stopping a stopped player succeeds, so a host need not track whether it already did.
  EXPECT_EQ(player.Stop(), 0);
}

// Two ways for Init to fail, which leave different states behind: a refusal by the session and a
// refusal by the engine.
TEST_F(PlayerTest, InitFailuresAreResultsWithTheirMessages) {
  TestLogCapture log(kLogInf);
  {
    // The session refuses the alias: message 100, and the facade stays until the next Stop.
    Player_SDK player("p");
    // The space in the alias is what gets it refused; "live_1" passes in the other tests.
    EXPECT_EQ(InitPlayer(&player, "bad alias"), -1);
    const auto messages = MessageLog::Get().Take();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].code, 1001u);
    EXPECT_EQ(messages[0].text, "rtc player init");
    EXPECT_EQ(messages[1].code, 100u);
    EXPECT_EQ(messages[1].text, "rtc player network init failed");
    EXPECT_EQ(messages[1].player, &player);
    // After this failure the facade still exists although the player is idle, so play state alone
    // does not tell whether one is left to delete.
    EXPECT_NE(player.facade(), nullptr);
    EXPECT_EQ(player.play_state(), Player_SDK::kIdle);
    player.Stop();
    EXPECT_EQ(player.facade(), nullptr);
  }
  {
    // The engine refuses a video channel.
    engine_.set_channels(-1, -1);
    // Built after set_channels, though what matters is that the ids change before Init calls
    // start_player.
    Player_SDK player("p");
    EXPECT_EQ(InitPlayer(&player), -1);
    // This failure raises no message 100. The host learns of it from the result, and the log holds
    // the reason.
    EXPECT_EQ(MessageLog::Get().TakeCodes(), std::vector<unsigned>{1001});
    EXPECT_TRUE(log.Has(kLogErr, "rtp_player.cc", "StartDec failed"));
    EXPECT_EQ(player.facade(), nullptr);
  }
}

// Each row sends one packet and checks whether, and on which channel, it reached the engine.
TEST_F(PlayerTest, FeedsMediaByTypeLengthAndMuteMode) {
  TestLogCapture log(kLogInf);
  auto player = PlayingPlayer();
  struct Case {
    int payload_type;
    int length;
    int mute;
    int channel;  // -1: not fed
  };
  // Type 96 is video on channel 4 and 97 is audio on channel 3; 126 and 127 are dropped at any
  // length tried. A packet needs 24 bytes, so 24 and 23 test both sides of the limit. Muting one
  // medium leaves the other flowing.
  const Case cases[] = {
      {96, 24, Player_SDK::kMuteNone, 4},  {96, 23, Player_SDK::kMuteNone, -1},
      {97, 24, Player_SDK::kMuteNone, 3},  {97, 23, Player_SDK::kMuteNone, -1},
      {127, 100, Player_SDK::kMuteNone, -1}, {126, 100, Player_SDK::kMuteNone, -1},
      {97, 100, Player_SDK::kMuteAudio, -1}, {96, 100, Player_SDK::kMuteAudio, 4},
      {96, 100, Player_SDK::kMuteVideo, -1}, {97, 100, Player_SDK::kMuteVideo, 3},
      // The marker bit is not part of the payload type.
      {96 | 0x80, 100, Player_SDK::kMuteNone, 4},
  };
  for (const Case& c : cases) {
    player->set_mute_mode(c.mute);
    // The list grows across rows, so a row is judged by its growth: the same size for a dropped
    // packet, one more for a fed one.
    const size_t before = engine_.rtp().size();
    const std::vector<uint8_t> packet = Rtp(c.payload_type, c.length);
    Player_SDK::OnRtpPacket(packet.data(), static_cast<uint16_t>(packet.size()), player.get());
    const auto fed = engine_.rtp();
    SCOPED_TRACE(testing::Message() << "type " << c.payload_type << " length " << c.length
                                    << " mute " << c.mute);
    if (c.channel < 0) {
      EXPECT_EQ(fed.size(), before);
    } else {
      // ASSERT, because `back()` on an empty list would be undefined.
      ASSERT_EQ(fed.size(), before + 1);
      EXPECT_EQ(fed.back().channel, c.channel);
      EXPECT_EQ(fed.back().length, c.length);
    }
  }
  EXPECT_TRUE(log.Has(kLogErr, "rtp_player.cc", "len too small 23"));
}

TEST_F(PlayerTest, RtcpReachesTheEngineOnlyAfterBothMedia) {
  auto player = PlayingPlayer();
  // Version 2, type 200 (sender report). The length field 6 announces (6 + 1) * 4 = 28 bytes, but
  // 8 are handed over, and 8 is the length the fake must record.
  const std::vector<uint8_t> rtcp = {0x80, 200, 0, 6, 0, 0, 0, 1};
  // Sends the same bytes as audio, video and an unrelated type, 127, so one call can add at most
  // one entry to each list if 127 is ignored.
  auto send_rtcp = [&] {
    Player_SDK::OnRtcpPacket(rtcp.data(), 8, 97, player.get());
    Player_SDK::OnRtcpPacket(rtcp.data(), 8, 96, player.get());
    Player_SDK::OnRtcpPacket(rtcp.data(), 8, 127, player.get());
  };
  auto feed = [&](int payload_type) {
    const std::vector<uint8_t> packet = Rtp(payload_type, 100);
    Player_SDK::OnRtpPacket(packet.data(), 100, player.get());
  };
  // No media has been fed yet, so nothing from this round may come out.
  send_rtcp();
  // With audio muted no audio packet is seen, so no RTCP goes out either.
  player->set_mute_mode(Player_SDK::kMuteAudio);
  // The muted audio packet does not count as seen while the video packet does, so one of the two
  // conditions is still open at the next RTCP round.
  feed(97);
  feed(96);
  send_rtcp();
  EXPECT_TRUE(engine_.audio_rtcp().empty());
  EXPECT_TRUE(engine_.video_rtcp().empty());

  player->set_mute_mode(Player_SDK::kMuteNone);
  // Audio alone is enough here: the video packet fed while audio was muted is remembered.
  feed(97);
  send_rtcp();
  // Exactly one entry although RTCP was sent three times: the two earlier rounds were dropped and
  // not queued for later, and type 127 did not land here.
  ASSERT_EQ(engine_.audio_rtcp().size(), 1u);
  EXPECT_EQ(engine_.audio_rtcp()[0].channel, 3);
  ASSERT_EQ(engine_.video_rtcp().size(), 1u);
  EXPECT_EQ(engine_.video_rtcp()[0].channel, 4);
  EXPECT_EQ(engine_.video_rtcp()[0].length, 8);
}

// Init has already opened channels 3 and 4, so it is the missing Start, not a missing channel,
// that keeps the packets out.
TEST_F(PlayerTest, NothingIsFedBeforeStart) {
  Player_SDK player("p");
  ASSERT_EQ(InitPlayer(&player), 0);
  const std::vector<uint8_t> packet = Rtp(96, 100);
  Player_SDK::OnRtpPacket(packet.data(), 100, &player);
  Player_SDK::OnRtcpPacket(packet.data(), 100, 96, &player);
  EXPECT_TRUE(engine_.rtp().empty());
  EXPECT_TRUE(engine_.video_rtcp().empty());
}

// The player is never initialised here: turning a session state into a message needs neither
// facade nor channels.
TEST_F(PlayerTest, SessionStatesBecomeMessages) {
  Player_SDK player("p");
  struct Case {
    int state;
    const char* text;
    int length;
    int code;  // -1: no message
    const char* message;
    int a;
  };
  // For -304 the text is split at the comma: "3,850" gives the text "3" and the number 850, and
  // "12" without a comma gives 0. State -301 carries the text's length, 13, as its number. States
  // -302 and 13 stay silent.
  const Case cases[] = {
      {1, "http://127.0.0.1/sdp/x", 22, 1007, "http://127.0.0.1/sdp/x", 0},
      {-301, "errorplaylist", 13, 100, "errorplaylist", 13},
      {-303, "sdp failed", 10, 102, "sdp failed", 0},
      {-305, "reconnect limit", 15, 103, "reconnect limit", 0},
      {-304, "3,850", 5, 1006, "3", 850},
      {-304, "12", 2, 1006, "12", 0},
      {-302, "x", 1, -1, "", 0},
      {13, "", 0, -1, "", 0},
  };
  for (const Case& c : cases) {
    Player_SDK::OnDownloadState(c.state, c.text, c.length, &player);
    const auto messages = MessageLog::Get().Take();
    SCOPED_TRACE(c.state);
    if (c.code < 0) {
      EXPECT_TRUE(messages.empty());
      continue;
    }
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].player, &player);
    EXPECT_EQ(messages[0].code, static_cast<unsigned>(c.code));
    EXPECT_EQ(messages[0].text, c.message);
    EXPECT_EQ(messages[0].a, c.a);
    EXPECT_EQ(messages[0].b, 0);
  }
}

// A play the session gave up (no server, no SDP, the reconnect limit) decodes nothing more: the
// engine's channels, whose threads tick while they are open, close with the session's event,
// and the host's stop later closes nothing twice. A stutter leaves them open.
TEST_F(PlayerTest, APlayThatFailedClosesTheChannelsAtOnce) {
  // A fresh player per state, because the first failure already closes the channels.
  for (int state : {-301, -303, -305}) {
    SCOPED_TRACE(state);
    auto player = PlayingPlayer();
    ASSERT_EQ(player->audio_channel(), 3);
    ASSERT_EQ(player->video_channel(), 4);
    Player_SDK::OnDownloadState(state, "failed", 6, player.get());
    EXPECT_EQ(engine_.stops().back(), std::make_pair(3, 4));
    EXPECT_EQ(player->audio_channel(), -1);
    EXPECT_EQ(player->video_channel(), -1);
    // Stop still calls the engine once more, but with {-1, -1}, since the failure has reset the
    // ids. Channels 3 and 4 are thus not closed a second time.
    const size_t stops = engine_.stops().size();
    EXPECT_EQ(player->Stop(), 0);
    ASSERT_EQ(engine_.stops().size(), stops + 1);
    EXPECT_EQ(engine_.stops().back(), std::make_pair(-1, -1));
  }
  // The contrast case: after -304 the play goes on, so no stop call is added and the video id
  // stays 4.
  auto player = PlayingPlayer();
  const size_t stops = engine_.stops().size();
  Player_SDK::OnDownloadState(-304, "3,850", 5, player.get());
  EXPECT_EQ(engine_.stops().size(), stops);
  EXPECT_EQ(player->video_channel(), 4);
}

// Sends engine events in a fixed order to one playing player; the later steps depend on the flags
// that earlier ones set.
TEST_F(PlayerTest, EngineNotificationsBecomeMessagesAndReachTheSession) {
  auto player = PlayingPlayer();
  // Valid once Init has run, since the fake learns the pointer from start_player.
  void* user = engine_.user();
  struct Step {
    int type;
    int a;
    int b;
    std::vector<unsigned> codes;
  };
  // Events 1200 and 1206 announce the first picture and first sound once, so their repeats expect
  // nothing. Event 1208 announces the picture by itself, even after 1200 has done so. Events 1201
  // and 1205 raise no message but still go to the statistics.
  const Step steps[] = {
      {1203, 640, 360, {1000}},
      {1200, 0, 0, {1002}},
      {1200, 0, 0, {}},  // the first picture is announced once
      {1206, 0, 0, {1003}},
      {1206, 0, 0, {}},
      {1201, 1, 0, {}},
      {1205, 4000, 0, {}},
      {1208, 0, 0, {1002}},
  };
  for (const Step& step : steps) {
    engine_.Notify(user, step.type, step.a, step.b);
    // Only the messages a notification can raise: the session reports on its own thread too
    // (a loaded machine once slipped one of its messages in between two steps).
    std::vector<MessageLog::Message> messages;
    // Collects the codes that are filtered out as well, so a failed count shows what else arrived.
    std::string all_codes;
    for (const MessageLog::Message& message : MessageLog::Get().Take()) {
      all_codes += std::to_string(message.code) + " ";
      if (message.code == 1000 || message.code == 1002 || message.code == 1003)
        messages.push_back(message);
    }
    SCOPED_TRACE(step.type);
    // Must be an ASSERT: the loop below indexes `step.codes` by the number of messages.
    ASSERT_EQ(messages.size(), step.codes.size()) << all_codes;
    for (size_t i = 0; i < messages.size(); ++i) {
      EXPECT_EQ(messages[i].code, step.codes[i]);
      if (step.codes[i] == 1000) {
        EXPECT_EQ(messages[i].text, "rtc player video resolution");
        EXPECT_EQ(messages[i].a, 640);
        EXPECT_EQ(messages[i].b, 360);
      }
      if (step.codes[i] == 1002) {
        EXPECT_EQ(messages[i].text, "rtc player first video frame");
      }
      if (step.codes[i] == 1003) {
        EXPECT_EQ(messages[i].text, "rtc player first audio frame");
      }
    }
  }
  // Every notification went on to the session's statistics.
  EXPECT_EQ(player->facade()->GetAvgKeyFrameSize(), 4000);
  // Asks the session's own statistics, which shows that a notification is passed on besides being
  // turned into a message.
  EXPECT_TRUE(player->facade()->session()->statistics()->first_video_frame());
}

// With a window set, 1200 is not announced and 1208 is; without one, 1200 is enough.
TEST_F(PlayerTest, WithAWindowTheFirstPictureIsAnnouncedByTheEngineWindowNotification) {
  auto player = PlayingPlayer();
  player->SetWindow(reinterpret_cast<void*>(0x10));
  void* user = engine_.user();
  engine_.Notify(user, 1200);
  EXPECT_TRUE(MessageLog::Get().Take().empty());
  engine_.Notify(user, 1208);
  EXPECT_EQ(MessageLog::Get().TakeCodes(), std::vector<unsigned>{1002});
  // Stop clears the first-frame flags.
  player->Stop();
  // Removes the window again, so the second play takes the windowless path, where 1200 announces
  // the picture.
  player->SetWindow(nullptr);
  ASSERT_EQ(InitPlayer(player.get()), 0);
  ASSERT_EQ(player->Start(), 0);
  MessageLog::Get().Clear();
  engine_.Notify(engine_.user(), 1200);
  engine_.Notify(engine_.user(), 1206);
  // Both messages appear again in the second play, so Stop must have cleared the flags of the
  // first.
  EXPECT_EQ(MessageLog::Get().TakeCodes(), (std::vector<unsigned>{1002, 1003}));
}

// Pictures go to the process-wide raw-video callback with the player.
struct PictureLog {
  // The callback is a plain function pointer, hence the static members. They have no lock, since
  // the test delivers its pictures on its own thread.
  static void Callback(Player_SDK* player, char** planes, int width, int height) {
    last_player = player;
    last_planes = planes;
    sizes.push_back({width, height});
  }
  static inline Player_SDK* last_player = nullptr;
  static inline char** last_planes = nullptr;
  static inline std::vector<std::pair<int, int>> sizes;
};

TEST_F(PlayerTest, ASnapshotSavesTheNextPictureOnly) {
  TestLogCapture log(kLogInf);
  auto player = PlayingPlayer();
  Player_SDK::SetRawVideoCallback(&PictureLog::Callback);
  // The sizes are static and would otherwise still count pictures from an earlier run of the test.
  PictureLog::sizes.clear();
  // Room for a 4 by 4 picture with chroma halved both ways: 16 bytes for the full plane and 2 * 2
  // = 4 for each of the others.
  char y[16] = {}, u[4] = {}, v[4] = {};
  char* planes[3] = {y, u, v};
  void* user = engine_.user();

  // No snapshot is armed yet: the picture goes to the raw-video callback but is not saved.
  engine_.Picture(user, planes, 4, 4);
  EXPECT_TRUE(engine_.jpeg_paths().empty());
  EXPECT_EQ(player->SnapShot("/tmp/shot one.jpg"), 0);
  engine_.Picture(user, planes, 4, 4);
  engine_.Picture(user, planes, 4, 4);
  // Two pictures followed the request and one path was recorded, so the first save disarmed it.
  // The callback still saw all three pictures.
  EXPECT_EQ(engine_.jpeg_paths(), std::vector<std::string>{"/tmp/shot one.jpg"});
  EXPECT_EQ(PictureLog::sizes.size(), 3u);
  EXPECT_EQ(PictureLog::last_player, player.get());
  EXPECT_EQ(PictureLog::last_planes, planes);

  // A failed save is logged and disarms as well.
  player->SnapShot("/tmp/shot two.jpg");
  // Width 0 makes the fake's save return -2.
  engine_.Picture(user, planes, 0, 4);
  engine_.Picture(user, planes, 4, 4);
  // One path from the first snapshot and one from the failed save. The good picture after it added
  // none, so a failed save is not retried.
  EXPECT_EQ(engine_.jpeg_paths().size(), 2u);
  EXPECT_TRUE(log.Has(kLogErr, "rtp_player.cc", "SnapShot error ret -2"));
  Player_SDK::SetRawVideoCallback(nullptr);
}

// A stress test for the hand-over between engine threads and the host thread. Its main check is
// that nothing crashes while facades come and go.
TEST_F(PlayerTest, NotificationsOnEngineThreadsNeverReachADeletedFacade) {
  // The engine's threads keep calling while the host starts and stops the player; a stopped
  // player's facade must be gone from their view before it is deleted.
  Player_SDK player("p");
  // The first Init supplies `user` before the threads start. The pointer stays valid over later
  // rounds because it refers to the player, not to a facade.
  ASSERT_EQ(InitPlayer(&player), 0);
  void* user = engine_.user();
  std::atomic<bool> done{false};
  std::vector<std::thread> engine_threads;
  for (int t = 0; t < 2; ++t) {
    // `t` is captured by value, as the loop changes it while the threads run. The rest is captured
    // by reference, so the threads must be joined before these locals end.
    engine_threads.emplace_back([&, t] {
      while (!done.load()) {
        // One thread sends picture events and the other 1205 with a size of 100, so two kinds of
        // notification overlap.
        engine_.Notify(user, t == 0 ? 1200 : 1205, 100, 0);
        engine_.Report(user, "webrtc", "{\"a\":1}");
        WebrtcPlayerBase* base = static_cast<WebrtcPlayerBase*>(user);
        base->GetAudioFrameSize();
      }
    });
  }
  // Every round creates a facade and deletes it again, giving the two threads 15 chances to meet a
  // deletion.
  for (int round = 0; round < 15; ++round) {
    ASSERT_EQ(InitPlayer(&player), 0);
    ASSERT_EQ(player.Start(), 0);
    player.Stop();
  }
  // The flag is set before the joins, or they would wait for ever.
  done.store(true);
  for (std::thread& thread : engine_threads) thread.join();
  EXPECT_EQ(player.facade(), nullptr);
}

// Without the fake engine, this test program's folder has no engine library.
class PlayerWithoutEngineTest : public ::testing::Test {};

// Has no FakeEngine, so the table lookup goes to the library in the program's folder and finds
// none.
TEST_F(PlayerWithoutEngineTest, AMissingEngineIsAnErrorResultNotTheEndOfTheProcess) {
  // The build puts no engine library beside this program; one there would leave the case
  // unchecked, so it fails rather than skips.
  ASSERT_FALSE(std::filesystem::exists(ProgramFolder() + kCindralLibraryName))
      << "an engine library lies beside the test program";
  TestLogCapture log(kLogInf);
  Player_SDK::SetMessageCallback(&MessageLog::Callback);
  MessageLog::Get().Clear();
  Player_SDK player("p");
  EXPECT_EQ(player.engine(), nullptr);
  EXPECT_TRUE(log.Has(kLogErr, "rtp_player.cc", "load cindral_dll.dll interface failed"));
  EXPECT_EQ(player.Init("app", "live_1", "127.0.0.1:1", "tok", "dev", 2, "", false), -1);
  // Unlike a refused channel, a missing engine does raise message 100 after 1001.
  EXPECT_EQ(MessageLog::Get().TakeCodes(), (std::vector<unsigned>{1001, 100}));
  // The calls that need the engine report -1, while Stop still succeeds, so a host can use its
  // usual shutdown path.
  EXPECT_EQ(player.StartDec(), -1);
  EXPECT_EQ(player.Start(), -1);
  EXPECT_EQ(player.Stop(), 0);
  // This fixture has no TearDown, so the process-wide callback is removed by hand.
  Player_SDK::SetMessageCallback(nullptr);
}

}  // namespace
}  // namespace ostrel
