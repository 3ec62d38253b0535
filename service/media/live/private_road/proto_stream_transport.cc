#include "service/media/live/private_road/proto_stream_transport.h"

#include <algorithm>
#include <optional>
#include <string>

#include "base/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/message_loop/message_loop.h"
#include "net/ip_endpoint.h"
#include "net/net_errors.h"
#include "service/media/live/private_road/private_road_report.h"

namespace media {

namespace {

template <typename Getter>
std::optional<std::string> AddressOf(const net::TCPClientSocket* socket, Getter getter) {
  net::IPEndPoint endpoint;
  if (!socket || (socket->*getter)(&endpoint) != net::OK) return std::nullopt;
  return endpoint.ToString();
}

void DestroySocket(std::shared_ptr<net::TCPClientSocket> /*socket*/) {}

// The socket writes straight from the packet's own bytes: nothing changes them once the
// sender has handed the packet over, and the reference keeps them while a write is pending.
class PacketIOBuffer : public net::IOBuffer {
 public:
  explicit PacketIOBuffer(scoped_refptr<Buffer> packet)
      : net::IOBuffer(reinterpret_cast<char*>(packet->data())), packet_(std::move(packet)) {}

 private:
  ~PacketIOBuffer() override = default;
  const scoped_refptr<Buffer> packet_;
};

}  // namespace

ProtoStreamTransport::ProtoStreamTransport(Listener* listener,
                                           scoped_refptr<base::MessageLoopProxy> listener_loop)
    : listener_(listener), listener_loop_(std::move(listener_loop)) {
  CHECK(listener && listener_loop_.get());
  DCHECK(base::MessageLoop::current() &&
         base::MessageLoop::current()->type() == base::MessageLoop::TYPE_IO);
}

ProtoStreamTransport::~ProtoStreamTransport() = default;

void ProtoStreamTransport::SetBufferSizes(uint32_t send_kib, uint32_t receive_kib) {
  send_kib_ = std::max<uint32_t>(send_kib, 1);
  receive_kib_ = std::max<uint32_t>(receive_kib, 1);
}

void ProtoStreamTransport::Connect(const net::AddressList& addresses) {
  Close();
  socket_ = std::make_unique<net::TCPClientSocket>(addresses);
  const int result = socket_->Connect(
      base::Bind(&ProtoStreamTransport::OnConnectComplete, base::Unretained(this)));
  if (result != net::ERR_IO_PENDING) OnConnectComplete(result);
}

void ProtoStreamTransport::Close() {
  socket_.reset();
  waiting_.clear();
  write_buffer_ = nullptr;
  reader_.Reset();
}

void ProtoStreamTransport::DetachListener() { listener_.store(nullptr); }

void ProtoStreamTransport::OnConnectComplete(int result) {
  if (result != net::OK) {
    NotifyConnectError(result, kReportEventConnectFailed);
    return;
  }
  listener_loop_->PostTask(
      FROM_HERE_WITH_EXPLICIT_FUNCTION("media::ProtoStreamTransport::OnConnectComplete"),
      base::Bind(&ProtoStreamTransport::DeliverConnected,
                 scoped_refptr<ProtoStreamTransport>(this)));
  socket_->SetSendBufferSize(static_cast<int32_t>(send_kib_ * 1024));
  socket_->SetReceiveBufferSize(static_cast<int32_t>(receive_kib_ * 1024));
  reader_.Reset();
  DoRead();
}

void ProtoStreamTransport::Send(scoped_refptr<Buffer> packet) {
  if (!socket_ || !packet || !packet->size()) return;
  waiting_.push_back(std::move(packet));
  // One write is outstanding at a time; the next packet starts when it completed.
  if (!write_buffer_) DoWrite();
}

void ProtoStreamTransport::TakeNextPacket() {
  scoped_refptr<Buffer> packet = std::move(waiting_.front());
  waiting_.pop_front();
  const int size = static_cast<int>(packet->size());
  scoped_refptr<net::IOBuffer> bytes(new PacketIOBuffer(std::move(packet)));
  write_buffer_ = new net::DrainableIOBuffer(bytes.get(), size);
}

void ProtoStreamTransport::DoWrite() {
  // Writes that answer at once loop here instead of recursing.
  while (socket_) {
    if (!write_buffer_) {
      if (waiting_.empty()) return;
      TakeNextPacket();
    }
    const int chunk =
        std::min(static_cast<int>(send_kib_ * 1024), write_buffer_->BytesRemaining());
    const int result = socket_->Write(
        write_buffer_.get(), chunk,
        base::Bind(&ProtoStreamTransport::OnWriteComplete, base::Unretained(this)));
    if (result == net::ERR_IO_PENDING) return;
    if (result <= 0) {
      NotifyConnectError(result == 0 ? net::ERR_FAILED : result, kReportEventWriteFailed);
      return;
    }
    HandleWriteResult(result);
  }
}

void ProtoStreamTransport::OnWriteComplete(int result) {
  // The socket wakes its read and its write side in one go: when the read side has already
  // ended the connection (the server closed it while a write was pending), the write's
  // completion belongs to nothing any more.
  if (!socket_ || !write_buffer_) return;
  if (result <= 0) {
    NotifyConnectError(result == 0 ? net::ERR_CONNECTION_CLOSED : result,
                       kReportEventWriteCompletionFailed);
    return;
  }
  HandleWriteResult(result);
  DoWrite();
}

void ProtoStreamTransport::HandleWriteResult(int result) {
  write_buffer_->DidConsume(result);
  if (write_buffer_->BytesRemaining() > 0) return;
  write_buffer_ = nullptr;
  // At a live's pace the listener's loop sleeps between packets, and a completion with nothing
  // behind it would wake it for no work.
  listener_loop_->PostTaskWakingIf(
      FROM_HERE_WITH_EXPLICIT_FUNCTION("media::ProtoStreamTransport::OnSendCompleted"),
      base::Bind(&ProtoStreamTransport::DeliverSendCompleted,
                 scoped_refptr<ProtoStreamTransport>(this), true),
      completion_awaited_);
}

void ProtoStreamTransport::DoRead() {
  while (socket_) {
    const int result = socket_->Read(
        reader_.read_buffer(), reader_.free_capacity(),
        base::Bind(&ProtoStreamTransport::OnReadComplete, base::Unretained(this)));
    if (result == net::ERR_IO_PENDING) return;
    if (result < 0) {
      NotifyConnectError(result, kReportEventReadFailed);
      return;
    }
    if (!HandleReadResult(result)) return;
  }
}

void ProtoStreamTransport::OnReadComplete(int result) {
  // Likewise for a read completing after a failed write ended the connection.
  if (!socket_) return;
  if (HandleReadResult(result)) DoRead();
}

bool ProtoStreamTransport::HandleReadResult(int result) {
  if (result <= 0) {
    // 0: the server closed the connection.
    NotifyConnectError(result, kReportEventReadCompletionFailed);
    return false;
  }
  scoped_refptr<Buffer> packet;
  switch (reader_.DidRead(result, &packet)) {
    case ProtoPacketReader::Result::kNeedMore:
      return true;
    case ProtoPacketReader::Result::kPacket:
      listener_loop_->PostTask(
          FROM_HERE_WITH_EXPLICIT_FUNCTION("media::ProtoStreamTransport::HandleReceiveBuffer"),
          base::Bind(&ProtoStreamTransport::DeliverPacket,
                     scoped_refptr<ProtoStreamTransport>(this), packet));
      return true;
    case ProtoPacketReader::Result::kBadFraming:
      NotifyConnectError(net::ERR_INVALID_RESPONSE, kReportEventReadFailed);
      return false;
  }
  return false;
}

void ProtoStreamTransport::NotifyConnectError(int error, int32_t event) {
  ReportTransportError(event, error,
                       AddressOf(socket_.get(), &net::TCPClientSocket::GetPeerAddress),
                       AddressOf(socket_.get(), &net::TCPClientSocket::GetLocalAddress));
  // Usually inside a callback of the socket: it is destroyed once that call has returned.
  std::shared_ptr<net::TCPClientSocket> ended(socket_.release());
  base::MessageLoop::current()->PostTask(FROM_HERE, base::Bind(&DestroySocket, ended));
  Close();
  listener_loop_->PostTask(
      FROM_HERE_WITH_EXPLICIT_FUNCTION("media::ProtoStreamTransport::NotifyConnectError"),
      base::Bind(&ProtoStreamTransport::DeliverConnectError,
                 scoped_refptr<ProtoStreamTransport>(this), error));
}

void ProtoStreamTransport::DeliverConnected() {
  if (Listener* listener = listener_.load()) listener->OnConnected();
}

void ProtoStreamTransport::DeliverConnectError(int error) {
  if (Listener* listener = listener_.load()) listener->OnConnectError(error);
}

void ProtoStreamTransport::DeliverSendCompleted(bool ok) {
  if (Listener* listener = listener_.load()) listener->OnSendCompleted(ok);
}

void ProtoStreamTransport::DeliverPacket(scoped_refptr<Buffer> packet) {
  if (Listener* listener = listener_.load()) listener->OnPacket(packet);
}

}  // namespace media
