// Feeds arbitrary bytes from a loopback TCP peer into a CMDTCPChannel and reads control packets
// until the channel gives up: whatever the peer sends, the channel never writes beyond the
// caller's capacity, never hands out a packet that disagrees with its header, and never stalls.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/transport/log/log.h"
#include "engine/transport/network/tcp.h"
#include "engine/transport/util/base_exception.h"

namespace {

int Listener(uint16_t* port) {
  static int listener = -1;
  static uint16_t listener_port = 0;
  if (listener < 0) {
    listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
        listen(listener, 4) != 0) {
      std::abort();
    }
    listener_port = ntohs(address.sin_port);
    ostrel::LogSetLevel(ostrel::kLogNon);
  }
  *port = listener_port;
  return listener;
}

uint32_t ReadU32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first two bytes choose the caller's capacity, so the drop of over-long packets is
  // reached too.
  const int capacity = 8 + ((data[0] << 8) | data[1]) % 4096;
  data += 2;
  size -= 2;

  uint16_t port = 0;
  const int listener = Listener(&port);
  network::CMDTCPChannel channel;
  channel.Open("127.0.0.1", port, true);
  const int peer = accept(listener, nullptr, nullptr);
  if (peer < 0) std::abort();
  for (int i = 0; i < 1000 && channel.CheckConnected() == 1; ++i) {
    pollfd fd = {channel.GetSocket(), POLLOUT, 0};
    poll(&fd, 1, 1);
  }
  if (size > 0 && send(peer, data, size, MSG_NOSIGNAL) != static_cast<ssize_t>(size)) {
    std::abort();
  }
  shutdown(peer, SHUT_WR);

  // A guard area behind the caller's buffer shows any write beyond the capacity.
  std::vector<uint8_t> out(capacity + 64, 0xA5);
  try {
    // Each call consumes input or delivers a packet; the peer's close ends the loop.
    for (size_t calls = 0; calls < size + 16; ++calls) {
      pollfd fd = {channel.GetSocket(), POLLIN, 0};
      poll(&fd, 1, 10);
      const int length = channel.Receive(out.data(), capacity);
      if (length < 0) break;
      if (length > capacity) std::abort();
      if (length > 0 && (length < 8 || ReadU32(out.data() + 4) != static_cast<uint32_t>(length))) {
        std::abort();
      }
      for (int i = capacity; i < capacity + 64; ++i) {
        if (out[i] != 0xA5) std::abort();
      }
    }
  } catch (const ostrel::BaseException&) {
    // A closed peer or a bad header: the channel is done, as it should be.
  }
  close(peer);
  return 0;
}
