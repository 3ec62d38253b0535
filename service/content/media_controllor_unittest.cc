#include "service/content/media_controllor.h"

#include <sys/mman.h>

#include <memory>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/process/tool_output_for_testing.h"
#include "base/run_loop.h"
#include "base/strings/utf_string_conversions.h"
#include "base/test/scoped_log_capture.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "service/content/live_identity.h"
#include "service/content/media_handler.h"
#include "service/content/media_profile.h"
#include "service/content/status_report.h"
#include "service/content/test/plugin_channel_test.h"
#include "service/media/base/test/report_calls.h"
#include "service/media/test/mock_media_provider.h"
#include "service/media/test/scripted_media_components.h"

namespace content {
namespace {

using ::testing::_;
using ::testing::AllOf;
using ::testing::Field;
using ::testing::InSequence;
using ::testing::Return;
using ::testing::StrictMock;
using test::Messages;

constexpr char kFailureText[] = "音视频设备启动失败，请查看是否有其他程序占用！";
constexpr char kCameraId[] = "\\\\?\\usb#vid_046d&pid_0825#cam";

// The page's encoder settings; their keys count only in this order.
std::string EncoderParams(int protocol) {
  return "{\"effective\":false,\"resolution\":1,\"equalizer\":1,\"rate\":0,\"logo\":true,"
         "\"gain\":1.0,\"protocol\":" +
         std::to_string(protocol) + "}";
}

template <class M>
typename M::Param Read(const IPC::Message& message) {
  typename M::Param param{};
  EXPECT_EQ(message.type(), M::ID);
  EXPECT_TRUE(M::Read(&message, &param));
  return param;
}

MATCHER_P3(LiveParamsAre, name, token, numeric, "") {
  return arg.stream_name == name && arg.token == token && arg.numeric_stream_id == numeric;
}

class MediaControllorTest : public test::PluginChannelTest {
 protected:
  void SetUp() override {
    PluginChannelTest::SetUp();
    ASSERT_TRUE(program_folder_.CreateUniqueTempDir());
    ASSERT_TRUE(base::CreateDirectory(AppFolder()));
    accessor_.video.push_back(std::make_unique<media::DeviceImpl>(kCameraId, "USB Cam", kCameraId));
    accessor_.video.push_back(std::make_unique<media::DeviceImpl>("Pathless", "Pathless", ""));
    accessor_.audio.push_back(std::make_unique<media::DeviceImpl>("Mic", "Mic", ""));
    accessor_.speakers.push_back(std::make_unique<media::DeviceImpl>("{spk}", "Speakers", ""));
  }
  void TearDown() override {
    context_.set_media_controllor(nullptr);
    controllor_.reset();
    // The lock object beside the section outlives every service; a test's own goes with it.
    ::shm_unlink(LiveIdentity::MakerLockName("live_identify_test_" + std::to_string(::getpid())).c_str());
    PluginChannelTest::TearDown();
  }

  base::FilePath AppFolder() const {
    return base::FilePath(folders_.app_data()).Append("Dravu").Append("Sorvetil");
  }
  std::string DeviceIni() const {
    std::string contents;
    base::ReadFileToString(AppFolder().Append("device.ini"), &contents);
    return contents;
  }

  // A controller over a mock provider, initialised and connected to the plug-in's end.
  void Start(bool provider_initializes = true) {
    MediaControllor::Dependencies dependencies;
    dependencies.media_profile =
        std::make_unique<MediaProfile>(program_folder_.GetPath(), &local_profile_, 4);
    dependencies.local_profile = &local_profile_;
    dependencies.live_identity_name = "live_identify_test_" + std::to_string(::getpid());
    dependencies.provider_factory = [this, provider_initializes](media::MediaDelegate* delegate) {
      auto provider = std::make_unique<StrictMock<media::test::MockMediaProvider>>();
      provider_ = provider.get();
      delegate_ = delegate;
      EXPECT_CALL(*provider_, Initialize()).WillOnce(Return(provider_initializes));
      EXPECT_CALL(*provider_, GetDeviceAccessor()).WillRepeatedly(Return(&accessor_));
      return provider;
    };
    controllor_ = std::make_unique<MediaControllor>(std::move(dependencies));
    context_.set_media_controllor(controllor_.get());
    controllor_->Initialize();
    Connect();
  }

  Messages InitPlugin(const std::string& command = "{}") {
    EXPECT_CALL(*provider_, SetRenderSize(640, 480));
    return Exchange(new MSG_InitPlugin(IPC::MSG_ROUTING_NONE, int64_t{1} << 40, 7, command, 640,
                                       480));
  }

  // A successful MSG_Set_DeviceV2 of the camera in the table, with its deferred answer.
  void SetDevicesV2(const std::string& encoder_params = EncoderParams(1)) {
    EXPECT_CALL(*provider_, EnableFaceSmoothing(true));
    EXPECT_CALL(*provider_, SetWatermark(_));
    EXPECT_CALL(*provider_, StartCapture(_)).WillOnce(Return(true));
    EXPECT_TRUE(
        Exchange(new MSG_Set_DeviceV2(IPC::MSG_ROUTING_NONE, kCameraId, "Mic", "{spk}",
                                      encoder_params))
            .empty());
  }

