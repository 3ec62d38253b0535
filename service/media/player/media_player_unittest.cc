// The stream player against the real engine library and the loopback live-API peer: the play
// record the engine receives is read back from the play schedule request the peer recorded.
#include "service/media/player/media_player.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/message_loop/message_loop.h"
#include "service/media/media_delegate.h"
#include "service/media/player/player_param.h"
#include "service/media/player/test/recording_render_callback.h"
#include "testing/http_peer/http_peer_client.h"

namespace media {
namespace {

using sorvetil::http_peer::Answer;
using sorvetil::http_peer::HttpPeer;
using sorvetil::http_peer::RecordedRequest;
using test::RecordingRenderCallback;

// Records only the play status; the other delegate calls are ignored. `statuses` has no lock,
// because the player posts its events to the thread that runs the loop, which is also the test's
// thread.
class RecordingDelegate final : public MediaDelegate {
 public:
  void OnVolume(double) override {}
  void OnRender(const uint8_t*, int32_t, int32_t, int32_t) override {}
  void OnLiveStatus(bool, const std::string&) override {}
  void OnDeviceResult(int32_t, int32_t) override {}
  void OnUploadStatus(int32_t, const std::string&) override {}
  void OnPlayStatus(int32_t code, const std::string& message) override {
    statuses.emplace_back(code, message);
  }
  std::vector<std::pair<int32_t, std::string>> statuses;
};

// The value of `name` in a raw query; empty when it is missing.
std::string QueryValue(const std::string& query, const std::string& name) {
  // The '=' is part of the key and the comparison is made only at the start of a parameter, so a
  // name matches whole. With "AppId=77&Token=t" and "Token", the '&' is at 8, the next parameter
  // starts at 9, and substr(15, 1) gives "t".
  const std::string key = name + "=";
  size_t start = 0;
  // `start` may equal the size after a trailing '&', which compare accepts; after the last
  // parameter it is size + 1 and the loop ends.
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string::npos)
      end = query.size();
    if (query.compare(start, key.size(), key) == 0)
      return query.substr(start + key.size(), end - start - key.size());
    start = end + 1;
  }
  return std::string();
}

TEST(PlayerParamTest, DefaultsCutsAndZeroFill) {
  setenv("SORVETIL_DEFAULT_UPLOAD_TOKEN", "deployment-token", 1);
  struct Case {
    const char* token;
    const char* app_id;
    const char* expected_token;
    const char* expected_app_id;
  };
  // Null and empty texts both take the defaults; a page's own values win even while the deployment
  // token is set.
  const Case cases[] = {
      {nullptr, nullptr, "deployment-token", "101"},
      {"", "", "deployment-token", "101"},
      {"page-token", "7", "page-token", "7"},
  };
  for (const Case& c : cases) {
    const OstRtpPlayerParam param =
        MakePlayerParam("alias_1", c.token, c.app_id, "127.0.0.1:1", "AA_BB");
    EXPECT_STREQ(param.token, c.expected_token);
    EXPECT_STREQ(param.app_id, c.expected_app_id);
    EXPECT_STREQ(param.alias, "alias_1");
    EXPECT_STREQ(param.qapi_url, "127.0.0.1:1");
    EXPECT_STREQ(param.device_id, "AA_BB");
  }
  unsetenv("SORVETIL_DEFAULT_UPLOAD_TOKEN");
  EXPECT_STREQ(MakePlayerParam("a", nullptr, nullptr, "", "").token, "40712");

  // Each text is cut to its field minus one byte, and every byte after it is 0.
  const std::string huge(100000, 'z');
  const OstRtpPlayerParam cut = MakePlayerParam(huge, huge.c_str(), huge.c_str(), huge, huge);
  const std::pair<const char*, size_t> fields[] = {
      {cut.alias, sizeof(cut.alias)},     {cut.app_id, sizeof(cut.app_id)},
      {cut.token, sizeof(cut.token)},     {cut.qapi_url, sizeof(cut.qapi_url)},
      {cut.device_id, sizeof(cut.device_id)}};
  // Expecting a length of exactly size - 1 catches both a field cut too early and one left without
  // its terminator.
  for (const auto& [field, size] : fields) {
    EXPECT_EQ(std::strlen(field), size - 1);
    EXPECT_EQ(field[size - 1], '\0');
  }
  // Index 2 is the terminator of "ab", so the check of the filler starts at 3.
  const OstRtpPlayerParam short_one = MakePlayerParam("ab", "t", "1", "h", "d");
  for (size_t i = 3; i < sizeof(short_one.alias); ++i)
    ASSERT_EQ(short_one.alias[i], '\0') << i;
}

