/*
 * Drives LiveStartup through repeated Init() calls and checks the identifiers it draws and the
 * kind of sender it makes. The cases use either a real EncodeContext or none, and either the
 * default random source or a scripted one. The fixture supplies the message loop that the
 * constructor requires and selects the RTP road before each test.
 */
#include "service/media/live/live_startup.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "base/message_loop/message_loop.h"
#include "service/media/base/local_profile.h"
#include "service/media/base/publish_protocol.h"
#include "service/media/encoder/encode_context.h"
#include "service/media/live/private_road/private_data_sender_impl.h"
#include "service/media/live/rtp_data_sender_impl.h"
#include "service/media/live_event_handler.h"

namespace media {
namespace {

class NullHandler final : public LiveEventHandler {
 public:
  void OnLiveStarted() override {}
  void OnQualityLevel(int32_t) override {}
  void OnLiveError(int32_t, const std::string&) override {}
  void OnUploadStatus(int32_t, const std::string&) override {}
};

class LiveStartupTest : public ::testing::Test {
 protected:
  void SetUp() override { LocalProfile::GetInstance()->SetProtocol(kProtocolRtp); }
  // The profile is a process-wide singleton, so the protocol a test leaves behind would otherwise
  // reach the tests after it.
  void TearDown() override { LocalProfile::GetInstance()->SetProtocol(kProtocolFlv); }

  base::MessageLoop loop_;
  NullHandler handler_;
};

TEST_F(LiveStartupTest, TwoInitsInOneSecondGiveFreshDistinctIdentifiers) {
  // Declared before the startup so that it is destroyed after it: the startup's destructor still
  // calls the context.
  EncodeContext context;
  LiveStartup startup(&context, &handler_);
  // Seeded with the values from construction, so the first Init() is also checked against its
  // predecessors.
  std::vector<std::pair<uint32_t, uint32_t>> drawn = {{startup.video_ssrc(), startup.audio_ssrc()}};
  for (int i = 0; i < 2; ++i) {
    startup.Init(false, 0);
    const uint32_t video = startup.video_ssrc();
    const uint32_t audio = startup.audio_ssrc();
    EXPECT_NE(video, 0u);
    EXPECT_NE(audio, 0u);
    EXPECT_NE(video, audio);
    EXPECT_NE(video, drawn.back().first);
    EXPECT_NE(audio, drawn.back().second);
    // The encode context hands the same values to its encoders.
    EXPECT_EQ(context.video_ssrc(), video);
    EXPECT_EQ(context.audio_ssrc(), audio);
    drawn.emplace_back(video, audio);
  }
}

TEST_F(LiveStartupTest, ScriptedDrawsAvoidZeroAndTheFormerValues) {
  // Audio: 0 (again), then 1 << 16. Video: 1 << 16 again (the new audio value), then 2 << 16.
  // Second Init: audio 1 << 16 again (its predecessor), then 3 << 16; video 2 << 16 again,
  // then 4 << 16.
  std::vector<int> values = {0, 0, 1, 0, 1, 0, 2, 0, 1, 0, 3, 0, 2, 0, 4, 0};
  // Each draw uses two values, the first landing in the upper half: {0, 0} gives 0, which is
  // refused, and {1, 0} gives 1 << 16. Eight draws, two for each of the four identifiers, use up
  // the sixteen values.
  size_t next = 0;
  LiveStartup startup(nullptr, &handler_, [&] { return values.at(next++); });
  startup.Init(false, 0);
  EXPECT_EQ(startup.audio_ssrc(), 1u << 16);
  EXPECT_EQ(startup.video_ssrc(), 2u << 16);
  startup.Init(false, 0);
  EXPECT_EQ(startup.audio_ssrc(), 3u << 16);
  EXPECT_EQ(startup.video_ssrc(), 4u << 16);
  // One draw too many would make at() throw; this catches one too few.
  EXPECT_EQ(next, values.size());
}

TEST_F(LiveStartupTest, EachInitMakesANewSenderOfTheProfilesRoad) {
  LiveStartup startup(nullptr, &handler_);
  // No sender exists before the first Init(), and ShouldDropVideo() has to cope with that.
  EXPECT_EQ(startup.data_sender(), nullptr);
  EXPECT_FALSE(startup.ShouldDropVideo());
  startup.Init(false, 0);
  DataSender* first = startup.sender();
  ASSERT_NE(first, nullptr);
  EXPECT_NE(dynamic_cast<RTPDataSenderImpl*>(first), nullptr);
  startup.Init(false, 0);
  EXPECT_NE(startup.sender(), nullptr);
  EXPECT_FALSE(startup.ShouldDropVideo()) << "no adapter before a start";
  // Every other value selects the service's own road.
  for (const int32_t protocol : {kProtocolFlv, kProtocolRtmp, 7}) {
    // The protocol is read at each Init(), so the same startup changes road without being made
    // again.
    LocalProfile::GetInstance()->SetProtocol(protocol);
    startup.Init(false, 100);
    EXPECT_NE(dynamic_cast<PrivateDataSenderImpl*>(startup.sender()), nullptr) << protocol;
  }
  LiveStartup without_handler(nullptr, nullptr);
  without_handler.Init(false, 100);
  EXPECT_EQ(without_handler.data_sender(), nullptr) << "the own road needs its handler";
  // The flag is only stored; no Init() above has changed it.
  startup.set_living(true);
  EXPECT_TRUE(startup.living());
}

}  // namespace
}  // namespace media
