/*
 * Carries control packets over one TCP connection. Open resolves the host, creates the socket and
 * passes both to Connect, which leaves the channel connecting; CheckConnected, called by Send and
 * Receive, later moves it to connected or failed. Send appends to the send buffer and writes from
 * it, and Flush writes what was left over. Receive takes bytes into the receive buffer and hands
 * out at most one packet per call. Failures are thrown as the socket exceptions, while a channel
 * that is not connecting or connected answers -1.
 */
#include "engine/transport/network/tcp.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "engine/transport/common/control_packet.h"
#include "engine/transport/log/log.h"
#include "engine/transport/network/network_exceptions.h"

namespace network {

namespace {

// How long CheckConnected looks at a pending connect.
constexpr long kConnectPollNanoseconds = 10 * 1000;

}  // namespace

CMDTCPChannel::CMDTCPChannel()
    : receive_buffer_(kChannelBufferSize), send_buffer_(kChannelBufferSize) {}

// The qualified call names this class's Close, which is also what a virtual call would reach while
// the destructor runs.
CMDTCPChannel::~CMDTCPChannel() {
  CMDTCPChannel::Close();
}

// Returns SendTo's result as it is: unlike Send, a failure here neither throws nor changes the
// state.
int CMDTCPChannel::Flush() {
  if (state_.load() != kChannelConnected)
    return 0;
  std::lock_guard<std::mutex> lock(send_mutex_);
  return send_buffer_.SendTo(socket_.load());
}

bool CMDTCPChannel::HasQueuedOutput() {
  std::lock_guard<std::mutex> lock(send_mutex_);
  return send_buffer_.pending() > 0;
}

// Takes ownership of the address. The result is connect's own, so -1 with the state at connecting
// is the normal outcome on a non-blocking socket.
int CMDTCPChannel::Connect(int socket, AddressList address) {
  socket_.store(socket);
  address_ = std::move(address);

  // The sizes are set before connect because TCP settles its window scaling during the handshake.
  int size = kSocketBufferSize;
  if (setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size)) != 0) {
    OSTREL_LOGE("set send buffer failed, error: %s", ErrorText(errno).c_str());
    throw SetSockOptException(socket, SOL_SOCKET, SO_SNDBUF);
  }
  if (setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size)) != 0) {
    OSTREL_LOGE("set receive buffer failed, error: %s", ErrorText(errno).c_str());
    throw SetSockOptException(socket, SOL_SOCKET, SO_RCVBUF);
  }

  int result = connect(socket, address_->ai_addr, address_->ai_addrlen);
  if (result != 0 && errno != EINPROGRESS && errno != EWOULDBLOCK) {
    // The text is taken before logging, which might change errno.
    std::string error = ErrorText(errno);
    OSTREL_LOGE("connect failed, error: %s", error.c_str());
    throw SocketConnectException(socket, RemoteIp(), RemotePortNumber(), kProtocolTcp, error);
  }
  // Set even when connect succeeded at once, so that CheckConnected is the one place that declares
  // the channel connected.
  state_.store(kChannelConnecting);
  return result;
}

int CMDTCPChannel::Open(const std::string& host, uint16_t port, bool non_blocking) {
  OSTREL_LOGI("create tcp socket, %s, %u", host.c_str(), static_cast<unsigned>(port));
  // Resolving first means that a failed lookup has no descriptor to clean up.
  AddressList address = ResolveAddress(host, std::to_string(port), SOCK_STREAM);
  int fd = socket(address->ai_family, address->ai_socktype, address->ai_protocol);
  if (fd < 0) {
    std::string error = ErrorText(errno);
    OSTREL_LOGE("create socket failed,_socket:%d, error: %s", fd, error.c_str());
    throw CreateSocketException(kProtocolTcp, error);
  }
  // Stored before SetNonBlocking, which is handed no descriptor.
  socket_.store(fd);
  if (non_blocking)
    SetNonBlocking();
  return Connect(fd, std::move(address));
}

// The result counts bytes that left the buffer in this call, so it can be smaller or larger than
// `length`. A simulated drop also gives 0.
int CMDTCPChannel::Send(const void* data, int length) {
  if (ShouldDrop(send_drop_percent_.load()))
    return 0;
  // Only a negative answer stops here. While the connect is pending (1) the packet is still
  // queued.
  int connected = CheckConnected();
  if (connected < 0)
    return connected;

  int sent;
  int error = 0;
  {
    std::lock_guard<std::mutex> lock(send_mutex_);
    // Without room the packet is lost; what is queued still goes out.
    if (length > 0)
      send_buffer_.Append(data, static_cast<uint32_t>(length));
    sent = send_buffer_.SendTo(socket_.load());
    // Copied before the lock is released and the state is stored, so nothing in between can
    // replace the value.
    if (sent < 0)
      error = errno;
  }
  if (sent < 0) {
    // From here on CheckConnected answers -1, and later calls to Send and Receive return that.
    state_.store(kChannelFailed);
    throw SocketReadWriteException(socket_.load(), RemoteIp(), RemotePortNumber(), kProtocolTcp,
                                   ErrorText(error));
  }
  return sent;
}

