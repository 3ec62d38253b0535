#include "service/content/media_handler.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/process/tool_output_for_testing.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/simple_test_tick_clock.h"
#include "gtest/gtest.h"
#include "service/content/test/plugin_channel_test.h"
#include "testing/media_tools/outside_tool.h"

namespace content {
namespace {

using test::Messages;

constexpr base::TimeDelta Ms(int64_t ms) { return base::TimeDelta::FromMilliseconds(ms); }

// A picture of the renderer's layout: 24-bit rows, the bottom row first, with a pattern
// that differs in every row, column and channel.
struct Picture {
  Picture(int w, int h) : width(w), height(h), top_down(static_cast<size_t>(w) * h * 3) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c)
          top_down[(static_cast<size_t>(y) * w + x) * 3 + c] =
              static_cast<uint8_t>(x * 7 + y * 13 + c * 61);
    for (int y = 0; y < h; ++y) {
      const uint8_t* row = &top_down[static_cast<size_t>(h - 1 - y) * w * 3];
      bottom_up.insert(bottom_up.end(), row, row + w * 3);
    }
  }
  int32_t length() const { return static_cast<int32_t>(bottom_up.size()); }
  int width;
  int height;
  std::vector<uint8_t> top_down;
  std::vector<uint8_t> bottom_up;
};

int CountOpenDescriptors() {
  int count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (::readdir(dir)) ++count;
    ::closedir(dir);
  }
  return count;
}

class MediaHandlerTest : public test::PluginChannelTest {
 protected:
  void SetUp() override {
    PluginChannelTest::SetUp();
    Connect();
    handler_ = std::make_unique<MediaHandler>(&clock_);
  }
  void TearDown() override {
    handler_.reset();
    PluginChannelTest::TearDown();
  }

  // The 32-bit tick count the handler reads now.
  uint32_t Tick() const {
    return static_cast<uint32_t>(clock_.NowTicks().ToInternalValue() / 1000);
  }
  void AdvanceToTick(uint32_t tick) { clock_.Advance(Ms(static_cast<uint32_t>(tick - Tick()))); }

  void Render(const Picture& p) {
    handler_->OnRender(p.bottom_up.data(), p.length(), p.width, p.height);
  }

  base::SimpleTestTickClock clock_;
  std::unique_ptr<MediaHandler> handler_;
};

// The first picture only starts the clock; then at most one picture per 65 ms crosses, by
// the unsigned difference of the 32-bit tick count, so its wrap does no harm.
TEST_F(MediaHandlerTest, PicturesArePacedByTheTickCount) {
  const Picture picture(8, 4);
  struct Step {
    int64_t advance_ms;
    bool sent;
  };
  const Step steps[] = {{0, false}, {65, true}, {64, false}, {1, true}, {200, true}, {10, false}};
  for (const Step& step : steps) {
    clock_.Advance(Ms(step.advance_ms));
    Render(picture);
    EXPECT_EQ(Sent().size(), step.sent ? 1u : 0u) << "at " << Tick();
  }
  AdvanceToTick(0xFFFFFFF0u);
  Render(picture);
  EXPECT_EQ(Sent().size(), 1u);
  AdvanceToTick(0x00000020u);  // 48 ms later, across the wrap
  Render(picture);
  EXPECT_TRUE(Sent().empty());
  AdvanceToTick(0x00000040u);  // 80 ms after the last hand-over
  Render(picture);
  const Messages sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  MSG_Render::Param param;
  ASSERT_TRUE(MSG_Render::Read(sent[0].get(), &param));
  EXPECT_EQ(std::get<1>(param), 96u);
  EXPECT_EQ(std::get<2>(param), (RenderParam{8, 4}));
  ::close(std::get<0>(param).fd);
}

TEST_F(MediaHandlerTest, ASectionIsMadeForTwoPicturesOfItsSizeAndReused) {
  EXPECT_EQ(handler_->section_size(), 320u * 240u * 6u);
  const Picture large(720, 640);
  Render(large);  // dropped by the pacing, but the section is made for it first
  EXPECT_EQ(handler_->section_size(), 720u * 640u * 6u);
  EXPECT_EQ(base::SharedMemory::GetSectionSize(handler_->section_handle()),
            static_cast<off_t>((720 * 640 * 6 + 65535) / 65536 * 65536));
  const int section = handler_->section_handle();
  const Picture small(320, 240);
  clock_.Advance(Ms(65));
  Render(small);
  EXPECT_EQ(handler_->section_handle(), section);
  EXPECT_EQ(handler_->section_size(), 720u * 640u * 6u);
  EXPECT_EQ(Sent().size(), 1u);
}

