/*
 * Exercises the socket against real loopback listeners in the same process and thread, with no
 * server thread: the kernel completes a connect from the listen queue before anyone accepts it.
 * The fixture owns the IO loop that pending operations need, and its Complete helper turns an
 * operation that may finish at once or later into a plain result. The tests cover a full exchange,
 * a refused connect, the move to a second address and destruction with a read pending; a last one
 * checks the text forms of addresses and errors.
 */
#include "net/tcp_client_socket.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "base/bind.h"
#include "base/run_loop.h"
#include "gtest/gtest.h"
#include "net/net_errors.h"

namespace net {
namespace {

// A listening loopback socket on a free port.
class LoopbackListener {
 public:
  // The port is left at 0 in the zeroed address, so the kernel picks a free one at bind;
  // getsockname then reads back which. The results of these calls are not checked, so a failure
  // here shows up later in the test that connects.
  LoopbackListener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    listen(fd_, 4);
    socklen_t length = sizeof(address);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~LoopbackListener() { Close(); }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  int Accept() { return accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC); }
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

IPEndPoint Loopback(uint16_t port) { return IPEndPoint({127, 0, 0, 1}, port); }

// A port nobody listens on: bound once, then closed.
uint16_t ClosedPort() {
  // The port is copied into the return value before the listener's destructor closes the socket,
  // so a connect to it afterwards is refused.
  LoopbackListener listener;
  return listener.port();
}

class TCPClientSocketTest : public ::testing::Test {
 protected:
  // The result of an operation, waiting for its callback when it is pending.
  int Complete(const std::function<int(const CompletionCallback&)>& start) {
    // Starts as an error, so a loop that ends without the callback having run cannot pass for
    // success.
    int result = ERR_UNEXPECTED;
    base::RunLoop run_loop;
    int first = start(base::Bind(
        [](int* out, base::RunLoop* loop, int r) {
          *out = r;
          loop->Quit();
        },
        &result, &run_loop));
    // An operation that finished at once does not run its callback, so nothing would quit the loop
    // if it were run here.
    if (first != ERR_IO_PENDING) return first;
    run_loop.Run();
    return result;
  }

