/*
 * Tests for the Reporter, which queues reports and uploads log files as compressed copies. The
 * fixture opens real log files in a temporary folder under a fixed clock and hands the Reporter a
 * fake clock, so a test decides when the Reporter's thread leaves a sleep and how much time has
 * passed. Failure cases point the uploads at a port that refuses connections, while delivery cases
 * use a loopback HTTP peer that records requests. What happened is then judged by the files left
 * in the folder, the captured log lines, the recorded sleeps and the requests received. The log,
 * process and report state is global, so the fixture resets it before and after each of its tests.
 */
#include "engine/transport/log/reporter.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/transport/log/log.h"
#include "engine/transport/log/log_internal.h"
#include "engine/transport/log/log_test_support.h"
#include "engine/transport/log/report.h"
#include "engine/transport/log/reporter_test_support.h"
#include "engine/transport/util/process_settings.h"
#include "testing/http_peer/http_peer_client.h"

namespace ostrel {
namespace {

using log_testing::FileExists;
using log_testing::FixedLogClock;
using log_testing::ListDir;
using log_testing::ReadFile;
using log_testing::ScopedTempDir;
using report_testing::CapturedLog;
using report_testing::FakeReporterClock;
using report_testing::RunCommand;
using report_testing::WriteFile;
using sorvetil::http_peer::Answer;
using sorvetil::http_peer::HttpPeer;
using sorvetil::http_peer::kLogUploadRoute;
using sorvetil::http_peer::kReportRoute;
using sorvetil::http_peer::RecordedRequest;

// The Reporter that the library starts at load would upload the log files of whatever test
// configures a log folder; every test here runs its own Reporter instead.
class NoProcessReporterEnvironment : public ::testing::Environment {
 public:
  // Runs once, before the first test of the program.
  void SetUp() override { StopProcessReporter(); }
};

// The initializer registers the environment while globals are constructed, ahead of RUN_ALL_TESTS.
// GoogleTest owns the object and deletes it, so nothing here may.
[[maybe_unused]] ::testing::Environment* const g_no_process_reporter =
    ::testing::AddGlobalTestEnvironment(new NoProcessReporterEnvironment);

// Names the log module gives its files under the fixed test clock.
constexpr char kCurrentMain0[] = "ostrtp_2016_03_02_14_03_21_0.log";
constexpr char kCurrentTrace0[] = "ostrtp_trace_2016_03_02_14_03_21_0.log";

// A loopback port that refuses every connection: bound, never listening.
class RefusingPort {
 public:
  // Binding to port 0 lets the kernel choose a free port, and getsockname reads back which one.
  // The socket stays open for the object's lifetime so that no other process can take the port and
  // start answering on it.
  RefusingPort() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      // If the bind fails, the port stays 0.
      port_ = ntohs(address.sin_port);
    }
  }
  ~RefusingPort() { close(fd_); }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Bytes that compress poorly, from a fixed seed.
std::string NoiseBytes(size_t size, unsigned seed) {
  // The standard fixes the output sequence of mt19937 for a given seed, so the same size and seed
  // give the same bytes on each run.
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random() & 0xFF);
  return bytes;
}

// A log folder with the engine's two log files open in it, and a Reporter that is not started.
class ReporterTest : public ::testing::Test {
 protected:
  // The order matters: old state is cleared first, then the clock is fixed, and only then does
  // LogSetCallback open the files, because their names carry the clock's time. The two assertions
  // stop a test early if the names differ from the constants above.
  void SetUp() override {
    ResetLogStateForTesting();
    ResetProcessValuesForTesting();
    ResetReportStateForTesting();
    CapturedLog::Clear();
    FixedLogClock::Install();
    LogSetCallback(&CapturedLog::Sink, dir_.path().c_str(), kPlayerTypeDefault);
    ASSERT_TRUE(FileExists(LogPath(kCurrentMain0)));
    ASSERT_TRUE(FileExists(LogPath(kCurrentTrace0)));
  }

  // The Reporter goes first, before the state it works with is reset. After a test that moved
  // reporter_ away, this reset does nothing.
  void TearDown() override {
    reporter_.reset();
    ResetLogStateForTesting();
    ResetProcessValuesForTesting();
    ResetReportStateForTesting();
  }

  // A Reporter whose clock the test holds; `hold_sleeps` as in FakeReporterClock.
  Reporter* MakeReporter(bool hold_sleeps) {
    // The raw pointer is taken before the move, since the unique_ptr is null afterwards. It stays
    // valid only as long as the Reporter that owns the clock; a second call destroys the earlier
    // Reporter and its clock.
    auto clock = std::make_unique<FakeReporterClock>(hold_sleeps);
    clock_ = clock.get();
    reporter_ = std::make_unique<Reporter>(std::move(clock));
    // By default uploads go to the refusing port, so they fail at once without a server.
    // MakePeerReporter replaces this address.
    reporter_->SetUrls(refusing_.Url(), "/v1/upload_file");
    return reporter_.get();
  }

