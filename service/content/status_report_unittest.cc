#include "service/content/status_report.h"

#include <netinet/in.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/files/file_util.h"
#include "base/files/scoped_temp_dir.h"
#include "base/json/string_escape.h"
#include "base/process/process_metrics.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/simple_test_tick_clock.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "service/content/live_identity.h"
#include "service/content/media_controllor.h"
#include "service/content/media_profile.h"
#include "service/content/statistics_host.h"
#include "service/content/test/plugin_channel_test.h"
#include "service/content/test/report_body_judge.h"
#include "service/media/base/test/report_calls.h"
#include "service/media/test/mock_media_provider.h"
#include "service/media/test/scripted_media_components.h"
#include "testing/http_peer/http_peer_client.h"

namespace content {
namespace {

using sorvetil::http_peer::Answer;
using sorvetil::http_peer::HttpPeer;
using sorvetil::http_peer::RecordedRequest;
using sorvetil::http_peer::Route;
using ::testing::_;
using ::testing::DoAll;
using ::testing::NiceMock;
using ::testing::Return;
using ::testing::SetArgPointee;
using test::JudgeReportBody;
using test::Messages;

constexpr char kAlias[] = "ab_cd_ef";
constexpr char kSetCameraName[] = "a&b+c%d 直播";
constexpr char kHeader[] =
    "appId=9&appVersion=6.0.0.1&osVersion=unknow&deviceToken=00:1A:2B:3C:4D:5E";
constexpr char kDeviceId[] = "cd_00_1A_2B_3C_4D_5E";
constexpr int64_t kStartMs = 1700000000000;
constexpr int64_t kPeriodMs = 5000;
constexpr int64_t kMiB = 1024 * 1024;

constexpr Route kStatsRoutes[] = {
    sorvetil::http_peer::kStatsFlvStartRoute, sorvetil::http_peer::kStatsFlvReportRoute,
    sorvetil::http_peer::kStatsRtpStartRoute, sorvetil::http_peer::kStatsRtpReportRoute,
    sorvetil::http_peer::kEncoderReportRoute,
};

// A loopback port that nothing listens on: bound, never listened on, then closed.
uint16_t RefusingPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

std::vector<std::string> PathsOf(const std::vector<RecordedRequest>& requests) {
  std::vector<std::string> paths;
  for (const RecordedRequest& request : requests) paths.push_back(request.target);
  return paths;
}

// The reporter inside the service's main thread: a controller over a scripted provider that
// the plug-in's commands bring to publishing, the plug-in's end of the channel, the statistics
// host played by the HTTP peer, and machine figures the test sets. The loop's clock and the
// wall clock move only when the test moves them.
class StatusReportTest : public test::PluginChannelTest {
 protected:
  static void SetUpTestSuite() {
    peer_ = new HttpPeer;
    std::string error;
    ASSERT_TRUE(peer_->Start(&error)) << error;
  }
  static void TearDownTestSuite() {
    delete peer_;
    peer_ = nullptr;
  }

  void SetUp() override {
    PluginChannelTest::SetUp();
    loop_.SetTickClockForTesting(&clock_);
    ResetPeer();
    PointAt(peer_->port());
    ASSERT_TRUE(program_folder_.CreateUniqueTempDir());
    ASSERT_TRUE(machine_folder_.CreateUniqueTempDir());
    WriteStat("cpu 0 0 0 0 0 0 0\n");
    ASSERT_TRUE(base::WriteFile(ResolvConf(), "# test\nnameserver 192.0.2.1\nnameserver 192.0.2.2\n"));
    StartControllor();
  }
  void TearDown() override {
    context_.set_status_report(nullptr);
    report_.reset();
    context_.set_media_controllor(nullptr);
    controllor_.reset();
    // The lock object beside the section outlives every service; a test's own goes with it.
    ::shm_unlink(LiveIdentity::MakerLockName("live_identify_status_" + std::to_string(::getpid())).c_str());
    ::unsetenv(kStatisticsHostVariable);
    PluginChannelTest::TearDown();
  }

  void ResetPeer() {
    ASSERT_TRUE(peer_->Reset());
    for (const Route& route : kStatsRoutes) ASSERT_TRUE(peer_->SetDefault(route, Answer::Status(200)));
  }
  static void PointAt(uint16_t port) {
    ::setenv(kStatisticsHostVariable, ("127.0.0.1:" + std::to_string(port)).c_str(), 1);
  }

