// What the private road's tests share: the service's IO thread ("Broadcast_IOThread"), started
// once per test program (the HTTP request context lives on it for the whole process), a main
// loop per test, and a bounded wait that runs that loop until a condition holds.
#ifndef SERVICE_MEDIA_LIVE_PRIVATE_ROAD_TEST_PRIVATE_ROAD_TEST_ENVIRONMENT_H_
#define SERVICE_MEDIA_LIVE_PRIVATE_ROAD_TEST_PRIVATE_ROAD_TEST_ENVIRONMENT_H_

#include <cstdint>
#include <functional>
#include <string>

#include "base/message_loop/message_loop.h"
#include "gtest/gtest.h"
#include "testing/http_peer/http_peer_client.h"
#include "testing/private_server/private_server_client.h"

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

// A test against both peers of the private road: http_peer as the upload-address service and
// private_server as the media server, started once for the suite and reset for every test.
class PrivateRoadPeersTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();

  // Resets both peers and points the upload-address setting at http_peer, which answers
  // every request with `answer`.
  void SetUpPeers(const std::string& answer);
  void TearDown() override;

  // A successful upload-address answer for private_server.
  static std::string GoodAnswerFor(const std::string& stream_id_text,
                                   const std::string& upload_token);

  static sorvetil::http_peer::HttpPeer* http_;
  static sorvetil::private_server::PrivateServer* server_;
};

}  // namespace media::test

#endif  // SERVICE_MEDIA_LIVE_PRIVATE_ROAD_TEST_PRIVATE_ROAD_TEST_ENVIRONMENT_H_
