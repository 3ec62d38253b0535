// One connection of the engine to a media server. Whatever the transport, one Receive returns
// at most one whole control packet. Socket failures are thrown as the exceptions of
// network_exceptions.h; the sessions catch them and reconnect with a new channel.
//
// Calling order: Open, then CheckConnected until it returns 0, then Send, Receive and Flush;
// Close or destruction at the end. A channel is used for one connection attempt only.
#ifndef ENGINE_TRANSPORT_NETWORK_BASE_NETWORK_CHANNEL_H_
#define ENGINE_TRANSPORT_NETWORK_BASE_NETWORK_CHANNEL_H_

#include <atomic>
#include <cstdint>
#include <string>

#include "engine/transport/network/network.h"

namespace network {

enum ChannelState : int {
  kChannelNew = 1,
  kChannelConnecting = 2,
  kChannelConnected = 3,
  kChannelFailed = 4,
  kChannelClosed = 5,
};

class BaseNetworkChannel {
 public:
  // Socket send and receive buffer sizes every channel asks for.
  static constexpr int kSocketBufferSize = 1048576;

  BaseNetworkChannel();
  BaseNetworkChannel(const BaseNetworkChannel&) = delete;
  BaseNetworkChannel& operator=(const BaseNetworkChannel&) = delete;

  // Sends what is queued; 0 when nothing left or the transport queues nothing.
  virtual int Flush() = 0;
  // True while bytes wait for Flush (a stream socket that was full); a channel that queues
  // nothing says false.
  virtual bool HasQueuedOutput();
  // Takes over `socket` and the resolved `address`, sets the socket buffer sizes and connects
  // to the first address.
  virtual int Connect(int socket, AddressList address) = 0;
  // Resolves `host`, creates the socket (non-blocking when asked) and calls Connect.
  virtual int Open(const std::string& host, uint16_t port, bool non_blocking) = 0;
  // Sends one control packet. Returns the bytes that left, 0 when nothing left now (or the
  // packet was dropped on purpose), -1 for a channel that is neither connecting nor connected.
  virtual int Send(const void* data, int length) = 0;
  // Copies at most one whole control packet of at most `capacity` bytes into `buffer`.
  // Returns its length, 0 when none is there, -1 as Send.
  virtual int Receive(void* buffer, int capacity) = 0;
  virtual int GetSocket() const;
  virtual const addrinfo* GetAddress() const;
  virtual int Close() = 0;
  // Switches the socket to non-blocking mode; returns the system call's result.
  virtual int SetNonBlocking();
  virtual int GetState() const;
  virtual ~BaseNetworkChannel();
  // 0 connected, 1 still connecting, -1 neither; throws when the connect failed.
  virtual int CheckConnected() = 0;
  // Artificial loss: drop this percentage of the packets sent and received. Returns 0.
  virtual int DebugLost(unsigned send_percent, unsigned receive_percent);

 protected:
  // A draw of the process's random source against `percent`.
  static bool ShouldDrop(unsigned percent);

  // The peer's address text and port, for exception texts.
  std::string RemoteIp() const;
  int RemotePortNumber() const;
  // Shuts the socket down both ways and closes it, when there is one.
  void ReleaseSocket();

  // The socket, state and drop percentages are read by the sending and the receiving thread
  // of a session at once, so they are atomics. Opening and closing are serialised by the owner.
  std::atomic<int> socket_{-1};
  AddressList address_;  // set by Connect before the channel is shared between threads
  std::atomic<int> state_{kChannelNew};
  std::atomic<unsigned> send_drop_percent_{0};
  std::atomic<unsigned> receive_drop_percent_{0};
};

}  // namespace network

#endif  // ENGINE_TRANSPORT_NETWORK_BASE_NETWORK_CHANNEL_H_