  std::string LogPath(const std::string& name) const { return dir_.path() + "/" + name; }

  // Writes a file into the log folder and keeps a copy of it elsewhere.
  void PlaceLogFile(const std::string& name, const std::string& bytes) {
    WriteFile(LogPath(name), bytes);
    WriteFile(originals_.path() + "/" + name, bytes);
  }

  // The copies live in a folder of their own, so they neither show up in a listing of the log
  // folder nor get uploaded.
  std::string Original(const std::string& name) const { return originals_.path() + "/" + name; }

  ScopedTempDir dir_;
  ScopedTempDir originals_;
  RefusingPort refusing_;
  // Owned by the Reporter, not by the fixture.
  FakeReporterClock* clock_ = nullptr;
  std::unique_ptr<Reporter> reporter_;
};

// ---- Queue ----

struct QueueBoundCase {
  int appends;
  size_t expected_size;
  int expected_oldest;  // number of the oldest item left
};

class ReporterQueueBoundTest : public ::testing::TestWithParam<QueueBoundCase> {};

// The Reporter is never started, so nothing drains the queue. Each body holds the item's number,
// which lets the two ends of the queue show exactly which items were dropped.
TEST_P(ReporterQueueBoundTest, OldestHundredGoBeyondAThousand) {
  Reporter reporter(std::make_unique<FakeReporterClock>());
  for (int i = 0; i < GetParam().appends; ++i) {
    auto item = std::make_shared<ReportItem>();
    item->body = std::to_string(i);
    reporter.Enqueue(item);
  }
  std::vector<std::shared_ptr<ReportItem>> items = reporter.QueuedItemsForTesting();
  ASSERT_EQ(items.size(), GetParam().expected_size);
  EXPECT_EQ(items.front()->body, std::to_string(GetParam().expected_oldest));
  EXPECT_EQ(items.back()->body, std::to_string(GetParam().appends - 1));
}

// The queue holds up to 1000 items, and one more costs the oldest 100. With 1001 appends, items 0
// to 99 go and 901 remain; 99 more fill it to 1000 at 1100 appends; the 1101st drops 100 to 199,
// leaving 901 with 200 as the oldest.
INSTANTIATE_TEST_SUITE_P(Appends, ReporterQueueBoundTest,
                         ::testing::Values(QueueBoundCase{1000, 1000, 0},
                                           QueueBoundCase{1001, 901, 100},
                                           QueueBoundCase{1100, 1000, 100},
                                           QueueBoundCase{1101, 901, 200}),
                         [](const auto& info) { return std::to_string(info.param.appends); });

// The variable is removed right after construction, so the checks below also show that the host is
// read in the constructor and kept.
TEST(ReporterQueueTest, ReportGoesToTheStatisticsHostOfTheDeploymentByDefault) {
  setenv("SORVETIL_STATS_HOST", "192.0.2.9:1234", 1);
  Reporter reporter(std::make_unique<FakeReporterClock>());
  unsetenv("SORVETIL_STATS_HOST");
  EXPECT_EQ(reporter.base_url(), "http://192.0.2.9:1234");
  EXPECT_EQ(reporter.upload_path(), "/v1/upload_file");

  // Without a running thread the item stays in the queue, where its fields can be read. Report
  // number 22 selects the download stop route, and the body is stored just as it was passed.
  reporter.PostReport(22, "params=x");
  std::vector<std::shared_ptr<ReportItem>> items = reporter.QueuedItemsForTesting();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]->method, ReportItem::kPost);
  EXPECT_EQ(items[0]->url, "http://192.0.2.9:1234/v1/log/sdk/download/rtp/stop");
  EXPECT_EQ(items[0]->path, "");
  EXPECT_EQ(items[0]->body, "params=x");

  reporter.Clear();
  EXPECT_EQ(reporter.QueuedCount(), 0u);
}

// ---- Listing ----

