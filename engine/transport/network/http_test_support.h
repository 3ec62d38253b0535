// Helpers shared by the HTTP tests: one loopback HTTP peer per test suite, a process without
// proxy variables, a recording log sink and a port that nothing listens on.
#ifndef ENGINE_TRANSPORT_NETWORK_HTTP_TEST_SUPPORT_H_
#define ENGINE_TRANSPORT_NETWORK_HTTP_TEST_SUPPORT_H_

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "engine/transport/log/log.h"
#include "engine/transport/util/process_settings.h"
#include "gtest/gtest.h"
#include "testing/http_peer/http_peer_client.h"

namespace ostrel {
namespace http_testing {

using sorvetil::http_peer::Answer;
using sorvetil::http_peer::HttpPeer;
using sorvetil::http_peer::RecordedRequest;
using sorvetil::http_peer::Route;

// Proxy variables of the machine would send the clients' loopback requests elsewhere (or, for
// the proxy tests, past the proxy); the clients read them when they are created.
inline void ClearProxyEnvironment() {
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                           "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
    unsetenv(name);
  }
}

// A loopback port that was free a moment ago and has nothing listening on it.
inline int ClosedLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof(address);
  int port = -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

// Threads of this process right now. A sanitizer runtime starts a helper thread of its own with
// the first thread the process creates; one throwaway thread first keeps it out of the counts.
inline int CountThreads() {
  static const bool warmed_up = [] {
    std::thread([] {}).join();
    return true;
  }();
  (void)warmed_up;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return -1;
  int count = 0;
  while (dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(tasks);
  return count;
}

// Sets the peak resident size of this process back to its current size; false when the
// kernel refuses. With PeakResidentKilobytes after a step it shows how much that step held.
inline bool ResetPeakResident() {
  FILE* refs = std::fopen("/proc/self/clear_refs", "w");
  if (refs == nullptr) return false;
  const bool written = std::fputs("5", refs) >= 0;  // 5: reset the peak resident size
  return std::fclose(refs) == 0 && written;
}
// The peak resident size of this process in KiB (VmHWM); -1 when it cannot be read.
inline long PeakResidentKilobytes() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  long kilobytes = -1;
  char line[256];
  while (std::fgets(line, sizeof(line), status) != nullptr) {
    if (std::sscanf(line, "VmHWM: %ld kB", &kilobytes) == 1) break;
  }
  std::fclose(status);
  return kilobytes;
}

// One peer for the whole suite; each case starts with no requests, no scripts and the
// process-wide values (the proxy among them) as at load.
class HttpPeerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ClearProxyEnvironment();
    peer_ = new HttpPeer;
    std::string error;
    if (!peer_->Start(&error)) {
      delete peer_;
      peer_ = nullptr;
      FAIL() << "the HTTP peer did not start: " << error;
    }
  }
  static void TearDownTestSuite() {
    delete peer_;
    peer_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(peer_, nullptr);
    ASSERT_TRUE(peer_->Reset());
    ResetProcessValuesForTesting();
  }
  void TearDown() override { ResetProcessValuesForTesting(); }

  // The requests the peer has recorded; at least `at_least` of them when they come in time.
  static std::vector<RecordedRequest> Received(int at_least = 0) {
    auto requests = peer_->Requests(0, at_least, at_least > 0 ? 10000 : 0);
    EXPECT_TRUE(requests.has_value()) << "the peer did not answer";
    return requests.value_or(std::vector<RecordedRequest>());
  }

  static inline HttpPeer* peer_ = nullptr;
};

}  // namespace http_testing
}  // namespace ostrel

#endif  // ENGINE_TRANSPORT_NETWORK_HTTP_TEST_SUPPORT_H_
