/*
 * Tests the adapter against a fake engine and with an alias that the session refuses, so a start
 * fails at once but leaves its effects to be examined. Session states are fed straight into the
 * player's state handler, and engine notifications and pictures come from the fake. A recording
 * listener then shows which adapter was named, with which code and text. The tests cover the
 * interactive settings, routing between several players, volume and device calls, and the sharing
 * of a player by copies.
 */
#include "engine/sessions/superlogic/rtp_windows_player.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/sessions/superlogic/rtp_player.h"
#include "engine/sessions/superlogic/rtp_player_api.h"
#include "engine/sessions/superlogic/rtp_player_test_support.h"
#include "engine/sessions/superlogic/rtp_windows_player_internal.h"
#include "engine/transport/log/test_log_capture.h"

namespace ostrel {
namespace {

using player_testing::FakeEngine;

// What one listener heard, with the adapter each call named.
class RecordingListener : public OstRtpPlayerEventListenerlistener {
 public:
  struct Call {
    OstPlayerEngineAdapter* adapter;
    bool error;
    unsigned code;
    std::string text;
  };
  void onPlayerError(OstPlayerEngineAdapter* adapter, unsigned code, const char* text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // The text is copied into a string, so the record does not depend on the caller's pointer; a
    // null text is recorded as an empty one.
    calls_.push_back({adapter, true, code, text ? text : ""});
  }
  void onPlayerFirstPicture(OstPlayerEngineAdapter* adapter, unsigned code,
                            const char* text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back({adapter, false, code, text ? text : ""});
  }
  // Hands over the calls heard since the last Take and leaves the list empty, so each check sees
  // just what its own step caused.
  std::vector<Call> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Call> taken;
    taken.swap(calls_);
    return taken;
  }