  // The socket looks up the current thread's IO loop whenever it has to wait, so the loop must
  // exist before a test body starts and outlive the sockets in it.
  base::MessageLoopForIO loop_;
};

TEST_F(TCPClientSocketTest, ConnectWriteReadAndPeerClose) {
  LoopbackListener listener;
  TCPClientSocket socket(AddressList(Loopback(listener.port())));
  ASSERT_EQ(Complete([&](const CompletionCallback& cb) { return socket.Connect(cb); }), OK);
  EXPECT_TRUE(socket.IsConnected());
  // The connect above has already succeeded; this only takes the connection from the listener's
  // queue.
  int server = listener.Accept();
  ASSERT_GE(server, 0);

  IPEndPoint peer, local;
  ASSERT_EQ(socket.GetPeerAddress(&peer), OK);
  EXPECT_EQ(peer.ToString(), "127.0.0.1:" + std::to_string(listener.port()));
  ASSERT_EQ(socket.GetLocalAddress(&local), OK);
  EXPECT_EQ(local.ToStringWithoutPort(), "127.0.0.1");
  EXPECT_TRUE(socket.SetSendBufferSize(8 * 1024));
  EXPECT_TRUE(socket.SetReceiveBufferSize(8 * 1024));

  scoped_refptr<StringIOBuffer> out = new StringIOBuffer("command 354");
  EXPECT_EQ(Complete([&](const CompletionCallback& cb) {
              return socket.Write(out.get(), out->size(), cb);
            }),
            out->size());
  // The zeroed array ends the 11 received bytes with a null, which the string comparison below
  // relies on.
  char got[32] = {};
  ASSERT_EQ(recv(server, got, sizeof(got), 0), out->size());
  EXPECT_STREQ(got, "command 354");

  // Nothing to read yet: the read waits, then completes with what the server wrote.
  scoped_refptr<IOBufferWithSize> in = new IOBufferWithSize(64);
  // Complete is not used here because the server must send only after the read is known to be
  // pending.
  int result = ERR_UNEXPECTED;
  base::RunLoop run_loop;
  ASSERT_EQ(socket.Read(in.get(), in->size(), base::Bind([](int* out_result, base::RunLoop* loop,
                                                             int r) {
                          *out_result = r;
                          loop->Quit();
                        }, &result, &run_loop)),
            ERR_IO_PENDING);
  ASSERT_EQ(send(server, "355", 3, 0), 3);
  run_loop.Run();
  ASSERT_EQ(result, 3);
  EXPECT_EQ(std::string(in->data(), 3), "355");

  // With no data left unread, the close reaches the client as end of stream, which Read reports as
  // 0.
  close(server);
  EXPECT_EQ(Complete([&](const CompletionCallback& cb) {
              return socket.Read(in.get(), in->size(), cb);
            }),
            0)
      << "the server closed the connection";
}

TEST_F(TCPClientSocketTest, RefusedConnectGivesTheKitsError) {
  TCPClientSocket socket(AddressList(Loopback(ClosedPort())));
  EXPECT_EQ(Complete([&](const CompletionCallback& cb) { return socket.Connect(cb); }),
            ERR_CONNECTION_REFUSED);
  EXPECT_FALSE(socket.IsConnected());
  // Pins the number itself, so renumbering the enum fails the test.
  EXPECT_EQ(ERR_CONNECTION_REFUSED, -102);
  IPEndPoint peer;
  EXPECT_EQ(socket.GetPeerAddress(&peer), ERR_SOCKET_NOT_CONNECTED);
  scoped_refptr<IOBufferWithSize> buffer = new IOBufferWithSize(8);
  // An empty callback will do, since Read checks the connection before it looks at the callback.
  EXPECT_EQ(socket.Read(buffer.get(), 8, CompletionCallback()), ERR_SOCKET_NOT_CONNECTED);
}

TEST_F(TCPClientSocketTest, TriesTheNextAddressAfterARefusal) {
  LoopbackListener listener;
  AddressList addresses;
  // The refusing address comes first, so only a move to the second one can give OK; the peer port
  // below confirms it.
  addresses.push_back(Loopback(ClosedPort()));
  addresses.push_back(Loopback(listener.port()));
  TCPClientSocket socket(addresses);
  EXPECT_EQ(Complete([&](const CompletionCallback& cb) { return socket.Connect(cb); }), OK);
  IPEndPoint peer;
  ASSERT_EQ(socket.GetPeerAddress(&peer), OK);
  EXPECT_EQ(peer.port(), listener.port());
}

TEST_F(TCPClientSocketTest, DestroyingTheSocketDropsAPendingRead) {
  LoopbackListener listener;
  // Declared outside the block because the callback holds its address and the check comes after
  // the socket is gone.
  bool called = false;
  {
    TCPClientSocket socket(AddressList(Loopback(listener.port())));
    ASSERT_EQ(Complete([&](const CompletionCallback& cb) { return socket.Connect(cb); }), OK);
    scoped_refptr<IOBufferWithSize> in = new IOBufferWithSize(8);
    ASSERT_EQ(socket.Read(in.get(), 8, base::Bind([](bool* c, int) { *c = true; }, &called)),
              ERR_IO_PENDING);
  }
  // Gives the loop a chance to run anything still queued or watched, so that a late callback would
  // be caught.
  loop_.RunUntilIdle();
  EXPECT_FALSE(called);
}

TEST(IPEndPointTest, TextForms) {
  IPAddressNumber v4, v6;
  ASSERT_TRUE(ParseIPLiteralToNumber("10.1.2.3", &v4));
  ASSERT_TRUE(ParseIPLiteralToNumber("::1", &v6));
  EXPECT_EQ(IPEndPoint(v4, 8080).ToString(), "10.1.2.3:8080");
  EXPECT_EQ(IPEndPoint(v6, 80).ToString(), "[::1]:80");
  IPAddressNumber bad;
  // Three parts are not enough for an IPv4 literal, and a host name is rejected, not resolved.
  EXPECT_FALSE(ParseIPLiteralToNumber("10.1.2", &bad));
  EXPECT_FALSE(ParseIPLiteralToNumber("host.example", &bad));
  EXPECT_EQ(ErrorToString(ERR_CONNECTION_REFUSED), "net::ERR_CONNECTION_REFUSED");
}

}  // namespace
}  // namespace net
