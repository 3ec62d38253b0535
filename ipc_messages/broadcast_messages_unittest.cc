/*
 * Checks the message catalog against bytes from a separate python3 encoder, and checks that
 * malformed payloads are refused and logged. Typed samples are stored behind type-erased
 * functions, so one loop can build each message, compare its hex text with the reference, and pass
 * it through a simulated receiver that reads and rewrites it. The malformed cases work the other
 * way: they fill a bare message by hand and give it to the typed reader. The fixture opens a
 * memory file before each of its tests, because the render sample needs a real descriptor.
 */
#include "ipc_messages/broadcast_messages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "base/test/scoped_log_capture.h"
#include "gtest/gtest.h"

namespace {

std::string ToHex(const IPC::Message& m) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (size_t i = 0; i < m.size(); ++i) {
    // Without the cast a byte of 0x80 or more could be negative and index before the digits. 0xFE
    // becomes "fe".
    const auto byte = static_cast<unsigned char>(m.data()[i]);
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

// Runs the independent python3 encoder and returns its bytes by message name.
std::map<std::string, std::string> ReferenceEncoding() {
  // Stays empty when the pipe cannot be opened; the caller's count check then fails the test.
  std::map<std::string, std::string> by_name;
  FILE* pipe = ::popen("python3 " IPC_MESSAGES_WIRE_SCRIPT, "r");
  if (!pipe) return by_name;
  // The widths in the fscanf format are one below the buffer sizes, 127 for 128 and 65535 for
  // 65536, which leaves room for the terminating null.
  char name[128];
  static char hex[1 << 16];
  while (std::fscanf(pipe, "%127s %65535s", name, hex) == 2) by_name[name] = hex;
  ::pclose(pipe);
  return by_name;
}

// The fallback for fields that hold no descriptor. Overload resolution prefers the two more
// specific forms below where they fit.
template <class T>
void CloseDescriptors(T&) {}
void CloseDescriptors(IPC::FileDescriptorForTransit& fd) {
  if (fd.fd >= 0) ::close(fd.fd);
}
// Visits the tuple's fields in turn and lets overload resolution choose what happens to each, so a
// descriptor is closed wherever it stands.
template <class... T>
void CloseDescriptors(std::tuple<T...>& fields) {
  std::apply([](auto&... f) { (CloseDescriptors(f), ...); }, fields);
}

// False for messages declared without fields, provided their class offers no Param type;
// ReadAndRewrite then skips the reading step.
template <class M>
constexpr bool kHasFields = requires { typename M::Param; };

// The message as a receiver sees it: made from the bytes alone (plus the descriptors, which
// travel beside them), its fields read with the catalog and written again as a new message.
template <class M>
std::unique_ptr<IPC::Message> ReadAndRewrite(const IPC::Message& sent) {
  IPC::Message received(sent.data(), sent.size());
  std::vector<int> fds;
  // Duplicates give the received message descriptor numbers of its own, so closing them later
  // leaves the sent message's descriptors open.
  for (int fd : sent.file_descriptors()) fds.push_back(::dup(fd));
  received.AdoptFileDescriptors(fds);
  EXPECT_EQ(received.type(), M::ID);
  // There is nothing to read here, so a fresh message of the same type stands in for the rewritten
  // one, and the header is what gets compared.
  if constexpr (!kHasFields<M>) {
    return std::make_unique<M>(IPC::MSG_ROUTING_NONE);
  } else {
    typename M::Param p;
    if (!M::Read(&received, &p)) {
      ADD_FAILURE() << "unreadable " << ipc_messages::MessageName(M::ID);
      return nullptr;
    }
    std::unique_ptr<IPC::Message> rewritten;
    // Three shapes of Param need three ways to call the constructor: the named record is unpacked
    // by hand, a tuple through std::apply, and the Param of a single-field message is the plain
    // value itself, such as a bool or a double.
    if constexpr (std::is_same_v<M, MSG_InitPlugin>) {
      rewritten = std::make_unique<M>(IPC::MSG_ROUTING_NONE, p.user_id, p.room, p.command,
                                      p.width, p.height);
    } else if constexpr (requires { std::tuple_size<typename M::Param>::value; }) {
      rewritten = std::apply(
          [](const auto&... f) { return std::make_unique<M>(IPC::MSG_ROUTING_NONE, f...); }, p);
    } else {
      rewritten = std::make_unique<M>(IPC::MSG_ROUTING_NONE, p);
    }
    // Has to follow the rewriting, since the new message is constructed from these very
    // descriptors.
    CloseDescriptors(p);
    return rewritten;
  }
}

// Hides the message type behind two functions with the same signatures for all messages, so that
// samples of different types fit in one map.
struct Sample {
  std::function<std::unique_ptr<IPC::Message>()> build;
  std::function<std::unique_ptr<IPC::Message>(const IPC::Message&)> read_and_rewrite;
};

template <class M, class... F>
Sample MakeSample(F... fields) {
  // Captures the fields by value: the functions run after MakeSample has returned, when references
  // to its parameters would dangle. The message type is named by the caller, while the field types
  // are deduced.
  return {[=] { return std::make_unique<M>(IPC::MSG_ROUTING_NONE, fields...); },
          &ReadAndRewrite<M>};
}

class BroadcastMessagesTest : public ::testing::Test {
 protected:
  // An anonymous memory file serves as the shared section, so that MSG_Render carries a descriptor
  // that dup can really duplicate.
  void SetUp() override { section_ = ::memfd_create("render", MFD_CLOEXEC); }
  void TearDown() override { ::close(section_); }

  // The same sample values as the python encoder's.
  std::map<std::string, Sample> Samples() const {
    const std::vector<DeviceInfo> none;
    // Copies just the descriptor number. The samples can therefore be used until TearDown closes
    // the section.
    IPC::FileDescriptorForTransit section{section_};
    return {
        {"MSG_InitPlugin", MakeSample<MSG_InitPlugin>(int64_t{1} << 40, 7, std::string(), 640,
                                                      480)},
        {"MSG_Set_Device", MakeSample<MSG_Set_Device>(std::string("cam"), std::string("mic01"),
                                                      std::string("{\"w\":1}"))},
        {"MSG_Set_DeviceV2",
         MakeSample<MSG_Set_DeviceV2>(std::string("v"), std::string("a"), std::string("spk"),
                                      std::string("{}"))},
        {"MSG_Set_AudioCaptureDevice",
         MakeSample<MSG_Set_AudioCaptureDevice>(std::string("mic"))},
        {"MSG_Set_SpeakerDevice", MakeSample<MSG_Set_SpeakerDevice>(std::string("speaker"))},
        {"MSG_StartLive", MakeSample<MSG_StartLive>(std::u16string(
                              u"{\"stream_id\":\"s1\",\"up_token\":\"t\",\"app_id\":\"a\"}"))},
        {"MSG_StopLive", MakeSample<MSG_StopLive>()},
        {"MSG_Capture", MakeSample<MSG_Capture>(false)},
        {"MSG_Set_MixerOpen", MakeSample<MSG_Set_MixerOpen>(true)},
        {"MSG_Volume", MakeSample<MSG_Volume>(0.5)},
        {"MSG_PlayVolume", MakeSample<MSG_PlayVolume>(0.25)},
        {"MSG_Gain", MakeSample<MSG_Gain>(3.0)},
        {"MSG_EqualizerMode", MakeSample<MSG_EqualizerMode>(2)},
        {"MSG_IMMessage", MakeSample<MSG_IMMessage>(std::u16string(u"{\"text\":\"你好\"}"))},
        {"MSG_StartLiveByAlias",
         MakeSample<MSG_StartLiveByAlias>(std::u16string(u"{\"alias\":\"x\"}"))},
        {"MSG_SetInfo", MakeSample<MSG_SetInfo>(std::u16string(u"{\"cs_id\":5}"))},
        {"MSG_PlayRtpByAlias", MakeSample<MSG_PlayRtpByAlias>(
                                   std::u16string(u"{\"alias\":\"a\"}"), std::u16string(u"{}"))},
        {"MSG_StopPlayRtp", MakeSample<MSG_StopPlayRtp>()},
        {"MSG_Connect_Conflict", MakeSample<MSG_Connect_Conflict>()},
        {"MSG_Devices",
         MakeSample<MSG_Devices>(std::vector<DeviceInfo>{{"id1", "Cam", false}}, none)},
        {"MSG_DevicesV2",
         MakeSample<MSG_DevicesV2>(std::vector<DeviceInfo>{{"dev", "名", true}}, none,
                                   std::vector<DeviceInfo>{{"sp", "Speaker", false},
                                                           {"sp2", "S", true}})},
        {"MSG_Set_Device_Result",
         MakeSample<MSG_Set_Device_Result>(true, std::u16string(), std::u16string(u"640x480"))},
        {"MSG_Render", MakeSample<MSG_Render>(section, uint32_t{1843200}, RenderParam{640, 480})},
        {"MSG_GetStream", MakeSample<MSG_GetStream>(std::string("stream1"))},
        {"MSG_LiveStatus", MakeSample<MSG_LiveStatus>(false, std::u16string(u"网络错误"))},
        {"MSG_StatusReport",
         MakeSample<MSG_StatusReport>(std::string("h"), std::string("report"))},
        {"MSG_UploadStatus", MakeSample<MSG_UploadStatus>(1000, std::u16string(u"ok"))},
        {"MSG_StopDone", MakeSample<MSG_StopDone>()},
        {"MSG_PlayStatus", MakeSample<MSG_PlayStatus>(-1, std::u16string(u"x"))},
    };
  }

  int section_ = -1;
};

// Every message of the catalog is written exactly as the independent encoder writes it, and a
// receiver that reads its fields and writes them again gets the same bytes.
TEST_F(BroadcastMessagesTest, EveryMessageMatchesTheReferenceBytesAndRoundTrips) {
  const auto reference = ReferenceEncoding();
  const auto samples = Samples();
  // An encoder that fails to start or stops early yields fewer entries, so the test ends here
  // instead of failing once per message.
  ASSERT_EQ(reference.size(), 29u) << "python3 encoder did not run";
  ASSERT_EQ(samples.size(), 29u);
  for (const auto& [name, sample] : samples) {
    SCOPED_TRACE(name);
    const auto sent = sample.build();
    // With 29 names on both sides, finding every sample's name in the reference also proves that
    // the reference has no name without a sample.
    ASSERT_TRUE(reference.count(name));
    EXPECT_EQ(ToHex(*sent), reference.at(name));
    // Null must be ruled out first, because the next line compares the pointer's text with a
    // std::string.
    ASSERT_NE(ipc_messages::MessageName(sent->type()), nullptr);
    EXPECT_EQ(ipc_messages::MessageName(sent->type()), name);
    EXPECT_EQ(sent->routing_id(), -2);
    // Holds for MSG_Render as well, so carrying a descriptor must not add a flag bit.
    EXPECT_EQ(sent->flags(), 2u);
    const auto rewritten = sample.read_and_rewrite(*sent);
    ASSERT_TRUE(rewritten);
    EXPECT_EQ(ToHex(*rewritten), ToHex(*sent));
  }
}

TEST_F(BroadcastMessagesTest, ReadFillsTheFieldsInTableOrder) {
  // The user id 2^40 does not fit in 32 bits, so a truncated write or read would change it.
  MSG_InitPlugin init(IPC::MSG_ROUTING_NONE, int64_t{1} << 40, 7, "", 640, 480);
  // 8 bytes of user id, 4 of room, 4 for the length of the empty command, and 4 each for width and
  // height make 24.
  EXPECT_EQ(init.payload_size(), 24u);
  InitPluginParams params;
  ASSERT_TRUE(MSG_InitPlugin::Read(&init, &params));
  EXPECT_EQ(params, (InitPluginParams{int64_t{1} << 40, 7, "", 640, 480}));

  MSG_DevicesV2 empty(IPC::MSG_ROUTING_NONE, {}, {}, {});
  // An empty list still costs its 4-byte count, and there are three lists.
  EXPECT_EQ(empty.payload_size(), 12u);

  const std::vector<DeviceInfo> cams = {{"\\\\?\\usb#vid_046d", "HD Cam", false}};
  // The empty list stands between two filled ones, so lists read in the wrong order would show up
  // below.
  MSG_DevicesV2 lists(IPC::MSG_ROUTING_NONE, cams, {}, {{"spk", "Speakers", true}});
  MSG_DevicesV2::Param read;
  ASSERT_TRUE(MSG_DevicesV2::Read(&lists, &read));
  EXPECT_EQ(std::get<0>(read), cams);
  EXPECT_TRUE(std::get<1>(read).empty());
  EXPECT_EQ(std::get<2>(read), (std::vector<DeviceInfo>{{"spk", "Speakers", true}}));

  // A message with more fields than its table reads back all the same.
  MSG_Set_MixerOpen longer(IPC::MSG_ROUTING_NONE, true);
  // Read takes the bool and leaves the 99 where it is; unread bytes at the end do not count as a
  // failure.
  longer.WriteInt(99);
  bool open = false;
  EXPECT_TRUE(MSG_Set_MixerOpen::Read(&longer, &open));
  EXPECT_TRUE(open);
}

// Bytes as a peer might send them; every case must fail to read and be reported.
struct BadPayloadCase {
  const char* what;
  // Goes into the header of the message and, in decimal, into the log line the test expects.
  uint32_t type;
  // Writes the raw payload, because the typed constructors would write a complete set of fields.
  std::function<void(IPC::Message*)> write;
  std::function<bool(const IPC::Message&)> read;
};

TEST_F(BroadcastMessagesTest, UnreadableMessagesAreReportedAndRefused) {
  const std::vector<BadPayloadCase> cases = {
      {"double with a length of 4", MSG_Volume::ID,
       [](IPC::Message* m) {
         // The length precedes the bytes of a double and would have to be 8.
         m->WriteInt(4);
         m->WriteInt(0);
       },
       [](const IPC::Message& m) {
         double v;
         return ipc_messages::ReadMessage<MSG_Volume>(m, &v);
       }},
      {"set-device without its third string", MSG_Set_Device::ID,
       [](IPC::Message* m) {
         // Two complete strings are present, so the failure has to come from the third read
         // running out of data.
         m->WriteString("video");
         m->WriteString("audio");
       },
       [](const IPC::Message& m) {
         MSG_Set_Device::Param p;
         return ipc_messages::ReadMessage<MSG_Set_Device>(m, &p);
       }},
      {"negative device count", MSG_DevicesV2::ID,
       [](IPC::Message* m) { m->WriteInt(-1); },
       [](const IPC::Message& m) {
         // The count of -1 must be refused, not taken as a huge unsigned size.
         MSG_DevicesV2::Param p;
         return ipc_messages::ReadMessage<MSG_DevicesV2>(m, &p);
       }},
      {"device count past the payload", MSG_Devices::ID,
       [](IPC::Message* m) {
         // Claims a million devices but supplies only the first one's id, so the payload ends
         // inside the first entry.
         m->WriteInt(1000000);
         m->WriteString("id");
       },
       [](const IPC::Message& m) {
         MSG_Devices::Param p;
         return ipc_messages::ReadMessage<MSG_Devices>(m, &p);
       }},
      {"UTF-16 count past the payload", MSG_StartLive::ID,
       [](IPC::Message* m) { m->WriteInt(0x40000000); },
       [](const IPC::Message& m) {
         // 0x40000000 UTF-16 units would take 0x80000000 bytes, more than a signed 32-bit integer
         // can hold, so the length check must survive the doubling.
         std::u16string json;
         return ipc_messages::ReadMessage<MSG_StartLive>(m, &json);
       }},
      {"init-plugin cut after the room", MSG_InitPlugin::ID,
       [](IPC::Message* m) {
         // These 12 bytes cover the user id and the room; the read has to fail at the command.
         m->WriteInt64(5);
         m->WriteInt(7);
       },
       [](const IPC::Message& m) {
         InitPluginParams p;
         return ipc_messages::ReadMessage<MSG_InitPlugin>(m, &p);
       }},
      {"empty payload", MSG_EqualizerMode::ID, [](IPC::Message*) {},
       [](const IPC::Message& m) {
         int32_t mode;
         return ipc_messages::ReadMessage<MSG_EqualizerMode>(m, &mode);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    IPC::Message m(IPC::MSG_ROUTING_NONE, c.type, IPC::Message::PRIORITY_NORMAL);
    c.write(&m);
    // Installed after the payload is written, so it captures what the read logs.
    base::ScopedLogCapture log;
    EXPECT_FALSE(c.read(m));
    // This wording comes from the failed-check path, so the test expects debug checks to be on.
    // For MSG_Volume the line ends in 65639, which is 0x10067.
    EXPECT_EQ(log.Count("Check failed: false. Error deserializing message " +
                        std::to_string(c.type)),
              1u);
  }
}

TEST(BroadcastMessagesCatalogTest, NamesAndIdsCoverExactlyTheCatalog) {
  const auto& types = ipc_messages::AllMessageTypes();
  ASSERT_EQ(types.size(), 29u);
  for (uint32_t type : types) {
    EXPECT_GT(type, 0x10000u);
    EXPECT_NE(ipc_messages::MessageName(type), nullptr);
  }
  // Lies below the first id, so the search stops at the first entry and must reject it.
  EXPECT_EQ(ipc_messages::MessageName(0xFFFF), nullptr);
  // Falls in the gap between MSG_InitPlugin at 0x10023 and MSG_Devices at 0x10029.
  EXPECT_EQ(ipc_messages::MessageName(0x10024), nullptr);
  EXPECT_STREQ(ipc_messages::MessageName(0x10067), "MSG_Volume");
}

}  // namespace
