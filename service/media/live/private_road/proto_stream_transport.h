// The socket side of the publish connection, on its "SendThread" (an IO loop): connects, writes
// one packet at a time and cuts what the server sends into packets. Every result reaches the
// listener as a task posted to the listener's loop; after the first error of a connection the
// socket is closed, so each connection ends with exactly one error.
#ifndef SERVICE_MEDIA_LIVE_PRIVATE_ROAD_PROTO_STREAM_TRANSPORT_H_
#define SERVICE_MEDIA_LIVE_PRIVATE_ROAD_PROTO_STREAM_TRANSPORT_H_

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>

#include "base/memory/ref_counted.h"
#include "base/message_loop/message_loop_proxy.h"
#include "net/address_list.h"
#include "net/io_buffer.h"
#include "net/tcp_client_socket.h"
#include "service/media/base/buffer.h"
#include "service/media/live/private_road/proto_packet_reader.h"

namespace media {

class ProtoStreamTransport : public base::RefCountedThreadSafe<ProtoStreamTransport> {
 public:
  class Listener {
   public:
    virtual void OnConnected() = 0;
    virtual void OnConnectError(int net_error) = 0;
    virtual void OnSendCompleted(bool ok) = 0;
    virtual void OnPacket(scoped_refptr<Buffer> packet) = 0;

   protected:
    ~Listener() = default;
  };

  static constexpr uint32_t kDefaultBufferKib = 8;

  // On an IO loop; both required.
  ProtoStreamTransport(Listener* listener, scoped_refptr<base::MessageLoopProxy> listener_loop);

  // The socket buffer sizes in KiB, set on each connected socket; the send size also bounds
  // each write.
  void SetBufferSizes(uint32_t send_kib, uint32_t receive_kib);

  // On the transport's loop. Connect replaces the socket.
  void Connect(const net::AddressList& addresses);
  void Send(scoped_refptr<Buffer> packet);
  // Closes the socket; no result of it follows.
  void Close();

  // On the listener's loop: no listener call follows, even of results already posted.
  void DetachListener();
  // On the listener's loop: whether the listener has something waiting for the next
  // completed write (true until it says otherwise). A completion that nothing waits for is
  // posted without waking the listener's loop; it runs, in its order, when the loop next wakes.
  void SetSendCompletionAwaited(bool awaited) { completion_awaited_.store(awaited); }

 private:
  friend class base::RefCountedThreadSafe<ProtoStreamTransport>;
  ~ProtoStreamTransport();

  void OnConnectComplete(int result);
  void TakeNextPacket();
  void DoWrite();
  void OnWriteComplete(int result);
  void HandleWriteResult(int result);
  void DoRead();
  void OnReadComplete(int result);
  // False when the connection ended.
  bool HandleReadResult(int result);
  // Reports `event`, closes the socket and tells the listener.
  void NotifyConnectError(int error, int32_t event);

  void DeliverConnected();
  void DeliverConnectError(int error);
  void DeliverSendCompleted(bool ok);
  void DeliverPacket(scoped_refptr<Buffer> packet);

  std::atomic<Listener*> listener_;
  const scoped_refptr<base::MessageLoopProxy> listener_loop_;
  std::atomic<bool> completion_awaited_{true};

  // The transport's loop only.
  uint32_t send_kib_ = kDefaultBufferKib;
  uint32_t receive_kib_ = kDefaultBufferKib;
  std::unique_ptr<net::TCPClientSocket> socket_;
  std::deque<scoped_refptr<Buffer>> waiting_;
  scoped_refptr<net::DrainableIOBuffer> write_buffer_;
  ProtoPacketReader reader_;
};

}  // namespace media

#endif  // SERVICE_MEDIA_LIVE_PRIVATE_ROAD_PROTO_STREAM_TRANSPORT_H_
