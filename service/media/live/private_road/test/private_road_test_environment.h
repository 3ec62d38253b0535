// What the private road's tests share: the service's IO thread ("Broadcast_IOThread"), started
// once per test program (the HTTP request context lives on it for the whole process), a main
// loop per test, and a bounded wait that runs that loop until a condition holds.
#ifndef SERVICE_MEDIA_LIVE_PRIVATE_ROAD_TEST_PRIVATE_ROAD_TEST_ENVIRONMENT_H_
#define SERVICE_MEDIA_LIVE_PRIVATE_ROAD_TEST_PRIVATE_ROAD_TEST_ENVIRONMENT_H_

#include <functional>
#include <string>

#include "base/message_loop/message_loop.h"
#include "gtest/gtest.h"

namespace media::test {

// Runs the calling thread's loop until `done` answers true or `timeout_ms` passed; false on
// the time-out. Each turn runs what is due, then at most 5 ms more.
bool RunLoopUntil(const std::function<bool()>& done, int timeout_ms = 20000);

// The report records appended since the test started, one JSON object per line.
class ReportLogForTest {
 public:
  ReportLogForTest();
  ~ReportLogForTest();
  std::string Read() const;

 private:
  std::string path_;
};

}  // namespace media::test

#endif  // SERVICE_MEDIA_LIVE_PRIVATE_ROAD_TEST_PRIVATE_ROAD_TEST_ENVIRONMENT_H_