  base::ScopedTempDir program_folder_;
  media::test::FakeLocalProfile local_profile_;
  media::test::FakeDeviceAccessor accessor_;
  StrictMock<media::test::MockMediaProvider>* provider_ = nullptr;
  media::MediaDelegate* delegate_ = nullptr;
  media::test::ScopedReportCalls reports_;
  std::unique_ptr<MediaControllor> controllor_;
};

// Every command of the catalog through the channel, in a session's order, with the provider
// calls it makes and what goes back to the plug-in.
TEST_F(MediaControllorTest, ASessionOfEveryCommand) {
  Start();
  ASSERT_NE(delegate_, static_cast<media::MediaDelegate*>(nullptr));
  EXPECT_EQ(delegate_, controllor_->media_handler());

  // A new session: preview size, identity, the virtual camera first (the command is JSON),
  // the device lists.
  Messages sent = InitPlugin("{\"launch\":1}");
  ASSERT_EQ(TypesOf(sent), std::vector<uint32_t>{MSG_DevicesV2::ID});
  const auto devices = Read<MSG_DevicesV2>(*sent[0]);
  EXPECT_EQ(std::get<0>(devices), (std::vector<DeviceInfo>{{kCameraId, "USB Cam", false},
                                                           {"Pathless", "Pathless", true}}));
  EXPECT_EQ(std::get<1>(devices), (std::vector<DeviceInfo>{{"Mic", "Mic", true}}));
  EXPECT_EQ(std::get<2>(devices), (std::vector<DeviceInfo>{{"{spk}", "Speakers", true}}));
  EXPECT_EQ(accessor_.calls, std::vector<std::string>{"PreferVirtualCamera"});
  EXPECT_EQ(controllor_->user_id(), int64_t{1} << 40);
  EXPECT_EQ(controllor_->room(), 7);
  EXPECT_EQ(controllor_->media_handler()->section_size(), 640u * 480u * 6u);

  // Gain and equalizer reach the provider only after a successful device setting.
  EXPECT_TRUE(Exchange(new MSG_Gain(IPC::MSG_ROUTING_NONE, 2.0)).empty());
  EXPECT_TRUE(Exchange(new MSG_EqualizerMode(IPC::MSG_ROUTING_NONE, 2)).empty());

  // V2: the choices are stored, the answer waits for the capture size, the page's value
  // becomes the camera's name.
  {
    InSequence order;
    EXPECT_CALL(*provider_, EnableFaceSmoothing(true));
    EXPECT_CALL(*provider_, SetWatermark(_));
    EXPECT_CALL(*provider_, StartCapture(AllOf(Field(&media::MediaParams::video_device, kCameraId),
                                               Field(&media::MediaParams::audio_device, "Mic"))))
        .WillOnce(Return(true));
  }
  EXPECT_TRUE(Exchange(new MSG_Set_DeviceV2(IPC::MSG_ROUTING_NONE, kCameraId, "Mic", "{spk}",
                                            EncoderParams(1)))
                  .empty());
  EXPECT_EQ(DeviceIni(), std::string(kCameraId) + "\r\nMic\r\n{spk}\r\n");
  EXPECT_EQ(controllor_->video_device_name(), kCameraId);
  EXPECT_EQ(controllor_->video_device_id(), kCameraId);
  EXPECT_EQ(controllor_->speaker_device(), "{spk}");
  EXPECT_CALL(*provider_, GetVolume()).WillOnce(Return(0.5));
  delegate_->OnDeviceResult(640, 480);
  sent = Sent();
  ASSERT_EQ(TypesOf(sent), std::vector<uint32_t>{MSG_Set_Device_Result::ID});
  EXPECT_EQ(Read<MSG_Set_Device_Result>(*sent[0]),
            std::make_tuple(true, std::u16string(),
                            std::u16string(u"biterate=500&volume=.5&resolution=640x480&protocol=1")));

  EXPECT_CALL(*provider_, SetGain(2.0));
  EXPECT_TRUE(Exchange(new MSG_Gain(IPC::MSG_ROUTING_NONE, 2.0)).empty());
  EXPECT_CALL(*provider_, SetEqualizerMode(3));
  EXPECT_TRUE(Exchange(new MSG_EqualizerMode(IPC::MSG_ROUTING_NONE, 3)).empty());

  // V1 with the same camera: the table's name; a failed start answers at once.
  EXPECT_CALL(*provider_, SetWatermark(_));
  EXPECT_CALL(*provider_, StartCapture(_)).WillOnce(Return(false));
  sent = Exchange(new MSG_Set_Device(IPC::MSG_ROUTING_NONE, kCameraId, "Mic", "{}"));
  ASSERT_EQ(TypesOf(sent), std::vector<uint32_t>{MSG_Set_Device_Result::ID});
  EXPECT_EQ(Read<MSG_Set_Device_Result>(*sent[0]),
            std::make_tuple(false, base::UTF8ToUTF16(kFailureText), std::u16string(u"0x0")));
  EXPECT_EQ(controllor_->video_device_name(), "USB Cam");
  EXPECT_FALSE(controllor_->device_ok());
  EXPECT_TRUE(Exchange(new MSG_Gain(IPC::MSG_ROUTING_NONE, 1.0)).empty());

  // Not live: no stop, nothing sent.
  EXPECT_TRUE(Exchange(new MSG_StopLive(IPC::MSG_ROUTING_NONE)).empty());

  // Publishing by stream id.
  EXPECT_CALL(*provider_, StartLive(LiveParamsAre("123", "secret-up", 123), false))
      .WillOnce(Return(true));
  sent = Exchange(new MSG_StartLive(
      IPC::MSG_ROUTING_NONE, u"{\"stream_id\":\"123\",\"up_token\":\"secret-up\",\"app_id\":\"9\"}"));
  ASSERT_EQ(TypesOf(sent), std::vector<uint32_t>{MSG_GetStream::ID});
  EXPECT_EQ(Read<MSG_GetStream>(*sent[0]), "123");
  EXPECT_TRUE(controllor_->live());
  EXPECT_EQ(controllor_->stream_id(), "123");
  EXPECT_EQ(controllor_->alias(), "0");
  EXPECT_EQ(controllor_->app_id(), "9");

  // A new session while live: the stop is confirmed before the device lists.
  EXPECT_CALL(*provider_, StopLive());
  sent = InitPlugin("not json");
  EXPECT_EQ(TypesOf(sent), (std::vector<uint32_t>{MSG_StopDone::ID, MSG_DevicesV2::ID}));
  // Not JSON: no virtual camera first; the stored choices are preferred.
  EXPECT_EQ(accessor_.calls,
            (std::vector<std::string>{"PreferVirtualCamera",
                                      "SetPreferredDevices " + std::string(kCameraId) +
                                          "|Mic|{spk}"}));
  EXPECT_FALSE(controllor_->live());

  // Publishing by alias, with the camera report.
  SetDevicesV2();
  EXPECT_CALL(*provider_, StartLive(AllOf(LiveParamsAre("456x", "t", 456),
                                          Field(&media::LiveParams::publish_mode, 2u)),
                                    true))
      .WillOnce(Return(true));
  sent = Exchange(new MSG_StartLiveByAlias(
      IPC::MSG_ROUTING_NONE, u"{\"alias\":\"456x\",\"up_token\":\"t\",\"app_id\":\"9\"}"));
  ASSERT_EQ(TypesOf(sent), std::vector<uint32_t>{MSG_GetStream::ID});
  EXPECT_EQ(Read<MSG_GetStream>(*sent[0]), "456x");
  EXPECT_EQ(controllor_->stream_id(), "0");
  EXPECT_EQ(controllor_->alias(), "456x");
  EXPECT_CALL(*provider_, StopLive());
  EXPECT_EQ(TypesOf(Exchange(new MSG_StopLive(IPC::MSG_ROUTING_NONE))),
            std::vector<uint32_t>{MSG_StopDone::ID});
  EXPECT_TRUE(Exchange(new MSG_StopLive(IPC::MSG_ROUTING_NONE)).empty());

  // A speaker before any play changes nothing.
  const std::string stored = DeviceIni();
  EXPECT_TRUE(Exchange(new MSG_Set_SpeakerDevice(IPC::MSG_ROUTING_NONE, "spk2")).empty());
  EXPECT_EQ(controllor_->speaker_device(), "{spk}");
  EXPECT_EQ(DeviceIni(), stored);

  // Two plays; the second alias is the one later commands name.
  for (const char* alias : {"p1", "p2"}) {
    InSequence order;
    EXPECT_CALL(*provider_, PlayRtpByAlias(AllOf(
                                Field(&media::PlayRtpParams::alias, alias),
                                Field(&media::PlayRtpParams::token, "pt"),
                                Field(&media::PlayRtpParams::app_id, "5"),
                                Field(&media::PlayRtpParams::play_params, "{\"k\":\"直播\"}"),
                                Field(&media::PlayRtpParams::speaker_device, "{spk}"))));
    EXPECT_CALL(*provider_, EnableInteractive(true));
    const std::u16string json =
        u"{\"alias\":\"" + base::UTF8ToUTF16(alias) + u"\",\"token\":\"pt\",\"app_id\":\"5\"}";
    EXPECT_TRUE(
        Exchange(new MSG_PlayRtpByAlias(IPC::MSG_ROUTING_NONE, json, u"{\"k\":\"直播\"}")).empty());
  }
  EXPECT_EQ(controllor_->play_alias(), "p2");
  EXPECT_CALL(*provider_, SetPlayerAudioDevice(::testing::StrEq("p2"), ::testing::StrEq("spk3")));
  EXPECT_TRUE(Exchange(new MSG_Set_SpeakerDevice(IPC::MSG_ROUTING_NONE, "spk3")).empty());
  EXPECT_EQ(DeviceIni(), std::string(kCameraId) + "\r\nMic\r\nspk3\r\n");
  EXPECT_CALL(*provider_, SetPlayVolume(::testing::StrEq("p2"), 0.25));
  EXPECT_TRUE(Exchange(new MSG_PlayVolume(IPC::MSG_ROUTING_NONE, 0.25)).empty());
  {
    InSequence order;
    EXPECT_CALL(*provider_, StopPlay(::testing::StrEq("p2")));
    EXPECT_CALL(*provider_, EnableInteractive(false));
  }
  EXPECT_TRUE(Exchange(new MSG_StopPlayRtp(IPC::MSG_ROUTING_NONE)).empty());
  EXPECT_EQ(controllor_->play_alias(), "p2");

  // The microphone switch is stored with the other choices; an empty name only logs.
  EXPECT_CALL(*provider_, ResetAudioCaptureDevice("Mic 2")).WillOnce(Return(true));
  EXPECT_TRUE(Exchange(new MSG_Set_AudioCaptureDevice(IPC::MSG_ROUTING_NONE, "Mic 2")).empty());
  EXPECT_EQ(DeviceIni(), std::string(kCameraId) + "\r\nMic 2\r\nspk3\r\n");
  EXPECT_TRUE(Exchange(new MSG_Set_AudioCaptureDevice(IPC::MSG_ROUTING_NONE, "")).empty());

  EXPECT_CALL(*provider_, SetVolume(0.5));
  EXPECT_TRUE(Exchange(new MSG_Volume(IPC::MSG_ROUTING_NONE, 0.5)).empty());
  EXPECT_CALL(*provider_, OpenMixer(true));
  EXPECT_TRUE(Exchange(new MSG_Set_MixerOpen(IPC::MSG_ROUTING_NONE, true)).empty());
  EXPECT_CALL(*provider_, StopCapture());
  EXPECT_TRUE(Exchange(new MSG_Capture(IPC::MSG_ROUTING_NONE, false)).empty());
  EXPECT_TRUE(Exchange(new MSG_Capture(IPC::MSG_ROUTING_NONE, true)).empty());
  EXPECT_TRUE(Exchange(new MSG_SetInfo(IPC::MSG_ROUTING_NONE, u"{\"cs_id\":5}")).empty());
  EXPECT_EQ(controllor_->cs_id(), 5);
  // No IM window: the text is dropped.
  EXPECT_TRUE(Exchange(new MSG_IMMessage(IPC::MSG_ROUTING_NONE, u"{\"im\":1}")).empty());
  // Messages of the service's own direction and unknown types are not commands.
  EXPECT_TRUE(Exchange(new MSG_StopDone(IPC::MSG_ROUTING_NONE)).empty());
  EXPECT_TRUE(Exchange(new IPC::Message(IPC::MSG_ROUTING_NONE, 0x10FFF,
                                        IPC::Message::PRIORITY_NORMAL))
                  .empty());

  EXPECT_CALL(*provider_, Uninitialize());
  controllor_->Shutdown();
}

// The device choices of the last session come first: the file's three lines go to the
// accessor, only when none of them is unset.
TEST_F(MediaControllorTest, StoredDeviceChoicesArePreferredAtTheNextSession) {
  Start();
  InitPlugin("x");
  EXPECT_TRUE(accessor_.calls.empty());
  SetDevicesV2();
  InitPlugin("x");
  EXPECT_EQ(accessor_.calls,
            std::vector<std::string>{"SetPreferredDevices " + std::string(kCameraId) + "|Mic|{spk}"});
  // A file of two lines leaves the speaker empty, which still counts; one line does not.
  accessor_.calls.clear();
  ASSERT_TRUE(base::WriteFile(AppFolder().Append("device.ini"), "A\r\nB\r\n", 6) == 6);
  InitPlugin("x");
  EXPECT_EQ(accessor_.calls, std::vector<std::string>{"SetPreferredDevices A|B|"});
  accessor_.calls.clear();
  ASSERT_TRUE(base::WriteFile(AppFolder().Append("device.ini"), "A\r\n", 3) == 3);
  InitPlugin("x");
  EXPECT_TRUE(accessor_.calls.empty());
}

// The page's JSON commands: only objects with every required member of the required kind.
TEST_F(MediaControllorTest, JsonAcceptance) {
  Start();
  InitPlugin();
  SetDevicesV2();
  struct Case {
    std::u16string json;
    bool accepted;
  };
  const Case start_live[] = {
      {u"{\"stream_id\":\"1\",\"up_token\":\"t\",\"app_id\":\"a\"}", true},
      {u"{\"stream_id\":\"1\",\"up_token\":\"t\",\"app_id\":\"a\",\"extra\":[1,{}]}", true},
      {u"[{\"stream_id\":\"1\",\"up_token\":\"t\",\"app_id\":\"a\"}]", false},
      {u"5", false},
      {u"\"stream_id\"", false},
      {u"{\"stream_id\":\"1\",\"up_token\":\"t\",\"app_id\":\"a\"", false},
      {u"{\"stream_id\":\"1\",\"up_token\":\"t\"}", false},
      {u"{\"stream_id\":123,\"up_token\":\"t\",\"app_id\":\"a\"}", false},
      {u"{\"stream_id\":\"1\",\"up_token\":null,\"app_id\":\"a\"}", false},
      {u"{\"stream_id\":\"1\",\"up_token\":\"t\",\"app_id\":true}", false},
      {u"", false},
  };
  for (const Case& c : start_live) {
    SCOPED_TRACE(base::UTF16ToUTF8(c.json));
    if (c.accepted) {
      EXPECT_CALL(*provider_, StartLive(_, false)).WillOnce(Return(true));
      EXPECT_CALL(*provider_, StopLive());
    }
    const Messages sent = Exchange(new MSG_StartLive(IPC::MSG_ROUTING_NONE, c.json));
    EXPECT_EQ(TypesOf(sent), c.accepted ? std::vector<uint32_t>{MSG_GetStream::ID}
                                        : std::vector<uint32_t>{});
    EXPECT_EQ(controllor_->live(), c.accepted);
    Exchange(new MSG_StopLive(IPC::MSG_ROUTING_NONE));
  }

  const struct {
    std::u16string json;
    int32_t cs_id;
  } set_info[] = {
      {u"{\"cs_id\":5}", 5},       {u"{\"cs_id\":5.0}", 5},     {u"{\"cs_id\":3000000000}", 5},
      {u"{\"cs_id\":\"6\"}", 5},   {u"{\"cs_id\":-7,\"x\":1}", -7}, {u"[7]", -7},
      {u"{\"cs\":8}", -7},         {u"{\"cs_id\":2147483647}", 2147483647},
  };
  for (const auto& c : set_info) {
    SCOPED_TRACE(base::UTF16ToUTF8(c.json));
    EXPECT_TRUE(Exchange(new MSG_SetInfo(IPC::MSG_ROUTING_NONE, c.json)).empty());
    EXPECT_EQ(controllor_->cs_id(), c.cs_id);
  }

  // A play text that is not accepted is dropped silently and keeps the last alias.
  for (const char16_t* json : {u"{\"alias\":\"a\",\"token\":\"t\"}",
                               u"{\"alias\":1,\"token\":\"t\",\"app_id\":\"x\"}", u"null"}) {
    EXPECT_TRUE(Exchange(new MSG_PlayRtpByAlias(IPC::MSG_ROUTING_NONE, json, u"")).empty());
  }
  EXPECT_EQ(controllor_->play_alias(), "");
}

// Hostile sizes: a stream id of half a million characters is taken whole; JSON nested
// deeper than the kit's reader goes is refused like any broken text, and the channel carries
// on.
TEST_F(MediaControllorTest, HugeAndDeepCommands) {
  Start();
  InitPlugin();
  SetDevicesV2();
  const std::string huge(512 * 1024, '7');
  EXPECT_CALL(*provider_, StartLive(Field(&media::LiveParams::stream_name, huge), false))
      .WillOnce(Return(true));
  Messages sent = Exchange(new MSG_StartLive(
      IPC::MSG_ROUTING_NONE,
      u"{\"stream_id\":\"" + base::UTF8ToUTF16(huge) + u"\",\"up_token\":\"t\",\"app_id\":\"a\"}"));
  ASSERT_EQ(TypesOf(sent), std::vector<uint32_t>{MSG_GetStream::ID});
  EXPECT_EQ(Read<MSG_GetStream>(*sent[0]), huge);
  EXPECT_CALL(*provider_, StopLive());
  Exchange(new MSG_StopLive(IPC::MSG_ROUTING_NONE));

  std::u16string deep;
  for (int i = 0; i < 5000; ++i) deep += u"{\"up_token\":";
  deep += u"\"s\"";
  for (int i = 0; i < 5000; ++i) deep += u"}";
  EXPECT_TRUE(Exchange(new MSG_StartLive(IPC::MSG_ROUTING_NONE, deep)).empty());
  EXPECT_TRUE(Exchange(new MSG_SetInfo(IPC::MSG_ROUTING_NONE, deep)).empty());
  EXPECT_TRUE(
      Exchange(new MSG_PlayRtpByAlias(IPC::MSG_ROUTING_NONE, deep, deep)).empty());
  EXPECT_FALSE(controllor_->live());
  EXPECT_EQ(TypesOf(InitPlugin()), std::vector<uint32_t>{MSG_DevicesV2::ID});
}

// Page texts of hundreds of kilobytes reach the log cut to their first few kilobytes, with
// their whole length noted; the commands themselves still get the whole texts.
TEST_F(MediaControllorTest, HugePageTextsAreCutInTheLog) {
  Start();
  InitPlugin();
  SetDevicesV2();
  base::ScopedLogCapture log;
  const std::string huge(200 * 1024, '7');
  const std::u16string json =
      u"{\"stream_id\":\"" + base::UTF8ToUTF16(huge) + u"\",\"up_token\":\"t\",\"app_id\":\"a\"}";
  EXPECT_CALL(*provider_, StartLive(Field(&media::LiveParams::stream_name, huge), false))
      .WillOnce(Return(true));
  Exchange(new MSG_StartLive(IPC::MSG_ROUTING_NONE, json));
  EXPECT_CALL(*provider_, StopLive());
  Exchange(new MSG_StopLive(IPC::MSG_ROUTING_NONE));
  Exchange(new MSG_SetInfo(IPC::MSG_ROUTING_NONE, json));
  Exchange(new MSG_PlayRtpByAlias(IPC::MSG_ROUTING_NONE, json, u""));
  Exchange(new MSG_Set_AudioCaptureDevice(IPC::MSG_ROUTING_NONE, ""));
  EXPECT_CALL(*provider_, SetRenderSize(1, 1));
  Exchange(new MSG_InitPlugin(IPC::MSG_ROUTING_NONE, 1, 2, "{\"c\":\"" + huge + "\"}", 1, 1));

  const std::string whole = " bytes)";
  size_t cut_lines = 0;
  for (const auto& line : log.lines()) {
    EXPECT_LE(line.text.size(), 5000u) << line.text.substr(0, 80);
    if (line.text.find(whole) != std::string::npos) ++cut_lines;
  }
  // StartLive, SetInfo, PlayRtpByAlias and InitPlugin, each with its length.
  EXPECT_GE(cut_lines, 4u);
  const std::string json_length = std::to_string(huge.size() + 43);
  EXPECT_GE(log.Count("... (" + json_length + " bytes)"), 3u);
}

// The failure reports: codes 0, 1, 2, each pair only with a key and a value; the camera
// report with the Base64 id only when the camera was found in the table.
TEST_F(MediaControllorTest, Reports) {
  Start();
  InitPlugin();
  EXPECT_CALL(*provider_, SetWatermark(_)).Times(2);
  EXPECT_CALL(*provider_, StartCapture(_)).WillOnce(Return(false)).WillOnce(Return(false));
  Exchange(new MSG_Set_Device(IPC::MSG_ROUTING_NONE, "cam", "mic", "{}"));
  Exchange(new MSG_Set_Device(IPC::MSG_ROUTING_NONE, "", "mic", "{}"));
  Exchange(new MSG_StartLive(IPC::MSG_ROUTING_NONE, u"{\"stream_id\":1}"));
  Exchange(new MSG_SetInfo(IPC::MSG_ROUTING_NONE, u"{\"cs_id\":\"x\"}"));
  Exchange(new MSG_SetInfo(IPC::MSG_ROUTING_NONE, u""));

  // A camera the table does not hold has a name but no id in the camera report.
  EXPECT_CALL(*provider_, EnableFaceSmoothing(true));
  EXPECT_CALL(*provider_, SetWatermark(_));
  EXPECT_CALL(*provider_, StartCapture(_)).WillOnce(Return(true));
  EXPECT_CALL(*provider_, StartLive(_, true)).WillOnce(Return(true));
  EXPECT_CALL(*provider_, StopLive());
  Exchange(new MSG_Set_DeviceV2(IPC::MSG_ROUTING_NONE, "NotListed", "mic", "spk", "{}"));
  Exchange(new MSG_StartLiveByAlias(IPC::MSG_ROUTING_NONE,
                                    u"{\"alias\":\"a\",\"up_token\":\"t\",\"app_id\":\"1\"}"));
  Exchange(new MSG_StopLive(IPC::MSG_ROUTING_NONE));

  const auto calls = reports_.Calls("DURavozu::Report");
  ASSERT_GE(calls.size(), 5u);
  // kind, code, then the text entries as key=value in the error group.
  auto describe = [](const base::DictionaryValue& call) {
    int kind = 0, code = 0;
    call.GetInteger("kind", &kind);
    call.GetInteger("code", &code);
    std::string text = std::to_string(kind) + ":" + std::to_string(code);
    const base::ListValue* texts = nullptr;
    if (!call.GetList("texts", &texts)) return text + " (no texts)";
    for (size_t i = 0; i < texts->GetSize(); ++i) {
      const base::DictionaryValue* entry = nullptr;
      texts->GetDictionary(i, &entry);
      std::string key, value, group;
      bool flag = false;
      entry->GetString("key", &key);
      entry->GetString("value", &value);
      entry->GetString("group", &group);
      entry->GetBoolean("flag", &flag);
      if (key.empty() && value.empty() && group.empty() && !flag) continue;
      text += " " + std::string(flag ? "+" : "-") + group + "/" + key + "=" + value;
    }
    return text;
  };
  std::vector<std::string> described;
  for (const auto& call : calls) {
    ASSERT_TRUE(call);
    described.push_back(describe(*call));
  }
  EXPECT_EQ(described[0], "3:0 +error_info/video=cam +error_info/audio=mic");
  EXPECT_EQ(described[1], "3:0 +error_info/audio=mic");
  EXPECT_EQ(described[2], "3:1 +error_info/startlive_json={\"stream_id\":1}");
  EXPECT_EQ(described[3], "3:2 +error_info/setinfo_json={\"cs_id\":\"x\"}");
  EXPECT_EQ(described[4], "3:2");
  ASSERT_EQ(described.size(), 6u);
  EXPECT_EQ(described[5], "1:0 -/camera_name=NotListed");
}

// A start the provider refuses (the page set no devices yet, which is also the first start in a
// service that replaced a lost one) is no live: the provider tells the page, nothing is marked
// live, no status report ticks, no camera report goes out, and the page's stop after it finds
// nothing to stop. The page's device setting and start after it work as usual.
TEST_F(MediaControllorTest, AStartTheProviderRefusesIsNoLive) {
  StatusReport status_report;
  context_.set_status_report(&status_report);
  Start();
  InitPlugin();
  const struct {
    const char* name;
    bool by_alias;
  } starts[] = {{"StartLive", false}, {"StartLiveByAlias", true}};
  for (const auto& start : starts) {
    SCOPED_TRACE(start.name);
    EXPECT_CALL(*provider_, StartLive(_, start.by_alias)).WillOnce(Return(false));
    const Messages sent =
        start.by_alias
            ? Exchange(new MSG_StartLiveByAlias(
                  IPC::MSG_ROUTING_NONE, u"{\"alias\":\"a\",\"up_token\":\"t\",\"app_id\":\"1\"}"))
            : Exchange(new MSG_StartLive(
                  IPC::MSG_ROUTING_NONE,
                  u"{\"stream_id\":\"1\",\"up_token\":\"t\",\"app_id\":\"1\"}"));
    EXPECT_EQ(TypesOf(sent), std::vector<uint32_t>{MSG_GetStream::ID});
    EXPECT_FALSE(controllor_->live());
    EXPECT_FALSE(status_report.IsRunning());
    EXPECT_TRUE(Exchange(new MSG_StopLive(IPC::MSG_ROUTING_NONE)).empty());
  }
  EXPECT_TRUE(reports_.Calls("DURavozu::Report").empty()) << "no camera report";

  SetDevicesV2();
  EXPECT_CALL(*provider_, StartLive(_, false)).WillOnce(Return(true));
  Exchange(new MSG_StartLive(IPC::MSG_ROUTING_NONE,
                             u"{\"stream_id\":\"1\",\"up_token\":\"t\",\"app_id\":\"1\"}"));
  EXPECT_TRUE(controllor_->live());
  EXPECT_TRUE(status_report.IsRunning());
  EXPECT_CALL(*provider_, StopLive());
  EXPECT_EQ(TypesOf(Exchange(new MSG_StopLive(IPC::MSG_ROUTING_NONE))),
            std::vector<uint32_t>{MSG_StopDone::ID});
  EXPECT_FALSE(status_report.IsRunning());
  context_.set_status_report(nullptr);
}

TEST_F(MediaControllorTest, TheCameraReportCarriesTheBase64OfTheDeviceId) {
  ASSERT_TRUE(base::testing::HaveTool("base64")) << base::testing::MissingToolText("base64");
  Start();
  InitPlugin();
  SetDevicesV2();
  EXPECT_CALL(*provider_, StartLive(_, true)).WillOnce(Return(true));
  Exchange(new MSG_StartLiveByAlias(IPC::MSG_ROUTING_NONE,
                                    u"{\"alias\":\"a\",\"up_token\":\"t\",\"app_id\":\"1\"}"));
  const auto calls = reports_.Calls("DURavozu::Report");
  ASSERT_EQ(calls.size(), 1u);
  const base::ListValue* texts = nullptr;
  ASSERT_TRUE(calls[0]->GetList("texts", &texts));
  const base::DictionaryValue* name = nullptr;
  const base::DictionaryValue* id = nullptr;
  ASSERT_TRUE(texts->GetDictionary(0, &name));
  ASSERT_TRUE(texts->GetDictionary(1, &id));
  std::string key, value;
  EXPECT_TRUE(name->GetString("key", &key) && key == "camera_name");
  EXPECT_TRUE(name->GetString("value", &value) && value == kCameraId);
  EXPECT_TRUE(id->GetString("key", &key) && key == "camera_id");
  ASSERT_TRUE(id->GetString("value", &value));
  int status = -1;
  EXPECT_EQ(base::testing::RunToolOnInput("base64 -d", value, &status), kCameraId);
  EXPECT_EQ(status, 0);
  EXPECT_CALL(*provider_, StopLive());
  Exchange(new MSG_StopLive(IPC::MSG_ROUTING_NONE));
}

// Tokens of the page never reach the log or a report: the rejected start's report quotes the
// text with its token blanked, and so does every log line.
TEST_F(MediaControllorTest, TokensAreBlankedInLogsAndReports) {
  Start();
  InitPlugin();
  SetDevicesV2();
  base::ScopedLogCapture log;
  const std::u16string texts[] = {
      u"{\"stream_id\":1,\"up_token\":\"SECRET-1\",\"app_id\":\"a\"}",
      u"{\"alias\":\"x\",\"up_token\":\"SECRET-2\"",
      u"{\"Up_Token\" : \"SECRET-3\", \"app_id\":\"a\"}",
      u"{\"up\\u005ftoken\":\"SECRET-4\"}",
  };
  for (const auto& text : texts) {
    Exchange(new MSG_StartLive(IPC::MSG_ROUTING_NONE, text));
    Exchange(new MSG_StartLiveByAlias(IPC::MSG_ROUTING_NONE, text));
    Exchange(new MSG_SetInfo(IPC::MSG_ROUTING_NONE, text));
  }
  Exchange(new MSG_PlayRtpByAlias(IPC::MSG_ROUTING_NONE,
                                  u"{\"alias\":\"p\",\"token\":\"SECRET-5\"}", u""));
  EXPECT_CALL(*provider_, SetRenderSize(1, 1));
  Exchange(new MSG_InitPlugin(IPC::MSG_ROUTING_NONE, 1, 2, "{\"token\":\"SECRET-6\"}", 1, 1));
  // An accepted start logs its text too.
  EXPECT_CALL(*provider_, StartLive(_, false)).WillOnce(Return(true));
  Exchange(new MSG_StartLive(IPC::MSG_ROUTING_NONE,
                             u"{\"stream_id\":\"1\",\"up_token\":\"SECRET-7\",\"app_id\":\"a\"}"));
  EXPECT_EQ(log.Count("SECRET"), 0u);
  EXPECT_GE(log.Count("JS Passed Jason:{\"stream_id\":1,\"up_token\":\"\",\"app_id\":\"a\"}"), 2u);
  std::string records;
  base::ReadFileToString(base::FilePath(::getenv("SORVETIL_REPORT_LOG")), &records);
  EXPECT_NE(records.find("startlive_json"), std::string::npos);
  EXPECT_EQ(records.find("SECRET"), std::string::npos);
  EXPECT_CALL(*provider_, StopLive());
  Exchange(new MSG_StopLive(IPC::MSG_ROUTING_NONE));
}

// Levels out of range from a page are logged as failed checks, never raised as assertion
// reports (whose dialog would stop the main thread), and passed on.
TEST_F(MediaControllorTest, PageValuesOutOfRangeAreLoggedAndPassedOn) {
  Start();
  InitPlugin();
  SetDevicesV2();
  base::ScopedLogCapture log;
  const struct {
    IPC::Message* message;
    const char* check;
  } cases[] = {
      {new MSG_Volume(IPC::MSG_ROUTING_NONE, 1.5), "(volume >= 0.0) && (volume <= 1.0)"},
      {new MSG_Volume(IPC::MSG_ROUTING_NONE, -0.1), "(volume >= 0.0) && (volume <= 1.0)"},
      {new MSG_PlayVolume(IPC::MSG_ROUTING_NONE, 2.0), "(volume >= 0.0) && (volume <= 1.0)"},
      {new MSG_Gain(IPC::MSG_ROUTING_NONE, 3.5), "(gain >= 0.0) && (gain <= 3.0)"},
      {new MSG_EqualizerMode(IPC::MSG_ROUTING_NONE, 4), "(mode == 1) || (mode == 2) || (mode == 3)"},
      {new MSG_EqualizerMode(IPC::MSG_ROUTING_NONE, 0), "(mode == 1) || (mode == 2) || (mode == 3)"},
  };
  EXPECT_CALL(*provider_, SetVolume(1.5));
  EXPECT_CALL(*provider_, SetVolume(-0.1));
  EXPECT_CALL(*provider_, SetPlayVolume(::testing::StrEq(""), 2.0));
  EXPECT_CALL(*provider_, SetGain(3.5));
  EXPECT_CALL(*provider_, SetEqualizerMode(4));
  EXPECT_CALL(*provider_, SetEqualizerMode(0));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.check);
    const size_t before = log.Count(std::string("Check failed: ") + c.check + ". ");
    Exchange(c.message);
    EXPECT_EQ(log.Count(std::string("Check failed: ") + c.check + ". "), before + 1);
  }
  // The bounds themselves pass.
  EXPECT_CALL(*provider_, SetGain(0.0));
  EXPECT_CALL(*provider_, SetGain(3.0));
  EXPECT_CALL(*provider_, SetVolume(1.0));
  Exchange(new MSG_Gain(IPC::MSG_ROUTING_NONE, 0.0));
  Exchange(new MSG_Gain(IPC::MSG_ROUTING_NONE, 3.0));
  Exchange(new MSG_Volume(IPC::MSG_ROUTING_NONE, 1.0));
  EXPECT_EQ(log.Count("Check failed: "), 6u);
  for (const auto& line : log.lines())
    EXPECT_NE(line.severity, logging::LOG_ERROR_REPORT) << line.text;
}

