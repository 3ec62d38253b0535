// The loopback peers the publish and play tests run against: a live-API peer (schedule, SDP,
// reports) and a media server, started once for a suite and reset for each test.
#ifndef ENGINE_SESSIONS_COMMON_LOOPBACK_PEERS_TEST_SUPPORT_H_
#define ENGINE_SESSIONS_COMMON_LOOPBACK_PEERS_TEST_SUPPORT_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "engine/transport/network/http_test_support.h"
#include "testing/http_peer/http_peer_client.h"
#include "testing/media_server/media_server_client.h"

namespace ostrel {
namespace sessions_testing {

// Each test starts with both peers reset and the live-API and statistics hosts pointed at the
// live-API peer; a subclass calls these SetUp and TearDown from its own.
class LoopbackPeersTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    http_testing::ClearProxyEnvironment();
    peer_ = new sorvetil::http_peer::HttpPeer;
    server_ = new sorvetil::media_server::MediaServer;
    std::string error;
    ASSERT_TRUE(peer_->Start(&error)) << error;
    ASSERT_TRUE(server_->Start(&error)) << error;
  }
  static void TearDownTestSuite() {
    delete server_;
    delete peer_;
    server_ = nullptr;
    peer_ = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(peer_, nullptr);
    ASSERT_NE(server_, nullptr);
    ASSERT_TRUE(peer_->Reset());
    ASSERT_TRUE(server_->Reset());
    const std::string host = "127.0.0.1:" + std::to_string(peer_->port());
    setenv("SORVETIL_LIVE_API_HOST", host.c_str(), 1);
    setenv("SORVETIL_STATS_HOST", host.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("SORVETIL_LIVE_API_HOST");
    unsetenv("SORVETIL_STATS_HOST");
  }

  static inline sorvetil::http_peer::HttpPeer* peer_ = nullptr;
  static inline sorvetil::media_server::MediaServer* server_ = nullptr;
};

}  // namespace sessions_testing
}  // namespace ostrel

#endif  // ENGINE_SESSIONS_COMMON_LOOPBACK_PEERS_TEST_SUPPORT_H_
