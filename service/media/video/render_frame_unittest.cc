/*
 * Feeds a RenderFrame formats, camera pictures, played pictures and audio levels from the test's
 * thread and checks what it hands back. Composition happens on the render thread, and finished
 * pictures reach the delegate through the test's own message loop, so a test has to run that loop,
 * normally with Flush, before it reads them. The expected sizes come from ComputeRenderLayout: a
 * picture is as wide as the canvas and as high as one cell. Colours are compared after the same
 * libyuv conversion, in B, G, R order with rows bottom-up.
 */
#include "service/media/video/render_frame.h"

#include <array>
#include <atomic>
#include <thread>
#include <vector>

#include "base/bind.h"
#include "base/message_loop/message_loop.h"
#include "base/run_loop.h"
#include "base/synchronization/waitable_event.h"
#include "base/test/scoped_log_capture.h"
#include "gtest/gtest.h"
#include "service/media/video/test/i420_test_pictures.h"
#include "service/media/video/test/recording_render_delegate.h"

namespace media {
namespace {

using Colour = std::array<uint8_t, 3>;
using test::FinishedPicture;
using test::RecordingRenderDelegate;

constexpr uint8_t kCameraY = 180, kCameraU = 90, kCameraV = 200;

class RenderFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    renderer_ = std::make_unique<RenderFrame>(&delegate_);
    ASSERT_TRUE(renderer_->StartThread());
  }

  // The camera's format as the router announces it, then one picture.
  void Capture(int width, int height, std::vector<uint8_t> picture = {}) {
    // An empty vector stands for "use the flat camera colour", so an empty buffer cannot be sent
    // through this helper.
    if (picture.empty()) picture = test::FlatI420(width, height, kCameraY, kCameraU, kCameraV);
    renderer_->OnVideoInitialized(VideoCaptureParams(width, height, 30, PIXEL_FORMAT_I420));
    VideoCaptureData data;
    data.data = Buffer::CopyFrom(picture.data(), static_cast<uint32_t>(picture.size()));
    renderer_->OnVideoReceived(data);
  }

  void Flush() { test::FlushRenderer(*renderer_); }

  // Needs at least one delivered picture, since back() on an empty vector is undefined. The
  // reference does not outlive the next delivery, which may move the vector's storage.
  const FinishedPicture& Last() const { return delegate_.pictures.back(); }

  // Declaration order matters: members are destroyed in reverse, so the renderer goes first, while
  // the delegate it points to and the loop still exist.
  base::MessageLoop loop_;
  RecordingRenderDelegate delegate_;
  std::unique_ptr<RenderFrame> renderer_;
};

TEST_F(RenderFrameTest, TheCameraAlone) {
  EXPECT_EQ(renderer_->render_size(), gfx::Size(320, 240));
  // The provider's size holds until the next picture's layout replaces it.
  renderer_->SetPreviewSize(-5, 480);
  // The negative width is clamped to 0 and the height is kept.
  EXPECT_EQ(renderer_->render_size(), gfx::Size(0, 480));
  EXPECT_EQ(renderer_->pre_render_size(), gfx::Size(0, 480));
  Capture(1280, 720);
  Flush();
  ASSERT_EQ(delegate_.pictures.size(), 1u);
  // 1280 x 9 = 720 x 16, so the camera gets the 800x450 landscape cell, and 800 x 450 x 3 bytes =
  // 1080000.
  EXPECT_EQ(Last().width, 800);
  EXPECT_EQ(Last().height, 450);
  EXPECT_EQ(Last().length, 1080000);

  Capture(640, 480);
  Flush();
  ASSERT_EQ(delegate_.pictures.size(), 2u);
  // 640 x 9 = 5760 but 480 x 16 = 7680, so this camera is not 16:9 and fills the 360x640 portrait
  // cell: 360 x 640 x 3 = 691200 bytes.
  EXPECT_EQ(Last().width, 360);
  EXPECT_EQ(Last().height, 640);
  EXPECT_EQ(Last().length, 691200);
  // Stretched: every pixel of the cell is the camera's.
  EXPECT_EQ(Last().PixelAt(0, 639), test::ConvertedColour(kCameraY, kCameraU, kCameraV));
  EXPECT_EQ(Last().PixelAt(359, 200), test::ConvertedColour(kCameraY, kCameraU, kCameraV));
  EXPECT_EQ(renderer_->render_size(), gfx::Size(360, 640));
  EXPECT_EQ(renderer_->pre_render_size(), gfx::Size(360, 640));
}