// The device result's information text, as python3's query parser reads it.
TEST_F(MediaControllorTest, TheDeviceResultInfoIsAQueryOfFourKeys) {
  ASSERT_TRUE(base::testing::HaveTool("python3")) << base::testing::MissingToolText("python3");
  Start();
  InitPlugin();
  for (double volume : {0.0, 1.0, 0.25}) {
    SetDevicesV2(EncoderParams(0));
    EXPECT_CALL(*provider_, GetVolume()).WillOnce(Return(volume));
    delegate_->OnDeviceResult(360, 640);
    const Messages sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    const std::string info = base::UTF16ToUTF8(std::get<2>(Read<MSG_Set_Device_Result>(*sent[0])));
    int status = -1;
    const std::string parsed = base::testing::RunPython(
        "import sys, urllib.parse\n"
        "q = urllib.parse.parse_qs(open(sys.argv[1]).read(), strict_parsing=True)\n"
        "print(sorted(q), q['biterate'], q['volume'], q['resolution'], q['protocol'])\n",
        info, &status);
    EXPECT_EQ(status, 0);
    const std::string shown = volume == 0.25 ? ".25" : volume == 1.0 ? "1" : "0";
    EXPECT_EQ(parsed, "['biterate', 'protocol', 'resolution', 'volume'] ['500'] ['" + shown +
                          "'] ['360x640'] ['0']\n");
  }
}

