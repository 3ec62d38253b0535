/*
 * Gives the tests an IO thread, a waiting loop, a temporary report file and two peer servers. The
 * thread is registered before the tests run and lasts for the whole program, the peers last for
 * one suite, and the report file lasts as long as its object. Settings reach the code under test
 * through environment variables, which are process-wide and therefore unset again afterwards.
 */
#include "service/media/live/private_road/test/private_road_test_environment.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "base/bind.h"
#include "base/run_loop.h"
#include "base/time/time.h"
#include "service/content/broadcast/broadcast_sub_thread.h"
#include "service/media/live/private_road/upload_dispatch_url.h"

namespace media::test {

namespace {

class IoThreadEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    io_ = std::make_unique<content::BroadcastSubThread>(content::BroadcastThread::IO);
    ASSERT_TRUE(io_->StartWithOptions(base::Thread::Options(base::MessageLoop::TYPE_IO, 0)));
  }
  void TearDown() override { io_.reset(); }

 private:
  std::unique_ptr<content::BroadcastSubThread> io_;
};

// Initialising this variable registers the environment before main runs; the test framework then
// owns and deletes the object.
[[maybe_unused]] ::testing::Environment* const g_io_thread =
    ::testing::AddGlobalTestEnvironment(new IoThreadEnvironment);

}  // namespace

bool RunLoopUntil(const std::function<bool()>& done, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // The condition is looked at before the deadline, so one that already holds succeeds even with a
  // zero time-out.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    base::RunLoop run_loop;
    // Without this delayed quit an idle loop would not return, and neither the condition nor the
    // deadline would be checked again.
    base::MessageLoop::current()->PostDelayedTask(FROM_HERE, run_loop.QuitClosure(),
                                                  base::TimeDelta::FromMilliseconds(5));
    run_loop.Run();
  }
  return true;
}

ReportLogForTest::ReportLogForTest() {
  char path[] = "/tmp/private_road_reports_XXXXXX";
  // The call writes the chosen name over the X's, so the path must be a writable array; only the
  // name is needed afterwards, hence the close.
  const int fd = ::mkstemp(path);
  if (fd >= 0) ::close(fd);
  path_ = path;
  ::setenv("SORVETIL_REPORT_LOG", path_.c_str(), 1);
}

ReportLogForTest::~ReportLogForTest() {
  ::unsetenv("SORVETIL_REPORT_LOG");
  ::unlink(path_.c_str());
}

std::string ReportLogForTest::Read() const {
  std::ifstream in(path_);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

sorvetil::http_peer::HttpPeer* PrivateRoadPeersTest::http_ = nullptr;
sorvetil::private_server::PrivateServer* PrivateRoadPeersTest::server_ = nullptr;

void PrivateRoadPeersTest::SetUpTestSuite() {
  http_ = new sorvetil::http_peer::HttpPeer();
  server_ = new sorvetil::private_server::PrivateServer();
  std::string error;
  ASSERT_TRUE(http_->Start(&error)) << error;
  ASSERT_TRUE(server_->Start(&error)) << error;
}

void PrivateRoadPeersTest::TearDownTestSuite() {
  delete http_;
  delete server_;
  http_ = nullptr;
  server_ = nullptr;
}

// A failed assertion leaves only this function, not the calling test.
void PrivateRoadPeersTest::SetUpPeers(const std::string& answer) {
  ASSERT_TRUE(http_->Reset());
  ASSERT_TRUE(server_->Reset());
  ::setenv(kUploadAddressUrlVariable, http_->Url("/").c_str(), 1);
  ASSERT_TRUE(http_->SetDefault(sorvetil::http_peer::kUploadDispatchRoute,
                                sorvetil::http_peer::Answer::Status(200, answer)));
}

void PrivateRoadPeersTest::TearDown() { ::unsetenv(kUploadAddressUrlVariable); }

// static
std::string PrivateRoadPeersTest::GoodAnswerFor(const std::string& stream_id_text,
                                                const std::string& upload_token) {
  // Both texts enter the JSON unescaped, so a quote or backslash in them would change its
  // structure. The port comes from the running server, so the suite must be set up first.
  return R"({"Code":"Success","Data":{"StreamId":")" + stream_id_text + R"(","UploadToken":")" +
         upload_token + R"(","ServerIP":"127.0.0.1","ServerTcpPort":)" +
         std::to_string(server_->tcp_port()) + "}}";
}

}  // namespace media::test