  base::FilePath ResolvConf() const { return machine_folder_.GetPath().Append("resolv.conf"); }
  void WriteStat(const std::string& text) {
    ASSERT_TRUE(base::WriteFile(machine_folder_.GetPath().Append("stat"), text));
  }

  // This machine as the test describes it.
  StatusReport::Dependencies Machine() {
    StatusReport::Dependencies machine;
    machine.proc_root = machine_folder_.GetPath();
    machine.resolv_conf = ResolvConf();
    machine.network_interfaces = [] {
      return std::vector<NetworkInterface>{{1, true, {0, 0, 0, 0, 0, 0}},
                                           {3, false, {2, 2, 2, 2, 2, 2}},
                                           {2, false, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}}};
    };
    machine.memory_figures = [] {
      return MemoryFigures{8192 * kMiB, 6144 * kMiB, 200 * kMiB, 300 * kMiB + 5};
    };
    // Half a percent of one processor.
    machine.process_metrics = [this] {
      return std::make_unique<base::ProcessMetrics>([this] { return wall_ms_ * 5; },
                                                    [this] { return wall_ms_ * 1000; }, 1);
    };
    machine.wall_clock_ms = [this] { return wall_ms_; };
    machine.bypass_proxies = true;
    return machine;
  }

  void MakeReport(StatusReport::Dependencies dependencies) {
    context_.set_status_report(nullptr);
    report_ = std::make_unique<StatusReport>(std::move(dependencies));
    ASSERT_TRUE(report_->Initialize());
    context_.set_status_report(report_.get());
  }

  void StartControllor() {
    MediaControllor::Dependencies dependencies;
    dependencies.media_profile =
        std::make_unique<MediaProfile>(program_folder_.GetPath(), &local_profile_, 4);
    dependencies.local_profile = &local_profile_;
    dependencies.live_identity_name = "live_identify_status_" + std::to_string(::getpid());
    dependencies.provider_factory = [this](media::MediaDelegate*) {
      auto provider = std::make_unique<NiceMock<media::test::MockMediaProvider>>();
      ON_CALL(*provider, Initialize()).WillByDefault(Return(true));
      ON_CALL(*provider, GetDeviceAccessor()).WillByDefault(Return(&accessor_));
      ON_CALL(*provider, StartCapture(_)).WillByDefault(Return(true));
      ON_CALL(*provider, StartLive(_, _)).WillByDefault(Return(true));
      ON_CALL(*provider, GetSendSpeed(_, _))
          .WillByDefault(DoAll(SetArgPointee<0>(120), SetArgPointee<1>(3), Return(12.25f)));
      ON_CALL(*provider, GetFrameRate()).WillByDefault(Return(25));
      ON_CALL(*provider, GetBitrate()).WillByDefault(Return(812.75f));
      return provider;
    };
    controllor_ = std::make_unique<MediaControllor>(std::move(dependencies));
    context_.set_media_controllor(controllor_.get());
    MakeReport(Machine());
    controllor_->Initialize();
    Connect();
    // A session in room 7 with the camera chosen and the page's cs_id.
    Exchange(new MSG_InitPlugin(IPC::MSG_ROUTING_NONE, 77, 7, "{}", 640, 480));
    Exchange(new MSG_Set_DeviceV2(IPC::MSG_ROUTING_NONE, kSetCameraName, "Mic", "{spk}", "{}"));
    ASSERT_TRUE(Exchange(new MSG_SetInfo(IPC::MSG_ROUTING_NONE, u"{\"cs_id\":5}")).empty());
  }

  // The page starts publishing (which starts the reporter) on the road of `protocol`.
  void Publish(int32_t protocol) {
    local_profile_.SetProtocol(protocol);
    const Messages sent = Exchange(new MSG_StartLiveByAlias(
        IPC::MSG_ROUTING_NONE, u"{\"alias\":\"ab_cd_ef\",\"up_token\":\"t\",\"app_id\":\"9\"}"));
    ASSERT_EQ(TypesOf(sent), std::vector<uint32_t>{MSG_GetStream::ID});
  }
  void StopPublishing() {
    ASSERT_EQ(TypesOf(Exchange(new MSG_StopLive(IPC::MSG_ROUTING_NONE))),
              std::vector<uint32_t>{MSG_StopDone::ID});
  }