 private:
  std::mutex mutex_;
  std::vector<Call> calls_;  // guarded by mutex_
};

// Parameters whose alias the session refuses: Init fails at once, without a network.
OstRtpPlayerParam Param(const char* alias = "bad alias") {
  // Zeroing the record first leaves the rest of each array as terminators.
  OstRtpPlayerParam param{};
  std::strcpy(param.alias, alias);
  std::strcpy(param.app_id, "app");
  std::strcpy(param.token, "tok");
  std::strcpy(param.qapi_url, "127.0.0.1:1");
  std::strcpy(param.device_id, "dev");
  return param;
}

class PlayerAdapterTest : public ::testing::Test {
 protected:
  // A member of the fixture is built before the test body and destroyed after it, so the fake
  // engine outlives the adapters made in the body.
  FakeEngine engine_;
};

// The start is refused in each case, yet the settings are applied before Init, so the
// configuration shows what was taken. In the cases, 500 and 200 stand for values left untouched.
TEST_F(PlayerAdapterTest, StartPlayTakesNumbersAndBooleansOfTheInteractiveKeys) {
  struct Case {
    const char* settings;
    uint32_t playout_delay;
    uint32_t video_threshold;
    uint32_t max_nacklst_size;  // 0: left as it was
  };
  const Case cases[] = {
      {"", 500, 200, 0},
      {"{\"interactive_download_extra_delay_ms\": 800}", 800, 200, 0},
      {"{\"interactive_download_extra_delay_ms\": \"800\"}", 500, 200, 0},
      {"{\"interactive_download_extra_delay_ms\": true}", 1, 200, 0},
      {"{\"interactive_download_extra_delay_ms\": 700.9}", 700, 200, 0},
      {"not json", 500, 200, 0},
      {"[800]", 500, 200, 0},
      {"{\"interactive_video_stutterring_threshold_ms\": 300, \"interactive_max_nacklst_size\": "
       "77, \"interactive_download_extra_delay_ms\": null}",
       500, 300, 77},
      // A value outside int ends the applying: the keys after it stay.
      {"{\"interactive_download_extra_delay_ms\": 900, \"interactive_video_stutterring_"
       "threshold_ms\": 1e20, \"interactive_max_nacklst_size\": 5}",
       900, 200, 0},
  };
  for (const Case& c : cases) {
    const OstRtpPlayerParam param = Param();
    // A new adapter for each case keeps the numbers of one case out of the next.
    OstPlayerEngineAdapter adapter(&param);
    rtcPlayerConfig* config = adapter.getPlayerInternal()->config();
    // Read from the configuration beforehand, so that the test does not depend on the particular
    // default.
    const uint32_t nack_before = config->transport.max_nacklst_size;
    EXPECT_EQ(adapter.startPlay(c.settings), -1) << "the alias is refused";
    SCOPED_TRACE(c.settings);
    EXPECT_EQ(config->playout_delay_ms, c.playout_delay);
    EXPECT_EQ(config->video_stutterring_threshold_ms, c.video_threshold);
    EXPECT_EQ(config->transport.max_nacklst_size, c.max_nacklst_size ? c.max_nacklst_size
                                                                     : nack_before);
  }
}

// Two adapters share the one message callback of the process. Each step raises messages on one
// player and checks both that its listener heard them and that the other listener stayed silent.
TEST_F(PlayerAdapterTest, EachPlayersMessagesReachItsOwnListener) {
  const OstRtpPlayerParam param = Param();
  OstPlayerEngineAdapter first(&param);
  OstPlayerEngineAdapter second(&param);
  RecordingListener first_listener, second_listener;
  first.setPlayerEventListener(&first_listener);
  second.setPlayerEventListener(&second_listener);

  // A failed start reaches the listener on the caller's thread.
  EXPECT_EQ(first.startPlay(""), -1);
  auto calls = first_listener.Take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].adapter, &first);
  EXPECT_TRUE(calls[0].error);
  EXPECT_EQ(calls[0].code, 100u);
  EXPECT_EQ(calls[0].text, "rtc player network init failed");
  EXPECT_TRUE(second_listener.Take().empty());

  Player_SDK* second_player = second.getPlayerInternal();
  struct Case {
    int state;
    const char* text;
    int code;  // -1: not passed on
  };
  // Three failure states come out as error codes, for example -303 as 102 with its text unchanged.
  // The states -304 and 1 must not reach the listener at all.
  const Case cases[] = {
      {-301, "errorplaylist", 100}, {-303, "sdp", 102}, {-305, "limit", 103},
      {-304, "1,300", -1},          {1, "url", -1},
  };
  for (const Case& c : cases) {
    // The player is passed as the handler's user argument, which stands in for a running session.
    Player_SDK::OnDownloadState(c.state, c.text, static_cast<int>(std::strlen(c.text)),
                                second_player);
    calls = second_listener.Take();
    SCOPED_TRACE(c.state);
    if (c.code < 0) {
      EXPECT_TRUE(calls.empty());
      continue;
    }
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].adapter, &second);
    EXPECT_TRUE(calls[0].error);
    EXPECT_EQ(calls[0].code, static_cast<unsigned>(c.code));
    EXPECT_EQ(calls[0].text, c.text);
  }
  EXPECT_TRUE(first_listener.Take().empty());

  // The engine's first picture, resolution and first audio of the second player's channels.
  void* user = static_cast<WebrtcPlayerBase*>(second_player);
  engine_.Notify(user, 1203, 320, 240);
  engine_.Notify(user, 1206);
  engine_.Notify(user, 1200);
  calls = second_listener.Take();
  // Three notifications went in, but the listener must hear a single call, the one for the first
  // picture.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_FALSE(calls[0].error);
  EXPECT_EQ(calls[0].code, 1002u);
  EXPECT_EQ(calls[0].text, "rtc player first video frame");
  EXPECT_TRUE(first_listener.Take().empty());
}

// The adapter's callback also receives the messages of players made through the flat functions,
// and must ignore them without touching their user data.
TEST_F(PlayerAdapterTest, APlayerOfTheFlatFunctionsIsNotTakenForAnAdapter) {
  const OstRtpPlayerParam param = Param();
  OstPlayerEngineAdapter adapter(&param);
  RecordingListener listener;
  adapter.setPlayerEventListener(&listener);
  // The adapter routes the messages now; a flat player carries the host's own user data.
  Player_SDK* flat = rtcCreatePlayer("flat");
  // The user data points to a plain int. Find may compare this address with the live objects but
  // must not read through it as if it were one.
  int host_value = 42;
  rtcSetPlayerUserdata(flat, &host_value);
  // The same state gives an adapter's listener code 102, so silence here shows that the lookup
  // turned the player away.
  Player_SDK::OnDownloadState(-303, "sdp", 3, flat);
  EXPECT_TRUE(listener.Take().empty());
  EXPECT_EQ(host_value, 42);
  rtcDestroyPlayer(flat);
}

// Pictures for the adapters, with the adapter they name.
struct AdapterPictures {
  // The callback type is a plain function pointer with no context argument, hence the static
  // vectors. They outlast a test and are cleared before use.
  static void Callback(OstPlayerEngineAdapter* adapter, char**, int width, int) {
    adapters.push_back(adapter);
    widths.push_back(width);
  }
  static inline std::vector<OstPlayerEngineAdapter*> adapters;
  static inline std::vector<int> widths;
};

