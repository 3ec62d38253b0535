// A channel over a non-blocking TCP connection. The byte stream is cut into control packets
// by their length fields; bytes the socket does not take at once wait in a send buffer.
#ifndef ENGINE_TRANSPORT_NETWORK_TCP_H_
#define ENGINE_TRANSPORT_NETWORK_TCP_H_

#include <mutex>

#include "engine/transport/network/base_network_channel.h"
#include "engine/transport/util/data_buffer.h"

namespace network {

class CMDTCPChannel : public BaseNetworkChannel {
 public:
  // Size of the receive and the send buffer. The receive buffer never holds more than this,
  // so it is also the longest control packet the channel accepts.
  static constexpr int kChannelBufferSize = 1048576;

  CMDTCPChannel();
  ~CMDTCPChannel() override;

  // Sends what the send buffer holds, only when connected; -1 on a send failure.
  int Flush() override;
  bool HasQueuedOutput() override;
  int Connect(int socket, AddressList address) override;
  int Open(const std::string& host, uint16_t port, bool non_blocking) override;
  // Queues the packet and sends what the socket takes now, which may include earlier packets.
  int Send(const void* data, int length) override;
  // Throws SocketReadWriteException when the peer closed the connection, the socket failed or
  // the peer sent a header that cannot start a control packet. A whole packet longer than
  // `capacity` is dropped (the call returns 0).
  int Receive(void* buffer, int capacity) override;
  // Shuts the socket down and closes it; the state stays as it was.
  int Close() override;
  int CheckConnected() override;

 protected:
  // Moves what the connection holds into `buffer`, with DataBuffer::RecvFrom's results (bytes
  // moved, 0 for nothing now, -1 for a failed or closed connection). Receive's framing takes
  // its bytes only from here, so a stream held in memory can stand in for the socket.
  virtual int FillReceiveBuffer(ostrel::DataBuffer* buffer);

 private:
  // Hands out the packet at the front of the receive buffer, if it is complete.
  int TakePacket(void* buffer, int capacity);

  ostrel::DataBuffer receive_buffer_;  // used by the receiving thread only
  // Guards send_buffer_: appending a packet and sending it happen as one step, so packets sent
  // from several threads never interleave in the stream.
  std::mutex send_mutex_;
  ostrel::DataBuffer send_buffer_;  // guarded by send_mutex_
};

}  // namespace network

#endif  // ENGINE_TRANSPORT_NETWORK_TCP_H_