TEST_F(ReporterTest, ListsOnlyLogFilesOfTheFolder) {
  // The names probe the filter from both sides: a match may sit in the middle of a name and the
  // extension may be .txt or .log.gz, while other.log and the .dat file match nothing.
  for (const char* name : {"ostrtp_2015_01_01_00_00_00_0.log", "rtp_upload_x.log.gz",
                           "rtp_download_y.log", "my_ostrtp_copy.txt", "other.log",
                           "current_upload_alias.dat"}) {
    WriteFile(LogPath(name), "x");
  }
  // Its name would match, but it is a directory and must be left out.
  std::filesystem::create_directory(LogPath("ostrtp_folder"));

  // The result is compared in order, and that order is by name. The two files still being written
  // are listed too; leaving them out is up to the upload round, not the listing.
  std::vector<std::string> expected = {"my_ostrtp_copy.txt", "ostrtp_2015_01_01_00_00_00_0.log",
                                       kCurrentMain0, kCurrentTrace0, "rtp_download_y.log",
                                       "rtp_upload_x.log.gz"};
  EXPECT_EQ(ListLogFiles(dir_.path()), expected);
  EXPECT_FALSE(FileExists(LogPath("test.test")));
}

TEST_F(ReporterTest, MissingFolderListsNothing) {
  EXPECT_TRUE(ListLogFiles(dir_.path() + "/missing").empty());
  EXPECT_TRUE(CapturedLog::HasFormat("not found path %s"));
}

// ---- Compression and failed uploads (the upload URL refuses connections) ----

TEST_F(ReporterTest, FailedUploadKeepsTheWholeCompressedFileAndDropsTheSource) {
  const std::string small_name = "ostrtp_2015_01_01_00_00_00_0.log";
  const std::string big_name = "rtp_download_big.log";  // over the old 2 MiB read limit
  PlaceLogFile(small_name, "line one\r\nline two\r\n");
  // About 4 MiB in total. The noise keeps the compressed file above 3 MiB as well, and the run of
  // equal bytes adds a tail that compresses very well.
  PlaceLogFile(big_name, NoiseBytes(3 * 1024 * 1024 + 17, 7) + std::string(1 << 20, 'a'));
  Reporter* reporter = MakeReporter(false);

  // Called directly, so the round runs on the test's own thread and is over when the call returns.
  reporter->UploadLogFiles();

  // One sleep for the whole round, not one per file.
  EXPECT_EQ(clock_->sleeps(), std::vector<int>{Reporter::kSleepBeforeUploadMs});
  std::vector<std::string> expected = {small_name + ".gz", kCurrentMain0, kCurrentTrace0,
                                       big_name + ".gz"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ListDir(dir_.path()), expected);
  for (const std::string& name : {small_name, big_name}) {
    std::string gz = LogPath(name + ".gz");
    std::string output;
    // Two commands are needed because a shell pipeline returns the status of its last command: the
    // second line reports what cmp found, and a defect in the gzip data itself shows in gzip -t.
    EXPECT_EQ(RunCommand("gzip -t " + gz + " 2>&1", &output), 0) << output;
    EXPECT_EQ(RunCommand("zcat " + gz + " | cmp - " + Original(name) + " 2>&1", &output), 0)
        << output;
  }
  // Counting the lines shows that the first failure did not end the round: each of the two files
  // was tried.
  int failures = 0;
  for (const CapturedLog::Line& line : CapturedLog::Lines()) {
    if (line.format == "upload log file %s failed") {
      ++failures;
      EXPECT_EQ(line.level, kLogErr);
      EXPECT_EQ(line.file, "report.cc");
    }
  }
  EXPECT_EQ(failures, 2);
}

TEST_F(ReporterTest, SourceStaysWhenTheCompressedFileCannotBeWritten) {
  const std::string name = "ostrtp_2015_01_01_00_00_00_0.log";
  PlaceLogFile(name, "kept\r\n");
  // A folder where the compressed file would go.
  std::filesystem::create_directory(LogPath(name + ".gz"));
  Reporter* reporter = MakeReporter(false);

  reporter->UploadLogFile(name);

  // The source may go only once a complete compressed copy exists. The absence of the upload
  // failure line shows that no upload was attempted after the failed compression.
  EXPECT_EQ(ReadFile(LogPath(name)), "kept\r\n");
  EXPECT_TRUE(std::filesystem::is_directory(LogPath(name + ".gz")));
  EXPECT_TRUE(CapturedLog::HasFormat("compress log file %s failed"));
  EXPECT_FALSE(CapturedLog::HasFormat("upload log file %s failed"));
}

// A disk that fills up: a large file fails in a write, a small one only when the compressed
// file is closed.
class ReporterFullDiskTest : public ReporterTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(ReporterFullDiskTest, SourceStaysWhenTheCompressedFileCannotBeCompleted) {
  const std::string name = "ostrtp_2015_01_01_00_00_00_0.log";
  PlaceLogFile(name, NoiseBytes(GetParam(), 5));
  // Writes to /dev/full fail with "no space left on device", and the link makes the compressed
  // file's path lead there.
  std::filesystem::create_symlink("/dev/full", LogPath(name + ".gz"));
  Reporter* reporter = MakeReporter(false);