class MediaPlayerTest : public ::testing::Test {
 protected:
  // Proxy settings are removed so the engine's requests go straight to the loopback peer. The one
  // peer serves the whole suite, and SetUp resets it for each test.
  static void SetUpTestSuite() {
    unsetenv("http_proxy");
    unsetenv("HTTP_PROXY");
    setenv("NO_PROXY", "*", 1);
    peer_ = new HttpPeer;
    std::string error;
    ASSERT_TRUE(peer_->Start(&error)) << error;
  }
  static void TearDownTestSuite() {
    delete peer_;
    peer_ = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(peer_, nullptr);
    ASSERT_TRUE(peer_->Reset());
    // The schedule is held open: the players stay in their start until the test stops them.
    ASSERT_TRUE(peer_->SetDefault(sorvetil::http_peer::kPlayScheduleRoute, Answer::Hold(20000)));
    const std::string host = "127.0.0.1:" + std::to_string(peer_->port());
    // Play asks for the live-API host when it makes an adapter, so the address has to be in the
    // environment before a test's first Play.
    setenv("SORVETIL_LIVE_API_HOST", host.c_str(), 1);
    setenv("SORVETIL_STATS_HOST", host.c_str(), 1);
    player_ = std::make_unique<CMediaPlayer>(&delegate_, &renderer_);
  }
  void TearDown() override {
    // The player goes first, so its adapters are destroyed while the host variables still point at
    // the peer.
    player_.reset();
    unsetenv("SORVETIL_LIVE_API_HOST");
    unsetenv("SORVETIL_STATS_HOST");
  }

  // The play schedule requests recorded so far, waiting for `count`.
  std::vector<RecordedRequest> Schedules(int count) {
    std::vector<RecordedRequest> schedules;
    auto requests = peer_->Requests(0, count, 10000);
    if (!requests)
      return schedules;
    for (const RecordedRequest& request : *requests) {
      if (request.path == "/Play")
        schedules.push_back(request);
    }
    return schedules;
  }

  static inline HttpPeer* peer_ = nullptr;
  // Declared before the player, whose constructor takes the current message loop; the delegate and
  // renderer also come first, as the player keeps raw pointers to them.
  base::MessageLoop loop_;
  RecordingDelegate delegate_;
  RecordingRenderCallback renderer_;
  std::unique_ptr<CMediaPlayer> player_;
};

TEST_F(MediaPlayerTest, TheEngineAsksForTheDefaultAppIdAndTokenOrThePagesOwn) {
  player_->Play("alias_default", "", "", "", "");
  player_->Play("alias_page", "page-token", "77", "", "");
  const std::vector<RecordedRequest> schedules = Schedules(2);
  ASSERT_EQ(schedules.size(), 2u);
  // The two requests may arrive in either order, so each is recognised by its StreamName.
  for (const RecordedRequest& schedule : schedules) {
    const std::string alias = QueryValue(schedule.query, "StreamName");
    if (alias == "alias_default") {
      EXPECT_EQ(QueryValue(schedule.query, "AppId"), "101");
      EXPECT_EQ(QueryValue(schedule.query, "Token"), "40712");
    } else {
      EXPECT_EQ(alias, "alias_page");
      EXPECT_EQ(QueryValue(schedule.query, "AppId"), "77");
      EXPECT_EQ(QueryValue(schedule.query, "Token"), "page-token");
    }
  }
}

