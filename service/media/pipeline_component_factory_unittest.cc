#include "service/media/pipeline_component_factory.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/message_loop/message_loop.h"
#include "service/media/encode_context_component.h"
#include "service/media/live_event_handler.h"
#include "service/media/live_startup_component.h"
#include "service/media/player/media_player.h"
#include "service/media/player_component.h"
#include "service/media/record/record_startup.h"
#include "service/media/record_startup_component.h"
#include "service/media/render_callback.h"
#include "service/media/renderer_component.h"

namespace media {
namespace {

// A renderer with the player's face beside the provider's, as the preview renderer has.
class PictureRenderer final : public RendererComponent, public RenderCallback {
 public:
  bool StartThread() override { return true; }
  void SetPreviewSize(int32_t, int32_t) override {}
  void OnRenderFrame(uint64_t, const RenderPictureDesc& picture) override {
    widths.push_back(picture.width);
  }
  void OnRenderNotify(uint64_t) override {}
  void OnRenderStop(uint64_t) override {}
  std::vector<int32_t> widths;
};

class NullHandler final : public LiveEventHandler {
 public:
  void OnLiveStarted() override {}
  void OnQualityLevel(int32_t) override {}
  void OnLiveError(int32_t, const std::string&) override {}
  void OnUploadStatus(int32_t, const std::string&) override {}
};

TEST(PipelineComponentFactoryTest, TheRtpRoadsComponentsAreMadeAndJoined) {
  base::MessageLoop loop;
  PipelineComponentFactory factory;
  std::unique_ptr<EncodeContextComponent> context = factory.CreateEncodeContext();
  ASSERT_NE(context, nullptr);
  NullHandler handler;
  std::unique_ptr<LiveStartupComponent> startup =
      factory.CreateLiveStartup(context.get(), &handler);
  ASSERT_NE(startup, nullptr);
  EXPECT_EQ(startup->encode_context(), context.get());
  EXPECT_EQ(factory.CreateLiveStartup(nullptr, &handler)->encode_context(), nullptr);

  // The player hands its pictures to the renderer's RenderCallback face.
  PictureRenderer renderer;
  std::unique_ptr<PlayerComponent> player = factory.CreatePlayer(nullptr, &renderer);
  ASSERT_NE(player, nullptr);
  std::vector<char> y(16 * 8), u(8 * 4), v(8 * 4);
  char* planes[3] = {y.data(), u.data(), v.data()};
  CMediaPlayer::OnRawVideo(nullptr, planes, 16, 8);
  EXPECT_EQ(renderer.widths, std::vector<int32_t>{16});
  // Without a renderer the pictures go nowhere.
  player.reset();
  player = factory.CreatePlayer(nullptr, nullptr);
  CMediaPlayer::OnRawVideo(nullptr, planes, 16, 8);
  EXPECT_EQ(renderer.widths.size(), 1u);
}

// The provider records through what the factory makes: a record start-up on the factory's own
// encode context (the service recorded nothing while the factory made none). The whole loop
// judges the files it writes.
TEST(PipelineComponentFactoryTest, TheRecorderIsMadeOnTheFactorysEncodeContext) {
  base::MessageLoop loop;
  PipelineComponentFactory factory;
  std::unique_ptr<EncodeContextComponent> context = factory.CreateEncodeContext();
  std::unique_ptr<RecordStartupComponent> record = factory.CreateRecordStartup(context.get());
  ASSERT_NE(record, nullptr);
  EXPECT_NE(dynamic_cast<RecordStartup*>(record.get()), nullptr);
  // Without the factory's context there is no list to join.
  EXPECT_EQ(factory.CreateRecordStartup(nullptr), nullptr);
}

}  // namespace
}  // namespace media
