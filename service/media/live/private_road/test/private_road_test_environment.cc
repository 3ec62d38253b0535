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

[[maybe_unused]] ::testing::Environment* const g_io_thread =
    ::testing::AddGlobalTestEnvironment(new IoThreadEnvironment);

}  // namespace

bool RunLoopUntil(const std::function<bool()>& done, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    base::RunLoop run_loop;
    base::MessageLoop::current()->PostDelayedTask(FROM_HERE, run_loop.QuitClosure(),
                                                  base::TimeDelta::FromMilliseconds(5));
    run_loop.Run();
  }
  return true;
}

ReportLogForTest::ReportLogForTest() {
  char path[] = "/tmp/private_road_reports_XXXXXX";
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

}  // namespace media::test