  reporter->UploadLogFile(name);

  EXPECT_EQ(ReadFile(LogPath(name)), ReadFile(Original(name)));
  // The unfinished output is removed. If it stayed, its name would match the listing and a later
  // round would take it for a finished compressed file.
  EXPECT_FALSE(std::filesystem::is_symlink(LogPath(name + ".gz")));
  EXPECT_TRUE(CapturedLog::HasFormat("compress log file %s failed"));
  EXPECT_FALSE(CapturedLog::HasFormat("upload log file %s failed"));
}

// A compressed 100 bytes fit in the output buffers and reach the disk only at the close. Noise of
// 256 KiB hardly shrinks, so it overflows them and fails earlier.
INSTANTIATE_TEST_SUITE_P(Sizes, ReporterFullDiskTest, ::testing::Values(100, 256 * 1024));

struct UploadSwitchCase {
  const char* name;
  const char* device_id;
  bool multi_test;
  bool expect_upload;
};

class ReporterUploadSwitchTest : public ReporterTest,
                                 public ::testing::WithParamInterface<UploadSwitchCase> {};

// The device id "null" and multi-test mode each switch the round off. The id "nullable" still
// uploads, which shows that the whole string is compared and not just its beginning.
TEST_P(ReporterUploadSwitchTest, DeviceIdNullAndMultiTestKeepTheFilesUntouched) {
  const std::string name = "ostrtp_2015_01_01_00_00_00_0.log";
  PlaceLogFile(name, "content\r\n");
  SetDeviceId(GetParam().device_id);
  OstrelSetReportMultiTest(GetParam().multi_test);
  Reporter* reporter = MakeReporter(false);

  reporter->UploadLogFiles();

  // The upload itself fails (refused), so an attempted upload leaves the compressed copy.
  EXPECT_EQ(FileExists(LogPath(name)), !GetParam().expect_upload);
  EXPECT_EQ(FileExists(LogPath(name + ".gz")), GetParam().expect_upload);
}

