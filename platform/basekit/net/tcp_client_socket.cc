/*
 * Drives one non-blocking TCP descriptor by trying the system call first and watching the
 * descriptor only when the kernel would block. A pending operation parks its callback in a member,
 * and a read or write parks its buffer and length too; the loop's readiness call then leads to the
 * matching DidComplete method, which finishes the work and runs the callback. The write watcher
 * serves both a connect in progress and a pending write, with connecting_ telling them apart. Read
 * and Write need a finished Connect, and CloseSocket is where the descriptor is given up and both
 * state flags are cleared.
 */
#include "net/tcp_client_socket.h"

#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/logging.h"
#include "net/net_errors.h"

namespace net {

TCPClientSocket::TCPClientSocket(const AddressList& addresses) : addresses_(addresses) {}

TCPClientSocket::~TCPClientSocket() { Disconnect(); }

int TCPClientSocket::Connect(const CompletionCallback& callback) {
  DCHECK(thread_checker_.CalledOnValidThread());
  if (connected_) return OK;
  // Refusing a second Connect while one is in progress keeps the parked callback from being
  // overwritten.
  if (connecting_) return ERR_UNEXPECTED;
  if (addresses_.empty()) return ERR_ADDRESS_INVALID;
  current_address_ = 0;
  int result = ConnectCurrentAddress();
  // With two addresses, a failure at index 0 passes 0 + 1 < 2 and index 1 is tried; if that fails
  // too, 1 + 1 < 2 is false and the last address's error is returned.
  while (result != OK && result != ERR_IO_PENDING && current_address_ + 1 < addresses_.size())
    result = ConnectNextAfter(result);
  // Kept only for a pending connect: an immediate result goes back as the return value and the
  // callback is not run.
  if (result == ERR_IO_PENDING) connect_callback_ = callback;
  return result;
}

int TCPClientSocket::ConnectCurrentAddress() {
  // Each attempt gets a fresh socket, so no watch, flag or descriptor of the failed address
  // carries over.
  CloseSocket();
  const IPEndPoint& endpoint = addresses_[current_address_];
  sockaddr_storage storage;
  socklen_t length = sizeof(storage);
  if (!endpoint.ToSockAddr(reinterpret_cast<sockaddr*>(&storage), &length))
    return ERR_ADDRESS_INVALID;
  fd_ = ::socket(endpoint.GetFamily(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd_ < 0) return MapSystemError(errno);
  // Turns off Nagle's algorithm, so a small write is not held back until earlier data is
  // acknowledged. The result is ignored because the connection works without the option.
  int on = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&storage), length) == 0) {
    connected_ = true;
    return OK;
  }
  if (errno != EINPROGRESS) {
    // errno is read before CloseSocket, whose system calls may overwrite it.
    int error = MapSystemError(errno);
    CloseSocket();
    return error;
  }
  connecting_ = true;
  // The socket turns writable when the connect ends, whether it succeeded or failed; ConnectResult
  // finds out which.
  MessageLoopForIO::current()->WatchFileDescriptor(fd_, false, MessageLoopForIO::WATCH_WRITE,
                                                   &write_watcher_, this);
  return ERR_IO_PENDING;
}

int TCPClientSocket::ConnectNextAfter(int error) {
  if (current_address_ + 1 >= addresses_.size()) return error;
  ++current_address_;
  return ConnectCurrentAddress();
}

// Asks the socket for its pending error (SO_ERROR), where the outcome of a non-blocking connect is
// left. If the query itself fails, its errno is used as the outcome.
int TCPClientSocket::ConnectResult() {
  int os_error = 0;
  socklen_t length = sizeof(os_error);
  if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &os_error, &length) != 0) os_error = errno;
  if (os_error == 0) return OK;
  // A connect that failed reports ECONNREFUSED etc.; an unfinished one would not be writable.
  return MapSystemError(os_error);
}

void TCPClientSocket::DidCompleteConnect() {
  connecting_ = false;
  int result = ConnectResult();
  if (result == OK) {
    connected_ = true;
  } else {
    CloseSocket();
    while (result != OK && result != ERR_IO_PENDING && current_address_ + 1 < addresses_.size())
      result = ConnectNextAfter(result);
    // Another address is now being tried, so the callback stays parked for the next readiness
    // call.
    if (result == ERR_IO_PENDING) return;
  }
  // The callback is copied and the member reset before it runs, so it may start a new operation or
  // destroy the socket. No member is touched after Run.
  CompletionCallback callback = connect_callback_;
  connect_callback_.Reset();
  if (!callback.is_null()) callback.Run(result);
}

void TCPClientSocket::Disconnect() {
  CloseSocket();
  connect_callback_.Reset();
  read_callback_.Reset();
  write_callback_.Reset();
  read_buf_ = nullptr;
  write_buf_ = nullptr;
}

void TCPClientSocket::CloseSocket() {
  // Watching stops before the close: the kernel may give the same number to another descriptor at
  // once.
  read_watcher_.StopWatchingFileDescriptor();
  write_watcher_.StopWatchingFileDescriptor();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  connecting_ = false;
  connected_ = false;
}

bool TCPClientSocket::IsConnected() const { return connected_ && fd_ >= 0; }

