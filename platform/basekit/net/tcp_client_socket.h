// A TCP connection driven by the IO loop of the thread that uses it. Connect, Read and Write
// answer at once when they can (a byte count, OK, or an error) and otherwise ERR_IO_PENDING,
// after which the callback gets the result on this thread. One read and one write may be
// pending at a time. Connect tries the addresses in order until one answers. Destroying the
// socket closes it; callbacks of pending operations are then never run.
#ifndef NET_TCP_CLIENT_SOCKET_H_
#define NET_TCP_CLIENT_SOCKET_H_

#include <cstdint>

#include "base/memory/ref_counted.h"
#include "base/message_loop/message_loop.h"
#include "base/threading/thread_checker.h"
#include "net/address_list.h"
#include "net/completion_callback.h"
#include "net/io_buffer.h"

namespace net {

class TCPClientSocket : public base::MessageLoopForIO::Watcher {
 public:
  explicit TCPClientSocket(const AddressList& addresses);
  ~TCPClientSocket() override;
  TCPClientSocket(const TCPClientSocket&) = delete;
  TCPClientSocket& operator=(const TCPClientSocket&) = delete;

  int Connect(const CompletionCallback& callback);
  void Disconnect();
  bool IsConnected() const;

  // A read of 0 bytes means the peer closed the connection.
  int Read(IOBuffer* buf, int buf_len, const CompletionCallback& callback);
  int Write(IOBuffer* buf, int buf_len, const CompletionCallback& callback);

  bool SetReceiveBufferSize(int32_t size);
  bool SetSendBufferSize(int32_t size);

  // OK and the address, or ERR_SOCKET_NOT_CONNECTED.
  int GetPeerAddress(IPEndPoint* address) const;
  int GetLocalAddress(IPEndPoint* address) const;

 private:
  // Starts connecting to the current address: OK, ERR_IO_PENDING or an error.
  int ConnectCurrentAddress();
  // A failed address: the next one, or the error when none is left.
  int ConnectNextAfter(int error);
  int ConnectResult();
  void CloseSocket();

  void OnFileCanReadWithoutBlocking(int fd) override;
  void OnFileCanWriteWithoutBlocking(int fd) override;
  void DidCompleteConnect();
  void DidCompleteRead();
  void DidCompleteWrite();

  const AddressList addresses_;
  size_t current_address_ = 0;
  int fd_ = -1;
  bool connecting_ = false;
  bool connected_ = false;

  base::MessageLoopForIO::FileDescriptorWatcher read_watcher_;
  base::MessageLoopForIO::FileDescriptorWatcher write_watcher_;

  CompletionCallback connect_callback_;
  scoped_refptr<IOBuffer> read_buf_;
  int read_buf_len_ = 0;
  CompletionCallback read_callback_;
  scoped_refptr<IOBuffer> write_buf_;
  int write_buf_len_ = 0;
  CompletionCallback write_callback_;

  base::ThreadChecker thread_checker_;
};

}  // namespace net

#endif  // NET_TCP_CLIENT_SOCKET_H_