TEST_F(RenderFrameTest, PlayedStreamsTakeCellsInKeyOrder) {
  const std::vector<uint8_t> dark = test::FlatI420(640, 360, 40, 128, 128);
  const std::vector<uint8_t> grey = test::FlatI420(640, 360, 120, 128, 128);
  // A 64-bit key, as the player hands over an adapter's address.
  const uint64_t high_key = 0x7f00'1234'5678'9abcull;
  renderer_->OnRenderFrame(high_key, test::DescribePacked(dark, 640, 360));
  Capture(640, 480);
  Flush();
  ASSERT_EQ(delegate_.pictures.size(), 1u);
  EXPECT_EQ(Last().width, 720);
  EXPECT_EQ(Last().height, 640);
  // Two cells of 720 / 2 = 360 pixels: x = 100 lies in the camera's, x = 500 in the player's,
  // which starts at 360.
  EXPECT_EQ(Last().PixelAt(100, 300), test::ConvertedColour(kCameraY, kCameraU, kCameraV));
  EXPECT_EQ(Last().PixelAt(500, 300), test::ConvertedColour(40, 128, 128));

  // Key 7 arrives after the high key but sorts before it, so it takes the second cell and pushes
  // the earlier stream into the third. A key cut to 32 bits would still be above 7, so the order
  // alone does not show that all 64 bits are kept.
  renderer_->OnRenderFrame(7, test::DescribePacked(grey, 640, 360));
  Capture(640, 480);
  Flush();
  ASSERT_EQ(delegate_.pictures.size(), 2u);
  EXPECT_EQ(Last().width, 720);
  // Three cells are 720 / 3 = 240 wide and 1280 / 3 = 426 high after integer division. The picture
  // takes the cell's height, not the canvas's 640. The samples at x = 120, 360 and 600 are the
  // middles of the cells.
  EXPECT_EQ(Last().height, 426);
  EXPECT_EQ(renderer_->pre_render_size(), gfx::Size(240, 426));
  EXPECT_EQ(Last().PixelAt(120, 200), test::ConvertedColour(kCameraY, kCameraU, kCameraV));
  EXPECT_EQ(Last().PixelAt(360, 200), test::ConvertedColour(120, 128, 128));  // key 7
  EXPECT_EQ(Last().PixelAt(600, 200), test::ConvertedColour(40, 128, 128));   // high key

  // A 16:9 camera with players: its picture alone.
  Capture(1280, 720);
  Flush();
  EXPECT_EQ(Last().width, 800);
  EXPECT_EQ(Last().height, 450);
  // With two players stored, x = 700 would lie in the last of three 240-pixel cells; here the
  // camera's cell covers the whole canvas.
  EXPECT_EQ(Last().PixelAt(700, 200), test::ConvertedColour(kCameraY, kCameraU, kCameraV));

  // After the last stop the camera is alone again; an unknown key changes nothing.
  renderer_->OnRenderStop(high_key);
  renderer_->OnRenderStop(12345);
  renderer_->OnRenderStop(7);
  Capture(640, 480);
  Flush();
  EXPECT_EQ(Last().width, 360);
  EXPECT_EQ(Last().height, 640);
}

TEST_F(RenderFrameTest, BadPlayedPicturesAreIgnored) {
  const std::vector<uint8_t> picture = test::FlatI420(640, 360, 40, 128, 128);
  RenderPictureDesc no_plane = test::DescribePacked(picture, 640, 360);
  no_plane.v = nullptr;
  RenderPictureDesc short_stride = test::DescribePacked(picture, 640, 360);
  // A 640-pixel row needs 320 chroma bytes, so a stride of 100 would make rows overlap.
  short_stride.u_stride = 100;
  RenderPictureDesc huge = test::DescribePacked(picture, 640, 360);
  // The strides agree with the new width, yet the planes still point into a buffer of 640 x 360 x
  // 3 / 2 = 345600 bytes, far less than 8192 pixels a row would need.
  huge.width = huge.y_stride = 8192;
  huge.u_stride = huge.v_stride = 4096;
  for (const RenderPictureDesc& bad : {no_plane, short_stride, huge})
    renderer_->OnRenderFrame(1, bad);
  EXPECT_EQ(renderer_->played_picture_for_testing(1), nullptr);
  Capture(640, 480);
  Flush();
  ASSERT_EQ(delegate_.pictures.size(), 1u);
  EXPECT_EQ(Last().width, 360);  // No cell for the player.
}