INSTANTIATE_TEST_SUITE_P(
    Switches, ReporterUploadSwitchTest,
    ::testing::Values(UploadSwitchCase{"NullDeviceId", "null", false, false},
                      UploadSwitchCase{"EmptyDeviceId", "", false, true},
                      UploadSwitchCase{"OtherDeviceId", "nullable", false, true},
                      UploadSwitchCase{"MultiTest", "device", true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ListLogFiles logs "not found path %s" for a folder it cannot find, so the absence of that line
// shows the round ended before any listing. The two files in the folder are those SetUp opened.
TEST_F(ReporterTest, NoLogFolderMeansNoRound) {
  ResetLogStateForTesting();
  FixedLogClock::Install();
  LogSetCallback(&CapturedLog::Sink, "", kPlayerTypeDefault);
  MakeReporter(false)->UploadLogFiles();
  EXPECT_FALSE(CapturedLog::HasFormat("not found path %s"));
  EXPECT_EQ(ListDir(dir_.path()), (std::vector<std::string>{kCurrentMain0, kCurrentTrace0}));
}

// ---- The thread ----

TEST_F(ReporterTest, FirstRoundComesAtOnceAndTheNextOnlyAfterAMinute) {
  // Each sleep of the thread is held until Release, and its length tells what the thread is about
  // to do: the pre-upload sleep opens a round, the idle sleep means none is due. The variable seen
  // carries the position between calls, so that each call waits for a new sleep.
  Reporter* reporter = MakeReporter(true);
  reporter->Start();
  int seen = 0;
  EXPECT_EQ(clock_->AwaitHeldSleep(&seen), Reporter::kSleepBeforeUploadMs);
  clock_->Release();
  EXPECT_EQ(clock_->AwaitHeldSleep(&seen), Reporter::kIdleSleepMs);
  clock_->Release();
  EXPECT_EQ(clock_->AwaitHeldSleep(&seen), Reporter::kIdleSleepMs);
  // The limit is exclusive: at exactly 60 seconds the thread goes idle again, and at 61 the next
  // round begins.
  clock_->AdvanceSeconds(60);
  clock_->Release();
  EXPECT_EQ(clock_->AwaitHeldSleep(&seen), Reporter::kIdleSleepMs);
  clock_->AdvanceSeconds(1);
  clock_->Release();
  EXPECT_EQ(clock_->AwaitHeldSleep(&seen), Reporter::kSleepBeforeUploadMs);

  // Stop wakes the held thread; it would hang here otherwise.
  reporter->Stop();
  std::vector<std::string> order;
  for (const CapturedLog::Line& line : CapturedLog::Lines()) {
    if (line.file == "report.cc" && line.level == kLogInf) order.push_back(line.format);
  }
  // The loop's exit line stands between the two lines of Stop, so Stop returns only after the
  // thread has left its loop.
  EXPECT_EQ(order, (std::vector<std::string>{"Reporter Stopping", "_report_loop exit",
                                             "Reporter Stopped"}));
}

// The signals a thread of this process blocks, from the kernel's own account of it.
uint64_t BlockedSignals(const std::string& task_status_path) {
  // The kernel prints the mask in hexadecimal after the seven characters of "SigBlk:", and stoull
  // skips the tab that follows. A missing field gives 0, which reads as nothing blocked.
  const std::string status = ReadFile(task_status_path);
  const size_t at = status.find("SigBlk:");
  return at == std::string::npos ? 0 : std::stoull(status.substr(at + 7), nullptr, 16);
}

// Signal n is bit n - 1 of the mask: SIGTERM, number 15, is bit 14.
bool Has(uint64_t signals, int signal_number) { return (signals >> (signal_number - 1)) & 1; }

// The library starts its Reporter before the host's main runs: a signal sent to the process
// must not land on that thread, but a fault on it must still reach the crash handler.
TEST_F(ReporterTest, ItsThreadBlocksTheHostsSignalsButNotTheFaults) {
  // Taken before Start and compared again at the end: blocking signals for the new thread must not
  // leave the starting thread's own mask changed.
  const uint64_t starter_mask = BlockedSignals("/proc/thread-self/status");
  Reporter* reporter = MakeReporter(true);
  reporter->Start();
  int seen = 0;
  // The thread must have reached a sleep before its id can be asked for and its mask read.
  ASSERT_NE(clock_->AwaitHeldSleep(&seen), 0);
  const uint64_t mask =
      BlockedSignals("/proc/self/task/" + std::to_string(clock_->sleeper()) + "/status");
  for (int host : {SIGCONT, SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGALRM, SIGCHLD, SIGPIPE})
    EXPECT_TRUE(Has(mask, host)) << strsignal(host);
  // When a fault raises a blocked signal, Linux ends the process without running the handler, so
  // these must stay open.
  for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT})
    EXPECT_FALSE(Has(mask, fault)) << strsignal(fault);
  EXPECT_EQ(BlockedSignals("/proc/thread-self/status"), starter_mask);
  reporter->Stop();
}

// The first sleep is already the idle one, so even the round that normally comes at once is
// skipped. The 120 seconds are well past the spacing between rounds.
TEST_F(ReporterTest, MultiTestModeSkipsTheRounds) {
  OstrelSetReportMultiTest(true);
  Reporter* reporter = MakeReporter(true);
  reporter->Start();
  int seen = 0;
  EXPECT_EQ(clock_->AwaitHeldSleep(&seen), Reporter::kIdleSleepMs);
  clock_->AdvanceSeconds(120);
  clock_->Release();
  EXPECT_EQ(clock_->AwaitHeldSleep(&seen), Reporter::kIdleSleepMs);
  reporter->Stop();
}

// Stop is called here on a Reporter that never started. It must still empty the queue and turn
// both later upload calls into no-ops.
TEST_F(ReporterTest, AfterStopNoFileIsTouched) {
  const std::string name = "ostrtp_2015_01_01_00_00_00_0.log";
  PlaceLogFile(name, "content\r\n");
  Reporter* reporter = MakeReporter(false);
  reporter->PostReport(7, "params=x");
  reporter->Stop();
  EXPECT_EQ(reporter->QueuedCount(), 0u);

  reporter->UploadLogFiles();
  reporter->UploadLogFile(name);
  EXPECT_EQ(ReadFile(LogPath(name)), "content\r\n");
  EXPECT_FALSE(FileExists(LogPath(name + ".gz")));
}

// ---- Against the loopback peer ----

class ReporterPeerTest : public ReporterTest {
 protected:
  // The longest wait for expected requests; a wait ends as soon as enough have arrived.
  static constexpr int kWaitMs = 15000;

  // One peer serves the whole suite and is started once; SetUp resets it between tests.
  static void SetUpTestSuite() {
    // Proxy variables of the machine must not take the requests elsewhere.
    setenv("no_proxy", "*", 1);
    // Environment names are case-sensitive, so both spellings are set.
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
    ReporterTest::SetUp();
    ASSERT_NE(peer_, nullptr);
    ASSERT_TRUE(peer_->Reset());
    // Both routes answer 200 unless a test queues another answer, which is used up first.
    ASSERT_TRUE(peer_->SetDefault(kReportRoute, Answer::Status(200)));
    ASSERT_TRUE(peer_->SetDefault(kLogUploadRoute, Answer::Status(200)));
  }

  void TearDown() override {
    // Drops a Reporter that the test installed as the process one, before the base class resets
    // the state it works with.
    ReplaceProcessReporterForTesting(nullptr);
    ReporterTest::TearDown();
  }

  // A Reporter that talks to the peer.
  Reporter* MakePeerReporter(bool hold_sleeps) {
    Reporter* reporter = MakeReporter(hold_sleeps);
    reporter->SetUrls(peer_->Url(), "/v1/upload_file");
    return reporter;
  }

  // With 0 it returns what has arrived so far without waiting, which suits a test whose thread is
  // idle or stopped. With a higher number it waits for that many. If the peer cannot be asked, the
  // test is marked failed and the list is empty.
  static std::vector<RecordedRequest> Received(int at_least = 0) {
    std::optional<std::vector<RecordedRequest>> requests =
        peer_->Requests(0, at_least, at_least > 0 ? kWaitMs : 0);
    EXPECT_TRUE(requests.has_value());
    return requests.value_or(std::vector<RecordedRequest>());
  }

  // Lets the thread run one upload round and waits until it is idle again.
  void RunRound(int* seen) {
    // The thread must be at, or on its way to, the pre-upload sleep. A failed ASSERT returns only
    // from this helper, so the caller carries on with the failure recorded.
    ASSERT_EQ(clock_->AwaitHeldSleep(seen), Reporter::kSleepBeforeUploadMs);
    clock_->Release();
    ASSERT_EQ(clock_->AwaitHeldSleep(seen), Reporter::kIdleSleepMs);
  }

  // gzip and zcat judge a received body against the original bytes.
  void ExpectGzipOf(const std::string& body, const std::string& original_path) {
    // The counter gives each received body its own file, since one test may check several.
    static int count = 0;
    std::string received = originals_.path() + "/received_" + std::to_string(++count) + ".gz";
    WriteFile(received, body);
    std::string output;
    EXPECT_EQ(RunCommand("gzip -t " + received + " 2>&1", &output), 0) << output;
    EXPECT_EQ(RunCommand("zcat " + received + " | cmp - " + original_path + " 2>&1", &output), 0)
        << output;
  }

  static HttpPeer* peer_;
};

HttpPeer* ReporterPeerTest::peer_ = nullptr;

// Reports made through the exported function reach the peer as form POSTs whose one value,
// read back by Python, is exactly the JSON text the engine built (the text of its trace line).
TEST_F(ReporterPeerTest, ReportsArriveAsFormPostsWithTheJsonIntact) {
  // The built text is read from a trace line, so the level must let trace lines through.
  LogSetLevel(kLogTrc);
  Reporter* reporter = MakePeerReporter(true);
  // From here on reporter_ is null, but the local pointer and clock_ remain valid because the
  // object itself only changed owner.
  ReplaceProcessReporterForTesting(std::move(reporter_));
  OstrelSetReportUrl(("127.0.0.1:" + std::to_string(peer_->port())).c_str(), "/v1/upload_file");

  // Each character tests the form encoding: a bare & or = would split the value, a bare + would
  // turn into a space, %41 would become A if decoded once too often, and the two bytes C3 A9 are a
  // non-ASCII letter in UTF-8.
  const std::string alias = "a&b+c=d \xC3\xA9 %41";
  Json::Value body(Json::objectValue);
  body["alias"] = alias;
  OstrelSendReport(7, nullptr, nullptr, &body, nullptr);
  OstrelSendReport(22, nullptr, nullptr, &body, nullptr);
  OstrelSendReport(20, "download", "cindral_event", &body, nullptr);
  // The reports were queued before the start, so they go out in that order. No sleep is released
  // in this test, so they must be sent before the thread's first sleep.
  reporter->Start();

  std::vector<RecordedRequest> requests = Received(3);
  ASSERT_EQ(requests.size(), 3u);
  std::vector<std::string> built;
  for (const CapturedLog::Line& line : CapturedLog::Lines()) {
    if (line.format != "report string %s") continue;
    // The line escapes the report's line end and backslashes; read back, it is the report.
    const std::string text = log_testing::ReadLogEscapes(line.text);
    // Cuts the JSON out of the log line, from the first brace to the last closing brace followed
    // by a line end. The + 2 keeps that brace and line end, which belong to the report.
    size_t start = text.find("{");
    size_t end = text.rfind("}\n");
    ASSERT_NE(start, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    built.push_back(text.substr(start, end + 2 - start));
  }
  ASSERT_EQ(built.size(), 3u);

  const std::vector<std::string> paths = {"/v1/log/sdk/upload/rtp/counter",
                                          "/v1/log/sdk/download/rtp/stop",
                                          "/v1/log/sdk/download/rtp/event"};
  for (size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].method, "POST");
    EXPECT_EQ(requests[i].path, paths[i]);
    EXPECT_EQ(requests[i].Header("Content-Type").value_or(""),
              "application/x-www-form-urlencoded");
    std::string prefix = originals_.path() + "/" + std::to_string(i);
    WriteFile(prefix + ".body", requests[i].body);
    WriteFile(prefix + ".built", built[i]);
    WriteFile(prefix + ".alias", alias);
    std::string output;
    // Decoding as ASCII fails if a raw UTF-8 byte was sent, and strict parsing fails on a
    // malformed form. The value must equal the built text exactly, and the alias must survive both
    // the form and the JSON encoding.
    std::string script =
        "import json, sys, urllib.parse\n"
        "p = sys.argv[1]\n"
        "form = urllib.parse.parse_qs(open(p + \".body\", \"rb\").read().decode(\"ascii\"),"
        " keep_blank_values=True, strict_parsing=True)\n"
        "assert list(form) == [\"params\"] and len(form[\"params\"]) == 1, form\n"
        "text = form[\"params\"][0]\n"
        "built = open(p + \".built\", encoding=\"utf-8\").read()\n"
        "assert text == built, (text, built)\n"
        "report = json.loads(text)\n"
        "assert report == json.loads(built)\n"
        "assert report[\"alias\"] == open(p + \".alias\", encoding=\"utf-8\").read()\n"
        "print(report[\"report_id\"], report[\"direction\"], report.get(\"event\"))\n";
    WriteFile(prefix + ".py", script);
    EXPECT_EQ(RunCommand("python3 " + prefix + ".py " + prefix + " 2>&1", &output), 0) << output;
    // The ids run 0, 1, 2 in the order of sending. The first two reports were given no direction
    // or event, so theirs come from the report number; the third shows the values passed in.
    const char* expected[] = {"0 upload ReportCategorySDKUploadRTPCounter\n",
                              "1 download ReportCategorySDKDownloadRTPStop\n",
                              "2 download cindral_event\n"};
    EXPECT_EQ(output, expected[i]);
  }
}