  // Both clocks move by `ms`; the loop runs what became due.
  void AdvanceAndRun(int64_t ms) {
    clock_.Advance(base::TimeDelta::FromMilliseconds(ms));
    wall_ms_ += ms;
    loop_.RunUntilIdle();
  }

  // The status texts the plug-in received since the last look, each checked for the header.
  std::vector<std::string> StatusTexts(const std::string& header = kHeader) {
    std::vector<std::string> texts;
    for (const auto& message : Sent()) {
      MSG_StatusReport::Param param;
      EXPECT_EQ(message->type(), MSG_StatusReport::ID);
      if (message->type() != MSG_StatusReport::ID || !MSG_StatusReport::Read(message.get(), &param))
        continue;
      EXPECT_EQ(std::get<0>(param), header);
      texts.push_back(std::get<1>(param));
    }
    return texts;
  }

  // The uploads the peer has received, waiting until there are `count`; then a short look
  // that no more came.
  std::vector<RecordedRequest> Uploads(size_t count) {
    auto requests = peer_->Requests(0, static_cast<int>(count), HttpPeer::kControlTimeoutMs);
    EXPECT_TRUE(requests.has_value());
    return requests.value_or(std::vector<RecordedRequest>());
  }

  std::string SystemText(int64_t logtime) const {
    return "category=plugin.system&room=7&cpu=" + GetCpuInfo() +
           "&memory=Physical Memory:8192MB, Available Physical Memory:6144MB"
           "&DNS=192.0.2.1 192.0.2.2&logtime=" +
           std::to_string(logtime);
  }

  static HttpPeer* peer_;
  base::SimpleTestTickClock clock_;
  int64_t wall_ms_ = kStartMs;
  base::ScopedTempDir program_folder_;
  base::ScopedTempDir machine_folder_;
  media::test::FakeLocalProfile local_profile_;
  media::test::FakeDeviceAccessor accessor_;
  media::test::ScopedReportCalls reports_;
  std::unique_ptr<MediaControllor> controllor_;
  std::unique_ptr<StatusReport> report_;
};

HttpPeer* StatusReportTest::peer_ = nullptr;

// The first tick reports the machine and the speed, later ticks the speed; the road decides
// where the uploads go. Every upload has a connection of its own.
TEST_F(StatusReportTest, TicksOnEachRoad) {
  struct Case {
    int32_t protocol;
    std::vector<std::string> first;
    std::vector<std::string> later;
  };
  const std::string rtp_report = StatusReport::kRtpReportPath;
  const std::string flv_report = StatusReport::kFlvReportPath;
  const std::string encoder = StatusReport::kEncoderReportPath;
  const Case kCases[] = {
      {1, {StatusReport::kRtpStartPath, rtp_report, encoder}, {rtp_report, encoder}},
      {0, {StatusReport::kFlvStartPath, flv_report}, {flv_report}},
      // A private-road publish is not reported on the RTP paths.
      {2, {StatusReport::kFlvStartPath, flv_report}, {flv_report}},
      {-1, {StatusReport::kFlvStartPath, flv_report}, {flv_report}},
  };
  for (const Case& test : kCases) {
    SCOPED_TRACE(test.protocol);
    ResetPeer();
    Publish(test.protocol);
    EXPECT_TRUE(report_->IsRunning());
    AdvanceAndRun(kPeriodMs - 1);
    EXPECT_TRUE(StatusTexts().empty());

    AdvanceAndRun(1);
    std::vector<std::string> texts = StatusTexts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], SystemText(wall_ms_));
    EXPECT_EQ(texts[1].rfind("category=plugin.sendSpeed&", 0), 0u) << texts[1];
    std::vector<std::string> expected = test.first;
    EXPECT_EQ(PathsOf(Uploads(expected.size())), expected);

