// Preview pictures from the fake service to the page's view: the picture states, what a
// hostile service may hand over, long runs that must leave no descriptor or GDI object
// behind, and the painted view judged by pngcheck and ffmpeg.
#include <dirent.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/bind.h"
#include "base/location.h"
#include "base/message_loop/message_loop.h"
#include "base/message_loop/message_loop_proxy.h"
#include "ipc_messages/broadcast_messages.h"
#include "plugins/launcher/window_handler_impl.h"
#include "testing/browser_host/launcher_fixture.h"
#include "testing/browser_host/view_surface.h"
#include "testing/media_tools/outside_tool.h"

namespace browser_host {
namespace {

using sorvetil::media_tools::MissingToolText;
using sorvetil::media_tools::RunCapture;
using sorvetil::media_tools::ToolInPath;

constexpr RECT kView = {0, 0, 520, 390};

struct Colour {
  uint8_t red, green, blue;
};

DWORD GdiObjects() { return GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS); }

int OpenDescriptors() {
  int count = 0;
  DIR* dir = ::opendir("/proc/self/fd");
  while (dirent* entry = ::readdir(dir)) count += entry->d_name[0] != '.';
  ::closedir(dir);
  return count - 1;  // the folder's own
}

void SetFlag(std::atomic<bool>* flag) { flag->store(true); }
void PostBack(scoped_refptr<base::MessageLoopProxy> ui, std::atomic<bool>* flag) {
  ui->PostTask(FROM_HERE, base::Bind(&SetFlag, flag));
}

class LauncherPreviewTest : public LauncherFixture {
 protected:
  LauncherPreviewTest() : folder_(folders_.app_data() + "/"), surface_(520, 390) {}

  std::string SolidFrame(const std::string& name, int width, int height, Colour colour) {
    return WriteSolidFrame(folder_ + name, width, height, colour.red, colour.green, colour.blue);
  }

  // The fake's steps of delivery `k`: once the page's k-th MSG_Gain arrived, `renders`, then
  // a MSG_StopDone, which the page sees after every picture before it.
  static void AddDelivery(Json::Value* steps, int k, const std::vector<Json::Value>& renders) {
    steps->append(WaitFor("MSG_Gain", k));
    for (const Json::Value& render : renders) steps->append(render);
    steps->append(Send("MSG_StopDone", List()));
  }
  // The page's side of delivery `k`: asks for it, and waits until its pictures were made into
  // bitmaps on the IPC thread and dealt with on the UI thread.
  void Deliver(int k) {
    Ask(k);
    Await();
  }
  void Ask(int k) {
    Page([k](launcher::LaunchContextImpl* page) { page->SetGain(k); });
  }
  void Await() {
    ASSERT_TRUE(delegate_->WaitForCount("StopDone", ++stop_dones_)) << RecordText();
    FlushPictures();
  }