int TCPClientSocket::Read(IOBuffer* buf, int buf_len, const CompletionCallback& callback) {
  DCHECK(thread_checker_.CalledOnValidThread());
  if (!IsConnected()) return ERR_SOCKET_NOT_CONNECTED;
  if (!read_callback_.is_null() || buf_len <= 0) return ERR_INVALID_ARGUMENT;
  ssize_t n = ::recv(fd_, buf->data(), static_cast<size_t>(buf_len), 0);
  if (n >= 0) return static_cast<int>(n);
  if (errno != EAGAIN && errno != EWOULDBLOCK) return MapSystemError(errno);
  // The reference keeps the buffer alive while the read waits; DidCompleteRead or Disconnect drops
  // it.
  read_buf_ = buf;
  read_buf_len_ = buf_len;
  read_callback_ = callback;
  MessageLoopForIO::current()->WatchFileDescriptor(fd_, false, MessageLoopForIO::WATCH_READ,
                                                   &read_watcher_, this);
  return ERR_IO_PENDING;
}

int TCPClientSocket::Write(IOBuffer* buf, int buf_len, const CompletionCallback& callback) {
  DCHECK(thread_checker_.CalledOnValidThread());
  if (!IsConnected()) return ERR_SOCKET_NOT_CONNECTED;
  if (!write_callback_.is_null() || buf_len <= 0) return ERR_INVALID_ARGUMENT;
  // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE. The
  // count may be less than buf_len, and sending the rest is up to the caller.
  ssize_t n = ::send(fd_, buf->data(), static_cast<size_t>(buf_len), MSG_NOSIGNAL);
  if (n >= 0) return static_cast<int>(n);
  if (errno != EAGAIN && errno != EWOULDBLOCK) return MapSystemError(errno);
  write_buf_ = buf;
  write_buf_len_ = buf_len;
  write_callback_ = callback;
  MessageLoopForIO::current()->WatchFileDescriptor(fd_, false, MessageLoopForIO::WATCH_WRITE,
                                                   &write_watcher_, this);
  return ERR_IO_PENDING;
}

void TCPClientSocket::OnFileCanReadWithoutBlocking(int) {
  if (!read_callback_.is_null()) DidCompleteRead();
}

void TCPClientSocket::OnFileCanWriteWithoutBlocking(int) {
  if (connecting_) {
    DidCompleteConnect();
  } else if (!write_callback_.is_null()) {
    DidCompleteWrite();
  }
}

void TCPClientSocket::DidCompleteRead() {
  ssize_t n = ::recv(fd_, read_buf_->data(), static_cast<size_t>(read_buf_len_), 0);
  // Readiness is only a hint. If there is still nothing to read, the watch is set again and the
  // callback stays parked.
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
    MessageLoopForIO::current()->WatchFileDescriptor(fd_, false, MessageLoopForIO::WATCH_READ,
                                                     &read_watcher_, this);
    return;
  }
  int result = n >= 0 ? static_cast<int>(n) : MapSystemError(errno);
  CompletionCallback callback = read_callback_;
  read_callback_.Reset();
  read_buf_ = nullptr;
  callback.Run(result);
}

void TCPClientSocket::DidCompleteWrite() {
  ssize_t n = ::send(fd_, write_buf_->data(), static_cast<size_t>(write_buf_len_), MSG_NOSIGNAL);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
    MessageLoopForIO::current()->WatchFileDescriptor(fd_, false, MessageLoopForIO::WATCH_WRITE,
                                                     &write_watcher_, this);
    return;
  }
  int result = n >= 0 ? static_cast<int>(n) : MapSystemError(errno);
  // Cleared before Run, as in DidCompleteRead, so that the callback can call Write again without
  // being refused as a second pending write.
  CompletionCallback callback = write_callback_;
  write_callback_.Reset();
  write_buf_ = nullptr;
  callback.Run(result);
}

// Needs an open descriptor, so it fails before Connect. The size belongs to the current socket and
// is lost when a connect moves on to another address.
bool TCPClientSocket::SetReceiveBufferSize(int32_t size) {
  return fd_ >= 0 && ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size)) == 0;
}

bool TCPClientSocket::SetSendBufferSize(int32_t size) {
  return fd_ >= 0 && ::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size)) == 0;
}

int TCPClientSocket::GetPeerAddress(IPEndPoint* address) const {
  if (!IsConnected()) return ERR_SOCKET_NOT_CONNECTED;
  sockaddr_storage storage;
  socklen_t length = sizeof(storage);
  if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&storage), &length) != 0)
    return MapSystemError(errno);
  return address->FromSockAddr(reinterpret_cast<sockaddr*>(&storage), length) ? OK
                                                                               : ERR_ADDRESS_INVALID;
}

int TCPClientSocket::GetLocalAddress(IPEndPoint* address) const {
  // A descriptor is enough here, whereas GetPeerAddress requires a finished connect.
  if (fd_ < 0) return ERR_SOCKET_NOT_CONNECTED;
  sockaddr_storage storage;
  socklen_t length = sizeof(storage);
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&storage), &length) != 0)
    return MapSystemError(errno);
  return address->FromSockAddr(reinterpret_cast<sockaddr*>(&storage), length) ? OK
                                                                               : ERR_ADDRESS_INVALID;
}

}  // namespace net