    for (int tick = 0; tick < 2; ++tick) {
      AdvanceAndRun(kPeriodMs);
      texts = StatusTexts();
      ASSERT_EQ(texts.size(), 1u);
      EXPECT_EQ(texts[0].rfind("category=plugin.sendSpeed&", 0), 0u) << texts[0];
      expected.insert(expected.end(), test.later.begin(), test.later.end());
    }
    const std::vector<RecordedRequest> uploads = Uploads(expected.size());
    EXPECT_EQ(PathsOf(uploads), expected);
    std::set<int> connections;
    for (const RecordedRequest& upload : uploads) {
      EXPECT_EQ(upload.Header("User-Agent"), "CURL HTTP Client 1.0");
      EXPECT_EQ(upload.Header("Content-Type"), "application/x-www-form-urlencoded");
      connections.insert(upload.connection);
    }
    EXPECT_EQ(connections.size(), uploads.size());

    StopPublishing();
    EXPECT_FALSE(report_->IsRunning());
    AdvanceAndRun(4 * kPeriodMs);
    EXPECT_TRUE(StatusTexts().empty());
    EXPECT_EQ(Uploads(0).size(), expected.size());
  }
}

// The status texts exactly, and the bodies as the statistics service's form decoder and JSON
// readers see them: python3's parse_qs finds one "params", json.loads gives the object with
// the camera name intact, and jq's sorted compact form is the text as sent.
TEST_F(StatusReportTest, TextsAndBodiesOfTheRtpRoad) {
  Publish(1);
  WriteStat("cpu 100 0 100 200 0 0 0\n");  // half busy since the start
  AdvanceAndRun(kPeriodMs);
  const int64_t first_ms = wall_ms_;
  const std::string session_id = std::to_string(first_ms) + "_ab_cd_ef";
  EXPECT_EQ(report_->session().session_id, session_id);
  EXPECT_EQ(report_->session().device_id, kDeviceId);
  const std::vector<std::string> texts = StatusTexts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], SystemText(first_ms));
  // The first measurement of the own process answers 0.
  EXPECT_EQ(texts[1],
            "category=plugin.sendSpeed&room=7&cpuUsage=0&cpuAllusage=50&memoryUsage=2"
            "&memorySize=300&memoryAllusage=25&encoderMode=0&sendSpeed=12.25&sendList=120"
            "&sendStatus=3&isReCon=0&reConTime=0&logtime=" +
                std::to_string(first_ms));

  WriteStat("cpu 400 0 100 200 0 0 0\n");  // only user time since
  AdvanceAndRun(kPeriodMs);
  EXPECT_EQ(StatusTexts(), std::vector<std::string>{
                               "category=plugin.sendSpeed&room=7&cpuUsage=.5&cpuAllusage=99"
                               "&memoryUsage=2&memorySize=300&memoryAllusage=25&encoderMode=0"
                               "&sendSpeed=12.25&sendList=120&sendStatus=3&isReCon=0"
                               "&reConTime=0&logtime=" +
                               std::to_string(wall_ms_)});

  const std::vector<RecordedRequest> uploads = Uploads(5);
  ASSERT_EQ(uploads.size(), 5u);
  EXPECT_EQ(JudgeReportBody(uploads[0].body, R"({
      "client_type": "pc", "session_id": ")" + session_id + R"(",
      "user_agent": "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/39.0.2171.71 Safari/537.36",
      "app_version": "6.0.0.1", "device_token": "00:1A:2B:3C:4D:5E", "os_version": "unknow",
      "app_id": 9, "stream_id": "0", "alias": "ab_cd_ef", "channel_id": "7",
      "cpu_info": )" + base::GetQuotedJSONString(GetCpuInfo()) + R"(,
      "memory_info": "Physical Memory:8192MB, Available Physical Memory:6144MB",
      "dns": "192.0.2.1 192.0.2.2", "hard_info": " ", "network_type": " ",
      "camera_name": "a&b+c%d 直播", "sc": 5})"),
            "OK");
  const std::string speed = R"({
      "session_id": ")" + session_id + R"(", "app_id": 9, "stream_id": "0",
      "alias": "ab_cd_ef", "channel_id": 7, "all_cpu_usage": %d, "app_cpu_usage": 0,
      "memory_size": 300, "all_memory_usage": 25, "app_memory_usage": 1, "send_list": 120,
      "send_speed": 12.25, "send_status": 3, "encoder_mode": 0, "is_re_con": 0,
      "recon_time": 0, "sc": 5})";
  auto speed_with = [&speed](int all_cpu) {
    std::string object = speed;
    object.replace(object.find("%d"), 2, std::to_string(all_cpu));
    return object;
  };
  const std::string encoder = R"({
      "deviceid": "cd_00_1A_2B_3C_4D_5E", "alias": "ab_cd_ef", "deviceInfo": "unknow",
      "encoder_fps": 25, "encoder_bitrate": 812, "upload_host": "",
      "event": "ReportCategoryWindowsEncoderSetParams"})";
  EXPECT_EQ(JudgeReportBody(uploads[1].body, speed_with(50)), "OK");
  EXPECT_EQ(JudgeReportBody(uploads[2].body, encoder, "\n"), "OK");
  EXPECT_EQ(JudgeReportBody(uploads[3].body, speed_with(99)), "OK");
  EXPECT_EQ(JudgeReportBody(uploads[4].body, encoder, "\n"), "OK");
}

