/*
 * Carries datagrams over a socket tied to one peer. Open resolves the host, creates the descriptor
 * and passes it to Connect, which fixes the peer address and marks the channel connected, so the
 * send and receive calls need no address. Send and Receive turn passing conditions into 0 and
 * other errors into exceptions, while SendBuffer and ReceiveInto hand back the raw system call
 * result.
 */
#include "engine/transport/network/udp.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "engine/transport/log/log.h"
#include "engine/transport/network/network_exceptions.h"

namespace network {

SimpleUDPChannel::SimpleUDPChannel() = default;

SimpleUDPChannel::~SimpleUDPChannel() {
  OSTREL_LOGI("~SimpleUDPChannel");
  SimpleUDPChannel::Close();
  // An Open that failed after creating the socket leaves it here in state 1.
  ReleaseSocket();
}

int SimpleUDPChannel::Flush() {
  return 0;
}

int SimpleUDPChannel::Connect(int socket, AddressList address) {
  // Stored before the first step that can throw, so the channel already owns the descriptor if a
  // later step fails.
  socket_.store(socket);
  address_ = std::move(address);

  int size = kSocketBufferSize;
  if (setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size)) != 0) {
    OSTREL_LOGE("init channel failed, error: %s", ErrorText(errno).c_str());
    throw SetSockOptException(socket, SOL_SOCKET, SO_SNDBUF);
  }
  if (setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size)) != 0) {
    OSTREL_LOGE("init channel failed, error: %s", ErrorText(errno).c_str());
    throw SetSockOptException(socket, SOL_SOCKET, SO_RCVBUF);
  }

  // On a datagram socket this sends nothing: it sets the default destination, filters out other
  // senders and lets refusals from the peer surface as errors on later calls.
  int result = connect(socket, address_->ai_addr, address_->ai_addrlen);
  if (result != 0) {
    std::string error = ErrorText(errno);
    OSTREL_LOGE("connect failed, error: %s", error.c_str());
    throw SocketConnectException(socket, RemoteIp(), RemotePortNumber(), kProtocolUdp, error);
  }
  state_.store(kChannelConnected);
  return result;
}

int SimpleUDPChannel::Open(const std::string& host, uint16_t port, bool non_blocking) {
  AddressList address = ResolveAddress(host, std::to_string(port), SOCK_DGRAM);
  int fd = socket(address->ai_family, address->ai_socktype, address->ai_protocol);
  if (fd < 0) {
    std::string error = ErrorText(errno);
    OSTREL_LOGE("create socket failed,_socket:%d, error: %s", fd, error.c_str());
    throw CreateSocketException(kProtocolUdp, error);
  }
  // Must come before SetNonBlocking, which takes no descriptor argument.
  socket_.store(fd);
  if (non_blocking)
    SetNonBlocking();
  return Connect(fd, std::move(address));
}

int SimpleUDPChannel::Send(const void* data, int length) {
  // A simulated loss returns before the system call, with the same 0 as a full socket buffer.
  if (ShouldDrop(send_drop_percent_.load()))
    return 0;
  // A negative length becomes 0 before the cast; -1 would otherwise turn into the largest size_t.
  ssize_t sent =
      send(socket_.load(), data, static_cast<size_t>(std::max(length, 0)), MSG_NOSIGNAL);
  if (sent >= 0)
    return static_cast<int>(sent);
  // Saved at once, because later calls may overwrite errno.
  int error = errno;
  if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR || error == ENOBUFS)
    return 0;
  state_.store(kChannelFailed);
  throw SocketReadWriteException(socket_.load(), RemoteIp(), RemotePortNumber(), kProtocolUdp,
                                 ErrorText(error));
}

int SimpleUDPChannel::Receive(void* buffer, int capacity) {
  ssize_t received = recv(socket_.load(), buffer, static_cast<size_t>(std::max(capacity, 0)), 0);
  if (received < 0) {
    int error = errno;
    if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR)
      return 0;
    // Unlike Send, this leaves the channel state unchanged.
    throw SocketReadWriteException(socket_.load(), RemoteIp(), RemotePortNumber(), kProtocolUdp,
                                   ErrorText(error));
  }
  // Dropped only after recv, so the datagram has left the socket and does not keep it readable.
  if (ShouldDrop(receive_drop_percent_.load()))
    return 0;
  return static_cast<int>(received);
}

int SimpleUDPChannel::Close() {
  int state = state_.load();
  if (state == kChannelNew || state == kChannelClosed)
    return 0;
  ReleaseSocket();
  state_.store(kChannelClosed);
  return 0;
}

int SimpleUDPChannel::CheckConnected() {
  return 0;
}

int SimpleUDPChannel::SendBuffer(const ostrel::DataBuffer* buffer) {
  // Goes around the simulated loss, the exceptions and the state change of Send, so a failure is
  // just -1.
  return static_cast<int>(send(socket_.load(), buffer->data(), buffer->pending(), MSG_NOSIGNAL));
}

int SimpleUDPChannel::ReceiveInto(ostrel::DataBuffer* buffer, int size) {
  // The clamp bounds the scratch memory: -5 gives 0 bytes and 100000 gives 65536.
  std::vector<uint8_t> datagram(static_cast<size_t>(std::clamp(size, 0, kMaxDatagramSize)));
  ssize_t received = recv(socket_.load(), datagram.data(), datagram.size(), 0);
  // An empty datagram (0) or an error (-1) leaves the buffer as it was.
  if (received > 0)
    buffer->Append(datagram.data(), static_cast<uint32_t>(received));
  return static_cast<int>(received);
}

}  // namespace network
