/*
 * Checks the controller by feeding it real catalog messages and comparing what two observers write
 * into one shared log. The fixture registers the observers as A and B, and Dispatch returns the
 * log lines of a single message. One table, ServiceMessageRows, pairs each handled message with
 * its expected text; one test sends the rows whole and another sends them cut at each length.
 * Further tests cover channel events, device ids, unexpected types, malformed counts and
 * descriptors left open.
 */
#include "plugins/launcher/service_controllor.h"

#include <dirent.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/strings/super_fast_hash.h"
#include "base/strings/utf_string_conversions.h"
#include "base/test/scoped_log_capture.h"
#include "gtest/gtest.h"
#include "ipc_messages/broadcast_messages.h"

namespace launcher {
namespace {

// The controller goes by the type alone, so the messages need no real route.
constexpr int32_t kRouting = IPC::MSG_ROUTING_NONE;

std::string Text(const std::u16string& text) { return base::UTF16ToUTF8(text); }

// Writes each device as id/unique_id/name/flag with a closing semicolon: a flagged device "none"
// without a unique id gives "[0//none/1;]", and an empty list gives "[]".
std::string Describe(const DeviceList& list) {
  std::ostringstream out;
  out << "[";
  for (const DeviceEntry& d : list) out << d.id << "/" << d.unique_id << "/" << d.name << "/" << d.flag << ";";
  return out.str() + "]";
}

// Writes what each notification carried into a log shared by both observers, tagged with the
// observer, so the log shows the order of the observers too.
class RecordingObserver : public ServiceObserver {
 public:
  // Keeps both pointers without copying, so the tag and the log must outlive the observer.
  RecordingObserver(const char* tag, std::vector<std::string>* log) : tag_(tag), log_(log) {}

  void OnServiceConnected() override { Add("Connected"); }
  void OnServiceError() override { Add("Error"); }
  void OnConnectConflict() override { Add("Conflict"); }
  // Logs the section's real size next to the size the message claims. The two are independent: the
  // table's row has a section of 4096 bytes and a claimed size of 921600. A descriptor closed too
  // early would show as -1.
  void OnRender(base::SharedMemoryHandle section, uint32_t size, RenderParam param) override {
    struct stat st;
    // The descriptor is open for the call: a section of the size it was made with.
    const long long section_size = ::fstat(section, &st) == 0 ? st.st_size : -1;
    Add("Render(" + std::to_string(section_size) + "," + std::to_string(size) + "," +
        std::to_string(param.width) + "x" + std::to_string(param.height) + ")");
  }
  void OnReceivedDevices(DeviceList video, DeviceList audio) override {
    Add("Devices(" + Describe(video) + Describe(audio) + ")");
  }
  void OnReceivedDevicesV2(DeviceList video, DeviceList audio, DeviceList speakers) override {
    Add("DevicesV2(" + Describe(video) + Describe(audio) + Describe(speakers) + ")");
  }
  void OnSetDeviceResult(bool success, std::u16string description,
                         std::u16string info) override {
    // std::to_string turns the bool into 0 or 1, so the expected texts hold digits and not words.
    Add("SetDeviceResult(" + std::to_string(success) + "," + Text(description) + "," +
        Text(info) + ")");
  }
  void OnGetStream(std::string stream) override { Add("GetStream(" + stream + ")"); }
  // std::to_string prints six decimals: 0.5 is logged as "Volume(0.500000)".
  void OnGetVolume(double level) override { Add("Volume(" + std::to_string(level) + ")"); }
  void OnLiveStatus(bool ok, std::u16string text) override {
    Add("LiveStatus(" + std::to_string(ok) + "," + Text(text) + ")");
  }
  void OnUploadStatus(int32_t code, std::u16string text) override {
    Add("UploadStatus(" + std::to_string(code) + "," + Text(text) + ")");
  }
  void OnStatusReport(std::string header, std::string report) override {
    Add("StatusReport(" + header + "," + report + ")");
  }
  void OnStopDone() override { Add("StopDone"); }
  void OnPlayStatus(int32_t code, std::u16string text) override {
    Add("PlayStatus(" + std::to_string(code) + "," + Text(text) + ")");
  }
  void OnLaunchFailed() override { Add("LaunchFailed"); }