// A new run reports the machine again, for a new session of the same device.
TEST_F(StatusReportTest, EveryRunIsANewSessionOfTheSameDevice) {
  Publish(0);
  AdvanceAndRun(kPeriodMs);
  EXPECT_EQ(StatusTexts().size(), 2u);
  const ReportSession first = report_->session();
  StopPublishing();

  AdvanceAndRun(1234);
  Publish(0);
  AdvanceAndRun(kPeriodMs);
  const std::vector<std::string> texts = StatusTexts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], SystemText(wall_ms_));
  const ReportSession second = report_->session();
  EXPECT_EQ(first.device_id, kDeviceId);
  EXPECT_EQ(second.device_id, kDeviceId);
  EXPECT_EQ(first.session_id, std::to_string(kStartMs + kPeriodMs) + "_ab_cd_ef");
  EXPECT_EQ(second.session_id, std::to_string(wall_ms_) + "_ab_cd_ef");
  EXPECT_EQ(PathsOf(Uploads(4)),
            (std::vector<std::string>{StatusReport::kFlvStartPath, StatusReport::kFlvReportPath,
                                      StatusReport::kFlvStartPath, StatusReport::kFlvReportPath}));
}

// Stopping lets the uploads already queued go out, one after the other.
TEST_F(StatusReportTest, StopLetsQueuedUploadsFinish) {
  Answer slow = Answer::Status(200);
  slow.delay_ms = 500;
  ASSERT_TRUE(peer_->Queue(sorvetil::http_peer::kStatsRtpStartRoute, slow));
  Publish(1);
  AdvanceAndRun(kPeriodMs);
  EXPECT_EQ(StatusTexts().size(), 2u);
  // The first upload is still waiting for its answer.
  EXPECT_TRUE(Uploads(0).size() <= 1u);
  StopPublishing();
  // Stopping did not wait for them.
  EXPECT_TRUE(Uploads(0).size() <= 1u);
  EXPECT_EQ(PathsOf(Uploads(3)),
            (std::vector<std::string>{StatusReport::kRtpStartPath, StatusReport::kRtpReportPath,
                                      StatusReport::kEncoderReportPath}));
  // Starting again waits for the old thread and makes a new one.
  Publish(1);
  AdvanceAndRun(kPeriodMs);
  EXPECT_EQ(StatusTexts().size(), 2u);
  EXPECT_EQ(Uploads(6).size(), 6u);
}

// A statistics host that answers late costs one second of the upload thread; the next upload
// and the next tick go out as usual.
TEST_F(StatusReportTest, ASlowStatisticsHostCostsTheTimeOutOnly) {
  Answer slow = Answer::Status(200);
  slow.delay_ms = 3000;
  ASSERT_TRUE(peer_->Queue(sorvetil::http_peer::kStatsRtpStartRoute, slow));
  Publish(1);
  AdvanceAndRun(kPeriodMs);
  EXPECT_EQ(StatusTexts().size(), 2u);
  std::vector<RecordedRequest> uploads = Uploads(2);
  ASSERT_GE(uploads.size(), 2u);
  const double waited = uploads[1].arrival_monotonic - uploads[0].arrival_monotonic;
  EXPECT_GE(waited, 0.9);
  EXPECT_LT(waited, 2.5);
  AdvanceAndRun(kPeriodMs);
  EXPECT_EQ(StatusTexts().size(), 1u);
  uploads = Uploads(5);
  EXPECT_EQ(PathsOf(uploads),
            (std::vector<std::string>{
                StatusReport::kRtpStartPath, StatusReport::kRtpReportPath,
                StatusReport::kEncoderReportPath, StatusReport::kRtpReportPath,
                StatusReport::kEncoderReportPath}));
}