TEST_F(MediaPlayerTest, TwoAliasesKeepTwoAdaptersAndAStopTellsTheRendererAboutItsOwnOnly) {
  player_->Play("first", "", "", "", "");
  player_->Play("second", "", "", "", "");
  const uint64_t first = player_->PlayerKey("first");
  const uint64_t second = player_->PlayerKey("second");
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  EXPECT_NE(first, second);
  EXPECT_TRUE(player_->Find("first"));

  // Playing an alias again keeps its adapter.
  player_->Play("first", "", "", "", "");
  // The key is the adapter's address, so an equal key shows that the entry still holds the same
  // adapter.
  EXPECT_EQ(player_->PlayerKey("first"), first);

  player_->Stop("first");
  EXPECT_EQ(renderer_.stops(), std::vector<uint64_t>{first});
  EXPECT_FALSE(player_->Find("first"));
  EXPECT_TRUE(player_->Find("second"));
  EXPECT_EQ(player_->PlayerKey("second"), second);

  player_->StopAll();
  // The first key appears once: Stop had erased its entry, so StopAll met only the second.
  EXPECT_EQ(renderer_.stops(), (std::vector<uint64_t>{first, second}));
  EXPECT_FALSE(player_->Find("second"));
}

TEST_F(MediaPlayerTest, UnknownAliasesAndEmptyDevicesGiveMinusOne) {
  EXPECT_EQ(player_->Stop("never"), -1);
  EXPECT_EQ(player_->SetVolume("never", 0.5f), -1);
  EXPECT_EQ(player_->SetAudioDevice("never", "speaker"), -1);
  player_->Play("known", "", "", "", "");
  // The alias is known here, so the -1 comes from the empty device name.
  EXPECT_EQ(player_->SetAudioDevice("known", ""), -1);
  EXPECT_TRUE(renderer_.stops().empty());
  EXPECT_TRUE(player_->Find("known"));
}

// The adapters are built by hand and are not in the player's map: an event finds its alias through
// the adapter's user data alone. Five events go in and two come out; missing user data, an empty
// alias and a null adapter each lead to a drop.
TEST_F(MediaPlayerTest, EventsAreCopiedPostedAndDroppedWithoutAnAlias) {
  OstRtpPlayerParam param{};
  OstPlayerEngineAdapter with_alias(&param);
  char alias[] = "room_7";
  with_alias.SetUserdata(alias);
  OstPlayerEngineAdapter without_alias(&param);  // User data null.
  OstPlayerEngineAdapter empty_alias(&param);
  char empty[] = "";
  empty_alias.SetUserdata(empty);

  std::string engine_text = "rtc player first video frame";
  std::thread engine([&] {
    player_->onPlayerFirstPicture(&with_alias, 1002, engine_text.c_str());
    player_->onPlayerError(&with_alias, 103, nullptr);
    player_->onPlayerError(&without_alias, 100, "dropped");
    player_->onPlayerError(&empty_alias, 100, "dropped");
    player_->onPlayerError(nullptr, 100, "dropped");
  });
  // Joined before the text is overwritten, so a posted message that still pointed at it would come
  // out as '#' characters.
  engine.join();
  // The engine's text is gone once its callback returned.
  engine_text.assign(engine_text.size(), '#');
  EXPECT_TRUE(delegate_.statuses.empty()) << "posted, not called on the engine's thread";
  loop_.RunUntilIdle();
  const std::vector<std::pair<int32_t, std::string>> expected = {
      {1002, "rtc player first video frame"}, {103, ""}};
  EXPECT_EQ(delegate_.statuses, expected);
}