  // Until every task handed to the IPC thread so far has run, and what those posted back to
  // the UI thread has run too: both loops run their tasks in order.
  void FlushPictures() {
    std::atomic<bool> done{false};
    Page([&](launcher::LaunchContextImpl* page) {
      ASSERT_TRUE(page->ipc_loop());
      page->ipc_loop()->PostTask(
          FROM_HERE,
          base::Bind(&PostBack, MessageLoop::current()->message_loop_proxy(), &done));
    });
    for (int i = 0; i < 5000 && !done.load(); ++i) {
      host_->RunOnUI([] {});
      if (!done.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(done.load());
  }

  // The fake services' record, for a failure's message.
  std::string RecordText() const {
    std::string text;
    for (const Json::Value& line : Record()) text += sorvetil::peer_process::ToJson(line) + "\n";
    return text;
  }

  void Paint() {
    surface_.Fill(kMarker[0], kMarker[1], kMarker[2]);
    Page([this](launcher::LaunchContextImpl* page) {
      page->GetWindowHandler()->Paint(surface_.dc(), &kView);
    });
  }
  bool ShowsBlack() {
    Paint();
    return surface_.HasColour(0, 0, 520, 390, 0, 0, 0);
  }
  // A 16:9 picture: 520 x 292 at the top-left corner, the rest of the view untouched.
  bool Shows(Colour c) {
    Paint();
    return surface_.HasColour(0, 0, 520, 292, c.red, c.green, c.blue) &&
           surface_.HasColour(0, 292, 520, 390, kMarker[0], kMarker[1], kMarker[2]);
  }
  bool HasPicture() {
    bool has = false;
    Page([&](launcher::LaunchContextImpl* page) { has = page->window_handler()->has_picture(); });
    return has;
  }

  const std::string folder_;
  ViewSurface surface_;
  size_t stop_dones_ = 0;
};

constexpr Colour kRed = {200, 10, 20};
constexpr Colour kGreen = {5, 180, 40};
constexpr Colour kBlue = {0, 30, 250};
constexpr int64_t kFrameBytes = 640 * 360 * 3;

TEST_F(LauncherPreviewTest, PictureStates) {
  const std::string red = SolidFrame("red.bgr", 640, 360, kRed);
  const std::string green = SolidFrame("green.bgr", 640, 360, kGreen);
  const std::string blue = SolidFrame("blue.bgr", 640, 360, kBlue);
  Json::Value steps = List(WaitFor("MSG_InitPlugin"));
  AddDelivery(&steps, 1, {Render(Section(red), kFrameBytes, 640, 360)});
  AddDelivery(&steps, 2, {Render(Section(blue, /*sealed=*/false), kFrameBytes, 640, 360)});
  AddDelivery(&steps, 3, {Render(Section(green), kFrameBytes, 640, 360)});
  AddDelivery(&steps, 4, {Render(Section(blue), kFrameBytes, 640, 360)});
  AddDelivery(&steps, 5, {Render(Section(blue), kFrameBytes, 640, 360)});
  SetScript(steps);

  // At the start: black, also after the launch.
  EXPECT_TRUE(ShowsBlack());
  Launch();
  ASSERT_TRUE(WaitForReceived(1));
  EXPECT_TRUE(ShowsBlack());
  // Enabled and waiting: still black.
  Page([](launcher::LaunchContextImpl* page) { page->SetDevice(0, 0, "{}"); });
  EXPECT_TRUE(ShowsBlack());
  // A picture shows.
  Deliver(1);
  EXPECT_TRUE(Shows(kRed));
  // A section that could be cut under the view shows nothing new: the picture before stays.
  Deliver(2);
  EXPECT_TRUE(Shows(kRed));
  Deliver(3);
  EXPECT_TRUE(Shows(kGreen));
  // Dropped: black; a picture arriving while disabled is deleted, not kept.
  Page([](launcher::LaunchContextImpl* page) { page->StartPreview(false); });
  EXPECT_TRUE(ShowsBlack());
  const DWORD objects = GdiObjects();
  Deliver(4);
  EXPECT_FALSE(HasPicture());
  EXPECT_EQ(GdiObjects(), objects);
  EXPECT_TRUE(ShowsBlack());
  // Enabled again: black until the next picture.
  Page([](launcher::LaunchContextImpl* page) { page->SetDeviceV2(0, 0, 0, "{}"); });
  EXPECT_TRUE(ShowsBlack());
  Deliver(5);
  EXPECT_TRUE(Shows(kBlue));
  EXPECT_EQ(GdiObjects(), objects + 1);
}

// Each way a picture is dropped shows black until SetDevice or SetDeviceV2 enables pictures
// and the next one arrives.
TEST_F(LauncherPreviewTest, EveryDropShowsBlackUntilPicturesAreEnabledAgain) {
  const std::string red = SolidFrame("red.bgr", 640, 360, kRed);
  const std::string green = SolidFrame("green.bgr", 640, 360, kGreen);
  enum class Drop { kStartPreviewFalse, kStopLive, kChannelError, kConflict };
  struct Case {
    const char* what;
    Drop drop;
    bool v2;
  };
  const Case cases[] = {{"StartPreview(false)", Drop::kStartPreviewFalse, false},
                        {"StopLive", Drop::kStopLive, true},
                        {"channel error", Drop::kChannelError, false},
                        {"conflict", Drop::kConflict, true}};
  size_t errors = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const char* enable = c.v2 ? "MSG_Set_DeviceV2" : "MSG_Set_Device";
    Json::Value steps = List(WaitFor("MSG_InitPlugin"));
    AddDelivery(&steps, 1, {Render(Section(red), kFrameBytes, 640, 360)});
    if (c.drop == Drop::kChannelError) {
      steps.append(WaitFor("MSG_Gain", 2));
      steps.append(Step("close", true));
    } else if (c.drop == Drop::kConflict) {
      steps.append(WaitFor("MSG_Gain", 2));
      steps.append(Send("MSG_Connect_Conflict", List()));
    }
    // Pictures are enabled again: the next picture comes.
    Json::Value again = List();
    again.append(WaitFor(enable, c.drop == Drop::kChannelError ? 1 : 2));
    again.append(Render(Section(green), kFrameBytes, 640, 360));
    again.append(Send("MSG_StopDone", List()));
    if (c.drop != Drop::kChannelError)
      for (const Json::Value& step : again) steps.append(step);
    SetScript(steps);

    Launch();
    Page([&](launcher::LaunchContextImpl* page) {
      if (c.v2) page->SetDeviceV2(0, 0, 0, "{}");
      else page->SetDevice(0, 0, "{}");
    });
    Deliver(1);
    ASSERT_TRUE(Shows(kRed));
    switch (c.drop) {
      case Drop::kStartPreviewFalse:
        Page([](launcher::LaunchContextImpl* page) { page->StartPreview(false); });
        break;
      case Drop::kStopLive:
        Page([](launcher::LaunchContextImpl* page) { page->StopLive(); });
        break;
      case Drop::kChannelError:
      case Drop::kConflict:
        Page([](launcher::LaunchContextImpl* page) { page->SetGain(2); });
        ASSERT_TRUE(delegate_->WaitForCount("NotifyError", ++errors));
        break;
    }
    EXPECT_FALSE(HasPicture());
    EXPECT_TRUE(ShowsBlack());
    // The service that comes back after a channel error plays the rest.
    if (c.drop == Drop::kChannelError) SetScript(again);
    Page([&](launcher::LaunchContextImpl* page) {
      if (c.v2) page->SetDeviceV2(0, 0, 0, "{}");
      else page->SetDevice(0, 0, "{}");
    });
    ASSERT_TRUE(delegate_->WaitForCount("StopDone", ++stop_dones_));
    FlushPictures();
    EXPECT_TRUE(Shows(kGreen));
  }
}

// What a hostile service may hand over as a picture: nothing new is shown, the picture
// before stays, and every descriptor that came with it is closed.
TEST_F(LauncherPreviewTest, BadPicturesKeepThePictureBeforeAndLeaveNothingOpen) {
  const std::string red = SolidFrame("red.bgr", 640, 360, kRed);
  const std::string blue = SolidFrame("blue.bgr", 640, 360, kBlue);
  IPC::Message no_attachment(IPC::MSG_ROUTING_NONE, MSG_Render::ID,
                             IPC::Message::PRIORITY_NORMAL);
  no_attachment.WriteUInt32(0);  // attachment 0 of none
  no_attachment.WriteUInt32(static_cast<uint32_t>(kFrameBytes));
  no_attachment.WriteInt(640);
  no_attachment.WriteInt(360);
  IPC::Message far_attachment(IPC::MSG_ROUTING_NONE, MSG_Render::ID,
                              IPC::Message::PRIORITY_NORMAL);
  far_attachment.WriteUInt32(7);
  far_attachment.WriteUInt32(static_cast<uint32_t>(kFrameBytes));
  far_attachment.WriteInt(640);
  far_attachment.WriteInt(360);
  Json::Value pipe(Json::objectValue);
  pipe["pipe"] = true;
  struct Case {
    const char* what;
    Json::Value step;
  };
  const Case cases[] = {
      {"size below what the rows need", Render(Section(blue), kFrameBytes - 1, 640, 360)},
      {"size above the section", Render(Section(blue, true, kFrameBytes - 3), kFrameBytes, 640, 360)},
      {"width 0", Render(Section(blue), kFrameBytes, 0, 360)},
      {"height 0", Render(Section(blue), kFrameBytes, 640, 0)},
      {"negative width", Render(Section(blue), kFrameBytes, -640, 360)},
      {"negative height", Render(Section(blue), kFrameBytes, 640, -360)},
      {"width above 4096", Render(Section(blue, true, 4100 * 3 * 4), 4100 * 3 * 4, 4100, 4)},
      {"height above 4096", Render(Section(blue, true, 4 * 4100), 4 * 4100, 1, 4100)},
      {"a pipe", Render(pipe, kFrameBytes, 640, 360)},
      {"an unsealed section", Render(Section(blue, false), kFrameBytes, 640, 360)},
      {"no attachment", Step("send_raw", Hex(no_attachment, no_attachment.size()))},
      {"an attachment index out of range",
       Step("send_raw", Hex(far_attachment, far_attachment.size()))},
  };
  Json::Value steps = List(WaitFor("MSG_InitPlugin"));
  AddDelivery(&steps, 1, {Render(Section(red), kFrameBytes, 640, 360)});
  int k = 1;
  for (const Case& c : cases) AddDelivery(&steps, ++k, {c.step});
  SetScript(steps);
  Launch();
  Page([](launcher::LaunchContextImpl* page) { page->SetDevice(0, 0, "{}"); });
  Deliver(1);
  ASSERT_TRUE(Shows(kRed));
  const int descriptors = OpenDescriptors();
  const DWORD objects = GdiObjects();
  k = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Deliver(++k);
    EXPECT_TRUE(Shows(kRed));
    EXPECT_EQ(OpenDescriptors(), descriptors);
    EXPECT_EQ(GdiObjects(), objects);
  }
  // The service's later messages still arrive: the channel stayed up throughout.
  EXPECT_EQ(delegate_->Count("NotifyError"), 0u);
}

// 1,000 pictures over two services: the first 500 with pictures switched on and off between
// every ten (and painted meanwhile), the second 500 with pictures off. Nothing is left open
// and no GDI object is left behind.
TEST_F(LauncherPreviewTest, AThousandPicturesLeaveNoDescriptorOrObjectBehind) {
  constexpr int kBatches = 50;
  constexpr int kPerBatch = 10;
  const std::string frame = SolidFrame("frame.bgr", 320, 180, kGreen);
  const Json::Value render = Render(Section(frame), 320 * 180 * 3, 320, 180);
  const std::vector<Json::Value> batch(kPerBatch, render);
  Json::Value steps = List(WaitFor("MSG_InitPlugin"));
  for (int k = 1; k <= kBatches; ++k) AddDelivery(&steps, k, batch);
  SetScript(steps);

  Launch();
  Deliver(1);
  const int descriptors = OpenDescriptors();
  const DWORD objects = GdiObjects();
  for (int k = 2; k <= kBatches; ++k) {
    Page([k](launcher::LaunchContextImpl* page) {
      if (k % 2 == 0) page->SetDevice(0, 0, "{}");
      else page->StartPreview(false);
    });
    // Painted while the IPC thread makes the batch's bitmaps.
    Ask(k);
    for (int i = 0; i < 3; ++i) Paint();
    Await();
  }
  // The last batch came while pictures were on: one picture is kept.
  EXPECT_TRUE(HasPicture());
  EXPECT_EQ(GdiObjects(), objects + 1);

  Launch();
  Page([](launcher::LaunchContextImpl* page) { page->StartPreview(false); });
  for (int k = 1; k <= kBatches; ++k) {
    Ask(k);
    Paint();
    Await();
  }
  EXPECT_FALSE(HasPicture());
  EXPECT_EQ(OpenDescriptors(), descriptors);
  EXPECT_EQ(GdiObjects(), objects);
  EXPECT_EQ(Starts().size(), 2u);
}

double Psnr(const std::string& command) {
  int status = 0;
  const std::string out = RunCapture(command + " 2>&1", &status);
  std::smatch match;
  static const std::regex kAverage("average:([0-9.]+|inf)");
  if (status != 0 || !std::regex_search(out, match, kAverage)) {
    ADD_FAILURE() << command << "\n" << out;
    return 0;
  }
  return match[1] == "inf" ? 1000 : std::stod(match[1]);
}

// One 640 x 360 frame of ffmpeg's test source, bottom-up as the service hands it over,
// painted into a 520 x 390 view: pngcheck accepts the saved view, its top-left 520 x 292 is
// ffmpeg's own area scaling of the frame within 35 dB, and the rows below keep the marker. The
// same frame upside down falls far below, so the verdict tells a flipped picture apart.
TEST_F(LauncherPreviewTest, ThePaintedViewAgainstFfmpegsAreaScaling) {
  for (const char* tool : {"ffmpeg", "pngcheck"}) ASSERT_TRUE(ToolInPath(tool)) << MissingToolText(tool);
  const std::string top_down = folder_ + "testsrc2.bgr";
  const std::string bottom_up = folder_ + "testsrc2_bottom_up.bgr";
  const std::string make =
      "timeout 60 ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=640x360 -frames:v 1 ";
  ASSERT_EQ(std::system((make + "-pix_fmt bgr24 -f rawvideo '" + top_down + "'").c_str()), 0);
  ASSERT_EQ(std::system((make + "-vf vflip -pix_fmt bgr24 -f rawvideo '" + bottom_up + "'").c_str()),
            0);
  Json::Value steps = List(WaitFor("MSG_InitPlugin"));
  AddDelivery(&steps, 1, {Render(Section(bottom_up), kFrameBytes, 640, 360)});
  SetScript(steps);
  Launch();
  Page([](launcher::LaunchContextImpl* page) { page->SetDeviceV2(0, 0, 0, "{}"); });

  // No picture yet: the whole view is black.
  EXPECT_TRUE(ShowsBlack());
  Deliver(1);
  Paint();
  EXPECT_TRUE(surface_.HasColour(0, 292, 520, 390, kMarker[0], kMarker[1], kMarker[2]));
  const std::string png = folder_ + "view.png";
  ASSERT_TRUE(surface_.SavePng(png));

  int status = 0;
  const std::string check = RunCapture("pngcheck '" + png + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << check;
  EXPECT_NE(check.find("OK"), std::string::npos) << check;
  EXPECT_NE(check.find("(520x390, 24-bit RGB"), std::string::npos) << check;

  // `ours` is the view's top-left 520 x 292, with `change` applied.
  const auto compare = [&](const std::string& change) {
    return "timeout 60 ffmpeg -nostdin -v info -i '" + png + "' -f rawvideo -pix_fmt bgr24 " +
           "-s 640x360 -i '" + top_down + "' -lavfi \"[0:v]crop=520:292:0:0" + change +
           ",format=rgb24[ours];[1:v]scale=520:292:flags=area,format=rgb24[theirs];" +
           "[ours][theirs]psnr\" -f null -";
  };
  const double psnr = Psnr(compare(""));
  EXPECT_GE(psnr, 35.0);
  RecordProperty("psnr_db", std::to_string(psnr));
  EXPECT_LT(Psnr(compare(",vflip")), 20.0)
      << "the verdict cannot tell a flipped picture (ours " << psnr << " dB)";
  EXPECT_LT(Psnr(compare(",colorchannelmixer=rr=0:rb=1:br=1:bb=0")), 25.0)
      << "the verdict cannot tell red and blue swapped (ours " << psnr << " dB)";
}

}  // namespace
}  // namespace browser_host