TEST_F(RenderFrameTest, ThePlayedPictureBufferIsKeptWhileItsSizeIs) {
  const std::vector<uint8_t> a = test::FlatI420(640, 360, 40, 128, 128);
  const std::vector<uint8_t> b = test::FlatI420(320, 180, 90, 128, 128);
  renderer_->OnRenderFrame(3, test::DescribePacked(a, 640, 360));
  const Buffer* first = renderer_->played_picture_for_testing(3);
  ASSERT_NE(first, nullptr);
  renderer_->OnRenderFrame(3, test::DescribePacked(a, 640, 360));
  // The same address shows that a second picture of equal size reuses the stored buffer.
  EXPECT_EQ(renderer_->played_picture_for_testing(3), first);
  renderer_->OnRenderFrame(3, test::DescribePacked(b, 320, 180));
  const Buffer* second = renderer_->played_picture_for_testing(3);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(second->size(), 320u * 180 * 3 / 2);
  // The copy is taken at once: the player's planes may go after the call.
  Capture(640, 480);
  Flush();
  // Luma 90 belongs to the second picture, so the player's cell shows the replacement and not the
  // first one's 40.
  EXPECT_EQ(Last().PixelAt(500, 300), test::ConvertedColour(90, 128, 128));
}

TEST_F(RenderFrameTest, LevelBarAndVolume) {
  AudioParameters mic;
  mic.set_mix_level(0.42);
  renderer_->OnAudioInitialized(mic);
  // No Flush here: the volume is expected at the delegate by the time OnAudioInitialized returns.
  ASSERT_EQ(delegate_.volumes.size(), 1u);
  EXPECT_DOUBLE_EQ(delegate_.volumes[0], 0.42);

  const Colour bar = {0xFF, 0x92, 0x00};
  const Colour camera = test::ConvertedColour(kCameraY, kCameraU, kCameraV);
  struct Case {
    double level;
    int first_bar_row;  // -1: none.
    // Rows count from the bottom of the picture. The bar starts at row 25 and is 80 rows high at
    // full level: 0.5 gives 40 rows, 25 to 64, and 1.0 gives 25 to 104.
    int last_bar_row;
  } const cases[] = {{0.5, 25, 64}, {1.0, 25, 104}, {0.0, -1, -1}};
  for (const Case& c : cases) {
    AudioCaptureData packet;
    packet.level = c.level;
    // The level goes in before the picture, because the bar is drawn into pictures composed
    // afterwards.
    renderer_->OnAudioReceived(packet);
    Capture(640, 480);
    Flush();
    const FinishedPicture& picture = Last();
    for (int row = 0; row < picture.height; ++row) {
      const bool in_bar = c.first_bar_row >= 0 && row >= c.first_bar_row && row <= c.last_bar_row;
      ASSERT_EQ(picture.PixelAt(0, row), in_bar ? bar : camera) << c.level << " row " << row;
      ASSERT_EQ(picture.PixelAt(24, row), in_bar ? bar : camera) << c.level << " row " << row;
      // The bar covers columns 0 to 24, so column 25 is the first that must show the camera in
      // every row.
      ASSERT_EQ(picture.PixelAt(25, row), camera) << c.level << " row " << row;
    }
  }
}

TEST_F(RenderFrameTest, ShortPicturesAreDroppedWithoutAPicture) {
  renderer_->OnVideoInitialized(VideoCaptureParams(640, 480, 30, PIXEL_FORMAT_I420));
  // One byte less than the 460800 a 640x480 I420 picture needs, to test the exact limit.
  const std::vector<uint8_t> short_picture(640 * 480 * 3 / 2 - 1, 0x80);
  for (const uint32_t size : {0u, 1u, static_cast<uint32_t>(short_picture.size())}) {
    VideoCaptureData data;
    data.data = Buffer::CopyFrom(short_picture.data(), size);
    renderer_->OnVideoReceived(data);
  }
  // A record without a buffer, and a format the router never announced (zero size).
  renderer_->OnVideoReceived(VideoCaptureData());
  renderer_->OnVideoInitialized(VideoCaptureParams());
  // The 100 bytes keep Capture from building its own picture, so the zero size is met by a buffer
  // that is not empty.
  Capture(0, 0, std::vector<uint8_t>(100, 0));
  Flush();
  EXPECT_TRUE(delegate_.pictures.empty());
  // Zero here means the pictures were refused before composition, not merely left undelivered.
  EXPECT_EQ(renderer_->composed_pictures(), 0u);
}