TEST_F(MediaPlayerTest, EventsPostedBeforeThePlayerWentAreDropped) {
  OstRtpPlayerParam param{};
  OstPlayerEngineAdapter adapter(&param);
  char alias[] = "gone";
  adapter.SetUserdata(alias);
  // The task is queued but has not run when the player is destroyed; its weak pointer is then
  // invalid, so running the loop calls nothing.
  player_->onPlayerError(&adapter, 102, "late");
  player_.reset();
  loop_.RunUntilIdle();
  EXPECT_TRUE(delegate_.statuses.empty());
}

TEST_F(MediaPlayerTest, PicturesReachTheRendererWithI420StridesAndBadOnesAreDropped) {
  std::vector<char> y(640 * 360, 16), u(320 * 180, 1), v(320 * 180, 2);
  char* planes[3] = {y.data(), u.data(), v.data()};
  // Never dereferenced, only turned into the key. The value needs more than 32 bits, so a key cut
  // to 32 bits would fail the comparison below.
  auto* key = reinterpret_cast<OstPlayerEngineAdapter*>(uintptr_t{0x7fff12345678});
  CMediaPlayer::OnRawVideo(key, planes, 640, 360);

  // Each of the next four calls breaks one condition: a missing plane, no plane array, a zero
  // width, a negative height.
  char* missing_u[3] = {y.data(), nullptr, v.data()};
  CMediaPlayer::OnRawVideo(key, missing_u, 640, 360);
  CMediaPlayer::OnRawVideo(key, nullptr, 640, 360);
  CMediaPlayer::OnRawVideo(key, planes, 0, 360);
  CMediaPlayer::OnRawVideo(key, planes, 640, -2);

  const std::vector<RecordingRenderCallback::Frame> frames = renderer_.frames();
  ASSERT_EQ(frames.size(), 1u);
  const RenderPictureDesc& picture = frames[0].picture;
  EXPECT_EQ(frames[0].key, uint64_t{0x7fff12345678});
  EXPECT_EQ(picture.y_stride, 640);
  EXPECT_EQ(picture.u_stride, 320);
  EXPECT_EQ(picture.v_stride, 320);
  EXPECT_EQ(picture.width, 640);
  EXPECT_EQ(picture.height, 360);
  // 230400 luma bytes plus two chroma planes of 57600.
  EXPECT_EQ(picture.byte_count, 345600u);
  EXPECT_EQ(frames[0].first_luma, 16);

  // Once the player is gone, pictures reach nothing.
  player_.reset();
  renderer_.Close();
  CMediaPlayer::OnRawVideo(key, planes, 640, 360);
  EXPECT_EQ(renderer_.frames().size(), 1u);
}

// Pictures keep arriving on an engine thread while the main thread destroys the player: none
// may reach the renderer after the destructor returned (TSan runs this too).
TEST_F(MediaPlayerTest, DestructionClosesThePicturePathWhilePicturesArrive) {
  std::vector<char> y(64 * 32, 1), u(32 * 16, 2), v(32 * 16, 3);
  std::atomic<bool> stop{false};
  std::atomic<int> delivered{0};
  std::thread engine([&] {
    char* planes[3] = {y.data(), u.data(), v.data()};
    for (int i = 0; i < 200000 && !stop.load(); ++i) {
      // A null adapter only makes the key 0; the picture is still delivered, as the planes and
      // sizes are what is checked.
      CMediaPlayer::OnRawVideo(nullptr, planes, 64, 32);
      delivered.fetch_add(1);
    }
  });
  // Waits until the calls are flowing, so the destructor runs against a busy picture path.
  while (delivered.load() < 50)
    std::this_thread::yield();
  player_.reset();
  renderer_.Close();
  const int after = delivered.load();
  // Fifty more calls are awaited after the destruction to give a late delivery the chance to show;
  // the second condition ends the wait if the engine thread has used up its 200000 rounds.
  while (delivered.load() < after + 50 && delivered.load() < 200000)
    std::this_thread::yield();
  stop.store(true);
  engine.join();
  EXPECT_GT(renderer_.frames().size(), 0u);
}

}  // namespace
}  // namespace media