int CMDTCPChannel::Receive(void* buffer, int capacity) {
  if (ShouldDrop(receive_drop_percent_.load()))
    return 0;
  int connected = CheckConnected();
  if (connected < 0)
    return connected;

  // Cleared so that a stale value is not reported as the reason when the peer closed the
  // connection.
  errno = 0;
  if (FillReceiveBuffer(&receive_buffer_) < 0) {
    // A read of 0 bytes (the peer closed the connection) leaves errno alone.
    int error = errno;
    throw SocketReadWriteException(socket_.load(), RemoteIp(), RemotePortNumber(), kProtocolTcp,
                                   error != 0 ? ErrorText(error) : "connection closed by peer");
  }
  // Runs even when no new bytes came in, since an earlier read may have left a whole packet in the
  // buffer.
  return TakePacket(buffer, capacity);
}

int CMDTCPChannel::FillReceiveBuffer(ostrel::DataBuffer* buffer) {
  return buffer->RecvFrom(socket_.load());
}

int CMDTCPChannel::TakePacket(void* buffer, int capacity) {
  if (receive_buffer_.pending() < ostrel::kControlPacketHeaderSize)
    return 0;
  // total_length includes the header, so decoding has to leave the header bytes in the buffer for
  // the copy below.
  ostrel::ControlPacketHeader header;
  if (ostrel::decode_cmd_header(&receive_buffer_, &header) != 0 ||
      header.total_length < ostrel::kControlPacketHeaderSize ||
      header.total_length > static_cast<uint32_t>(kChannelBufferSize)) {
    // The stream cannot be cut anywhere after such a header. A length above the buffer size
    // could never complete: the buffer takes no more than kChannelBufferSize bytes.
    throw SocketReadWriteException(socket_.load(), RemoteIp(), RemotePortNumber(), kProtocolTcp,
                                   "bad control packet header");
  }
  if (receive_buffer_.pending() < header.total_length)
    return 0;
  // The sign is tested before the cast: a capacity of -1 would turn into 4294967295 and let every
  // length through.
  if (capacity < 0 || header.total_length > static_cast<uint32_t>(capacity)) {
    OSTREL_LOGW("drop control packet, command: %u, length: %u, capacity: %d",
                static_cast<unsigned>(header.command), header.total_length, capacity);
    receive_buffer_.Erase(header.total_length);
    return 0;
  }
  std::memcpy(buffer, receive_buffer_.data(), header.total_length);
  receive_buffer_.Erase(header.total_length);
  return static_cast<int>(header.total_length);
}

int CMDTCPChannel::Close() {
  ReleaseSocket();
  return 0;
}

// Returns 0 when connected, 1 while the connect is pending and -1 in any other state; throws when
// the connect has failed.
int CMDTCPChannel::CheckConnected() {
  int state = state_.load();
  if (state == kChannelConnected)
    return 0;
  if (state != kChannelConnecting)
    return -1;

  int fd = socket_.load();
  pollfd watch = {fd, POLLIN | POLLOUT, 0};
  // 10 microseconds; ppoll is used because poll counts in whole milliseconds.
  timespec wait = {0, kConnectPollNanoseconds};
  if (ppoll(&watch, 1, &wait, nullptr) <= 0)
    return 1;
  // A finished connect, good or bad, makes the socket writable (a failed one also reports an
  // error). Readable as well only means the server already sent something; the socket's
  // pending error is what tells success from failure.
  if ((watch.revents & (POLLOUT | POLLERR | POLLHUP)) == 0)
    return 1;
  // Reading SO_ERROR also clears it, so the failure has to be recorded in the state; a second look
  // would find no error.
  int pending_error = 0;
  socklen_t length = sizeof(pending_error);
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending_error, &length) != 0)
    pending_error = errno;
  if (pending_error != 0) {
    state_.store(kChannelFailed);
    throw SocketConnectException(fd, RemoteIp(), RemotePortNumber(), kProtocolTcp,
                                 "check_connected failed");
  }
  state_.store(kChannelConnected);
  return 0;
}

}  // namespace network