// Device settings that arrive one behind the other before the first took effect take effect as
// the last of them: one capture start, and every setting answered, in order, with that
// capture's answer. Another command behind a waiting setting lets it take effect first.
TEST_F(MediaControllorTest, SettingsWaitingBehindEachOtherTakeEffectAsTheLast) {
  Start();
  InitPlugin();
  auto setting = [](const char* camera) {
    return MSG_Set_DeviceV2(IPC::MSG_ROUTING_NONE, camera, "Mic", "{spk}", EncoderParams(1));
  };
  {
    InSequence order;
    EXPECT_CALL(*provider_, EnableFaceSmoothing(true));
    EXPECT_CALL(*provider_, SetWatermark(_));
    EXPECT_CALL(*provider_, StartCapture(Field(&media::MediaParams::video_device, "Pathless")))
        .WillOnce(Return(true));
  }
  base::ScopedLogCapture log;
  controllor_->OnMessageReceived(setting(kCameraId));
  controllor_->OnMessageReceived(setting(kCameraId));
  controllor_->OnMessageReceived(setting("Pathless"));
  base::RunLoop().RunUntilIdle();
  EXPECT_EQ(log.Count("Device setting superseded by a later one before it took effect"), 2u);
  EXPECT_TRUE(Sent().empty()) << "the answers wait for the capture";
  EXPECT_CALL(*provider_, GetVolume()).WillOnce(Return(0.5));
  delegate_->OnDeviceResult(360, 640);
  const Messages sent = Sent();
  ASSERT_EQ(TypesOf(sent), std::vector<uint32_t>(3, MSG_Set_Device_Result::ID));
  for (const auto& message : sent) {
    EXPECT_EQ(Read<MSG_Set_Device_Result>(*message),
              std::make_tuple(true, std::u16string(),
                              std::u16string(u"biterate=500&volume=.5&resolution=360x640&protocol=1")));
  }
  EXPECT_EQ(controllor_->video_device_name(), "Pathless");

  // A command behind a waiting setting: the setting first, then the command.
  {
    InSequence order;
    EXPECT_CALL(*provider_, EnableFaceSmoothing(true));
    EXPECT_CALL(*provider_, SetWatermark(_));
    EXPECT_CALL(*provider_, StartCapture(Field(&media::MediaParams::video_device, kCameraId)))
        .WillOnce(Return(false));
    EXPECT_CALL(*provider_, SetVolume(0.5));
  }
  controllor_->OnMessageReceived(setting("Pathless"));
  controllor_->OnMessageReceived(setting(kCameraId));
  controllor_->OnMessageReceived(MSG_Volume(IPC::MSG_ROUTING_NONE, 0.5));
  base::RunLoop().RunUntilIdle();
  // A failed start answers both at once.
  const Messages failed = Sent();
  ASSERT_EQ(TypesOf(failed), std::vector<uint32_t>(2, MSG_Set_Device_Result::ID));
  for (const auto& message : failed) {
    EXPECT_EQ(Read<MSG_Set_Device_Result>(*message),
              std::make_tuple(false, base::UTF8ToUTF16(kFailureText), std::u16string(u"0x0")));
  }
}

