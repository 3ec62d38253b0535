/*
 * Collects loopback datagrams on a background thread and probes UDP ports. Start binds a socket
 * and launches Receive, which appends to a list that the counting and copying methods read under
 * the same mutex. Stop raises an atomic flag, joins the thread and then closes the socket. Of the
 * port probes, one binds a pair briefly and the other reads the kernel's socket table.
 */
#include "testing/publish_road/udp_capture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <sstream>

namespace sorvetil::publish_road {
namespace {

constexpr int kReceiveBufferBytes = 8 << 20;
constexpr int kPollMs = 20;

// Port 0 lets the kernel choose; getsockname then writes the chosen port into `address`, from
// which bound_port is filled.
int BindLoopbackUdp(uint16_t port, uint16_t* bound_port) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0)
    return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  socklen_t length = sizeof(address);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(fd);
    return -1;
  }
  if (bound_port != nullptr)
    *bound_port = ntohs(address.sin_port);
  return fd;
}

}  // namespace

UdpCapture::~UdpCapture() { Stop(); }

// Needs a Stop before a second call: assigning over a joinable std::thread terminates the process.
// Datagrams of an earlier run stay in the list.
bool UdpCapture::Start(std::string* error) {
  socket_ = BindLoopbackUdp(0, &port_);
  if (socket_ < 0) {
    *error = std::string("no loopback UDP socket: ") + std::strerror(errno);
    return false;
  }
  // The kernel caps this at net.core.rmem_max; what it grants is enough on loopback as long as
  // the thread keeps reading.
  const int size = kReceiveBufferBytes;
  setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
  stop_.store(false);
  thread_ = std::thread(&UdpCapture::Receive, this);
  return true;
}

// The thread uses socket_ without a lock, so the descriptor is closed only after the join. A
// repeated call finds nothing to join and socket_ at -1, so the destructor may follow an explicit
// Stop.
void UdpCapture::Stop() {
  stop_.store(true);
  if (thread_.joinable())
    thread_.join();
  if (socket_ >= 0) {
    close(socket_);
    socket_ = -1;
  }
}

size_t UdpCapture::count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return datagrams_.size();
}

std::vector<Bytes> UdpCapture::datagrams() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return datagrams_;
}

size_t UdpCapture::Pictures(uint8_t payload_type) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<size_t>(
      std::count_if(datagrams_.begin(), datagrams_.end(), [payload_type](const Bytes& datagram) {
        // The marker bit and the type share the second byte: type 96 matches only 0xE0.
        return datagram.size() >= 12 && datagram[1] == (0x80 | payload_type);
      }));
}

void UdpCapture::Receive() {
  uint8_t buffer[65536];
  // Drains what is queued even after Stop was asked, so no datagram that arrived is lost.
  for (;;) {
    pollfd fd = {socket_, POLLIN, 0};
    const int ready = poll(&fd, 1, kPollMs);
    // The flag is looked at only when a poll brings nothing, which lets the queue empty first.
    if (ready <= 0) {
      if (stop_.load())
        return;
      continue;
    }
    const ssize_t got = recv(socket_, buffer, sizeof(buffer), 0);
    if (got < 0)
      continue;
    std::lock_guard<std::mutex> lock(mutex_);
    datagrams_.emplace_back(buffer, buffer + got);
  }
}

uint16_t FindFreeRtpPortPair() {
  for (int attempt = 0; attempt < 50; ++attempt) {
    uint16_t port = 0;
    const int first = BindLoopbackUdp(0, &port);
    if (first < 0)
      return 0;
    // Port 40001 gives the pair 40000 and 40001, so the first socket must close before its number
    // can be bound again as the odd half; an even port stays held meanwhile.
    uint16_t even = static_cast<uint16_t>(port & ~1u);
    int held = first;
    if (even != port) {
      close(first);
      held = BindLoopbackUdp(even, nullptr);
    }
    const int second = held >= 0 ? BindLoopbackUdp(static_cast<uint16_t>(even + 1), nullptr) : -1;
    if (held >= 0)
      close(held);
    if (second >= 0) {
      close(second);
      return even;
    }
  }
  return 0;
}

bool UdpPortIsBound(uint16_t port) {
  char wanted[8];
  // The table ends a local address with its port in four upper-case hex digits: 5004 is sought as
  // ":138C".
  std::snprintf(wanted, sizeof(wanted), ":%04X", port);
  std::ifstream table("/proc/net/udp");
  std::string line;
  std::getline(table, line);  // the column names
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local;
    fields >> slot >> local;
    if (local.size() >= 5 && local.compare(local.size() - 5, 5, wanted) == 0)
      return true;
  }
  return false;
}

}  // namespace sorvetil::publish_road