TEST_F(ReporterPeerTest, MultiTestModeSendsReportsToV2AndUploadsNoFiles) {
  const std::string name = "ostrtp_2015_01_01_00_00_00_0.log";
  PlaceLogFile(name, "content\r\n");
  OstrelSetReportMultiTest(true);
  Reporter* reporter = MakePeerReporter(true);
  // The body is already form-encoded and must arrive unchanged, not encoded a second time.
  reporter->PostReport(21, "params=%7B%7D");
  reporter->Start();
  int seen = 0;
  ASSERT_EQ(clock_->AwaitHeldSleep(&seen), Reporter::kIdleSleepMs);
  clock_->AdvanceSeconds(120);
  clock_->Release();
  ASSERT_EQ(clock_->AwaitHeldSleep(&seen), Reporter::kIdleSleepMs);
  reporter->Stop();

  std::vector<RecordedRequest> requests = Received();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/v2/log/sdk/download/rtp/counter");
  EXPECT_EQ(requests[0].body, "params=%7B%7D");
  EXPECT_EQ(ReadFile(LogPath(name)), "content\r\n");
}

TEST_F(ReporterPeerTest, NothingQueuedIsSentOnceStopBegins) {
  Reporter* reporter = MakePeerReporter(true);
  reporter->Start();
  int seen = 0;
  // The thread is held in its sleep while the 50 reports are queued, so none can leave before
  // Stop.
  ASSERT_EQ(clock_->AwaitHeldSleep(&seen), Reporter::kSleepBeforeUploadMs);
  for (int i = 0; i < 50; ++i) reporter->PostReport(7, "params=" + std::to_string(i));
  reporter->Stop();
  EXPECT_TRUE(Received().empty());
}