TEST_F(PlayerAdapterTest, PicturesCarryTheAdapter) {
  const OstRtpPlayerParam param = Param();
  OstPlayerEngineAdapter adapter(&param);
  AdapterPictures::adapters.clear();
  AdapterPictures::widths.clear();
  adapter.setVideoRawDataCallback(&AdapterPictures::Callback);
  char plane[4] = {};
  // All three planes point to the same small buffer; the callback records the adapter and the
  // width and does not read the pixels.
  char* planes[3] = {plane, plane, plane};
  engine_.Picture(static_cast<WebrtcPlayerBase*>(adapter.getPlayerInternal()), planes, 2, 2);
  EXPECT_EQ(AdapterPictures::adapters, std::vector<OstPlayerEngineAdapter*>{&adapter});
  EXPECT_EQ(AdapterPictures::widths, std::vector<int>{2});
  // The picture callback belongs to the process, so it is removed here to keep it from acting in
  // later tests.
  Player_SDK::SetRawVideoCallback(nullptr);
}

TEST_F(PlayerAdapterTest, VolumeAndDeviceNeedTheEnginesChannels) {
  const OstRtpPlayerParam param = Param();
  OstPlayerEngineAdapter adapter(&param);
  // A value the fake engine does not return, so the check below shows that a failed getVolume
  // leaves the argument alone.
  float volume = 9.0f;
  EXPECT_EQ(adapter.setVolume(0.5f), -1);
  EXPECT_EQ(adapter.getVolume(volume), -1);
  EXPECT_EQ(volume, 9.0f);
  // Without channels the result is 0, but the name must be stored all the same.
  EXPECT_EQ(adapter.SetAudioDevice("speaker"), 0);
  EXPECT_EQ(adapter.getPlayerInternal()->audio_device_name(), "speaker");
  EXPECT_EQ(adapter.getNetworkInterface(), nullptr);

  // The failed start has opened the channels (they close with the next stop).
  adapter.startPlay("");
  // The 7 here and the 6 and 5 below are the fake engine's answers. They differ from the adapter's
  // own -1 and 0, which proves that the engine was really asked.
  EXPECT_EQ(adapter.setVolume(0.5f), 7);
  EXPECT_EQ(adapter.getVolume(volume), 6);
  EXPECT_EQ(volume, 0.25f);
  EXPECT_EQ(adapter.SetAudioDevice("speaker"), 5);
  EXPECT_NE(adapter.getNetworkInterface(), nullptr);
  EXPECT_EQ(adapter.stopPlay(), 0);
  // After the stop there is no audio channel, so the adapter answers -1 itself again.
  EXPECT_EQ(adapter.setVolume(0.5f), -1);

  char names[2][256] = {};
  // There is room for two names and the fake engine reports one device, so the result is 1 and the
  // first entry is filled.
  EXPECT_EQ(OstPlayerEngineAdapter::GetAudioDev(names, 2), 1);
  EXPECT_STREQ(names[0], "fake-output");
  int user_value = 0;
  adapter.SetUserdata(&user_value);
  EXPECT_EQ(adapter.GetUserdata(), &user_value);
}

TEST_F(PlayerAdapterTest, CopiesShareOnePlayerThatTheLastOneDestroys) {
  RecordingListener listener;
  const OstRtpPlayerParam param = Param();
  // Held by a pointer so that it can be destroyed ahead of the two adapters that share its player.
  auto original = std::make_unique<OstPlayerEngineAdapter>(&param);
  original->setPlayerEventListener(&listener);
  Player_SDK* player = original->getPlayerInternal();

  OstPlayerEngineAdapter copy(*original);
  // Starts with a player of its own, which the assignment below lets go as its only holder.
  OstPlayerEngineAdapter assigned(&param);
  assigned = *original;
  const OstPlayerEngineAdapter& same = assigned;
  // Self-assignment through the reference: it must neither drop the shared player nor change who
  // holds it.
  assigned = same;
  EXPECT_EQ(copy.getPlayerInternal(), player);
  EXPECT_EQ(assigned.getPlayerInternal(), player);

  // With the original gone the shared player lives on, and names a live adapter.
  original.reset();
  // The holders were original, copy, assigned in that order, so `copy` is now the one named. The
  // check accepts either survivor, since what matters is that the adapter still exists.
  Player_SDK::OnDownloadState(-303, "sdp", 3, player);
  auto calls = listener.Take();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(calls[0].adapter == &copy || calls[0].adapter == &assigned);
  // The surviving copy can still reach Init on the shared player; -1 is again the refused alias.
  EXPECT_EQ(copy.startPlay(""), -1);
}

}  // namespace
}  // namespace ostrel