// While live, a setting whose encoder parameters are no JSON object is refused and answered at
// once: nothing reaches the provider and the road the live runs on stays. Outside a live such a
// text takes every default (the service's own road among them). The answers keep the page's
// order behind a setting that waits.
TEST_F(MediaControllorTest, WhileLiveUnreadableEncoderParametersAreRefused) {
  Start();
  InitPlugin();
  SetDevicesV2(EncoderParams(1));
  EXPECT_CALL(*provider_, GetVolume()).WillRepeatedly(Return(0.5));
  delegate_->OnDeviceResult(360, 640);
  Sent();
  EXPECT_CALL(*provider_, StartLive(_, false)).WillOnce(Return(true));
  Exchange(new MSG_StartLive(IPC::MSG_ROUTING_NONE,
                             u"{\"stream_id\":\"1\",\"up_token\":\"t\",\"app_id\":\"1\"}"));
  ASSERT_TRUE(controllor_->live());
  const auto refusal = std::make_tuple(false, std::u16string(u"编码参数格式错误，请检查后重试！"),
                                       std::u16string(u"0x0"));
  for (const char* text : {"", "{", "not json", "[1]", "3", "\"effective\""}) {
    SCOPED_TRACE(text);
    const Messages sent =
        Exchange(new MSG_Set_DeviceV2(IPC::MSG_ROUTING_NONE, kCameraId, "Mic", "{spk}", text));
    ASSERT_EQ(TypesOf(sent), std::vector<uint32_t>{MSG_Set_Device_Result::ID});
    EXPECT_EQ(Read<MSG_Set_Device_Result>(*sent[0]), refusal);
    EXPECT_EQ(local_profile_.GetProtocol(), 1);
  }
  // MSG_Set_Device too.
  const Messages v1 = Exchange(new MSG_Set_Device(IPC::MSG_ROUTING_NONE, kCameraId, "Mic", ""));
  ASSERT_EQ(TypesOf(v1), std::vector<uint32_t>{MSG_Set_Device_Result::ID});
  EXPECT_EQ(Read<MSG_Set_Device_Result>(*v1[0]), refusal);

  // Behind a setting that waits, the refusal comes after that setting's answer.
  EXPECT_CALL(*provider_, EnableFaceSmoothing(true));
  EXPECT_CALL(*provider_, SetWatermark(_));
  EXPECT_CALL(*provider_, StartCapture(_)).WillOnce(Return(true));
  controllor_->OnMessageReceived(
      MSG_Set_DeviceV2(IPC::MSG_ROUTING_NONE, kCameraId, "Mic", "{spk}", EncoderParams(1)));
  controllor_->OnMessageReceived(
      MSG_Set_DeviceV2(IPC::MSG_ROUTING_NONE, kCameraId, "Mic", "{spk}", ""));
  base::RunLoop().RunUntilIdle();
  EXPECT_TRUE(Sent().empty());
  delegate_->OnDeviceResult(360, 640);
  const Messages both = Sent();
  ASSERT_EQ(TypesOf(both), std::vector<uint32_t>(2, MSG_Set_Device_Result::ID));
  EXPECT_TRUE(std::get<0>(Read<MSG_Set_Device_Result>(*both[0])));
  EXPECT_EQ(Read<MSG_Set_Device_Result>(*both[1]), refusal);

  // Outside a live the defaults stand: the service's own road.
  EXPECT_CALL(*provider_, StopLive());
  Exchange(new MSG_StopLive(IPC::MSG_ROUTING_NONE));
  EXPECT_CALL(*provider_, EnableFaceSmoothing(true));
  EXPECT_CALL(*provider_, SetWatermark(_));
  EXPECT_CALL(*provider_, StartCapture(_)).WillOnce(Return(true));
  EXPECT_TRUE(
      Exchange(new MSG_Set_DeviceV2(IPC::MSG_ROUTING_NONE, kCameraId, "Mic", "{spk}", "")).empty());
  EXPECT_EQ(local_profile_.GetProtocol(), 0);
}