 private:
  void Add(const std::string& what) { log_->push_back(std::string(tag_) + what); }

  const char* tag_;
  std::vector<std::string>* log_;
};

// The observers are members and are destroyed before `controller_`, so the destructor unregisters
// them while they still exist. The controller lives on the heap behind a scoped_refptr because its
// own destructor is private.
class ServiceControllorTest : public ::testing::Test {
 protected:
  ServiceControllorTest() : controller_(new ServiceControllor), first_("A:", &log_), second_("B:", &log_) {
    // The order of these two calls is what the tests expect in the log: A before B.
    controller_->AddObserver(&first_);
    controller_->AddObserver(&second_);
  }
  ~ServiceControllorTest() override {
    controller_->RemoveObserver(&first_);
    controller_->RemoveObserver(&second_);
  }

  // The log of one message; cleared for the next.
  std::vector<std::string> Dispatch(const IPC::Message& message) {
    log_.clear();
    controller_->OnMessageReceived(message);
    // Returned as a copy, so a later Dispatch does not change a result the test still holds.
    return log_;
  }

  scoped_refptr<ServiceControllor> controller_;
  std::vector<std::string> log_;
  RecordingObserver first_;
  RecordingObserver second_;
};

// Counts the entries of /proc/self/fd, leaving out "." and "..". The descriptor that opendir
// itself uses is counted too, which cancels out when two counts are compared.
int OpenDescriptorCount() {
  int count = 0;
  DIR* dir = ::opendir("/proc/self/fd");
  while (dirent* entry = ::readdir(dir)) count += entry->d_name[0] != '.';
  ::closedir(dir);
  return count;
}

// Makes an anonymous memory file of `size` bytes, the size fstat later reports. The caller closes
// it.
int NewSection(size_t size) {
  int fd = ::memfd_create("section", MFD_CLOEXEC);
  EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
  return fd;
}

struct Row {
  // Returns a new message that the caller owns. Being a function, it lets one table serve tests
  // that each need fresh messages.
  std::function<IPC::Message*()> make;
  std::string call;  // What each observer is told.
};

// Holds one row for each type that OnMessageReceived handles; a new case there needs a row here to
// be covered by both table tests. `section` is borrowed and must stay open while the rows are
// used.
std::vector<Row> ServiceMessageRows(int section) {
  const std::string cam = "\\\\?\\usb#vid_046d&pid_0825";
  // Computed with the same base::Hash as the controller, so these rows cannot notice a change of
  // the hash itself; the device id test compares it with SuperFastHash.
  const uint32_t cam_id = base::Hash(cam);
  const std::string ids = std::to_string(cam_id);
  return {
      {[] { return new MSG_Connect_Conflict(kRouting); }, "Conflict"},
      {[=] { return new MSG_Devices(kRouting, {{cam, "HD 摄像头", true}, {"", "none", true}}, {{"mic", "Mic", true}}); },
       "Devices([" + ids + "/" + cam + "/HD 摄像头/1;0//none/1;][" +
           std::to_string(base::Hash("mic")) + "/mic/Mic/0;])"},
      // Empty lists still reach the page.
      {[] { return new MSG_DevicesV2(kRouting, {}, {}, {}); }, "DevicesV2([][][])"},
      {[] { return new MSG_Set_Device_Result(kRouting, false, u"设备被占用", u"640x480"); },
       "SetDeviceResult(0,设备被占用,640x480)"},
      {[] { return new MSG_Volume(kRouting, 0.5); }, "Volume(0.500000)"},
      {[=] { return new MSG_Render(kRouting, IPC::FileDescriptorForTransit{section}, 921600, RenderParam{640, 480}); },
       "Render(4096,921600,640x480)"},
      {[] { return new MSG_GetStream(kRouting, "stream-1"); }, "GetStream(stream-1)"},
      {[] { return new MSG_LiveStatus(kRouting, false, u"网络错误导致直播中断,错误码:104"); },
       "LiveStatus(0,网络错误导致直播中断,错误码:104)"},
      {[] { return new MSG_StatusReport(kRouting, "header", "{\"fps\":25}"); },
       "StatusReport(header,{\"fps\":25})"},
      {[] { return new MSG_UploadStatus(kRouting, -5, u"x"); }, "UploadStatus(-5,x)"},
      {[] { return new MSG_StopDone(kRouting); }, "StopDone"},
      {[] { return new MSG_PlayStatus(kRouting, 1002, u"首帧"); }, "PlayStatus(1002,首帧)"},
  };
}

TEST_F(ServiceControllorTest, EveryServiceMessageReachesEachObserverOnceInRegistrationOrder) {
  const int section = NewSection(4096);
  for (const Row& row : ServiceMessageRows(section)) {
    std::unique_ptr<IPC::Message> message(row.make());
    SCOPED_TRACE(row.call);
    // Comparing the whole log catches a missing call, a repeated one and a swapped order at once.
    EXPECT_EQ(Dispatch(*message), (std::vector<std::string>{"A:" + row.call, "B:" + row.call}));
  }
  ::close(section);
}

TEST_F(ServiceControllorTest, ChannelEventsReachEachObserver) {
  // The peer's pid is not passed on, so the expected line is just "Connected".
  controller_->OnChannelConnected(1234);
  controller_->OnChannelError();
  controller_->OnLaunchFailed();
  EXPECT_EQ(log_, (std::vector<std::string>{"A:Connected", "B:Connected", "A:Error", "B:Error",
                                            "A:LaunchFailed", "B:LaunchFailed"}));
}

TEST_F(ServiceControllorTest, DeviceIdsAreTheHashOfTheUniqueIdAndZeroWhenItIsEmpty) {
  // Two devices share a unique id but differ in name and flag, and the third has none, so one list
  // covers duplicates, flags and the empty id.
  const std::vector<DeviceInfo> devices = {{"same", "one", true}, {"same", "two", false}, {"", "none", true}};
  const DeviceList video = ServiceControllor::ToDeviceList(devices, true);
  const DeviceList audio = ServiceControllor::ToDeviceList(devices, false);
  ASSERT_EQ(video.size(), 3u);
  // The length 4 leaves out the terminating zero, as the hash of the string "same" does.
  EXPECT_EQ(video[0].id, base::SuperFastHash("same", 4));
  EXPECT_EQ(video[0].id, video[1].id);
  EXPECT_EQ(video[2].id, 0u);
  EXPECT_TRUE(video[0].flag);
  EXPECT_FALSE(video[1].flag);
  // The flag means something for cameras only.
  EXPECT_FALSE(audio[0].flag);
  EXPECT_EQ(audio[1].name, "two");
}

TEST_F(ServiceControllorTest, MessagesThePlugInDoesNotExpectAreIgnored) {
  // Commands that go to the service, and two messages made from bare type numbers; each has to end
  // in the default case of the switch.
  const IPC::Message* echoed[] = {
      new MSG_StartLive(kRouting, u"{}"), new MSG_InitPlugin(kRouting, 1, 2, "", 3, 4),
      new MSG_StopLive(kRouting), new MSG_SetInfo(kRouting, u"{}"),
      new IPC::Message(kRouting, 0x1FFFF, IPC::Message::PRIORITY_NORMAL),
      new IPC::Message(kRouting, 0xFFFF, IPC::Message::PRIORITY_NORMAL)};
  for (const IPC::Message* message : echoed) {
    EXPECT_TRUE(Dispatch(*message).empty()) << message->type();
    // The array holds raw pointers, so the loop frees each message, after its type was used for
    // the failure text.
    delete message;
  }
}

// The payload of `message` cut to `length` bytes, under the same header.
std::unique_ptr<IPC::Message> Truncated(const IPC::Message& message, size_t length) {
  // Keeping the type sends the cut message to the same reader as the whole one. Only payload bytes
  // are copied, not an attached descriptor, so the picture test below builds its broken message
  // with a real one.
  auto cut = std::make_unique<IPC::Message>(message.routing_id(), message.type(),
                                            IPC::Message::PRIORITY_NORMAL);
  if (length) cut->WriteBytes(message.payload(), length);
  return cut;
}

TEST_F(ServiceControllorTest, UnreadableMessagesAreDroppedSilently) {
  // Created before the first dispatch, so that the check at the end of the test covers all of
  // them.
  base::ScopedLogCapture logs;
  const int section = NewSection(4096);
  int checked = 0;
  for (const Row& row : ServiceMessageRows(section)) {
    std::unique_ptr<IPC::Message> whole(row.make());
    // Stops one byte short of the full payload, which would be readable. Messages without fields
    // add no cuts: their cases read nothing and would notify whatever the payload.
    for (size_t length = 0; length < whole->payload_size(); ++length) {
      SCOPED_TRACE(row.call + " cut to " + std::to_string(length));
      EXPECT_TRUE(Dispatch(*Truncated(*whole, length)).empty());
      ++checked;
    }
  }
  ::close(section);
  // Guards against a loop that passes because it hardly ran.
  EXPECT_GT(checked, 100);

  // Counts a peer may send: negative, or records that would need 2^31 bytes or more.
  const int counts[] = {-1, INT_MIN, static_cast<int>(INT_MAX / sizeof(DeviceInfo)) + 1, INT_MAX,
                        // Within the limit, but far more than the payload holds.
                        1000000};
  // The third count is the smallest whose records exceed INT_MAX bytes. Were a record 80 bytes,
  // INT_MAX / 80 + 1 is 26843546, and 26843546 * 80 is 2147483680, just past 2^31.
  for (int count : counts) {
    for (uint32_t type : {MSG_Devices::ID, MSG_DevicesV2::ID}) {
      IPC::Message message(kRouting, type, IPC::Message::PRIORITY_NORMAL);
      message.WriteInt(count);
      // Together with the next line this leaves eight bytes after the count, far too few for even
      // the count of 1000000.
      message.WriteInt(0);
      message.WriteInt(0);
      EXPECT_TRUE(Dispatch(message).empty()) << count;
    }
  }
  // A double whose length field is not 8.
  IPC::Message volume(kRouting, MSG_Volume::ID, IPC::Message::PRIORITY_NORMAL);
  volume.WriteInt(4);
  volume.WriteDouble(0.5);
  EXPECT_TRUE(Dispatch(volume).empty());
  EXPECT_TRUE(logs.lines().empty());
}

// Reading the descriptor field hands out a copy of the descriptor; whether the rest of the
// message reads or not, that copy is closed once the observers are done.
TEST_F(ServiceControllorTest, EveryPictureMessageClosesTheDescriptorItsReadMade) {
  const int section = NewSection(4096);
  // Taken after the section is made, so the section is in both counts. A single descriptor left
  // open per round would add 1000.
  const int before = OpenDescriptorCount();
  for (int i = 0; i < 1000; ++i) {
    IPC::Message broken(kRouting, MSG_Render::ID, IPC::Message::PRIORITY_NORMAL);
    ASSERT_TRUE(broken.WriteFileDescriptor(section));
    // The descriptor and the size read well and the read fails on the third field, which takes
    // OnMessageRender through its early return with a descriptor in hand.
    broken.WriteUInt32(4096);  // The picture's size is missing.
    EXPECT_TRUE(Dispatch(broken).empty());

    MSG_Render whole(kRouting, IPC::FileDescriptorForTransit{section}, 4096, RenderParam{32, 32});
    // Two lines, one for each observer: this is the path where the read succeeds.
    EXPECT_EQ(Dispatch(whole).size(), 2u);
  }
  // Only the messages' own attachments were open meanwhile, and they went with the messages.
  EXPECT_EQ(OpenDescriptorCount(), before);
  ::close(section);
}

}  // namespace
}  // namespace launcher