// The render thread is held while 20 pictures arrive: two wait, the rest are dropped and
// counted, and once it goes on no more than three are composed.
TEST_F(RenderFrameTest, AtMostTwoPicturesWait) {
  base::WaitableEvent started(false, false);
  base::WaitableEvent release(false, false);
  renderer_->render_loop()->PostTask(
      FROM_HERE, base::Bind(
                     [](base::WaitableEvent* started, base::WaitableEvent* release) {
                       started->Signal();
                       release->Wait();
                     },
                     &started, &release));
  // Once this returns the render thread sits inside the blocking task, so it cannot take a picture
  // while the 20 arrive. The events live on this stack, and the Flush below lets the task finish
  // before they go.
  started.Wait();
  for (int i = 0; i < 20; ++i) Capture(640, 480);
  EXPECT_EQ(renderer_->pending_pictures().waiting(), 2);
  EXPECT_EQ(renderer_->pending_pictures().dropped(), 18u);
  release.Signal();
  Flush();
  EXPECT_LE(renderer_->composed_pictures(), 3u);
  EXPECT_EQ(delegate_.pictures.size(), 2u);
  EXPECT_EQ(renderer_->pending_pictures().peak(), 2);
  // Room again once the queue has drained.
  Capture(640, 480);
  Flush();
  EXPECT_EQ(delegate_.pictures.size(), 3u);
}

// A player thread adds, changes and stops streams while pictures are composed; every finished
// picture has one of the layouts those streams allow.
TEST_F(RenderFrameTest, PlayersAndCompositionAtOnce) {
  const std::vector<uint8_t> small = test::FlatI420(320, 180, 40, 128, 128);
  const std::vector<uint8_t> large = test::FlatI420(640, 360, 90, 128, 128);
  std::atomic<bool> done{false};
  std::thread player([&] {
    for (uint64_t round = 0; !done.load(); ++round) {
      // Keys run through 0, 1, 2 while the size alternates, so stored buffers keep being replaced.
      // Rounds 0, 5 and 10 stop keys 0, 1 and 2.
      renderer_->OnRenderFrame(round % 3, test::DescribePacked(round % 2 ? small : large,
                                                               round % 2 ? 320 : 640,
                                                               round % 2 ? 180 : 360));
      if (round % 5 == 0) renderer_->OnRenderStop((round / 5) % 3);
    }
  });
  for (int i = 0; i < 200; ++i) {
    Capture(640, 480);
    // Between flushes pictures may be dropped when two already wait, so the test makes no claim
    // about how many arrive.
    if (i % 10 == 0) Flush();
  }
  Flush();
  done.store(true);
  // Joined before the first ASSERT: a fatal assertion returns from the test, and destroying a
  // joinable std::thread terminates the process.
  player.join();
  ASSERT_FALSE(delegate_.pictures.empty());
  for (const FinishedPicture& picture : delegate_.pictures) {
    const bool one_cell = picture.width == 360 && picture.height == 640;
    // One to three players make two to four cells, whose heights are 1280 / 2 = 640, 1280 / 3 =
    // 426 and 1280 / 4 = 320.
    const bool side_by_side = picture.width == 720 && (picture.height == 640 ||
                                                       picture.height == 426 ||
                                                       picture.height == 320);
    ASSERT_TRUE(one_cell || side_by_side) << picture.width << "x" << picture.height;
    ASSERT_EQ(picture.length, picture.width * picture.height * 3);
  }
}

// Destroyed with pictures still queued: they are composed, their deliveries find the renderer
// gone and reach nobody.
TEST_F(RenderFrameTest, DestructionWithPicturesInFlight) {
  Capture(640, 480);
  Capture(640, 480);
  renderer_.reset();
  // Runs the deliveries already posted to this loop; without it the delegate would stay empty
  // whatever they did.
  base::RunLoop().RunUntilIdle();
  EXPECT_TRUE(delegate_.pictures.empty());
}

// Stands outside the fixture because SetUp there starts the render thread.
TEST(RenderFrameWithoutThreadTest, PicturesBeforeTheThreadStartsGoNowhere) {
  base::MessageLoop loop;
  RecordingRenderDelegate delegate;
  RenderFrame renderer(&delegate);
  renderer.OnVideoInitialized(VideoCaptureParams(640, 480, 30, PIXEL_FORMAT_I420));
  const std::vector<uint8_t> picture = test::FlatI420(640, 480, 1, 2, 3);
  VideoCaptureData data;
  data.data = Buffer::CopyFrom(picture.data(), static_cast<uint32_t>(picture.size()));
  renderer.OnVideoReceived(data);
  // The picture must not stay counted as waiting, since no thread would ever take it off the
  // count.
  EXPECT_EQ(renderer.pending_pictures().waiting(), 0);
  base::RunLoop().RunUntilIdle();
  EXPECT_TRUE(delegate.pictures.empty());
}

}  // namespace
}  // namespace media
