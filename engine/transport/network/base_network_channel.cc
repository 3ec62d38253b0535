/*
 * Implements the state handling that channels share: socket, state and drop percentages are
 * atomics, which these methods load, store or swap without a lock.
 */
#include "engine/transport/network/base_network_channel.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "engine/transport/util/random.h"

namespace network {

bool BaseNetworkChannel::HasQueuedOutput() { return false; }

BaseNetworkChannel::BaseNetworkChannel() = default;

BaseNetworkChannel::~BaseNetworkChannel() = default;

int BaseNetworkChannel::GetSocket() const {
  return socket_.load();
}

const addrinfo* BaseNetworkChannel::GetAddress() const {
  return address_.get();
}

int BaseNetworkChannel::SetNonBlocking() {
  int fd = socket_.load();
  // F_SETFL replaces the whole flag set, so the current flags are read first and kept.
  int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0)
    return flags;
  return fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

int BaseNetworkChannel::GetState() const {
  return state_.load();
}

int BaseNetworkChannel::DebugLost(unsigned send_percent, unsigned receive_percent) {
  send_drop_percent_.store(send_percent);
  receive_drop_percent_.store(receive_percent);
  return 0;
}

bool BaseNetworkChannel::ShouldDrop(unsigned percent) {
  // At 0 no number is drawn; at 30 the remainders 0 to 29 drop.
  return percent > 0 && static_cast<unsigned>(ostrel::Random15() % 100) < percent;
}

std::string BaseNetworkChannel::RemoteIp() const {
  return RemoteAddressText(address_ ? address_->ai_addr : nullptr);
}

int BaseNetworkChannel::RemotePortNumber() const {
  return RemotePort(address_ ? address_->ai_addr : nullptr);
}

void BaseNetworkChannel::ReleaseSocket() {
  // Swapping in -1 hands the descriptor to one caller, so a repeated or concurrent call returns
  // early instead of closing it twice.
  int fd = socket_.exchange(-1);
  if (fd < 0)
    return;
  shutdown(fd, SHUT_RDWR);
  close(fd);
}

}  // namespace network