// Page sizes are computed in 64 bits; a negative side or one above 4096 makes no section, and
// a handler without a section makes one of the next picture's own size.
TEST_F(MediaHandlerTest, SectionSizes) {
  const struct {
    int32_t width;
    int32_t height;
    uint32_t size;
  } cases[] = {
      {-1, 240, 0},  // 4,294,965,856 bytes in 32-bit arithmetic
      {240, -1, 0},
      {4097, 1, 0},
      {1, 4097, 0},
      {0, 480, 0},
      {640, 0, 0},
      {640, 480, 1843200},
      {4096, 4096, 100663296},
      {INT32_MIN, INT32_MIN, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    handler_->ResizeSection(c.width, c.height);
    EXPECT_EQ(handler_->section_size(), c.size);
    EXPECT_EQ(handler_->section_handle() >= 0, c.size > 0);
  }
  handler_->ResizeSection(-1, 240);
  const Picture picture(8, 4);
  Render(picture);
  EXPECT_EQ(handler_->section_size(), 8u * 4u * 6u);
  clock_.Advance(Ms(65));
  Render(picture);
  EXPECT_EQ(Sent().size(), 1u);
}

// What the plug-in gets: a read-only descriptor of the sealed section (judged by the kernel's
// fdinfo and by python3's fcntl), whose bytes are the picture (judged by ffmpeg: flipped
// back, against the picture drawn top-down, the PSNR is infinite).
TEST_F(MediaHandlerTest, ThePlugInGetsAReadOnlySealedSectionHoldingThePicture) {
  ASSERT_TRUE(base::testing::HaveTool("python3")) << base::testing::MissingToolText("python3");
  ASSERT_TRUE(base::testing::HaveTool("ffmpeg")) << base::testing::MissingToolText("ffmpeg");
  const Picture picture(64, 48);
  Render(picture);
  clock_.Advance(Ms(65));
  Render(picture);
  const Messages sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  MSG_Render::Param param;
  ASSERT_TRUE(MSG_Render::Read(sent[0].get(), &param));
  const int fd = std::get<0>(param).fd;
  ASSERT_GE(fd, 0);
  EXPECT_EQ(std::get<1>(param), static_cast<uint32_t>(picture.length()));

  std::string fdinfo;
  ASSERT_TRUE(base::ReadFileToString(
      base::FilePath("/proc/self/fdinfo/" + std::to_string(fd)), &fdinfo));
  EXPECT_NE(fdinfo.find("flags:\t02100000\n"), std::string::npos) << fdinfo;

  // python3 inherits a copy of the descriptor (one without close-on-exec).
  const int inherited = ::fcntl(fd, F_DUPFD, 100);
  ASSERT_GE(inherited, 100);
  int status = -1;
  const std::string seals = base::testing::RunPython(
      "import fcntl, os, sys\n"
      "fd = int(open(sys.argv[1]).read())\n"
      "print(fcntl.fcntl(fd, fcntl.F_GET_SEALS),\n"
      "      fcntl.fcntl(fd, fcntl.F_GETFL) & os.O_ACCMODE == os.O_RDONLY)\n",
      std::to_string(inherited), &status);
  ::close(inherited);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(seals, "7 True\n");

  // It cannot be mapped for writing; read-only, it holds the picture.
  EXPECT_EQ(::mmap(nullptr, picture.bottom_up.size(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0),
            MAP_FAILED);
  void* view = ::mmap(nullptr, picture.bottom_up.size(), PROT_READ, MAP_SHARED, fd, 0);
  ASSERT_NE(view, MAP_FAILED);
  base::ScopedTempDir dir;
  ASSERT_TRUE(dir.CreateUniqueTempDir());
  const base::FilePath received = dir.GetPath().Append("received.bgr");
  const base::FilePath drawn = dir.GetPath().Append("drawn.bgr");
  ASSERT_EQ(base::WriteFile(received, static_cast<const char*>(view), picture.length()),
            picture.length());
  ::munmap(view, picture.bottom_up.size());
  ::close(fd);
  ASSERT_EQ(base::WriteFile(drawn, reinterpret_cast<const char*>(picture.top_down.data()),
                            picture.length()),
            picture.length());
  const std::string raw = "-f rawvideo -pix_fmt bgr24 -s 64x48 -i ";
  const std::string out = sorvetil::media_tools::RunCapture(
      "ffmpeg -hide_banner -nostdin " + raw + received.value() + " " + raw + drawn.value() +
          " -filter_complex '[0:v]vflip[f];[f][1:v]psnr' -f null - 2>&1",
      &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("average:inf"), std::string::npos) << out;
}

// The service closes its copy of every descriptor it hands over: over 2,000 pictures the
// process's descriptors stay as many as after the first, which opened the one read-only reopen
// kept with the section. A new section takes its own: the plug-in never gets the old one.
TEST_F(MediaHandlerTest, HandingOverLeavesNoDescriptorBehind) {
  const Picture picture(32, 16);
  Render(picture);
  // A round trip first: the IO thread has made what it makes lazily, and has let go of every
  // message it wrote.
  EXPECT_TRUE(Sent().empty());
  const int before = CountOpenDescriptors();
  auto section_inode = [](int fd) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 ? status.st_ino : 0;
  };
  for (int i = 0; i < 2000; ++i) {
    clock_.Advance(Ms(65));
    Render(picture);
    auto message = plugin_.WaitForMessage();
    ASSERT_TRUE(message) << i;
    ASSERT_EQ(message->type(), MSG_Render::ID);
    ASSERT_EQ(message->file_descriptors().size(), 1u);
    if (i == 0) {
      EXPECT_EQ(section_inode(message->file_descriptors()[0]),
                section_inode(handler_->section_handle()));
    }
  }
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(CountOpenDescriptors(), before + 1);

  const ino_t old_section = section_inode(handler_->section_handle());
  handler_->ResizeSection(64, 32);
  EXPECT_EQ(CountOpenDescriptors(), before);
  ASSERT_NE(section_inode(handler_->section_handle()), old_section);
  clock_.Advance(Ms(65));
  Render(picture);
  auto message = plugin_.WaitForMessage();
  ASSERT_TRUE(message);
  ASSERT_EQ(message->file_descriptors().size(), 1u);
  EXPECT_EQ(section_inode(message->file_descriptors()[0]),
            section_inode(handler_->section_handle()));
  message.reset();
  handler_.reset();
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(CountOpenDescriptors(), before - 1) << "the section and its reopen are closed";
}

// When no read-only descriptor can be made (here the section's descriptor is a socket, which
// cannot be reopened), no MSG_Render goes out.
TEST_F(MediaHandlerTest, WithoutADescriptorNoPictureIsAnnounced) {
  int sockets[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
  ASSERT_EQ(::dup2(sockets[0], handler_->section_handle()), handler_->section_handle());
  ::close(sockets[0]);
  ::close(sockets[1]);
  const Picture picture(8, 4);
  Render(picture);
  clock_.Advance(Ms(65));
  Render(picture);
  EXPECT_TRUE(Sent().empty());
}

TEST_F(MediaHandlerTest, StatusTextsReachThePlugInAsUtf16) {
  base::ScopedLogCapture log;
  handler_->OnLiveStatus(false, "直播中断");
  handler_->OnLiveStatus(true, "");
  handler_->OnUploadStatus(1001, "拒绝");
  handler_->OnPlayStatus(1002, "首帧 ok");
  handler_->OnVolume(0.5);
  handler_->OnVolume(1.5);
  const Messages sent = Sent();
  ASSERT_EQ(TypesOf(sent), (std::vector<uint32_t>{MSG_LiveStatus::ID, MSG_LiveStatus::ID,
                                                  MSG_UploadStatus::ID, MSG_PlayStatus::ID,
                                                  MSG_Volume::ID, MSG_Volume::ID}));
  MSG_LiveStatus::Param live;
  ASSERT_TRUE(MSG_LiveStatus::Read(sent[0].get(), &live));
  EXPECT_EQ(live, std::make_tuple(false, std::u16string(u"直播中断")));
  ASSERT_TRUE(MSG_LiveStatus::Read(sent[1].get(), &live));
  EXPECT_EQ(live, std::make_tuple(true, std::u16string()));
  MSG_UploadStatus::Param upload;
  ASSERT_TRUE(MSG_UploadStatus::Read(sent[2].get(), &upload));
  EXPECT_EQ(upload, std::make_tuple(1001, std::u16string(u"拒绝")));
  MSG_PlayStatus::Param play;
  ASSERT_TRUE(MSG_PlayStatus::Read(sent[3].get(), &play));
  EXPECT_EQ(play, std::make_tuple(1002, std::u16string(u"首帧 ok")));
  double level = 0;
  ASSERT_TRUE(MSG_Volume::Read(sent[5].get(), &level));
  EXPECT_EQ(level, 1.5);
  EXPECT_EQ(log.Count("OnPlayStatus:1002  首帧 ok"), 1u);
  EXPECT_EQ(log.Count("Check failed: (volume >= 0.0) && (volume <= 1.0). "), 1u);
}

// Without a channel a message has nowhere to go; nothing is kept but the section's one
// read-only reopen.
TEST_F(MediaHandlerTest, WithoutAChannelNothingIsSent) {
  SetBroadcastContext(nullptr);
  const int before = CountOpenDescriptors();
  const Picture picture(8, 4);
  Render(picture);
  for (int i = 0; i < 3; ++i) {
    clock_.Advance(Ms(65));
    Render(picture);
  }
  handler_->OnLiveStatus(true, "");
  handler_->OnDeviceResult(640, 480);
  EXPECT_EQ(CountOpenDescriptors(), before + 1);
  SetBroadcastContext(&context_);
  EXPECT_TRUE(Sent().empty());
}

}  // namespace
}  // namespace content
