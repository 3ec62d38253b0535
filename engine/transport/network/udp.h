// A channel over a connected UDP socket: one datagram is one control packet.
#ifndef ENGINE_TRANSPORT_NETWORK_UDP_H_
#define ENGINE_TRANSPORT_NETWORK_UDP_H_

#include "engine/transport/network/base_network_channel.h"
#include "engine/transport/util/data_buffer.h"

namespace network {

class SimpleUDPChannel : public BaseNetworkChannel {
 public:
  // Longest datagram ReceiveInto takes.
  static constexpr int kMaxDatagramSize = 65536;

  SimpleUDPChannel();
  ~SimpleUDPChannel() override;

  // Nothing is queued on UDP.
  int Flush() override;
  int Connect(int socket, AddressList address) override;
  int Open(const std::string& host, uint16_t port, bool non_blocking) override;
  // Sends one datagram; 0 when the system has no room for it now (the datagram is lost).
  int Send(const void* data, int length) override;
  // Reads one datagram of at most `capacity` bytes; 0 when none is waiting.
  int Receive(void* buffer, int capacity) override;
  // Closes an opened channel and marks it closed; a new or closed channel is left alone.
  int Close() override;
  // A UDP channel is connected as soon as Connect returns.
  int CheckConnected() override;

  // Sends the buffer's pending bytes as one datagram without consuming them; returns the
  // system call's result.
  virtual int SendBuffer(const ostrel::DataBuffer* buffer);
  // Reads one datagram of at most `size` bytes (never more than kMaxDatagramSize) and appends
  // it to `buffer`; returns the received length.
  virtual int ReceiveInto(ostrel::DataBuffer* buffer, int size);
};

}  // namespace network

#endif  // ENGINE_TRANSPORT_NETWORK_UDP_H_