// The report on the wire when the stop comes is finished; the 49 behind it are not sent.
TEST_F(ReporterPeerTest, StopDuringASendDropsTheRestOfTheBatch) {
  // The held answer keeps the first send open while Stop is called.
  ASSERT_TRUE(peer_->Queue(kReportRoute, Answer::Hold(10000)));
  Reporter* reporter = MakePeerReporter(true);
  for (int i = 0; i < 50; ++i) reporter->PostReport(7, "params=" + std::to_string(i));
  reporter->Start();
  ASSERT_EQ(Received(1).size(), 1u);  // the first one is on the wire, unanswered
  reporter->Stop();

  std::vector<RecordedRequest> requests = Received();
  ASSERT_FALSE(requests.empty());
  // The bodies are checked rather than the count, so a repeat of the first report would pass but
  // any later one would not.
  for (const RecordedRequest& request : requests) EXPECT_EQ(request.body, "params=0");
}

// The main logger has moved on to index 1: its finished index 0 goes, and so do the files of an
// earlier run and a compressed file left by an earlier failed round; the two files being
// written stay.
TEST_F(ReporterPeerTest, UploadRoundSendsFinishedFilesCompressedAndLeavesTheCurrentOnes) {
  const std::string line(15000, 'x');
  // Writes until the log moves on to its next file. The bound of 200 lines, about 3 MB, keeps the
  // loop finite if that never happens.
  for (int i = 0; i < 200 && GetCurrentMainLogFileName() == kCurrentMain0; ++i) {
    LogPrintf(kLogInf, __FILE__, __LINE__, "%s", line.c_str());
  }
  const std::string current_main1 = "ostrtp_2016_03_02_14_03_21_1.log";
  ASSERT_EQ(GetCurrentMainLogFileName(), current_main1);
  ASSERT_EQ(GetCurrentTraceLogFileName(), kCurrentTrace0);
  // Copied only now, because index 0 is no longer written to and its content is final.
  WriteFile(Original(kCurrentMain0), ReadFile(LogPath(kCurrentMain0)));

  const std::string earlier_main = "ostrtp_2015_12_31_23_59_59_0.log";
  const std::string earlier_trace = "ostrtp_trace_2015_12_31_23_59_59_2.log";
  PlaceLogFile(earlier_main, NoiseBytes(3 * 1024 * 1024, 11));
  PlaceLogFile(earlier_trace, "trace\r\n");
  WriteFile(Original("rtp_upload_x.log"), "compressed earlier\r\n");
  std::string output;
  ASSERT_EQ(RunCommand("gzip -c " + Original("rtp_upload_x.log") + " > " +
                           LogPath("rtp_upload_x.log.gz"), &output), 0);
  // Keeps the exact compressed bytes, to show below that an already compressed file is sent as it
  // is and not compressed again.
  WriteFile(Original("rtp_upload_x.log.gz"), ReadFile(LogPath("rtp_upload_x.log.gz")));
  SetDeviceId("D");

  MakePeerReporter(true)->Start();
  int seen = 0;
  RunRound(&seen);

  std::vector<RecordedRequest> requests = Received();
  ASSERT_EQ(requests.size(), 4u);
  const std::string prefix = "/v1/upload_file/v1.10.10_D_";
  // The requests follow the name order of the listing: digits sort before letters, so the 2016
  // main file comes ahead of the 2015 trace file.
  const std::vector<std::string> sent = {earlier_main, kCurrentMain0, earlier_trace,
                                         "rtp_upload_x.log"};
  for (size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(requests[i].method, "PUT");
    EXPECT_EQ(requests[i].path, prefix + sent[i] + ".gz");
    ExpectGzipOf(requests[i].body, Original(sent[i]));
  }
  EXPECT_EQ(requests[3].body, ReadFile(Original("rtp_upload_x.log.gz")));
  // After a successful upload neither the source nor its compressed copy remains.
  EXPECT_EQ(ListDir(dir_.path()),
            (std::vector<std::string>{current_main1, kCurrentTrace0}));
}