// Uploads that cannot connect are dropped; the texts still reach the page and later uploads
// reach a host that is back.
TEST_F(StatusReportTest, ARefusedConnectIsIgnored) {
  PointAt(RefusingPort());
  Publish(1);
  AdvanceAndRun(kPeriodMs);
  EXPECT_EQ(StatusTexts().size(), 2u);
  AdvanceAndRun(kPeriodMs);
  EXPECT_EQ(StatusTexts().size(), 1u);
  PointAt(peer_->port());
  AdvanceAndRun(kPeriodMs);
  EXPECT_EQ(StatusTexts().size(), 1u);
  EXPECT_EQ(PathsOf(Uploads(2)),
            (std::vector<std::string>{StatusReport::kRtpReportPath,
                                      StatusReport::kEncoderReportPath}));
}

TEST_F(StatusReportTest, AThreadThatCannotStartReportsNothing) {
  StatusReport::Dependencies machine = Machine();
  // No system gives a thread a stack of 64 TiB.
  machine.sendlog_stack_size = size_t{1} << 46;
  MakeReport(std::move(machine));
  base::ScopedLogCapture log;
  Publish(1);
  EXPECT_FALSE(report_->IsRunning());
  bool logged = false;
  for (const auto& line : log.lines()) logged |= line.text == "Create Sendlog Thread Failed!";
  EXPECT_TRUE(logged);
  AdvanceAndRun(4 * kPeriodMs);
  EXPECT_TRUE(StatusTexts().empty());
  EXPECT_TRUE(Uploads(0).empty());
  // Stopping a reporter whose thread never ran is harmless.
  StopPublishing();
}

// No proc folder, resolver file, adapter or memory figures: empty texts and zeros, and the
// reports still go out.
TEST_F(StatusReportTest, MissingSystemInformation) {
  StatusReport::Dependencies machine = Machine();
  machine.proc_root = machine_folder_.GetPath().Append("missing");
  machine.resolv_conf = machine_folder_.GetPath().Append("missing.conf");
  machine.network_interfaces = [] { return std::vector<NetworkInterface>(); };
  machine.memory_figures = [] { return MemoryFigures(); };
  MakeReport(std::move(machine));
  Publish(1);
  AdvanceAndRun(kPeriodMs);
  const std::string header = "appId=9&appVersion=6.0.0.1&osVersion=unknow&deviceToken=";
  const std::vector<std::string> texts = StatusTexts(header);
  ASSERT_EQ(texts.size(), 2u);
  const std::string logtime = std::to_string(wall_ms_);
  EXPECT_EQ(texts[0], "category=plugin.system&room=7&cpu=" + GetCpuInfo() +
                          "&memory=Physical Memory:0MB, Available Physical Memory:0MB&DNS="
                          "&logtime=" + logtime);
  EXPECT_EQ(texts[1],
            "category=plugin.sendSpeed&room=7&cpuUsage=0&cpuAllusage=0&memoryUsage=0"
            "&memorySize=0&memoryAllusage=0&encoderMode=0&sendSpeed=12.25&sendList=120"
            "&sendStatus=3&isReCon=0&reConTime=0&logtime=" + logtime);
  EXPECT_EQ(report_->session().device_id, "cd_");
  const std::vector<RecordedRequest> uploads = Uploads(3);
  ASSERT_EQ(uploads.size(), 3u);
  EXPECT_EQ(JudgeReportBody(uploads[2].body, R"({
      "deviceid": "cd_", "alias": "ab_cd_ef", "deviceInfo": "unknow",
      "encoder_fps": 25, "encoder_bitrate": 812, "upload_host": "",
      "event": "ReportCategoryWindowsEncoderSetParams"})",
                            "\n"),
            "OK");
}

// Without a channel to the plug-in the texts are dropped and the uploads go on.
TEST_F(StatusReportTest, ReportsGoOnWithoutAChannel) {
  Publish(1);
  context_.set_channel_context(nullptr);
  AdvanceAndRun(kPeriodMs);
  AdvanceAndRun(kPeriodMs);
  EXPECT_EQ(Uploads(5).size(), 5u);
  context_.set_channel_context(channel_.get());
  EXPECT_TRUE(StatusTexts().empty());
}

}  // namespace
}  // namespace content