// A provider that fails to initialise is logged; every command still goes to it.
TEST_F(MediaControllorTest, AProviderThatFailsToInitialiseStillGetsTheCommands) {
  base::ScopedLogCapture log;
  Start(false);
  EXPECT_EQ(log.Count("MediaProvider Initialize Failed!"), 1u);
  EXPECT_EQ(controllor_->stream_id(), "");
  EXPECT_CALL(*provider_, SetVolume(0.5));
  Exchange(new MSG_Volume(IPC::MSG_ROUTING_NONE, 0.5));
  EXPECT_EQ(TypesOf(InitPlugin()), std::vector<uint32_t>{MSG_DevicesV2::ID});
}

// A message whose fields cannot be read is dropped by the catalog; the channel carries on.
TEST_F(MediaControllorTest, UnreadableCommandsAreDropped) {
  Start();
  base::ScopedLogCapture log;
  for (uint32_t type : {MSG_InitPlugin::ID, MSG_Set_Device::ID, MSG_Set_DeviceV2::ID,
                        MSG_StartLive::ID, MSG_Volume::ID, MSG_PlayRtpByAlias::ID}) {
    auto* broken = new IPC::Message(IPC::MSG_ROUTING_NONE, type, IPC::Message::PRIORITY_NORMAL);
    broken->WriteInt(3);
    EXPECT_TRUE(Exchange(broken).empty());
  }
  EXPECT_EQ(log.Count("Error deserializing message "), 6u);
  EXPECT_EQ(TypesOf(InitPlugin()), std::vector<uint32_t>{MSG_DevicesV2::ID});
}

}  // namespace
}  // namespace content