TEST_F(ReporterPeerTest, FailedUploadIsSentFromTheKeptCopyInTheNextRound) {
  const std::string name = "ostrtp_2015_01_01_00_00_00_0.log";
  PlaceLogFile(name, NoiseBytes(2 * 1024 * 1024 + 1, 3));
  SetDeviceId("D");
  // Only the first upload gets the 500; the next falls back to the default 200.
  ASSERT_TRUE(peer_->Queue(kLogUploadRoute, Answer::Status(500)));
  MakePeerReporter(true)->Start();
  int seen = 0;
  RunRound(&seen);
  EXPECT_FALSE(FileExists(LogPath(name)));
  EXPECT_TRUE(FileExists(LogPath(name + ".gz")));
  EXPECT_TRUE(CapturedLog::HasFormat("upload log file %s failed"));

  // The spacing must be exceeded, not just reached, hence the extra second. It is added before
  // Release so that the thread sees the new time when it wakes.
  clock_->AdvanceSeconds(Reporter::kUploadRoundSpacingSeconds + 1);
  clock_->Release();
  RunRound(&seen);
  EXPECT_FALSE(FileExists(LogPath(name + ".gz")));

  std::vector<RecordedRequest> requests = Received();
  ASSERT_EQ(requests.size(), 2u);
  // Both attempts must carry the same name and the full content, although the source was already
  // gone by the second.
  for (const RecordedRequest& request : requests) {
    EXPECT_EQ(request.path, "/v1/upload_file/v1.10.10_D_" + name + ".gz");
    ExpectGzipOf(request.body, Original(name));
  }
}

}  // namespace
}  // namespace ostrel
